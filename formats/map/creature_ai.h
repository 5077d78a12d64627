// ActionData: the saved AI state of a creature, inside MonsterXfer and NPCXfer class data and
// read and written through the creature's class reader and writer.
//
//   u16 version                 0 to 4
//   u8  body flag               versions 2-4 only; 0: no body, the record ends here
//   body (versions 0 and 1 always):
//     u32 word1; u32 word2
//     u32 n, n x 8 bytes        list 1, at most 32 (the entries are one step, also when empty)
//     u32 word3; 8 bytes (one step); u32 word4; u8 byte1
//     u32 n, n x u32            waypoints, at most 16
//     u32 word5; 8 bytes; u32 word6; 8 bytes; u8 n, n bytes text1; 8 bytes; u32 word7
//     3 bytes (a step each)
//     u32 word8                 versions 0-2 only
//     u32 word9; 8 bytes; 3 x u32
//     i8  actions - 1           at most 23; any negative value means no actions
//     actions                   (below)
//     u8 n, n x u32             list 2, at most 16
//     4 x u32; u8; u8; u8 n, n bytes text2
//     extension                 version 4 only: 13 x u32, u8, 4 x u32, u8 n (at most 8),
//                               n x u32 script ids
//   AI action:
//     u8 n, n bytes name        a row of aiActionTable
//     u8 argument count         0 to 2
//     arguments                 the row's types give the widths: type 0 8 bytes, 1-6 4 bytes,
//                               7 1 byte (one step per argument)
//     u32 trailing word
//
// The limits are the game's buffers; the writer refuses what the reader would. Every value
// from 0x80 to 0xFF of the action count byte means "no actions", so the byte is kept as read.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/byte_io.h"

namespace nox::map {

struct AiActionRow {
    std::string_view name; // empty: a row that never matches
    uint8_t type1 = 0;
    uint8_t type2 = 0;
};

// The game's AI actions in its order (72 rows).
extern const std::array<AiActionRow, 72> aiActionTable;
// The first row of that exact name (a nameless row never matches), or nullptr.
const AiActionRow* findAiAction(std::string_view name);
// Bytes an argument of this type takes: 8, 4 or 1; 0 for an unknown type (above 7).
size_t aiArgumentWidth(uint8_t type);

struct AiArgument {
    uint8_t type = 0;   // the row's type at this position; not stored in the file
    uint64_t value = 0; // the stored bytes, zero-extended
    bool operator==(const AiArgument&) const = default;
};

struct AiAction {
    std::string name;
    std::vector<AiArgument> arguments; // at most 2
    uint32_t trailingWord = 0;
    bool operator==(const AiAction&) const = default;
};

using EightBytes = std::array<uint8_t, 8>;

struct ActionDataExtension {
    std::array<uint32_t, 13> words1{};
    uint8_t byte1 = 0;
    std::array<uint32_t, 4> words2{};
    std::vector<uint32_t> scriptIds; // at most 8
    bool operator==(const ActionDataExtension&) const = default;
};

struct ActionDataBody {
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    std::vector<EightBytes> list1; // at most 32
    uint32_t word3 = 0;
    EightBytes bytes1{};
    uint32_t word4 = 0;
    uint8_t byte1 = 0;
    std::vector<uint32_t> waypoints; // at most 16
    uint32_t word5 = 0;
    EightBytes bytes2{};
    uint32_t word6 = 0;
    EightBytes bytes3{};
    std::string text1;
    EightBytes bytes4{};
    uint32_t word7 = 0;
    std::array<uint8_t, 3> threeBytes{};
    uint32_t word8 = 0; // versions 0-2
    uint32_t word9 = 0;
    EightBytes bytes5{};
    std::array<uint32_t, 3> words10{};
    // The count byte as stored when the stack is empty (0x80-0xFF); written back as it was.
    uint8_t emptyStackByte = 0xFF;
    std::vector<AiAction> actions; // at most 24
    std::vector<uint32_t> list2;   // at most 16
    std::array<uint32_t, 4> words13{};
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    std::string text2;
    std::optional<ActionDataExtension> extension; // exactly in version 4
    bool operator==(const ActionDataBody&) const = default;
};

struct ActionData {
    uint16_t version = 4;
    uint8_t bodyFlag = 0; // as read in versions 2-4; 1 in versions 0 and 1
    std::optional<ActionDataBody> body;
    bool operator==(const ActionData&) const = default;
};

// Reads through the creature's class reader, so failures carry its name and offset.
ActionData readActionData(ByteReader& r);
// Refusals, thrown before the record's fields where they concern the whole record:
// "ActionData: body present but flagged absent", "ActionData: missing body", "ActionData: fields
// don't match the version", "unsupported ActionData version", the reader's limits, "ActionData:
// unknown action or too many arguments", "ActionData: argument type doesn't match <name>",
// "ActionData: argument value doesn't fit its type <name>", and the count narrowings.
void writeActionData(ByteWriter& w, const ActionData& data);

} // namespace nox::map
