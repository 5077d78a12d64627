// soundset.bin as a database: for each creature sound set, the sound the game plays for each
// of the eighteen occasions of soundsetKeys (text_table.h).
//
//   <set name>
//     <KEY> <sound name>     keys exact; a key outside the list ends the reading for good
//   END                      exact case ("end" is such a key)
//
// Words are separated by C white space and zero bytes; a word counts only when white space
// follows it, and "//" inside a word drops it up to the end of its line. The reading never
// fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "formats/data/text_routines.h"

namespace nox::things {

struct SoundSet {
    std::string name;
    std::array<int32_t, 18> sounds{};  // per key in soundsetKeys order; 0 none or no such sound
};

struct SoundsetDb {
    std::vector<SoundSet> sets;  // file order
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> byName;  // exact; the later of a name
    size_t indexedCount = 0;
};

// The enciphered file (consumed; its length must be a multiple of 8), the content packs'
// patches applied when asked, then parsed.
SoundsetDb loadSoundsetBin(std::vector<uint8_t> fileBytes, bool applyContentPacks);
SoundsetDb parseSoundsetBin(std::span<const uint8_t> text);

} // namespace nox::things
