/*
 * Checks the byte layer under the file formats: CRC-32, the writer with its running CRC, the
 * reader with its bounds checks, the escaping in error texts and the narrowing of counts. The CRC
 * tests compare with fixed values and a bitwise reference; the writer tests then use nox::crc32 to
 * replay the steps an append should make. What matters there is how many steps a call takes as
 * well as which bytes it writes, because each step complements the running value. Failures are
 * compared by their full text through failureOf.
 */
#include "formats/bytes/byte_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using nox::ByteReader;
using nox::ByteWriter;
using nox::FormatError;

std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// Runs f and gives back the text of its FormatError, or "(no error)". Other exceptions pass
// through and fail the test.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

// crc32 complements its result but takes the seed as it is, so the standard CRC needs the seed
// 0xFFFFFFFF. With no data, what remains is the complement of the seed: 0 for 0xFFFFFFFF.
TEST(Crc32, StandardCheckValueAndEmpty) {
    EXPECT_EQ(nox::crc32(0xFFFFFFFF, nox::asBytes("123456789")), 0xCBF43926u);
    EXPECT_EQ(nox::crc32(0xFFFFFFFF, {}), 0u);
    EXPECT_EQ(nox::crc32(0x12345678, {}), ~0x12345678u);
}

// The block-wise fast path against the plain bit-by-bit definition, over lengths around its
// 16-byte blocks, arbitrary seeds and split points inside and across blocks.
TEST(Crc32, FastPathEqualsBitwiseReference) {
    // Lowest bit first, with the reflected polynomial, and a complement at the end just as crc32
    // does it, so the two can be compared for any seed.
    const auto reference = [](uint32_t r, std::span<const uint8_t> data) {
        for (uint8_t b : data) {
            r ^= b;
            for (int k = 0; k < 8; ++k) r = (r & 1) ? 0xEDB88320u ^ (r >> 1) : r >> 1;
        }
        return ~r;
    };
    std::mt19937 rng(20261217);
    for (size_t size : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 255u, 1000u, 4099u}) {
        std::vector<uint8_t> data(size);
        for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
        const uint32_t seed = rng();
        SCOPED_TRACE(size);
        EXPECT_EQ(nox::crc32(seed, data), reference(seed, data));
        for (int t = 0; t < 8; ++t) {
            // The cut runs from 0 to size inclusive, so either piece may be empty.
            const size_t cut = rng() % (size + 1);
            const std::span<const uint8_t> all(data);
            const uint32_t first = nox::crc32(seed, all.first(cut));
            // The first result goes in as the next seed with its complement left in place. The
            // outcome differs from one pass over all the bytes, so the reference has to be chained
            // the same way.
            EXPECT_EQ(nox::crc32(first, all.subspan(cut)), reference(reference(seed, all.first(cut)), all.subspan(cut)));
        }
    }
}

// The running CRC depends on how the bytes are cut into appends.
TEST(ByteWriter, RunningCrcIsChainedPerAppend) {
    struct Case {
        std::vector<std::string> pieces;
        uint32_t crc;
    };
    // The same three bytes cut in four ways give four values; just the uncut one is the ordinary
    // CRC-32 of "abc".
    const Case cases[] = {
        {{"abc"}, 0x352441C2},
        {{"a", "b", "c"}, 0xA6FFBCB0},
        {{"ab", "c"}, 0x18D951B0},
        {{"a", "bc"}, 0x8B02ACC2},
    };
    for (const Case& c : cases) {
        ByteWriter w;
        w.crcOn = true;
        for (const std::string& piece : c.pieces) w.appendCrc(nox::asBytes(piece));
        EXPECT_EQ(w.crc, c.crc) << c.pieces.size() << " pieces";
        EXPECT_EQ(std::string(w.bytes.begin(), w.bytes.end()), "abc");
    }
    ByteWriter perByte;
    perByte.crcOn = true;
    // putBytes takes one CRC step per byte, so it matches the pieces "a", "b", "c" and not "abc".
    perByte.putBytes(nox::asBytes("abc"));
    EXPECT_EQ(perByte.crc, 0xA6FFBCB0u);
}

