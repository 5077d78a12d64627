/*
 * Reads and writes little-endian data with bounds and CRC kept in one place each. The typed reads
 * all go through take, which checks the length before it moves the position, so a failed read
 * leaves the position where the piece began and fail reports that offset. The writer appends to
 * one buffer and, when the CRC is on, feeds it through crcStep or, in putBytes, byte by byte.
 * Since crc32 complements its result each time, merging or splitting appends changes the final
 * value even if the bytes stay the same.
 */
#include "formats/bytes/byte_io.h"

#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "formats/bytes/text.h"

namespace nox {

namespace {

// Slicing by 16: table k advances a byte that stands k bytes before the end of a 16-byte
// block, so one block costs 16 look-ups and no dependency between them but the final XORs.
constexpr int kSlices = 16;

// Table 0 holds the effect of one byte, worked out bit by bit. Each later table pushes the entry
// before it through one more zero byte, so table t covers a byte with t bytes after it.
constexpr std::array<std::array<uint32_t, 256>, kSlices> makeCrcTables() {
    std::array<std::array<uint32_t, 256>, kSlices> tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (int t = 1; t < kSlices; ++t) {
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t prev = tables[t - 1][i];
            tables[t][i] = (prev >> 8) ^ tables[0][prev & 0xFF];
        }
    }
    return tables;
}

constexpr auto kCrcTables = makeCrcTables();
constexpr const std::array<uint32_t, 256>& kCrcTable = kCrcTables[0];

inline uint32_t loadLe32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

uint32_t crc32(uint32_t seed, std::span<const uint8_t> data) {
    uint32_t r = seed;
    const uint8_t* p = data.data();
    size_t n = data.size();
    const auto& t = kCrcTables;
    for (; n >= 16; n -= 16, p += 16) {
        // The register is 32 bits wide, so it only mixes with the first four bytes of the block.
        // Byte 0 has 15 bytes after it and uses table 15; byte 15 uses table 0.
        const uint32_t a = loadLe32(p) ^ r;
        const uint32_t b = loadLe32(p + 4);
        const uint32_t c = loadLe32(p + 8);
        const uint32_t d = loadLe32(p + 12);
        r = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
            t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
            t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
            t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
    }
    // Takes the last 0 to 15 bytes singly: 40 bytes make two blocks and eight of these steps.
    for (; n > 0; --n, ++p) r = (r >> 8) ^ kCrcTable[(r ^ *p) & 0xFF];
    // Empty data still gets here and returns the complement of the seed, so an empty CRC step
    // changes a running value.
    return ~r;
}

FormatError::FormatError(const std::string& text) : std::runtime_error(zeroBytesEscaped(text)) {}

// ---- reader ----

ByteReader::ByteReader(std::span<const uint8_t> bytes, std::string_view readerName)
    : data(bytes.data()), size(bytes.size()), name(readerName) {}

void ByteReader::fail(std::string_view message) const {
    std::string text;
    if (!name.empty()) {
        text += name;
        text += ": ";
    }
    text += message;
    text += format(" at offset %llu", static_cast<unsigned long long>(pos));
    throw FormatError(text);
}

std::span<const uint8_t> ByteReader::take(size_t n) {
    const uint64_t left = size - pos;
    // Compared with what is left instead of adding n to the position, because that sum could wrap
    // for a huge n read from a file.
    if (n > left) {
        fail(format("unexpected end of data (need %llu bytes, have %llu)",
                    static_cast<unsigned long long>(n), static_cast<unsigned long long>(left)));
    }
    std::span<const uint8_t> piece(data + pos, n);
    pos += n;
    return piece;
}

// Alignment counts from the start of the reader's span, and n must not be zero. At position 13
// with n = 8 the remainder is 5, so 3 bytes are skipped, whatever they hold; too few bytes left is
// an error.
void ByteReader::align(size_t n) {
    const uint64_t rest = pos % n;
    if (rest != 0) take(static_cast<size_t>(n - rest));
}

// Meant to run before memory is reserved for a count from a file. Dividing avoids the overflow
// that count times size could have: with 10 bytes left and entries of 4, a count of 2 passes and 3
// fails. A minimum of 0 turns the check off, and nothing is consumed.
size_t ByteReader::checkCount(size_t count, size_t minEntryBytes) {
    if (minEntryBytes != 0 && count > remaining() / minEntryBytes) {
        fail(format("count %llu runs past the end of the data", static_cast<unsigned long long>(count)));
    }
    return count;
}

void ByteReader::expectEnd() {
    if (pos != size) fail(format("%llu unread trailing bytes", static_cast<unsigned long long>(size - pos)));
}

uint8_t ByteReader::readU8() { return take(1)[0]; }

uint16_t ByteReader::readU16() { return loadU16(take(2).data()); }

uint32_t ByteReader::readU32() { return loadU32(take(4).data()); }

// Separate statements fix the order of the two reads, low word first; inside one expression the
// order would be unspecified.
uint64_t ByteReader::readU64() {
    const uint64_t low = readU32();
    const uint64_t high = readU32();
    return low | (high << 32);
}

float ByteReader::readF32() { return std::bit_cast<float>(readU32()); }

// The length alone decides the end, so zero bytes inside the text are kept.
std::string ByteReader::readString(size_t n) {
    auto piece = take(n);
    return std::string(reinterpret_cast<const char*>(piece.data()), piece.size());
}

// ---- writer ----

void ByteWriter::crcStep(std::span<const uint8_t> piece) {
    if (crcOn) crc = crc32(crc, piece);
}

void ByteWriter::appendCrc(std::span<const uint8_t> piece) {
    appendRaw(piece);
    crcStep(piece);
}

void ByteWriter::appendRaw(std::span<const uint8_t> piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
}

void ByteWriter::putU8(uint8_t v) { appendCrc(std::span<const uint8_t>(&v, 1)); }

void ByteWriter::putU16(uint16_t v) {
    uint8_t b[2];
    storeU16(b, v);
    appendCrc(b);
}

void ByteWriter::putU32(uint32_t v) {
    uint8_t b[4];
    storeU32(b, v);
    appendCrc(b);
}

void ByteWriter::putRawU32(uint32_t v) {
    uint8_t b[4];
    storeU32(b, v);
    appendRaw(b);
}

// Leaves a different crc than appendCrc would for the same bytes. An empty span takes no step
// here, whereas appendCrc would still take one.
void ByteWriter::putBytes(std::span<const uint8_t> b) {
    appendRaw(b);
    if (crcOn) {
        for (size_t i = 0; i < b.size(); ++i) crc = crc32(crc, b.subspan(i, 1));
    }
}

void ByteWriter::putCStringU32(const std::string& s) {
    // The length field counts the NUL; a text that fills 32 bits would wrap it.
    if (s.size() >= std::numeric_limits<uint32_t>::max()) {
        throw FormatError("string too long for a u32 length: " + s.substr(0, 32) + "...");
    }
    // The length is a CRC step of its own: "abc" writes 4 as one step, then its three letters and
    // the NUL as another.
    putU32(static_cast<uint32_t>(s.size() + 1));
    // Text and NUL are one CRC step.
    const size_t start = bytes.size();
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    // The pointer is taken only now, since the inserts above may have moved the buffer; that is
    // why start is an index.
    crcStep(std::span<const uint8_t>(bytes.data() + start, s.size() + 1));
}

void ByteWriter::putStringU8(const std::string& s) {
    if (s.size() >= 256) {
        throw FormatError("string too long for a u8 length: " + s.substr(0, 32) + "...");
    }
    putU8(static_cast<uint8_t>(s.size()));
    // An empty text still takes this second step, which changes crc though no byte is added.
    appendCrc(asBytes(s));
}

void ByteWriter::putU32Array(std::span<const uint32_t> values) {
    const size_t start = bytes.size();
    bytes.resize(start + values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) storeU32(bytes.data() + start + 4 * i, values[i]);
    // One step for the whole array, even when it is empty; calling putU32 for each value would
    // give another crc.
    crcStep(std::span<const uint8_t>(bytes.data() + start, values.size() * 4));
}

// ---- counts ----

namespace {

// The limit must not exceed the largest value of T, or the cast would drop bits. For a u8, 255
// passes and 256 throws.
template <class T>
T countTo(size_t count, std::string_view what, uint64_t limit) {
    if (count > limit) {
        throw FormatError(format("%.*s: too many entries (%llu)", static_cast<int>(what.size()), what.data(),
                                 static_cast<unsigned long long>(count)));
    }
    return static_cast<T>(count);
}

} // namespace

uint8_t countToU8(size_t count, std::string_view what) { return countTo<uint8_t>(count, what, 255); }
uint16_t countToU16(size_t count, std::string_view what) { return countTo<uint16_t>(count, what, 65535); }
uint32_t countToU32(size_t count, std::string_view what) { return countTo<uint32_t>(count, what, 0xFFFFFFFFu); }
int32_t countToI32(size_t count, std::string_view what) { return countTo<int32_t>(count, what, 2147483647); }

} // namespace nox
