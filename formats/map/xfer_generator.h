// Class data of a monster generator (MonsterGeneratorXfer, 60-63), with its nested template
// records. u8/u16/u32 fields are one CRC step each.
//
//   u8 n, n bytes                 byte list 1, n at most 3 (a step per byte)
//   u8 byte1; u8 byte2; u32 word
//   4 x ScriptHandler
//   u8 groups                     at most 3
//   per group: u8 k (at most 4), k templates:
//     u8 n, n bytes name          the template's type name in thing.bin
//     nested record               the template object
//     nested records              its inventory: as many as the inventory counts of the
//                                 records' headers say, depth first, at most 64 levels deep
//   62 and 63: u8 n (at most 3), n bytes (a step each)
//   63: u32 final word
//
// A nested record has the form of an ObjectData record:
//   u16 typeId                    one step
//   0-7 padding                   up to a multiple of 8 counted from the start of the enclosing
//                                 record's data (classDataOffset + the offset in the class
//                                 data); kept as read, no CRC step
//   u32 size; u32 high            no CRC step
//   size bytes data               an object xfer blob: through the RecordWriter when there is
//                                 one, else one step (also when empty)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/map/object_data.h"
#include "formats/map/script_handler.h"

namespace nox::map {

// Hands a nested object record back to the caller to write its data: called after the record's
// typeId, padding, size and high word are appended, with the template's type name for a
// template's own record and an empty name for its inventory records (whose typeId is looked up
// in ObjectTOC). It may be empty.
using RecordWriter = std::function<void(ByteWriter&, const ObjectRecord&, std::string_view name)>;

// Inventories nest at most this deep (the top record being level 0); a generator nests generator
// templates no deeper either.
inline constexpr size_t kMaxObjectNesting = 64;

struct GeneratorTemplate {
    std::string name;
    ObjectRecord record;
    std::vector<ObjectRecord> inventory; // every record nested under it, flat, in file order
    bool operator==(const GeneratorTemplate&) const = default;
};

struct MonsterGeneratorXfer {
    std::vector<uint8_t> bytes1; // at most 3
    uint8_t byte1 = 0;
    uint8_t byte2 = 0;
    uint32_t word = 0;
    std::array<ScriptHandler, 4> handlers;
    std::vector<std::vector<GeneratorTemplate>> groups; // at most 3 of at most 4
    std::vector<uint8_t> bytes2;                        // 62 and up, at most 3
    uint32_t finalWord = 0;                             // 63
    bool operator==(const MonsterGeneratorXfer&) const = default;
};

// Reader failures: "MonsterGenerator: more bytes than the game's buffer holds", "MonsterGenerator:
// more than three template groups", "MonsterGenerator: more than four templates in a group",
// "MonsterGenerator: a template's inventories nested too deep" through the class reader; a nested
// record's data that is no object xfer blob fails with the blob reader's texts ("object xfer: ...").
MonsterGeneratorXfer readMonsterGeneratorXfer(ByteReader& r, uint16_t version, size_t classDataOffset);
// Refusals: "MonsterGenerator: more entries than the game holds" and "MonsterGenerator: a
// template's inventory doesn't match its counts" (before anything is appended), "MonsterGenerator:
// more than four templates in a group", "MonsterGenerator: template size doesn't match its
// data", "MonsterGenerator: templates nested too deep" (a RecordWriter that re-encodes nested
// generators may recurse at most kMaxObjectNesting generators deep), the putStringU8 and script
// handler refusals; a RecordWriter's failure passes through.
void writeMonsterGeneratorXfer(ByteWriter& w, const MonsterGeneratorXfer& x, uint16_t version,
                               size_t classDataOffset, const RecordWriter& writeRecord);

} // namespace nox::map
