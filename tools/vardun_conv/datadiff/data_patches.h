// The mod's data patches: thing.patch (changed object types, key by key) and modifier.patch
// (changed or new modifier.bin entries, statement by statement), made from a comparison's
// records; every difference a patch can't state exactly goes into notCarried with its reason.
#pragma once

#include <string_view>

#include "formats/data/thing_db.h"
#include "tools/vardun_conv/datadiff/data_diff.h"

namespace vd {

// Reads diff.records; writes thingPatch, modifierPatch, both counts and notCarried. A database or
// text that wasn't read is passed empty. Raises nothing of its own.
void makeDataPatches(DataDiff& diff, const nox::things::ThingDb& game, const nox::things::ThingDb& release,
                     std::string_view gameModifierText, std::string_view releaseModifierText);

// The first line of each patch, ended by LF.
inline constexpr std::string_view kThingPatchHeader =
    "# The release's own thing.bin over the game's: the object types it changes, each key that differs (made by\n"
    "# tools/vardun_conv from the release's file against the game folder's; don't edit).\n";
inline constexpr std::string_view kModifierPatchHeader =
    "# The release's own modifier.bin over the game's: the entries it changes or adds, each statement that differs\n"
    "# (made by tools/vardun_conv from the release's file against the game folder's; don't edit).\n";

} // namespace vd
