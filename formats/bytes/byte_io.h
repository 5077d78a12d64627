// Little-endian byte reader and writer, the format exception, CRC-32 and the count
// conversions that every reader and writer of a game format stands on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nox {

// The exception of all game-format code. Its text names the file, section or line and, for
// byte-level readers, the offset. Zero bytes in the text are written as "\0" (zeroBytesEscaped):
// what() is read as a C string, and a name quoted from a file must not end the message before
// its tail and offset.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const std::string& text);
    explicit FormatError(const char* text) : std::runtime_error(text) {}
};

// Table CRC-32 (reflected, polynomial 0xEDB88320). The register starts at the seed as given
// and the result is complemented, so a seed of 0xFFFFFFFF gives the standard CRC-32 while a
// chain of calls does not equal one call over the joined bytes.
uint32_t crc32(uint32_t seed, std::span<const uint8_t> data);

// Bounds-checked little-endian reader over bytes it does not own. Failures throw FormatError
// "<name>: <message> at offset <pos>" (no prefix when the name is empty).
class ByteReader {
public:
    ByteReader(std::span<const uint8_t> data, std::string_view name);

    std::span<const uint8_t> take(size_t n);
    void align(size_t n);
    // Passes when count entries of at least minEntryBytes each can still fit in what is left.
    size_t checkCount(size_t count, size_t minEntryBytes);
    void expectEnd();

    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    uint64_t readU64();
    float readF32();
    std::string readString(size_t n);

    size_t remaining() const { return static_cast<size_t>(size - pos); }
    uint64_t position() const { return pos; }
    const std::string& readerName() const { return name; }

    [[noreturn]] void fail(std::string_view message) const;

private:
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;
    std::string name;
};

// Growing byte buffer. With crcOn set, every CRC-fed append replaces crc by
// crc32(crc, piece) for the piece it appends, so the running value depends on how the
// output is cut into appends: the map CRC relies on each writer's exact cuts.
struct ByteWriter {
    std::vector<uint8_t> bytes;
    bool crcOn = false;
    uint32_t crc = 0xFFFFFFFF;

    void putU8(uint8_t v);
    void putU16(uint16_t v);
    void putU32(uint32_t v);
    // Appended without a CRC step: the words that the map CRC skips.
    void putRawU32(uint32_t v);
    // One CRC step per byte.
    void putBytes(std::span<const uint8_t> b);
    // Length + 1 as u32, then the text and a NUL; refuses a text whose length + 1 needs more
    // than 32 bits.
    void putCStringU32(const std::string& s);
    // Length as u8, then the text; refuses texts of 256 bytes or more.
    void putStringU8(const std::string& s);
    // Several u32 values in one CRC-fed append.
    void putU32Array(std::span<const uint32_t> values);

    // The two ways of appending that the codecs use directly.
    void appendCrc(std::span<const uint8_t> piece);
    void appendRaw(std::span<const uint8_t> piece);
    void crcStep(std::span<const uint8_t> piece);
};

// Narrow a list's size for a writer, or throw FormatError "<what>: too many entries (<n>)".
uint8_t countToU8(size_t count, std::string_view what);
uint16_t countToU16(size_t count, std::string_view what);
uint32_t countToU32(size_t count, std::string_view what);
int32_t countToI32(size_t count, std::string_view what);

// Little-endian words into a byte buffer, for codecs that build pieces before appending.
inline void storeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t loadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t loadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A text's bytes as a span, for the appends.
inline std::span<const uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

} // namespace nox
