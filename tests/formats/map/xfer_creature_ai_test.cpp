// ActionData, the AI state inside creature class data, and its action table.
#include "formats/map/creature_ai.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/formats/map/map_test_util.h"

namespace {

using maptest::concat;
using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::step;
using namespace nox::map;

// A body assembled field by field from the layout, with the action stack given as its count
// byte and its stored bytes.
std::vector<uint8_t> body(uint16_t version, uint8_t actionCount, const std::vector<uint8_t>& actions,
                          const std::vector<uint8_t>& extensionScriptIds = {}) {
    // The order and width of these appends are the stored layout, and later tests compute offsets
    // from it. With the version's two bytes in front, the action count lies at offset 124 in
    // version 1 and the actions start at 125.
    nox::ByteWriter w;
    w.putU32(1);                                  // word1
    w.putU32(2);                                  // word2
    // List 1 has a four-byte count and eight-byte entries, while list 2 further down has a
    // one-byte count and four-byte entries.
    w.putU32(1);                                  // list 1: one entry
    w.putBytes(hex("a1 a2 a3 a4 a5 a6 a7 a8"));
    w.putU32(3);                                  // word3
    w.putBytes(hex("b1 b2 b3 b4 b5 b6 b7 b8"));   // eight bytes 1
    w.putU32(4);                                  // word4
    w.putU8(5);                                   // byte1
    w.putU32(2);                                  // waypoints
    w.putU32(0x11);
    w.putU32(0x12);
    w.putU32(6);                                  // word5
    w.putBytes(hex("c1 c2 c3 c4 c5 c6 c7 c8"));
    w.putU32(7);                                  // word6
    w.putBytes(hex("d1 d2 d3 d4 d5 d6 d7 d8"));
    // Stored as a length byte and the text, six bytes here.
    w.putStringU8("hello");                       // text1
    w.putBytes(hex("e1 e2 e3 e4 e5 e6 e7 e8"));
    w.putU32(8);                                  // word7
    w.putBytes(hex("f1 f2 f3"));                  // three bytes
    // Versions 0 to 2 store this word. From version 3 on it is gone and the fields behind it lie
    // four bytes earlier.
    if (version <= 2) w.putU32(9);                // word8
    w.putU32(10);                                 // word9
    w.putBytes(hex("01 02 03 04 05 06 07 08"));
    w.putU32(11);                                 // words 10-12
    w.putU32(12);
    w.putU32(13);
    // The byte is the index of the last action, not the number of actions: 0 means one, 1 means
    // two, 23 means twenty-four. Values from 0x80 up mean none.
    w.putU8(actionCount);
    w.putBytes(actions);
    w.putU8(1);                                   // list 2
    w.putU32(0x21);
    for (uint32_t v = 14; v <= 17; ++v) w.putU32(v); // words 13-16
    w.putU8(0x31);                                // bytes 2, 3
    w.putU8(0x32);
    w.putStringU8("");                            // text2
    // Version 4 alone has this extension: 13 words, a byte, four words, then a list of script ids.
    if (version == 4) {
        for (uint32_t v = 0; v < 13; ++v) w.putU32(0x100 + v);
        w.putU8(0x41);
        for (uint32_t v = 0; v < 4; ++v) w.putU32(0x200 + v);
        // The count is in ids of four bytes, so the caller must pass a multiple of four bytes. The
        // default empty list gives a count of 0.
        w.putU8(static_cast<uint8_t>(extensionScriptIds.size() / 4));
        w.putBytes(extensionScriptIds);
    }
    // The vector is a member of a local object, which a plain return would copy, so it is moved
    // out.
    return std::move(w.bytes);
}

// Puts the version, and from version 2 on the body flag, ahead of the body. The body therefore
// starts at offset 2 in versions 0 and 1 and at offset 3 in the later ones.
std::vector<uint8_t> actionData(uint16_t version, uint8_t actionCount, const std::vector<uint8_t>& actions) {
    std::vector<uint8_t> out = {static_cast<uint8_t>(version), 0};
    if (version >= 2) out.push_back(1);
    return concat({out, body(version, actionCount, actions)});
}

ActionData read(const std::vector<uint8_t>& bytes) {
    // The name given to the byte reader becomes the prefix of the reader's messages, which the
    // expected texts below rely on.
    nox::ByteReader r(bytes, "MonsterXfer");
    ActionData data = readActionData(r);
    // Reading must use up the bytes exactly; a field read too short would otherwise go unnoticed.
    r.expectEnd();
    return data;
}

// The writer has no reader name to put in front, so its messages start at ActionData or at the
// reason itself.
std::vector<uint8_t> write(const ActionData& data) {
    nox::ByteWriter w;
    writeActionData(w, data);
    return std::move(w.bytes);
}

// ACTION_ROAM (types 2, 7): a 4-byte and a 1-byte argument.
const std::vector<uint8_t> kRoam = hex("0b 41 43 54 49 4f 4e 5f 52 4f 41 4d" // "ACTION_ROAM"
                                       "02"                                  // two arguments
                                       "78 56 34 12"                         // type 2
                                       "9a"                                  // type 7
                                       "ef be ad de");                       // trailing word
// ACTION_HUNT (type 0): one 8-byte argument.
const std::vector<uint8_t> kHunt = hex("0b 41 43 54 49 4f 4e 5f 48 55 4e 54" // "ACTION_HUNT"
                                       "01"
                                       "01 02 03 04 05 06 07 08"
                                       "00 00 00 00");

TEST(ActionData, EveryVersionRoundTrips) {
    for (uint16_t version = 0; version <= 4; ++version) {
        SCOPED_TRACE(version);
        // A count byte of 1 announces the two actions that follow.
        const auto bytes = actionData(version, 1, concat({kRoam, kHunt}));
        const ActionData data = read(bytes);
        ASSERT_TRUE(data.body.has_value());
        // Versions 0 and 1 store no flag, but the reader still reports 1 for them because the body
        // is there.
        EXPECT_EQ(data.bodyFlag, 1);
        // Where the word is not stored it has to read as 0, not keep a stray value.
        EXPECT_EQ(data.body->word8, version <= 2 ? 9u : 0u);
        EXPECT_EQ(data.body->extension.has_value(), version == 4);
        EXPECT_EQ(data.body->waypoints, (std::vector<uint32_t>{0x11, 0x12}));
        ASSERT_EQ(data.body->actions.size(), 2u);
        // The types come from the action's table row and are not in the file; they decide the
        // widths. Type 2 takes 78 56 34 12, low byte first, as 0x12345678, and type 7 takes the
        // single byte 9a.
        EXPECT_EQ(data.body->actions[0].arguments,
                  (std::vector<AiArgument>{{2, 0x12345678}, {7, 0x9A}}));
        // Type 0 fills the whole 64-bit value: the bytes 01 to 08 read low byte first give
        // 0x0807060504030201.
        EXPECT_EQ(data.body->actions[1].arguments, (std::vector<AiArgument>{{0, 0x0807060504030201}}));
        EXPECT_EQ(write(data), bytes);
    }
    // Version 2 flagged without a body is three bytes.
    const ActionData empty = read(hex("02 00 00"));
    EXPECT_FALSE(empty.body.has_value());
    EXPECT_EQ(write(empty), hex("02 00 00"));
    // Made from scratch: version 4, no body.
    EXPECT_EQ(write(ActionData{}), hex("04 00 00"));
    // Any non-zero flag means a body, and is kept.
    auto flagged = actionData(3, 0xFF, {});
    // Index 2 is the flag, right behind the two version bytes. Bodies of versions 0 and 1 have
    // word1 there instead.
    flagged[2] = 7;
    EXPECT_EQ(write(read(flagged)), flagged);
}

// Regression: every count byte from 0x80 to 0xFF means "no actions"; writing back 0xFF alone
// would change the map's bytes and its CRC.
TEST(ActionData, KeepsTheStoredEmptyStackByte) {
    // These values all have the top bit set, so as a signed byte they are negative. Both ends of
    // the range are included.
    for (int stored : {0x80, 0xC3, 0xFE, 0xFF}) {
        const auto bytes = actionData(4, static_cast<uint8_t>(stored), {});
        const ActionData data = read(bytes);
        EXPECT_TRUE(data.body->actions.empty());
        // The model keeps the byte it read, since an empty action list alone could not tell 0x80
        // from 0xFF.
        EXPECT_EQ(write(data), bytes) << stored;
    }
    ActionData made = read(actionData(4, 0x80, {}));
    made.body->actions.clear();
    // Written out as it is, 0x05 would announce six actions, and the reader would take the fields
    // behind the stack for action names.
    made.body->emptyStackByte = 0x05; // not a value that means "empty": the writer uses 0xFF
    const auto bytes = write(made);
    EXPECT_EQ(read(bytes).body->emptyStackByte, 0xFF);
}

TEST(ActionData, StackOfTwentyFourAndNoMore) {
    std::vector<uint8_t> actions;
    // ACTION_HUNT serves as filler because it is known to the table and complete with its argument
    // and trailing word.
    for (int i = 0; i < 24; ++i) actions.insert(actions.end(), kHunt.begin(), kHunt.end());
    // 23 is the largest accepted count byte, standing for 24 actions.
    const auto full = actionData(1, 23, actions);
    EXPECT_EQ(read(full).body->actions.size(), 24u);
    EXPECT_EQ(write(read(full)), full);
    // Only 24 actions are present although the byte now announces 25. The failure at offset 125,
    // right behind the count byte, shows that the reader refuses the count before it reads an
    // action.
    const auto over = actionData(1, 24, actions);
    EXPECT_EQ(formatErrorOf([&] { read(over); }),
              "MonsterXfer: ActionData: action stack larger than the game's buffer at offset 125");
    ActionData tooMany = read(full);
    // The writer meets the same limit from the model's side. Its text is the general one about
    // fields and version, not the reader's text about the stack.
    tooMany.body->actions.push_back(tooMany.body->actions.back());
    EXPECT_EQ(formatErrorOf([&] { write(tooMany); }), "ActionData: fields don't match the version");
}

TEST(ActionData, ReaderRefusals) {
    struct Case {
        const char* why;
        std::vector<uint8_t> bytes;
        std::string text;
    };
    // Changes only the count and adds no entries, so the limit has to be checked before the
    // entries are read. Otherwise the reader would run on into the fields behind the list.
    auto withList1Count = [](uint32_t count) {
        auto bytes = actionData(1, 0xFF, {});
        // The version takes 2 bytes and two words take 8, so the count lies at 10 and the failure
        // is reported behind it, at 14.
        nox::storeU32(bytes.data() + 2 + 8, count);
        return bytes;
    };
    auto withWaypoints = [](uint32_t count) {
        auto bytes = actionData(1, 0xFF, {});
        // The terms are the version, word1 and word2, the list 1 count, its one entry, word3,
        // eight bytes, word4 and byte1. They add up to 39, and the error comes after the four-byte
        // count, at 43. A field added to the layout before the waypoints has to be added here too.
        nox::storeU32(bytes.data() + 2 + 8 + 4 + 8 + 4 + 8 + 4 + 1, count);
        return bytes;
    };
    // These are the name bytes of kHunt, which the table knows. The name therefore passes, and the
    // case below fails on its argument count of 3, one byte later at 138.
    const auto unknown = hex("0b 41 43 54 49 4f 4e 5f 48 55 4e 54");
    // Version 1 keeps the sums short: the action name starts with its length byte at 125 and its
    // eleven letters end at 137, where an unknown name is reported.
    const Case cases[] = {
        {"version", hex("05 00"), "MonsterXfer: unsupported ActionData version at offset 2"},
        {"list 1", withList1Count(33), "MonsterXfer: ActionData: list larger than the game's buffer at offset 14"},
        {"waypoints", withWaypoints(17),
         "MonsterXfer: ActionData waypoints: more entries than the game's buffer holds at offset 43"},
        {"unknown action", actionData(1, 0, hex("0b 41 43 54 49 4f 4e 5f 48 55 4e 58")),
         "MonsterXfer: unknown AI action ACTION_HUNX at offset 137"},
        {"three arguments", actionData(1, 0, concat({unknown, hex("03")})),
         "MonsterXfer: AI action with more than two arguments at offset 138"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatErrorOf([&] { read(c.bytes); }), c.text) << c.why;
    // The nameless row never matches.
    auto nameless = actionData(1, 0, hex("00 00 00 00 00 00"));
    // A length of 0 gives an empty name, hence the two spaces in the text, and the offset is 126,
    // just behind the length byte. The table has a row without a name, so the lookup must refuse
    // the empty name itself.
    EXPECT_EQ(formatErrorOf([&] { read(nameless); }), "MonsterXfer: unknown AI action  at offset 126");
}

TEST(ActionData, WriterRefusesWhatTheReaderRefuses) {
    // A complete version 4 model with one action, which the writer accepts. The cases below break
    // it in one place each, so the message belongs to that change.
    const ActionData good = read(actionData(4, 0, kHunt));
    struct Case {
        const char* why;
        ActionData data;
        std::string text;
    };
    std::vector<Case> cases;
    // Works on a copy of the good model, so the changes do not add up from case to case.
    auto add = [&](const char* why, std::string text, auto change) {
        ActionData d = good;
        change(d);
        cases.push_back({why, d, std::move(text)});
    };
    add("version", "unsupported ActionData version", [](ActionData& d) { d.version = 5; });
    add("flagged absent", "ActionData: body present but flagged absent", [](ActionData& d) { d.bodyFlag = 0; });
    add("missing body", "ActionData: missing body", [](ActionData& d) { d.body.reset(); });
    // The extension must be present in version 4 and absent in the others. This case and the next
    // break that rule from both sides; writing version 3 with an extension would silently drop its
    // data.
    add("missing extension", "ActionData: fields don't match the version", [](ActionData& d) { d.body->extension.reset(); });
    add("extension in 3", "ActionData: fields don't match the version", [](ActionData& d) { d.version = 3; });
    add("list 1", "ActionData: list larger than the game's buffer", [](ActionData& d) { d.body->list1.resize(33); });
    add("waypoints", "ActionData waypoints: more entries than the game's buffer holds",
        [](ActionData& d) { d.body->waypoints.resize(17); });
    add("list 2", "ActionData list: more entries than the game's buffer holds", [](ActionData& d) { d.body->list2.resize(17); });
    add("script ids", "ActionData script ids: more entries than the game's buffer holds",
        [](ActionData& d) { d.body->extension->scriptIds.resize(9); });
    // An unknown name and a third argument share one message, so the label in the first column is
    // what tells them apart when a case fails.
    add("unknown action", "ActionData: unknown action or too many arguments",
        [](ActionData& d) { d.body->actions[0].name = "ACTION_NAP"; });
    add("three arguments", "ActionData: unknown action or too many arguments",
        [](ActionData& d) { d.body->actions[0].arguments.resize(3); });
    // The table gives ACTION_HUNT an argument of type 0. The type in the model must agree with the
    // row, since the file stores no type and a reader would take the width from the table.
    add("argument type", "ActionData: argument type doesn't match ACTION_HUNT",
        [](ActionData& d) { d.body->actions[0].arguments[0].type = 1; });
    add("argument width", "ActionData: argument value doesn't fit its type ACTION_WAIT_RELATIVE", [](ActionData& d) {
        // The value is 2 to the power of 32, one more than 32 bits can hold. Cutting it to its low
        // 32 bits would store 0, so the writer refuses it.
        d.body->actions[0] = AiAction{"ACTION_WAIT_RELATIVE", {{3, 0x100000000}}, 0};
    });
    for (const Case& c : cases) {
        nox::ByteWriter w;
        EXPECT_EQ(formatErrorOf([&] { writeActionData(w, c.data); }), c.text) << c.why;
    }
}

TEST(ActionData, AppendsAsTheGameCutsThem) {
    // A default body is written here, so the expected steps are zeros except for the version, the
    // flag and the empty stack's ff.
    ActionData data;
    data.version = 3;
    data.bodyFlag = 1;
    data.body.emplace();
    // One four-byte and one eight-byte zero field. The three bytes behind word7 are appended
    // singly, which is why they show as three steps of 00.
    const std::string z4 = "00 00 00 00", z8 = "00 00 00 00 00 00 00 00";
    // The empty list 1 and the empty texts still make their steps; version 3 has no word8.
    expectSteps([&](nox::ByteWriter& w) { writeActionData(w, data); },
                {step("03 00"), step("01"), step(z4), step(z4), step(z4), step(""), step(z4), step(z8), step(z4),
                 step("00"), step(z4), step(z4), step(z8), step(z4), step(z8), step("00"), step(""), step(z8), step(z4),
                 step("00"), step("00"), step("00"), step(z4), step(z8), step(z4), step(z4), step(z4), step("ff"),
                 step("00"), step(z4), step(z4), step(z4), step(z4), step("00"), step("00"), step("00"), step("")});
    // List 1 entries are one step together; an action's arguments one step each.
    data.body->list1 = {EightBytes{1}, EightBytes{2}};
    // One action gives the count byte 00. Its name makes two steps, length and text, followed by
    // the argument count, the arguments at 4 and 1 bytes, and the trailing word.
    data.body->actions = {AiAction{"ACTION_ROAM", {{2, 0x12345678}, {7, 0x9A}}, 0}};
    // The two list entries replace the empty step of the first run with a single one of 16 bytes.
    // The steps between the list and the action stack stay as they were.
    expectSteps([&](nox::ByteWriter& w) { writeActionData(w, data); },
                {step("03 00"), step("01"), step(z4), step(z4), step("02 00 00 00"),
                 step("01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00"), step(z4), step(z8), step(z4),
                 step("00"), step(z4), step(z4), step(z8), step(z4), step(z8), step("00"), step(""), step(z8), step(z4),
                 step("00"), step("00"), step("00"), step(z4), step(z8), step(z4), step(z4), step(z4),
                 step("00"), step("0b"), step("41 43 54 49 4f 4e 5f 52 4f 41 4d"), step("02"), step("78 56 34 12"),
                 step("9a"), step(z4),
                 step("00"), step(z4), step(z4), step(z4), step(z4), step("00"), step("00"), step("00"), step("")});
}

// Stored actions carry a name but no types, so a wrong row would make the reader take wrong widths
// and lose its place in the rest of the data.
TEST(AiActionTable, RowsAndWidths) {
    EXPECT_EQ(aiActionTable[0].name, "ACTION_IDLE");
    EXPECT_EQ(aiActionTable[38].name, "ACTION_INVALID");
    EXPECT_TRUE(aiActionTable[39].name.empty());
    EXPECT_EQ(aiActionTable[71].name, "DEPENDENCY_NOT_MOVED");
    std::set<std::string_view> names;
    for (const AiActionRow& row : aiActionTable) {
        if (!row.name.empty()) names.insert(row.name);
        // A width of 0 marks a type that does not exist. Rows that take fewer than two arguments
        // must still hold a valid type in both columns.
        EXPECT_NE(aiArgumentWidth(row.type1), 0u);
        EXPECT_NE(aiArgumentWidth(row.type2), 0u);
    }
    // The set drops repeated names, so a duplicate row would lower this number. The row without a
    // name at index 39 is left out.
    EXPECT_EQ(names.size(), 71u);
    EXPECT_EQ(findAiAction("ACTION_ROAM")->type1, 2);
    EXPECT_EQ(findAiAction("ACTION_ROAM")->type2, 7);
    // Names match in exact case only.
    EXPECT_EQ(findAiAction("action_roam"), nullptr);
    // Without this rule an empty name would find row 39 and be read as an action.
    EXPECT_EQ(findAiAction(""), nullptr);
    EXPECT_EQ(aiArgumentWidth(0), 8u);
    EXPECT_EQ(aiArgumentWidth(6), 4u);
    EXPECT_EQ(aiArgumentWidth(7), 1u);
    // Type 8 lies past the known ones and gives the 0 that the row checks above look for.
    EXPECT_EQ(aiArgumentWidth(8), 0u);
}

} // namespace
