// The two edits the converter makes to a map before writing it: the destination names of its
// exits and the compiled script in ScriptObject. Each changes only what it must: every other
// byte of the map, and every byte of an exit record before its class data, stays as stored.
// Every failure is a FormatError that leaves the MapFile as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/data/thing_db.h"
#include "formats/map/map_container.h"
#include "formats/map/object_data.h"
#include "formats/map/object_xfer.h"

namespace nox::map {

// An exit's destination is treated as a field of at most 80 bytes: its name (the bytes up to
// the first NUL) and a tail (the NUL and everything after it) that is kept byte for byte.
inline constexpr size_t kExitDestinationField = 80;

struct ExitType {
    XferInfo info;
    std::string name;
};

// The ObjectTOC ids whose thing.bin type has the xfer class ExitXfer; for an id listed twice
// the first entry counts.
using ExitTypes = std::map<uint16_t, ExitType>;

struct DecodedExit {
    ObjectXfer xfer;            // the record's blob as read
    ExitXfer exit;              // its decoded class data
    size_t prefixLength = 0;    // stored bytes before the class data (xfer version and header)
    size_t classDataOffset = 0; // where the encoded header ends
};

// Fails "map has no ObjectTOC section" and "map exits: object type <name> is not in thing.bin"
// (every entry must be known, exits or not).
ExitTypes exitTypesOf(const MapFile& map, const things::ThingDb& things);

// The exit a record holds: none below xfer version 60 (the class data isn't parsed) or when the
// class data is not ExitXfer. Decoding failures are the xfer codecs' FormatErrors.
std::optional<DecodedExit> decodeExit(const ObjectRecord& record, const XferInfo& info);

// Given an exit's current name, the new one; no value or the same name leaves the exit alone.
using ExitRename = std::function<std::optional<std::string>(std::string_view)>;

// Renames the map's exits through the callback and returns how many were renamed; ObjectData
// is rewritten only when one was. Failures, besides those of exitTypesOf: "map has no
// ObjectData section", "map exits: ObjectData doesn't write back as stored", "map exits: the
// name <new> is longer than 79 bytes with what the exit stores after its name, or holds a NUL"
// (a NUL in <new> shown as \0),
// "map exits: the exit to <old> doesn't write back as stored".
size_t renameExits(MapFile& map, const things::ThingDb& things, const ExitRename& rename);

// What setScriptObject does when the map has no ScriptObject section.
inline constexpr int kScriptObjectKeepMap = 1; // leave the map as it is
inline constexpr int kScriptObjectAdd = 2;     // add the section (version 1) after the last one
// Replaces the code of the ScriptObject section, keeping its version. Without the section and
// with any other ifMissing: "map has no ScriptObject section".
void setScriptObject(MapFile& map, std::span<const uint8_t> code, int ifMissing);

} // namespace nox::map