TEST(ByteWriter, AppendsAndTheirCrcSteps) {
    ByteWriter w;
    w.crcOn = true;
    w.putU8(0x01);
    w.putU16(0x0302);
    w.putU32(0x07060504);
    const uint32_t beforeRaw = w.crc;
    // Writes its four bytes without touching the running CRC.
    w.putRawU32(0x0B0A0908);
    EXPECT_EQ(w.crc, beforeRaw);
    // With one step per byte, no bytes means no step, unlike the empty text of putStringU8.
    w.putBytes({});
    EXPECT_EQ(w.crc, beforeRaw);
    EXPECT_EQ(w.bytes, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // The same steps replayed by hand.
    uint32_t crc = 0xFFFFFFFF;
    // One array per call: putU8, putU16 and putU32 each make a single step over their
    // little-endian bytes.
    const uint8_t b1[] = {1}, b2[] = {2, 3}, b4[] = {4, 5, 6, 7};
    crc = nox::crc32(nox::crc32(nox::crc32(crc, b1), b2), b4);
    EXPECT_EQ(beforeRaw, crc);

    // crcOn is off unless set, and crc then keeps its starting value.
    ByteWriter off;
    off.putU32(5);
    EXPECT_EQ(off.crc, 0xFFFFFFFFu);
}

TEST(ByteWriter, Strings) {
    ByteWriter w;
    w.crcOn = true;
    // The length counts the closing zero byte, so an empty text is written as length 1 and one
    // zero.
    w.putCStringU32("");
    EXPECT_EQ(w.bytes, (std::vector<uint8_t>{1, 0, 0, 0, 0}));
    const uint8_t len[] = {1, 0, 0, 0}, nul[] = {0};
    // Two steps: the four length bytes, then the text together with its zero byte.
    EXPECT_EQ(w.crc, nox::crc32(nox::crc32(0xFFFFFFFF, len), nul));

    ByteWriter u8;
    u8.crcOn = true;
    u8.putStringU8("");
    const uint8_t zero[] = {0};
    // The empty text is still a step of its own: it complements the value.
    EXPECT_EQ(u8.crc, ~nox::crc32(0xFFFFFFFF, zero));

    // 255 is the most a one-byte length can hold; with the length byte that makes 256 bytes.
    ByteWriter longest;
    longest.putStringU8(std::string(255, 'x'));
    EXPECT_EQ(longest.bytes.size(), 256u);
    EXPECT_EQ(longest.bytes[0], 0xFF);

    ByteWriter tooLong;
    // 32 + 224 = 256 characters, one too many. The change of letter shows that the message quotes
    // just the first 32.
    const std::string text = std::string(32, 'a') + std::string(224, 'b');
    EXPECT_EQ(failureOf([&] { tooLong.putStringU8(text); }),
              "string too long for a u8 length: " + std::string(32, 'a') + "...");
    // The length must be checked before anything is written, or a refused text would leave a stray
    // length byte.
    EXPECT_TRUE(tooLong.bytes.empty());
}

TEST(ByteWriter, U32ArrayIsOneCrcStep) {
    ByteWriter w;
    w.crcOn = true;
    const uint32_t values[] = {1, 0x04030201};
    w.putU32Array(values);
    EXPECT_EQ(w.bytes, (std::vector<uint8_t>{1, 0, 0, 0, 1, 2, 3, 4}));
    // One step over all eight bytes; writing the two values with putU32 would take two steps and
    // give another CRC.
    EXPECT_EQ(w.crc, nox::crc32(0xFFFFFFFF, w.bytes));
}

TEST(ByteReader, ReadsLittleEndian) {
    const std::vector<uint8_t> bytes = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x34, 0x12,
                                        0x00, 0x00, 0x80, 0x3F, 'h', 0, 'i'};
    ByteReader r(bytes, "test");
    // The low half comes first: 1, then 2 as the high half.
    EXPECT_EQ(r.readU64(), (uint64_t(2) << 32) | 1);
    EXPECT_EQ(r.readU16(), 0x1234);
    // The bytes 00 00 80 3F are 0x3F800000, the float 1.0.
    EXPECT_EQ(r.readF32(), 1.0f);
    // The length decides, so the zero byte in the middle is kept; the expected string needs its
    // explicit 3 for the same reason.
    EXPECT_EQ(r.readString(3), std::string("h\0i", 3));
    EXPECT_EQ(r.remaining(), 0u);
    EXPECT_TRUE(r.take(0).empty());
    r.expectEnd();
}

