// Small text routines shared by the readers of the game's data files and patch texts, and the
// FNV-1a 64 hash that every name index of the library uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace nox::things {

// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Same length and equal after folding the ASCII letters; other bytes compare as they are.
bool equalsNoCase(std::string_view a, std::string_view b);

// The view without leading and trailing ASCII white space.
std::string_view trimSpaces(std::string_view text);

// Reads blank-separated words of gamedata.bin. The position belongs to the caller and is
// advanced by every readWord.
class WordReader {
public:
    WordReader(std::string_view text, size_t& pos) : text(text), pos(pos) {}

    // The next word, skipping space, tab, LF and CR and "//" comments up to the end of their
    // line. A word that runs into the end of the text is no word: the deciphered file ends in
    // zero bytes, which would otherwise come back as a last word.
    std::optional<std::string> readWord();

private:
    std::string_view text;
    size_t& pos;
};

// FNV-1a 64 with the published offset basis and prime.
inline constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
inline constexpr uint64_t kFnvPrime = 0x100000001b3ull;

struct Fnv1a64 {
    uint64_t value = kFnvOffsetBasis;

    void add(uint8_t b) { value = (value ^ b) * kFnvPrime; }
    void add(std::span<const uint8_t> bytes) {
        for (uint8_t b : bytes) add(b);
    }
    void add(std::string_view text) {
        for (char c : text) add(static_cast<uint8_t>(c));
    }
    // Eight bytes, little-endian.
    void addU64(uint64_t v) {
        for (int i = 0; i < 8; ++i) add(static_cast<uint8_t>(v >> (8 * i)));
    }
};

inline uint64_t fnv1a64(std::string_view text) {
    Fnv1a64 h;
    h.add(text);
    return h.value;
}

// Hash functor for name maps keyed by std::string, usable with string_view look-ups.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return static_cast<size_t>(fnv1a64(text)); }
};

// FNV-1a 64 where 'a' to 'z' are hashed as their capitals: the hash of the name maps that
// ignore ASCII letter case.
uint64_t hashNoCase(std::string_view text);

// The standard CRC-32 of a whole data file.
uint32_t dataFileCrc32(std::span<const uint8_t> bytes);

} // namespace nox::things
