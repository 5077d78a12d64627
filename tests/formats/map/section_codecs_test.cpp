// Every section codec through the by-name dispatch: stored bodies that must re-encode byte for
// byte, and malformed bodies with the reader's exact failure text.
#include "formats/map/section_codecs.h"

#include <gtest/gtest.h>

#include "formats/map/info_sections.h"
#include "tests/formats/map/map_test_util.h"

namespace {

using maptest::concat;
using maptest::formatErrorOf;
using maptest::hex;

// Sends a stored body through the by-name dispatch and returns the bytes the writer collected. A
// false result means the name has no codec; that is recorded with the name, but the helper goes on
// and returns whatever was written. A reader's failure passes straight through, so the
// malformed-body test can call the same helper and catch the text outside.
std::vector<uint8_t> recode(std::string_view name, const std::vector<uint8_t>& body) {
    nox::ByteWriter w;
    EXPECT_TRUE(nox::map::recodeSection(name, body, w)) << name;
    return w.bytes;
}

// A MapInfo body of the given version with every fixed field holding distinct bytes, NULs in
// the middle of texts included.
std::vector<uint8_t> mapInfoBody(uint16_t version, std::vector<uint8_t> tail) {
    // The version is stored low byte first and the high byte is fixed at zero, so only versions
    // below 256 can be built here.
    std::vector<uint8_t> body = {static_cast<uint8_t>(version), 0};
    // 1396 bytes follow the version, so a version 1 body is 1398 bytes long. The condition is true
    // when i is a multiple of 13, as 7 and 13 share no factor: i = 13 gives 0, i = 14 gives 14, i
    // = 252 gives 1. Zeros thus fall inside texts with non-zero bytes behind them, and a codec
    // that stopped at the first NUL would not give the same bytes back.
    for (int i = 0; i < 1392 + 4; ++i) body.push_back(static_cast<uint8_t>(i * 7 % 13 == 0 ? 0 : i % 251));
    // The tail holds what a later version adds after the fixed fields. The fixtures give version 1
    // nothing, version 2 two bytes, and version 3 two texts with a length byte each: 02 61 00 is a
    // two-byte text that ends in NUL, 03 62 63 64 a three-byte one.
    body.insert(body.end(), tail.begin(), tail.end());
    return body;
}

// The body serves as both the input and the expected output, so a new fixture needs no second copy
// of its bytes.
struct Fixture {
    const char* section;
    std::vector<uint8_t> body;
};

// Reading and writing must be exact inverses here, including values a tidy writer would normalise:
// padding bytes that are not zero, texts with and without a final NUL, and coordinates stored as
// 01 00 c0 7f or 00 00 00 80, which as floats are a NaN with extra bits and minus zero.
TEST(SectionCodecs, StoredBodiesReencodeByteForByte) {
    // The bars in the hex text mark field borders and add no bytes. In the second ObjectData body
    // with records, the first record's data ends at 19 and the next id at 21, so three padding
    // bytes bring the following field to 24, a multiple of eight. In FloorMap the high bits of the
    // two key bytes say which tiles follow, so 05 03 stands alone while 85 8f is followed by two
    // tiles.
    const Fixture fixtures[] = {
        {"MapInfo", hex("00 00")},
        {"MapInfo", mapInfoBody(1, {})},
        {"MapInfo", mapInfoBody(2, hex("07 09"))},
        {"MapInfo", mapInfoBody(3, hex("00 00"))},
        {"MapInfo", mapInfoBody(3, hex("02 61 00 03 62 63 64"))},
        {"MapIntro", hex("01 00 | ff ff ff ff")},
        {"MapIntro", hex("01 00 | 00 00 00 00")},
        {"MapIntro", hex("02 00 | 03 00 00 00 | 61 00 63")},
        {"AmbientData", hex("09 00 | 01 02 03 04 | 05 06 07 08 | 09 0a 0b 0c")},
        {"DebugData", hex("01 00 | 00 00 00 00")},
        {"DebugData", hex("01 00 | 01 00 00 00 | 03 00 00 00 61 00 00 | 01 00 00 00 00")},
        {"ScriptData", hex("01 00 | 00")},
        {"ScriptData", hex("01 00 | 01")},
        {"ScriptData", hex("01 00 | 05 | de ad be ef 01")},
        {"ScriptObject", hex("01 00 | 02 00 00 00 | 41 42")},
        {"ScriptObject", hex("07 00 | 00 00 00 00")},
        {"GroupData", hex("03 00 | 00 00 00 00")},
        // names ending in NUL, not ending in NUL, empty, and one that is only a NUL
        {"GroupData", hex("03 00 | 04 00 00 00"
                          "| 03 61 62 00 | 00 | 11 00 00 00 | 01 00 00 00 | 44 33 22 11"
                          "| 02 61 62    | 02 | 12 00 00 00 | 02 00 00 00 | 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"
                          "| 00          | 03 | 13 00 00 00 | 00 00 00 00"
                          "| 01 00       | 01 | 14 00 00 00 | 00 00 00 00")},
        {"WayPoints", hex("04 00 | 00 00 00 00")},
        {"WayPoints", hex("04 00 | 02 00 00 00"
                          "| 01 00 00 00 | 00 00 80 3f | 01 00 c0 7f | 02 77 70 | 09 00 00 00 | 01 | 02 00 00 00 05"
                          "| 02 00 00 00 | 00 00 00 80 | ff ff ff ff | 00       | 00 00 00 00 | 00")},
        {"Polygons", hex("03 00 | 00 00 00 00 | 00 00 00 00")},
        // version 3: no extra4 after the handlers
        {"Polygons", hex("03 00 | 00 00 00 00 | 01 00 00 00 | 00 | 00 00 00 | 00 | 00 00"
                         "| 01 00 00 00 00 00 00 00 00 00 | 01 00 00 00 00 00 00 00 00 00")},
        {"Polygons", hex("04 00 | 01 00 00 00 | 07 00 00 00 00 00 20 41 00 00 a0 c0"
                         "| 02 00 00 00"
                         "| 01 50 | 10 20 30 | 40 | 01 00 | 07 00 00 00"
                         "| 01 00 | 02 00 00 00 | 6f 6e | 05 00 00 00"
                         "| ff ff | 00 00 00 00 | 06 00 00 00"
                         "| 0a 0b 0c 0d"
                         "| 00 | 00 00 00 | 00 | 00 00 | 00 00 | 00 00 00 00 | 00 00 00 00 | 00 00 | 00 00 00 00 | 00 00 00 00"
                         "| 00 00 00 00")},
        {"ObjectTOC", hex("01 00 | 02 00 | 05 00 04 4c 61 6d 70 | 06 00 00")},
        {"ObjectData", hex("01 00 | 00 00")},
        {"ObjectData", hex("01 00 | 05 00 | 00 00 00 00 | 02 00 00 00 | 00 00 00 00 | aa bb | 00 00")},
        // padding of any value is kept; the second record's padding is counted from the body start
        {"ObjectData", hex("00 00 | 05 00 | 01 02 03 04 | 03 00 00 00 | 78 56 34 12 | aa bb cc"
                           "| 06 00 | 09 09 09 | 00 00 00 00 | 00 00 00 00 | 00 00")},
        {"WallMap", hex("07 00 | 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 | ff")},
        {"WallMap", hex("07 00 | 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                        "| 00 01 02 03 04 05 06 | fe ff ff ff ff ff ff | ff")},
        {"FloorMap", hex("04 00 | 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 | ff ff")},
        {"FloorMap", hex("04 00 | 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"
                         "| 05 83 | 01 02 03 04 05 00"
                         "| 85 03 | 11 12 13 14 15 01 | 21 22 23 24 25"
                         "| 05 03"
                         "| 85 8f | 01 02 03 04 05 00 | 06 07 08 09 0a 00"
                         "| 7f 7f | ff ff")},
        {"SecretWalls", hex("02 00 | 01 00 | 01 00 00 00 02 00 00 00 | 03 00 00 00 | 04 | 05 | 06 | 07 00 00 00 | 08 00 00 00")},
        {"DestructableWalls", hex("01 00 | 01 00 | 05 00 00 00 07 00 00 00")},
        {"WindowWalls", hex("02 00 | 02 00 | 05 00 00 00 07 00 00 00 | ff ff ff ff 00 00 00 00")},
    };
    // EXPECT_EQ does not stop the test, so one run lists all the fixtures that differ.
    for (const Fixture& f : fixtures) {
        // Several fixtures share a section name, so the body size is printed as well to tell which
        // one failed.
        EXPECT_EQ(recode(f.section, f.body), f.body) << f.section << " body of " << f.body.size() << " bytes";
    }
}

// Guards the dispatch against a name wired to the wrong reader. A new entry in sectionNames is
// picked up by the loop and has to fail in the same way under its own name.
TEST(SectionCodecs, EveryKnownNameHasItsOwnCodec) {
    // An empty body makes each reader fail under its own name, which shows the name reached the
    // matching codec.
    for (std::string_view name : nox::map::sectionNames) {
        // A new writer for each name keeps bytes from one codec out of the next call.
        nox::ByteWriter w;
        // The result of recodeSection is not looked at: a name without a codec would throw
        // nothing, and the empty error text would then fail the comparison below.
        const std::string error = formatErrorOf([&] { nox::map::recodeSection(name, {}, w); });
        // The readers begin with a two-byte version, hence the need for 2 bytes at offset 0. A
        // reader that started with a field of another size would break this shared text.
        EXPECT_EQ(error, std::string(name) + ": unexpected end of data (need 2 bytes, have 0) at offset 0");
    }
    // The dispatch answers an unknown name with false instead of an exception, and must leave the
    // writer untouched so the caller can still handle the section itself.
    nox::ByteWriter w;
    // The name differs from MapInfo only in case, and 00 00 is a body MapInfo accepts in the
    // fixtures above, so the refusal can come from the name alone.
    EXPECT_FALSE(nox::map::recodeSection("mapinfo", hex("00 00"), w));
    EXPECT_TRUE(w.bytes.empty());
}

// One damaged body and the failure it must give.
struct Malformed {
    const char* section;
    std::vector<uint8_t> body;
    // The full text is compared: the reader's name, the reason, then the offset the reader had
    // reached. A change to the order in which fields are read or checked therefore shows up here.
    const char* error;
};

// Filler that brings a body to an exact length, often one byte short of what a count asks for.
std::vector<uint8_t> zeros(size_t n) { return std::vector<uint8_t>(n, 0); }

// The offset is where reading stopped, not where the bad field began: a version refused after its
// two bytes is reported at 2. A length larger than the data is refused before its bytes are taken,
// as with the DebugData string of 2147483647 bytes when one byte is left.
TEST(SectionCodecs, MalformedBodiesFailWithReaderNameAndOffset) {
    // Counts are checked against the smallest possible entry. Two WayPoints entries need 2 * 18 =
    // 36 bytes, so 35 fail at the count. A polygon is checked against 27 bytes even in version 4,
    // which has four more at its end: 26 bytes fail at offset 10, while 27 pass the count and fail
    // at 10 + 27 = 37. The handler name of length 1024 has 2000 bytes behind it, so that the
    // length limit is what refuses it and not the end of the data.
    const Malformed cases[] = {
        {"MapInfo", hex("00 00 00"), "MapInfo: 1 unread trailing bytes at offset 2"},
        {"MapInfo", hex("04 00"), "MapInfo: unsupported version 4 at offset 2"},
        {"MapInfo", concat({hex("01 00"), zeros(1000)}),
         "MapInfo: unexpected end of data (need 256 bytes, have 24) at offset 978"},
        {"MapIntro", hex("01 00 | 05 00 00 00 | 61"), "MapIntro: unexpected end of data (need 5 bytes, have 1) at offset 6"},
        {"MapIntro", hex("01 00 | ff ff ff ff | 00"), "MapIntro: 1 unread trailing bytes at offset 6"},
        {"AmbientData", zeros(15), "AmbientData: 1 unread trailing bytes at offset 14"},
        {"DebugData", hex("01 00 | 01 00 00 00 | 00 00 00 00"), "DebugData: bad debug string length at offset 10"},
        {"DebugData", hex("01 00 | 01 00 00 00 | 02 00 00 00 61 62"),
         "DebugData: debug string is not NUL-terminated at offset 12"},
        {"DebugData", hex("01 00 | 01 00 00 00 | ff ff ff 7f 00"),
         "DebugData: unexpected end of data (need 2147483647 bytes, have 1) at offset 10"},
        {"DebugData", hex("01 00 | ff ff ff ff"), "DebugData: unexpected end of data (need 4 bytes, have 0) at offset 6"},
        {"ScriptData", hex("01 00 00 07"), "ScriptData: 1 unread trailing bytes at offset 3"},
        {"ScriptObject", hex("01 00 | 05 00 00 00 | 41 42 43"),
         "ScriptObject: unexpected end of data (need 5 bytes, have 3) at offset 6"},
        {"ScriptObject", hex("01 00 | 00 00 00 00 | 41"), "ScriptObject: 1 unread trailing bytes at offset 6"},
        {"GroupData", hex("02 00"), "GroupData: unsupported version 2 at offset 2"},
        {"GroupData", concat({hex("03 00 | 03 00 00 00"), zeros(25)}),
         "GroupData: count 3 runs past the end of the data at offset 6"},
        {"GroupData", hex("03 00 | 01 00 00 00 | 00 | 04 | 00 00 00 00 | 00 00 00 00"),
         "GroupData: unknown group kind 4 at offset 8"},
        {"GroupData", hex("03 00 | 01 00 00 00 | 00 | 01 | 00 00 00 00 | ff ff ff ff"),
         "GroupData: negative group size at offset 16"},
        {"GroupData", hex("03 00 | 01 00 00 00 | 00 | 02 | 00 00 00 00 | ff ff ff 7f"),
         "GroupData: unexpected end of data (need 4 bytes, have 0) at offset 16"},
        {"WayPoints", hex("03 00"), "WayPoints: unsupported version 3 at offset 2"},
        {"WayPoints", concat({hex("04 00 | 02 00 00 00"), zeros(35)}),
         "WayPoints: count 2 runs past the end of the data at offset 6"},
        {"Polygons", hex("05 00"), "Polygons: unsupported version 5 at offset 2"},
        {"Polygons", concat({hex("04 00 | 02 00 00 00"), zeros(23)}),
         "Polygons: count 2 runs past the end of the data at offset 6"},
        {"Polygons", concat({hex("04 00 | 00 00 00 00 | 01 00 00 00"), zeros(26)}),
         "Polygons: count 1 runs past the end of the data at offset 10"},
        {"Polygons", concat({hex("04 00 | 00 00 00 00 | 01 00 00 00 | 00 | 00 00 00 | 00 | 00 00 | 02 00"), zeros(20)}),
         "Polygons: unsupported script handler version 2 at offset 19"},
        {"Polygons", concat({hex("04 00 | 00 00 00 00 | 01 00 00 00 | 00 | 00 00 00 | 00 | 00 00 | 01 00 | 00 04 00 00"),
                             zeros(2000)}),
         "Polygons: script handler name too long at offset 23"},
        {"Polygons", concat({hex("04 00 | 00 00 00 00 | 01 00 00 00 | 00 | 00 00 00 | 00 | 00 00"), zeros(20)}),
         "Polygons: unexpected end of data (need 4 bytes, have 0) at offset 37"},
        {"ObjectTOC", hex("01 00 | 01 00 | 05 00 | 04 4c 61"), "ObjectTOC: unexpected end of data (need 4 bytes, have 2) at offset 7"},
        {"ObjectData", hex("02 00 00 00"), "ObjectData: unsupported version 2 at offset 2"},
        {"ObjectData", hex("01 00"), "ObjectData: unexpected end of data (need 2 bytes, have 0) at offset 2"},
        {"ObjectData", hex("01 00 | 05 00 | 00 00 00 00 | ff ff ff ff | 00 00 00 00 | aa bb | 00 00"),
         "ObjectData: unexpected end of data (need 4294967295 bytes, have 4) at offset 16"},
        {"ObjectData", hex("01 00 | 00 00 | 00"), "ObjectData: 1 unread trailing bytes at offset 4"},
        {"WallMap", zeros(18), "WallMap: unexpected end of data (need 1 bytes, have 0) at offset 18"},
        {"WallMap", concat({zeros(18), hex("ff 00")}), "WallMap: 1 unread trailing bytes at offset 19"},
        {"WallMap", concat({zeros(18), hex("01 02 03")}), "WallMap: unexpected end of data (need 1 bytes, have 0) at offset 21"},
        {"FloorMap", concat({hex("03 00"), zeros(16)}), "FloorMap: unsupported version 3 at offset 18"},
        {"FloorMap", concat({hex("04 00"), zeros(16), hex("05 83 | 01 02 03 04 05 | 02 | 00 00 00 00 00")}),
         "FloorMap: unexpected end of data (need 1 bytes, have 0) at offset 31"},
        {"SecretWalls", hex("02 00 | 01 00 | 00 00 00 00"), "SecretWalls: unexpected end of data (need 4 bytes, have 0) at offset 8"},
        {"DestructableWalls", hex("01 00 | ff ff"), "DestructableWalls: unexpected end of data (need 4 bytes, have 0) at offset 4"},
        {"WindowWalls", hex("02 00 | 00 00 | 00"), "WindowWalls: 1 unread trailing bytes at offset 4"},
    };
    for (const Malformed& c : cases) {
        // The reader throws inside recode before its name check can report, so the caught text is
        // the only result to compare.
        EXPECT_EQ(formatErrorOf([&] { recode(c.section, c.body); }), c.error) << c.section;
    }
}

} // namespace
