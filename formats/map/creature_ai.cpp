/*
 * Reads and writes the saved AI state of a creature. One template, xferBody, walks the body's
 * fields for both directions, so their order is kept in a single place; it branches on direction
 * only where the two sides need different work. readActionData and writeActionData deal with the
 * version and the body flag around it. The entries of the action stack go through readAiAction and
 * writeAiAction, which look the name up in aiActionTable to learn how wide each argument is.
 */
#include "formats/map/creature_ai.h"

#include "formats/bytes/text.h"
#include "formats/map/xfer_io.h"

namespace nox::map {

// The two numbers are the types of the first and second argument, which aiArgumentWidth turns into
// byte widths: ACTION_ROAM with 2 and 7 has a 4-byte argument and then a 1-byte one. Type 0 is an
// 8-byte argument, not a missing one, so a row doesn't tell how many arguments an action has; that
// count is stored with the action.
const std::array<AiActionRow, 72> aiActionTable = {{
    {"ACTION_IDLE", 5, 0}, // 0
    {"ACTION_WAIT", 5, 0}, // 1
    {"ACTION_WAIT_RELATIVE", 3, 0}, // 2
    {"ACTION_ESCORT", 0, 1}, // 3
    {"ACTION_GUARD", 0, 3}, // 4
    {"ACTION_HUNT", 0, 0}, // 5
    {"ACTION_RETREAT", 0, 0}, // 6
    {"ACTION_MOVE_TO", 0, 1}, // 7
    {"ACTION_FAR_MOVE_TO", 0, 1}, // 8
    {"ACTION_DODGE", 0, 0}, // 9
    {"ACTION_ROAM", 2, 7}, // 10
    {"ACTION_PICKUP_OBJECT", 0, 0}, // 11
    {"ACTION_DROP_OBJECT", 0, 0}, // 12
    {"ACTION_FIND_OBJECT", 0, 0}, // 13
    {"ACTION_RETREAT_TO_MASTER", 0, 0}, // 14
    {"ACTION_FIGHT", 0, 5}, // 15
    {"ACTION_MELEE_ATTACK", 0, 0}, // 16
    {"ACTION_MISSILE_ATTACK", 0, 1}, // 17
    {"ACTION_CAST_SPELL_ON_OBJECT", 3, 1}, // 18
    {"ACTION_CAST_SPELL_ON_LOCATION", 3, 0}, // 19
    {"ACTION_CAST_DURATION_SPELL", 3, 1}, // 20
    {"ACTION_BLOCK_ATTACK", 5, 0}, // 21
    {"ACTION_BLOCK_FINISH", 0, 0}, // 22
    {"ACTION_WEAPON_BLOCK", 0, 0}, // 23
    {"ACTION_FLEE", 0, 1}, // 24
    {"ACTION_FACE_LOCATION", 0, 0}, // 25
    {"ACTION_FACE_OBJECT", 1, 0}, // 26
    {"ACTION_FACE_ANGLE", 3, 0}, // 27
    {"ACTION_SET_ANGLE", 3, 0}, // 28
    {"ACTION_RANDOM_WALK", 0, 0}, // 29
    {"ACTION_DYING", 0, 0}, // 30
    {"ACTION_DEAD", 0, 0}, // 31
    {"ACTION_REPORT", 3, 0}, // 32
    {"ACTION_MORPH_INTO_CHEST", 0, 0}, // 33
    {"ACTION_MORPH_BACK_TO_SELF", 0, 0}, // 34
    {"ACTION_GET_UP", 0, 0}, // 35
    {"ACTION_CONFUSED", 0, 0}, // 36
    {"ACTION_MOVE_TO_HOME", 0, 1}, // 37
    {"ACTION_INVALID", 0, 0}, // 38
    {"", 0, 0}, // 39
    {"DEPENDENCY_OR", 0, 0}, // 40
    {"DEPENDENCY_TIME", 5, 0}, // 41
    {"DEPENDENCY_ALIVE", 1, 0}, // 42
    {"DEPENDENCY_UNDER_ATTACK", 5, 0}, // 43
    {"DEPENDENCY_NOT_UNDER_ATTACK", 0, 0}, // 44
    {"DEPENDENCY_CAN_SEE", 1, 0}, // 45
    {"DEPENDENCY_CANNOT_SEE", 1, 0}, // 46
    {"DEPENDENCY_BLOCKED_LINE_OF_FIRE", 1, 0}, // 47
    {"DEPENDENCY_OBJECT_AT_VISIBLE_LOCATION", 0, 1}, // 48
    {"DEPENDENCY_OBJECT_FARTHER_THAN", 4, 1}, // 49
    {"DEPENDENCY_OBJECT_CLOSER_THAN", 4, 1}, // 50
    {"DEPENDENCY_LOCATION_FARTHER_THAN", 4, 0}, // 51
    {"DEPENDENCY_LOCATION_CLOSER_THAN", 4, 0}, // 52
    {"DEPENDENCY_VISIBLE_ENEMY", 0, 0}, // 53
    {"DEPENDENCY_VISIBLE_FRIEND", 0, 0}, // 54
    {"DEPENDENCY_VISIBLE_FOOD", 0, 0}, // 55
    {"DEPENDENCY_NO_VISIBLE_ENEMY", 0, 0}, // 56
    {"DEPENDENCY_NO_VISIBLE_FRIEND", 0, 0}, // 57
    {"DEPENDENCY_NO_VISIBLE_FOOD", 0, 0}, // 58
    {"DEPENDENCY_NO_INTERESTING_SOUND", 0, 0}, // 59
    {"DEPENDENCY_NO_NEW_ENEMY", 1, 0}, // 60
    {"DEPENDENCY_UNINTERRUPTABLE", 0, 0}, // 61
    {"DEPENDENCY_IS_ENCHANTED", 3, 0}, // 62
    {"DEPENDENCY_ENEMY_CLOSER_THAN", 4, 0}, // 63
    {"DEPENDENCY_NOT_HEALTHY", 0, 0}, // 64
    {"DEPENDENCY_WAIT_FOR_STAMINA", 0, 0}, // 65
    {"DEPENDENCY_ENEMY_FARTHER_THAN", 4, 0}, // 66
    {"DEPENDENCY_UNDER_CURSOR", 0, 0}, // 67
    {"DEPENDENCY_NOT_CORNERED", 0, 0}, // 68
    {"DEPENDENCY_LOCATION_IS_SAFE", 0, 0}, // 69
    {"DEPENDENCY_NOT_FRUSTRATED", 0, 0}, // 70
    {"DEPENDENCY_NOT_MOVED", 0, 0}, // 71
}};

// The empty-name test keeps row 39 from matching, so a record with an empty action name is refused
// like an unknown one. The pointer refers to the static table and must not be freed.
const AiActionRow* findAiAction(std::string_view name) {
    for (const AiActionRow& row : aiActionTable) {
        if (!row.name.empty() && row.name == name) return &row;
    }
    return nullptr;
}

// These widths are part of the stored format: a wrong one would shift the reading of everything
// after the argument.
size_t aiArgumentWidth(uint8_t type) {
    if (type == 0) return 8;
    if (type <= 6) return 4;
    if (type == 7) return 1;
    return 0;
}

namespace {

using detail::ListRule;
using detail::RecordOf;
using detail::XferIn;
using detail::XferOut;

// The stored byte is the count less one, so its largest accepted value is 23.
constexpr size_t kMaxActions = 24;

// In these four rules minEntryBytes is the stored size of one entry: 8 for the byte blocks, 4 for
// the u32 lists. It has to follow a change of the entry layout.
const ListRule kList1{.what = "ActionData list",
                      .limit = 32,
                      .readFailure = "ActionData: list larger than the game's buffer",
                      .writeFailure = "ActionData: list larger than the game's buffer",
                      .minEntryBytes = 8};
const ListRule kWaypoints{.what = "ActionData waypoints",
                          .limit = 16,
                          .readFailure = "ActionData waypoints: more entries than the game's buffer holds",
                          .writeFailure = "ActionData waypoints: more entries than the game's buffer holds",
                          .minEntryBytes = 4};
const ListRule kList2{.what = "ActionData list",
                      .limit = 16,
                      .readFailure = "ActionData list: more entries than the game's buffer holds",
                      .writeFailure = "ActionData list: more entries than the game's buffer holds",
                      .minEntryBytes = 4};
const ListRule kScriptIds{.what = "ActionData script ids",
                          .limit = 8,
                          .readFailure = "ActionData script ids: more entries than the game's buffer holds",
                          .writeFailure = "ActionData script ids: more entries than the game's buffer holds",
                          .minEntryBytes = 4};

// The name has to be read first, because the argument types are not stored and come only from its
// row. The code after the lookup dereferences row and so relies on fail not returning.
AiAction readAiAction(ByteReader& r) {
    AiAction action;
    action.name = r.readString(r.readU8());
    const AiActionRow* row = findAiAction(action.name);
    if (row == nullptr) r.fail("unknown AI action " + action.name);
    const uint8_t count = r.readU8();
    if (count > 2) r.fail("AI action with more than two arguments");
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t type = i == 0 ? row->type1 : row->type2;
        const size_t width = aiArgumentWidth(type);
        if (width == 0) r.fail("AI action argument of unknown type");
        const auto bytes = r.take(width);
        uint64_t value = 0;
        // Lowest byte first: 2C 01 00 00 gives 0x12C, or 300. The cast to 64 bits must come before
        // the shift, since an 8-byte argument shifts by up to 56.
        for (size_t b = 0; b < width; ++b) value |= uint64_t{bytes[b]} << (8 * b);
        action.arguments.push_back({type, value});
    }
    action.trailingWord = r.readU32();
    return action;
}

void writeAiAction(ByteWriter& w, const AiAction& action) {
    const AiActionRow* row = findAiAction(action.name);
    if (row == nullptr || action.arguments.size() > 2) {
        throw FormatError("ActionData: unknown action or too many arguments");
    }
    w.putStringU8(action.name);
    w.putU8(static_cast<uint8_t>(action.arguments.size()));
    for (size_t i = 0; i < action.arguments.size(); ++i) {
        const AiArgument& argument = action.arguments[i];
        // The type itself is never written, so a mismatch would produce a width that the reader,
        // going by the row, would not take.
        if (argument.type != (i == 0 ? row->type1 : row->type2)) {
            throw FormatError("ActionData: argument type doesn't match " + action.name);
        }
        const size_t width = aiArgumentWidth(argument.type);
        // Writing only the low bytes of a larger value would change the record silently.
        if (width < 8 && (argument.value >> (8 * width)) != 0) {
            throw FormatError("ActionData: argument value doesn't fit its type " + action.name);
        }
        uint8_t bytes[8];
        for (size_t b = 0; b < width; ++b) bytes[b] = static_cast<uint8_t>(argument.value >> (8 * b));
        // One call for the whole argument, matching the single take in readAiAction.
        w.appendCrc(std::span<const uint8_t>(bytes, width));
    }
    w.putU32(action.trailingWord);
}

// The order of the calls is the file layout, so a new field has to go in at its stored position,
// under a version test if older records lack it. When called from writeActionData, Body is deduced
// as const, so the writing branches can't change the record.
template <class Io, RecordOf<ActionDataBody> Body>
void xferBody(Io& io, Body& b, uint16_t version) {
    io.u32(b.word1);
    io.u32(b.word2);
    if constexpr (Io::reading) {
        io.template list<uint32_t>(b.list1, kList1, [&](EightBytes& e) { io.block(e); });
    } else {
        // The entries are one step together.
        io.template list<uint32_t>(b.list1, kList1, [](const EightBytes&) {});
        std::vector<uint8_t> joined;
        joined.reserve(b.list1.size() * 8);
        for (const EightBytes& e : b.list1) joined.insert(joined.end(), e.begin(), e.end());
        io.writer().appendCrc(joined);
    }
    io.u32(b.word3);
    io.block(b.bytes1);
    io.u32(b.word4);
    io.u8(b.byte1);
    io.template list<uint32_t>(b.waypoints, kWaypoints, [&](auto& v) { io.u32(v); });
    io.u32(b.word5);
    io.block(b.bytes2);
    io.u32(b.word6);
    io.block(b.bytes3);
    io.stringU8(b.text1);
    io.block(b.bytes4);
    io.u32(b.word7);
    io.eachByte(b.threeBytes);
    // In versions 3 and 4 the field is not stored and keeps its default of 0 on reading.
    if (version <= 2) io.u32(b.word8);
    io.u32(b.word9);
    io.block(b.bytes5);
    for (auto& word : b.words10) io.u32(word);
    if constexpr (Io::reading) {
        ByteReader& r = io.reader();
        const uint8_t stored = r.readU8();
        // The byte is signed and one less than the count: 0x02 means three actions, 0x00 one, and
        // 0xFF becomes -1, for which the loop below doesn't run.
        const int count = static_cast<int8_t>(stored);
        if (count >= static_cast<int>(kMaxActions)) r.fail("ActionData: action stack larger than the game's buffer");
        // Kept so that an empty stack stored as, say, 0x90 is written back as 0x90 and not as
        // 0xFF.
        if (count < 0) b.emptyStackByte = stored;
        for (int i = 0; i <= count; ++i) b.actions.push_back(readAiAction(r));
    } else {
        ByteWriter& w = io.writer();
        // A byte below 0x80 would be read back as one or more actions, so it is replaced by 0xFF.
        // For a filled stack, writeActionData has already limited the size to 24, so size - 1 fits
        // the signed byte.
        if (b.actions.empty()) w.putU8(b.emptyStackByte >= 0x80 ? b.emptyStackByte : 0xFF);
        else w.putU8(static_cast<uint8_t>(b.actions.size() - 1));
        for (const AiAction& action : b.actions) writeAiAction(w, action);
    }
    io.template list<uint8_t>(b.list2, kList2, [&](auto& v) { io.u32(v); });
    for (auto& word : b.words13) io.u32(word);
    io.u8(b.byte2);
    io.u8(b.byte3);
    io.stringU8(b.text2);
    if (version == 4) {
        // The extension must exist before it is dereferenced. When writing, the check in
        // writeActionData guarantees it for version 4.
        if constexpr (Io::reading) b.extension.emplace();
        auto& e = *b.extension;
        for (auto& word : e.words1) io.u32(word);
        io.u8(e.byte1);
        for (auto& word : e.words2) io.u32(word);
        io.template list<uint8_t>(e.scriptIds, kScriptIds, [&](auto& v) { io.u32(v); });
    }
}

} // namespace

