// thing.bin: the game's catalogue of floors, edges, walls, sounds, sound events, spells,
// abilities, images and object types, read into one database that the rest of the system
// consults read-only.
//
// The file (after deciphering with the thing.bin key): sections one after another, no header.
// Each begins with a 4-byte tag stored last-first (the bytes "ROLF" stand for FLOR):
//   FLOR  one FloorRecord             EDGE  one EdgeRecord           WALL  one WallRecord
//   AUD   u32 count, AudioRecords     AVNT  one AudioEventRecord     SPEL  u32 count, SpellRecords
//   ABIL  u32 count, AbilityRecords   IMAG  u32 count, ImageRecords  THNG  one ThingType
//   four zero bytes: the end; at most 7 more bytes may follow, all zero.
// Tags may come in any order and repeat; each record is appended to its list. The data may
// also end right after a section. The AUD count is taken as signed (2^31 and up read nothing);
// the SPEL, ABIL and IMAG counts are unsigned. Those four counts are not checked up front: a
// wrong one fails on the short read.
//
// Failures are FormatError "thing.bin: <message> at offset <n>".
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/data/spell_sound_names.h"
#include "formats/data/text_routines.h"
#include "formats/data/thing_records.h"
#include "formats/data/thing_type.h"

namespace nox::things {

struct ThingDb {
    std::vector<FloorRecord> floors;
    std::vector<EdgeRecord> edges;
    std::vector<WallRecord> walls;
    std::vector<AudioRecord> audio;
    std::vector<AudioEventRecord> audioEvents;
    std::vector<SpellRecord> spells;
    std::vector<AbilityRecord> abilities;
    std::vector<ImageRecord> images;
    std::vector<ThingType> types;

    // An index serves look-ups only while its list still has the size recorded when it was
    // built; otherwise the list is searched, so appending without reindex never misleads.
    std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> typeIndex;  // first of a name
    int64_t typesIndexed = -1;
    std::array<int32_t, kSpellCount> spellIndex = filledSpellIndex();  // by spell id; -1 none
    int64_t spellsIndexed = -1;

    // Rebuilds both indexes and every type's cached bits. Patching ends with it.
    void reindex();

    // Exact, case-sensitive; the first type of that name.
    const ThingType* typeByName(std::string_view name) const;
    // The first spell record named like the spell id (spellName); null for 0 and above 136.
    const SpellRecord* spellById(uint32_t id) const;
    // FNV-1a 64 over the object types from position from on (not their cached bits); 0 only
    // when there are none.
    uint64_t fingerprint(size_t from) const;

    // Applies the registered content packs' thing.patch files (see content_packs.h); returns
    // whether some pack has one.
    bool applyPackPatches();

    // The nine lists; the indexes are derived data.
    bool operator==(const ThingDb& other) const;

private:
    static std::array<int32_t, kSpellCount> filledSpellIndex() {
        std::array<int32_t, kSpellCount> index;
        index.fill(-1);
        return index;
    }
};

// Parses deciphered bytes, then reindexes.
ThingDb parseThingDb(std::span<const uint8_t> deciphered);
// Deciphers the bytes in place with the thing.bin key of the installed game keys, parses them,
// and applies the content packs when asked.
ThingDb loadThingDb(std::vector<uint8_t> bytes, bool applyContentPacks);
// Reads the file, deciphers, parses and applies the content packs. File errors pass on as the
// file reader throws them; a size that is not a multiple of 8 is refused by the cipher.
ThingDb readThingDb(const std::filesystem::path& path);

} // namespace nox::things
