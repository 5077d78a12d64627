// gamedata.bin as a database: named tuning values, each a name followed by up to 255 numbers
// and a ';', an entry possibly marked for one game mode (SOLO or ARENA), and for every name and
// mode the entry that governs it (the last of the name that applies to the mode).
//
//   [SOLO|ARENA] NAME = n n n;     words are separated by space, TAB, CR, LF; "//" in a word
//   # comment to the end of line   starts a comment, and so does a word that begins with '#'
//
// The reading never fails: numbers it cannot read are 0, an entry cut off by the end is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/data/text_routines.h"

namespace nox::things {

struct GamedataEntry {
    std::string name;           // as written
    std::vector<float> values;  // at most 255, in the order written
    uint32_t variant = 0;       // 0 both modes, 1 SOLO, 2 ARENA
};

// Name maps of gamedata.bin: hashNoCase, and equality after upper-casing a to z.
struct GamedataNameHash {
    size_t operator()(std::string_view s) const { return static_cast<size_t>(hashNoCase(s)); }
};
struct GamedataNameEqual {
    bool operator()(std::string_view a, std::string_view b) const { return equalsNoCase(a, b); }
};

struct GamedataNameSlot {
    std::vector<uint32_t> positions;  // every entry of the name, file order
    uint32_t row = 0;                 // the name's row in modeTable
};

struct GamedataDb {
    std::vector<GamedataEntry> entries;
    std::unordered_map<std::string, GamedataNameSlot, GamedataNameHash, GamedataNameEqual> byName{8};
    // One row per distinct name in order of first appearance: the last entry of any variant, the
    // last a SOLO game reads (variant not 2), and twice the last an ARENA game reads (variant not
    // 1); -1 where none.
    std::vector<std::array<int32_t, 4>> modeTable;
    uint32_t generation = 0;  // distinct for every index build in the process
    size_t indexedCount = 0;

    void reindex();
};

// The enciphered file (consumed; its length must be a multiple of 8), the content packs'
// patches applied when asked, then parsed.
GamedataDb loadGamedataBin(std::vector<uint8_t> fileBytes, bool applyPacks);
// The deciphered text; numbers are read with round-to-nearest, the caller's mode kept.
GamedataDb parseGamedataBin(std::span<const uint8_t> text);

} // namespace nox::things
