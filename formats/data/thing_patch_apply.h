// Applying a parsed thing.patch to the object-type database, and the rules on what a line may
// change. Nothing here throws for bad input: every refusal becomes a text of the result.
//
// Keys are checked against the two lists of keys that the game reads (client first, then
// server); an unknown key is applied with a warning. CLASS, XFER, FLAGS and COLLIDE never
// change on an existing type, and neither does whether it has a MENUICON (it decides which
// objects are saved), unless the caller allows fixed keys. DRAW is never changed.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/thing_db.h"
#include "formats/data/thing_patch.h"

namespace nox::things {

struct ThingPatchResult {
    std::vector<std::string> added;     // names of the new types appended to the database
    std::vector<std::string> changes;   // "Type.KEY" per applied line of an existing type
    std::vector<std::string> problems;  // every refusal, in the order met
    std::vector<std::string> warnings;  // applied lines that the stock game ignores
};

inline constexpr std::array<std::string_view, 21> clientThingKeys = {
    "FLAGS", "CLASS", "SUBCLASS", "EXTENT", "LIGHTINTENSITY", "DRAW", "Z",
    "ZSIZE", "SIZE", "MENUICON", "LIGHTCOLOR", "LIGHTDIRECTION", "LIGHTPENUMBRA", "AUDIOLOOP",
    "CLIENTUPDATE", "LIFETIME", "WEIGHT", "PRETTYNAME", "DESCRIPTION", "PRETTYIMAGE", "HEALTH",
};
inline constexpr std::array<std::string_view, 28> serverThingKeys = {
    "CARRYCAPACITY", "CLASS", "SUBCLASS", "EXTENT", "FLAGS", "HEALTH", "LIGHTINTENSITY",
    "MASS", "MENUICON", "PRETTYIMAGE", "SPEED", "WEIGHT", "MATERIAL", "EXPERIENCE",
    "COLLIDE", "DAMAGE", "DAMAGESOUND", "DIE", "DROP", "INIT", "CREATE",
    "PICKUP", "UPDATE", "USE", "XFER", "DRAW", "ZSIZE", "WORTH",
};

// Most types a database may hold after a patch.
inline constexpr size_t kMaxThingTypes = 32766;

// Applies the NEW blocks first (in order, each all or nothing), then the blocks that change
// types, so that a change may name a type that the same patch adds. The database is changed in
// place and reindexed when anything changed.
ThingPatchResult applyThingPatch(ThingDb& db, const std::vector<ThingPatchEntry>& entries, bool allowFixedKeys);

// The problem with value as a value of key (spelled as the key lists spell it), or empty; a
// value of a name-valued key is rewritten in the name lists' spelling. currentValue is the
// type's present value of the key: its words pass as names even when the lists lack them.
std::string checkPatchValue(std::string_view key, std::string& value, std::string_view currentValue);

// The key as the game's key lists spell it; nothing for a key they don't hold.
std::optional<std::string_view> gameKeyName(std::string_view key);

// The type's present value of key as a patch would write it: MENUICON and PRETTYIMAGE as
// their video.bag index (or picture name), any other key as its last line's value.
std::optional<std::string> imageValueText(const ThingType& type, std::string_view key);

} // namespace nox::things
