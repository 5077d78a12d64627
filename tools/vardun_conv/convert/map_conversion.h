// One map of the pack from its .map file to a MapResult: exits renamed to the pack's output
// names, the names the map uses collected, its texts read from the release's string tables, its
// script kept (a plain row) or converted, round-trip checked and put back into the map.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/thing_db.h"
#include "formats/map/map_edits.h"
#include "formats/map/object_xfer.h"
#include "formats/script/script_file.h"
#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// Converts one map. Throws what reading the map file, its ScriptObject section or its script
// throws, and a conversion failure that no override of the map explains; every other problem
// is the result's error, exitsError, modelError, rebuildError or a warning.
MapResult convertMap(const std::filesystem::path& map, const nox::things::ThingDb& things, const Rules& rules);

// The exit-renaming callback over the rules' maps: an exit to a pack map ("<name>[.map][:rest]")
// gets the map's output name, keeping extension and rest, and is listed in the result's
// renamedExits; an exit to anything else gets a warning and stays.
nox::map::ExitRename exitRenamer(const Rules& rules, MapResult& result);

// Adds the non-empty names a weapon, armour, ammunition or team class data begins with,
// lower-cased, to the result's names; other class data adds nothing.
void collectRecordNames(MapResult& result, const nox::map::XferData& data);

// Whether the label row's map is the name, ASCII case-insensitively.
bool sameNameNoCase(std::string_view name, const CsfRule& row);

// One text per call of a ThingDbEditChange... function outside the ThingDbEdit functions:
// "<caller>: <callee>(<arguments>)", an argument a plain int as its value, anything else "?".
std::vector<std::string> findThingDbEdits(const nox::script::ScriptFile& script, const Rules& rules);

// The script calls a builtin number that is neither a game builtin nor an engine one.
bool callsUnknownBuiltin(const nox::script::ScriptFile& script);

// The editable model's refusal as the user reads it: the model's own "map editor: " in front
// and a "(the game can't load this map)" at the end left out (the report says so already).
std::string modelRefusalText(std::string_view refusal);

// A NUL-padded text field up to its first NUL (the whole field when there is none).
std::string_view fixedText(std::span<const uint8_t> field);

} // namespace vd
