// The mod's data patches: thing.patch (changed object types, key by key) and modifier.patch
// (changed or new modifier.bin entries, statement by statement), made from a comparison's
// records; every difference a patch can't state exactly goes into notCarried with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/thing_db.h"
#include "tools/vardun_conv/datadiff/data_diff.h"

namespace vd {

// What one not-carried text is about, so that the patch checks let it explain that and nothing
// else: the whole record, some of its keys (every spelling the text is about), or its number (a
// moved type's or entry's place, an entry's id).
struct NotCarriedScope {
    enum class Kind : std::uint8_t { record, keys, number };
    std::string label; // the record's: file, section and key joined by blanks
    Kind kind = Kind::record;
    std::vector<std::string> keys;

    bool operator==(const NotCarriedScope&) const = default;
};

// Reads diff.records; writes thingPatch, modifierPatch, both counts and notCarried. A database or
// text that wasn't read is passed empty. Raises nothing of its own. The result holds the scope of
// each text it added to notCarried, in the same order.
std::vector<NotCarriedScope> makeDataPatches(DataDiff& diff, const nox::things::ThingDb& game, const nox::things::ThingDb& release,
                     std::string_view gameModifierText, std::string_view releaseModifierText);

// The first line of each patch, ended by LF.
inline constexpr std::string_view kThingPatchHeader =
    "# The release's own thing.bin over the game's: the object types it changes, each key that differs (made by\n"
    "# tools/vardun_conv from the release's file against the game folder's; don't edit).\n";
inline constexpr std::string_view kModifierPatchHeader =
    "# The release's own modifier.bin over the game's: the entries it changes or adds, each statement that differs\n"
    "# (made by tools/vardun_conv from the release's file against the game folder's; don't edit).\n";

} // namespace vd
