// Decoding and re-encoding a section body by the section's name, for code that walks every
// section of a map (the map CRC, round-trip checks) without knowing each record type.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "formats/bytes/byte_io.h"

// The record type of every known section, in the order of sectionNames: X(MapInfo) X(WallMap)...
// Each Type has readType and writeType, and the section is stored under the name "Type".
#define NOX_MAP_SECTION_RECORDS(X)                                                             \
    X(MapInfo) X(WallMap) X(FloorMap) X(SecretWalls) X(DestructableWalls) X(WayPoints)         \
    X(DebugData) X(WindowWalls) X(GroupData) X(ScriptObject) X(AmbientData) X(Polygons)        \
    X(MapIntro) X(ScriptData) X(ObjectTOC) X(ObjectData)

namespace nox::map {

// Decodes body with the reader of the named section and encodes the record with its writer
// into w, each field cut into appends as that writer cuts it. Returns false, appending nothing,
// when the name is not one of sectionNames; a body its reader refuses throws, FloorMap's after
// appending what it wrote of the pairs before the fault. ObjectData goes through writeObjectData.
bool recodeSection(std::string_view name, std::span<const uint8_t> body, ByteWriter& w);

} // namespace nox::map