ActionData readActionData(ByteReader& r) {
    ActionData data;
    data.version = r.readU16();
    if (data.version > 4) r.fail("unsupported ActionData version");
    // Versions 0 and 1 store no flag and always have a body, so the flag is set to 1 for them.
    // From version 2 on, a nonzero flag is kept as read and written back unchanged.
    data.bodyFlag = 1;
    if (data.version >= 2) {
        data.bodyFlag = r.readU8();
        if (data.bodyFlag == 0) return data;
    }
    XferIn io(r);
    // The body starts from its defaults, so fields that this version doesn't store keep them.
    xferBody(io, data.body.emplace(), data.version);
    return data;
}

void writeActionData(ByteWriter& w, const ActionData& data) {
    if (data.version > 4) throw FormatError("unsupported ActionData version");
    w.putU16(data.version);
    if (data.version >= 2) {
        w.putU8(data.bodyFlag);
        if (data.bodyFlag == 0) {
            // Returning here with a body present would drop its data silently.
            if (data.body) throw FormatError("ActionData: body present but flagged absent");
            return;
        }
    }
    if (!data.body) throw FormatError("ActionData: missing body");
    // xferBody relies on both tests: it dereferences the extension in version 4 without looking,
    // and in other versions would leave one out unnoticed.
    if (data.body->extension.has_value() != (data.version == 4) || data.body->actions.size() > kMaxActions) {
        throw FormatError("ActionData: fields don't match the version");
    }
    XferOut io(w);
    xferBody(io, *data.body, data.version);
}

} // namespace nox::map