TEST(ByteReader, FailureTexts) {
    // The reader gets size zero bytes and has skip of them taken before act runs, so skip is the
    // offset a failure reports.
    struct Case {
        const char* what;
        size_t size;
        size_t skip;
        std::string name;
        std::function<void(ByteReader&)> act;
        std::string text;  // empty: must succeed
    };
    // With 6 bytes, readU64 gets its low half and fails on the high one at offset 4. align(8)
    // takes 3 bytes from offset 13 to reach 16 and none at 16. checkCount(3, 4) asks for 12 bytes,
    // so 11 fail and 12 pass; a count whose product overflows is refused too.
    const std::vector<Case> cases = {
        {"take past end", 5, 0, "map header", [](ByteReader& r) { r.take(6); },
         "map header: unexpected end of data (need 6 bytes, have 5) at offset 0"},
        {"empty name", 0, 0, "", [](ByteReader& r) { r.readU8(); },
         "unexpected end of data (need 1 bytes, have 0) at offset 0"},
        {"short u32", 14, 12, "map header", [](ByteReader& r) { r.readU32(); },
         "map header: unexpected end of data (need 4 bytes, have 2) at offset 12"},
        {"u64 missing high half", 6, 0, "x", [](ByteReader& r) { r.readU64(); },
         "x: unexpected end of data (need 4 bytes, have 2) at offset 4"},
        {"align at multiple", 16, 16, "x", [](ByteReader& r) { r.align(8); }, ""},
        {"align takes 3", 16, 13, "x", [](ByteReader& r) { r.align(8); }, ""},
        {"align past end", 15, 13, "x", [](ByteReader& r) { r.align(8); },
         "x: unexpected end of data (need 3 bytes, have 2) at offset 13"},
        {"count on empty with no minimum", 0, 0, "x", [](ByteReader& r) { r.checkCount(5, 0); }, ""},
        {"count too large", 11, 0, "x", [](ByteReader& r) { r.checkCount(3, 4); },
         "x: count 3 runs past the end of the data at offset 0"},
        {"count fits", 12, 0, "x", [](ByteReader& r) { r.checkCount(3, 4); }, ""},
        {"count overflowing a product", 12, 0, "x", [](ByteReader& r) { r.checkCount(SIZE_MAX / 2, 4); },
         "x: count " + std::to_string(SIZE_MAX / 2) + " runs past the end of the data at offset 0"},
        {"trailing bytes", 4, 2, "ObjectData", [](ByteReader& r) { r.expectEnd(); },
         "ObjectData: 2 unread trailing bytes at offset 2"},
        // A zero byte in the name or the message is shown as \0, and the text goes on to its offset.
        {"zero bytes", 4, 3, std::string("Odd\0Name", 8), [](ByteReader& r) { r.fail(std::string("type A\0B", 8)); },
         "Odd\\0Name: type A\\0B at offset 3"},
    };
    for (const Case& c : cases) {
        const auto bytes = zeros(c.size);
        ByteReader r(bytes, c.name);
        r.take(c.skip);
        EXPECT_EQ(failureOf([&] { c.act(r); }), c.text.empty() ? "(no error)" : c.text) << c.what;
    }
}

// what() is read as a C string: a zero byte in the text would end the message there.
TEST(FormatError, ZeroBytesInItsTextAreEscaped) {
    // The explicit length 4 keeps both zero bytes, even the last; a plain literal would end at the
    // first.
    EXPECT_EQ(std::string(FormatError(std::string("a\0b\0", 4)).what()), "a\\0b\\0");
    EXPECT_EQ(std::string(FormatError("plain").what()), "plain");
}

// Each function is tried at the largest value its type holds and, where size_t allows, at one
// more, which must throw and not wrap.
TEST(Counts, NarrowOrRefuse) {
    EXPECT_EQ(nox::countToU8(255, "buffs"), 255);
    EXPECT_EQ(failureOf([] { nox::countToU8(256, "buffs"); }), "buffs: too many entries (256)");
    EXPECT_EQ(nox::countToU16(65535, "x"), 65535);
    EXPECT_EQ(failureOf([] { nox::countToU16(65536, "GroupData"); }), "GroupData: too many entries (65536)");
    EXPECT_EQ(nox::countToI32(2147483647, "x"), 2147483647);
    EXPECT_EQ(failureOf([] { nox::countToI32(2147483648u, "x"); }), "x: too many entries (2147483648)");
    EXPECT_EQ(nox::countToU32(0xFFFFFFFFu, "x"), 0xFFFFFFFFu);
    // A 32-bit size_t can't hold a count above the u32 limit, so the refusal is tested just where
    // size_t is wider.
    if constexpr (sizeof(size_t) > 4) {
        EXPECT_EQ(failureOf([] { nox::countToU32(size_t(1) << 32, "x"); }), "x: too many entries (4294967296)");
    }
}

} // namespace
