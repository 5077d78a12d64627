// The game data set: data files and patches proven against the user's game before they go into
// a mod. Each data file is checked for size and form; each patch for complete records, then
// applied over the same file of the game folder and the result parsed as the game would read
// it. loadDataSet does it for a list of files and returns the parsed databases.
//
// Kinds 0 to 4 are enciphered game files; 5 to 9 are the patch texts of the same five files in
// the same order, so the file a patch goes over is its kind less 5. The values are frozen.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/data/gamedata_db.h"
#include "formats/data/modifier_db.h"
#include "formats/data/monster_db.h"
#include "formats/data/soundset_db.h"
#include "formats/data/text_kind.h"
#include "formats/data/text_table.h"
#include "formats/data/thing_db.h"

namespace nox::things {

enum class DataKind : uint8_t {
    ThingBin = 0,
    ModifierBin = 1,
    GamedataBin = 2,
    MonsterBin = 3,
    SoundsetBin = 4,
    ThingPatch = 5,
    ModifierPatch = 6,
    GamedataPatch = 7,
    MonsterPatch = 8,
    SoundsetPatch = 9,
};

struct DataKindInfo {
    std::string_view fileName;
    size_t sizeLimit;  // bytes
    bool marked;       // kept when only the marked kinds are loaded
};

inline constexpr std::array<DataKindInfo, 10> dataKinds = {{
    {"thing.bin", 0x800000, true},
    {"modifier.bin", 0x100000, true},
    {"gamedata.bin", 0x100000, true},
    {"monster.bin", 0x100000, false},
    {"soundset.bin", 0x100000, false},
    {"thing.patch", 0x100000, true},
    {"modifier.patch", 0x100000, true},
    {"gamedata.patch", 0x100000, true},
    {"monster.patch", 0x100000, false},
    {"soundset.patch", 0x100000, false},
}};

struct DataFile {
    DataKind kind = DataKind::ThingBin;
    std::vector<uint8_t> bytes;    // enciphered for kinds 0 to 4, text for patches
    uint32_t hostFingerprint = 0;  // a patch's fingerprint over the host's install; 0 = none
};

struct DataSet {
    std::optional<ThingDb> thingDb;
    std::optional<ModifierDb> modifierDb;
    std::optional<GamedataDb> gamedataDb;
    std::optional<MonsterDb> monsterDb;
    std::optional<SoundsetDb> soundsetDb;
    // By file kind 0 to 4: the fingerprint of the patched file; 0 until a patch of it is checked.
    std::array<uint32_t, 5> fingerprints{};
    // For each new type of a checked thing.patch, in patch order: its name as written and the
    // existing type it is ultimately made like.
    std::vector<std::pair<std::string, std::string>> newTypeBases;
};

// Checks, applies and parses the files in order; the first problem throws std::runtime_error
// "<file name>: <problem>". With markedKindsOnly the unmarked kinds are skipped. solo is handed
// to the monster.bin parser. The game folder is only read; its files are found ignoring case.
DataSet loadDataSet(std::span<const DataFile> files, bool solo, const std::filesystem::path& gameFolder, bool markedKindsOnly);

// The kind's file name; a kind above 9 gives the name of kind 0.
std::string_view dataKindName(DataKind kind);

// The checks and steps of loadDataSet; each gives the problem, empty when none.
std::string checkDataFile(DataKind kind, std::span<const uint8_t> bytes);
// A patch (kind 5 to 9, or the file kind 0 to 4 it goes over) has records and ends each.
std::string checkPatchRecords(DataKind kind, std::span<const uint8_t> text);
// Applies the patch over the game folder's file of fileKind (0 to 4), parses and stores the
// result and its fingerprint, and compares that with the host's when hostFingerprint is not 0.
std::string checkPatchOverHost(DataKind fileKind, std::span<const uint8_t> patchText, const std::filesystem::path& gameFolder,
                               bool solo, uint32_t hostFingerprint, DataSet& set);
// After a modifier.patch over a modifier.bin of hostCount modifier records: when the patched
// database has more, addedFrom = hostCount and addedLikeIds holds for each added id the id of
// the game's record it was ultimately made like (255 when none). Positions taken from the
// parsed ids are checked against the list; one outside it is skipped.
void recordAddedModifiers(ModifierDb& db, size_t hostCount, const TextTable& patch);
// Loads a data file of kind 0 to 4 (the bytes are consumed) and stores its database.
std::string parseDataFile(DataKind kind, std::vector<uint8_t> bytes, bool solo, DataSet& set);

std::string storeThingDb(ThingDb db, DataSet& set);
std::string storeModifierDb(ModifierDb db, DataSet& set);
std::string storeGamedataDb(GamedataDb db, DataSet& set);
std::string storeMonsterDb(MonsterDb db, DataSet& set);
std::string storeSoundsetDb(SoundsetDb db, DataSet& set);

} // namespace nox::things
