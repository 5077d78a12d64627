// The map CRC: the value a 0xFADEFACE container carries at bytes 8 to 11. The game computes it
// by re-encoding the whole map, every section through its writer, into a ByteWriter whose
// running CRC is on; the CRC is chained per append, so the value depends on how each writer
// cuts its output into appends (see the section headers and object_xfer.h).
//
// The container's own pieces count as follows:
//   magic, header8, header12                  counted, one 4-byte step each
//   0xFADEFACE padding words and the CRC slot raw
//   per section: L byte                       counted, one 1-byte step
//                name with its NUL            counted, one step
//                padding, 8-byte body length  raw
//                body                         as the section's writer appends it
//   end marker                                counted, one 1-byte step; its padding raw
// ObjectData is not re-encoded by its own writer but record by record:
//   version, each typeId, the closing u16 0   counted, one 2-byte step each
//   record padding, size, high word           raw
//   record data                               xfer version (counted, 2), ObjectHeader and class
//                                             data as their encoders append them, generator
//                                             templates nested the same way
// Object types come from ObjectTOC (by id) and from thing.bin (by name, exact case).
#pragma once

#include <cstdint>
#include <vector>

#include "formats/data/thing_db.h"
#include "formats/map/map_container.h"

namespace nox::map {

// The CRC of the map as the game computes it. Every section must re-encode to exactly its
// stored bytes: a CRC over other bytes would be one the game refuses, so a section that
// doesn't fails "map CRC: section <name> doesn't write back as stored". Other failures:
// "map CRC: unknown section <name>", "map has no ObjectTOC section" (only when ObjectData is
// present), "map CRC: object type <name> is not in thing.bin", "map CRC: generator template type
// <name> is not in thing.bin", "map CRC: object record with unknown type id <id>", and whatever
// a section's codec throws.
uint32_t computeMapCrc(const MapFile& map, const things::ThingDb& things);

// The plain container bytes of the map with the computed CRC in its header (a 0xFADEBEEF
// container carries none); every section keeps its stored bytes.
std::vector<uint8_t> serializeMap(const MapFile& map, const things::ThingDb& things);

} // namespace nox::map
