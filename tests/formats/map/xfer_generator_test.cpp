// Monster generators with their nested template records, and the inventory tree.
#include "formats/map/xfer_generator.h"

#include <gtest/gtest.h>

#include "formats/map/object_inventory.h"
#include "tests/formats/map/xfer_test_util.h"
#include "tests/support/object_builder.h"

namespace {

using maptest::concat;
using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::raw;
using maptest::step;
using namespace nox::map;
using vd::test::ObjectBuilder;
using vd::test::placed;
using vd::test::PlacedObject;

// Checks that monster generator class data keeps its bytes through decoding and re-encoding, and
// that flat object lists become inventory trees. Input is built by hand or by the object builder,
// goes through readGenerator and writeGenerator, and is compared both as fields and as bytes. Both
// helpers need the same version and offset for a round trip, because the version selects the tail
// fields and the offset decides the padding of nested records. Other tests step just past a limit
// and compare the exact error text. The last tests feed buildInventoryTree headers that differ
// only in their item counts.
const XferInfo kGenerator{"MonsterGeneratorXfer"};

// The offset is where the class data begins inside its enclosing record. The decoded variant holds
// this class behind an OutOfLine wrapper, so the value is copied out before the temporary variant
// is destroyed. std::get throws if the decoder produced a different class.
MonsterGeneratorXfer readGenerator(const std::vector<uint8_t>& bytes, uint16_t version, size_t offset) {
    return *std::get<OutOfLine<MonsterGeneratorXfer>>(decodeXferData("MonsterGeneratorXfer", version, bytes, kGenerator, offset));
}

// Returns the class data alone: the leading 0xEE is dropped again, so the result compares directly
// with what readGenerator was given. With no writeRecord, the encoder appends the data of nested
// records itself.
std::vector<uint8_t> writeGenerator(const MonsterGeneratorXfer& x, uint16_t version, size_t offset,
                                    const RecordWriter& writeRecord = {}) {
    nox::ByteWriter w;
    w.bytes = {0xEE}; // what the writer holds before doesn't move the padding
    encodeXferData(w, x, version, kGenerator, offset, writeRecord);
    return {w.bytes.begin() + 1, w.bytes.end()};
}

// The smallest object blob: xfer version 60, header 61 without details.
const std::vector<uint8_t> kBareBlob = hex("3c 00 3d 00" "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" "00");

// Comes to 50 bytes: 3 for byte list 1, 2 single bytes, 4 for the word, four handlers of 10 bytes
// and the group count. The padding and error offsets expected further down build on that size. The
// count is written as given, so the caller must append that many groups, or leave them out to
// provoke a refusal.
std::vector<uint8_t> generatorHead(uint8_t groups) {
    return concat({hex("02 aa bb"   // byte list 1
                       "01 02"      // byte1, byte2
                       "03 00 00 00"), // word
                   hex("01 00 00 00 00 00 00 00 00 00"), hex("01 00 00 00 00 00 00 00 00 00"),
                   hex("01 00 00 00 00 00 00 00 00 00"), hex("01 00 00 00 00 00 00 00 00 00"),
                   std::vector<uint8_t>{groups}});
}

TEST(MonsterGeneratorXfer, TailFollowsTheVersion) {
    for (uint16_t version : {60, 61, 62, 63}) {
        auto bytes = generatorHead(0);
        // Byte list 2 exists from version 62 on, even when it is empty; the final word follows it
        // in version 63 only. Below those versions the fields must keep their defaults, which the
        // checks below rely on.
        if (version >= 62) bytes = concat({bytes, hex("01 09")});
        if (version == 63) bytes = concat({bytes, hex("04 00 00 00")});
        const MonsterGeneratorXfer x = readGenerator(bytes, version, 52);
        EXPECT_EQ(x.bytes1, hex("aa bb"));
        EXPECT_EQ(x.bytes2, version >= 62 ? hex("09") : std::vector<uint8_t>{});
        EXPECT_EQ(x.finalWord, version == 63 ? 4u : 0u);
        EXPECT_EQ(writeGenerator(x, version, 52), bytes) << version;
    }
}

TEST(MonsterGeneratorXfer, NestedPaddingCountsFromTheEnclosingRecordsData) {
    // The template record starts at class-data offset 60: with classDataOffset 21 the position
    // after its type id is 83, so 5 bytes of padding bring it to 88.
    const auto bytes = concat({generatorHead(1), hex("01"),   // one group of one template
                               hex("08 47 6f 6c 64 43 6f 69 6e"), // name "GoldCoin"
                               hex("07 00"),                  // typeId
                               hex("01 02 03 04 05"),         // padding, kept as read
                               hex("15 00 00 00"),            // size
                               hex("78 56 34 12"),            // high
                               kBareBlob, hex("00")});        // the data; byte list 2 empty
    // 50 bytes of head, one template count and a name of 1 + 8 bytes put the type id at 60. If the
    // head changes size, this stops the test before the padding checks fail for a less obvious
    // reason.
    ASSERT_EQ(generatorHead(1).size() + 1 + 9, 60u);
    const MonsterGeneratorXfer x = readGenerator(bytes, 62, 21);
    ASSERT_EQ(x.groups.size(), 1u);
    const GeneratorTemplate& t = x.groups[0][0];
    EXPECT_EQ(t.name, "GoldCoin");
    EXPECT_EQ(t.record, (ObjectRecord{7, hex("01 02 03 04 05"), 21, 0x12345678, kBareBlob}));
    EXPECT_TRUE(t.inventory.empty());
    // A zero-filling writer would fail here, since the padding in the input is 01 to 05.
    EXPECT_EQ(writeGenerator(x, 62, 21), bytes);

    // Padding, size and high word are outside the CRC; the data is one step.
    std::vector<maptest::Step> steps = {step("02"), step("aa"), step("bb"), step("01"), step("02"), step("03 00 00 00")};
    // Each of the four handlers takes three CRC steps, of 2, 4 and 4 bytes. The running CRC
    // depends on where the steps are cut, so equal bytes alone would not be enough.
    for (int i = 0; i < 4; ++i) {
        steps.push_back(step("01 00"));
        steps.push_back(step("00 00 00 00"));
        steps.push_back(step("00 00 00 00"));
    }
    for (const char* s : {"01", "01", "08"}) steps.push_back(step(s));
    steps.push_back(step("47 6f 6c 64 43 6f 69 6e"));
    steps.push_back(step("07 00"));
    steps.push_back(raw("01 02 03 04 05"));
    steps.push_back(raw("15 00 00 00"));
    steps.push_back(raw("78 56 34 12"));
    steps.push_back(step(kBareBlob));
    steps.push_back(step("00"));
    expectSteps([&](nox::ByteWriter& w) { encodeXferData(w, x, 62, kGenerator, 21, {}); }, steps);

    // Moved by one byte, the kept padding no longer fits and zeros of the new length are written.
    const auto moved = writeGenerator(x, 62, 22);
    // The type id now ends at 22 + 62 = 84, so 4 bytes reach 88. Index 62 is the first padding
    // byte and index 66 the low byte of the size, 0x15 = 21.
    EXPECT_EQ(std::vector<uint8_t>(moved.begin() + 62, moved.begin() + 67), hex("00 00 00 00 15"));
    const MonsterGeneratorXfer reread = readGenerator(moved, 62, 22);
    EXPECT_EQ(reread.groups[0][0].record.padding, hex("00 00 00 00"));
    EXPECT_EQ(writeGenerator(reread, 62, 22), moved);
}

// Item lists are stored without nesting: only the counts in the records' own headers tell which
// item belongs to which owner.
TEST(MonsterGeneratorXfer, TemplatesCarryTheirInventoriesFlat) {
    ObjectBuilder objects(xfertest::fixtureDb());
    PlacedObject bat = placed("Bat", MonsterXfer{}, 64);
    PlacedObject pouch = placed("Gold", GoldXfer{10});
    // The pouch has to be filled before it goes into the bat's inventory, because the braces below
    // copy it.
    pouch.inventory.push_back(placed("Gold", GoldXfer{11}));
    bat.inventory = {pouch, placed("Gold", GoldXfer{12})};
    MonsterGeneratorXfer g;
    // The empty middle group has to survive the round trip as a group of its own. The last
    // template carries nothing, which makes it the one to overfill later.
    g.groups = {{objects.generatorTemplate(bat)}, {}, {objects.generatorTemplate(placed("Bat", MonsterXfer{}, 64))}};
    // Two items sit directly in the bat and one in the pouch, so the flat list has 3 records.
    ASSERT_EQ(g.groups[0][0].inventory.size(), 3u);

    std::vector<std::pair<std::string, uint16_t>> calls;
    const auto bytes = writeGenerator(g, 63, 52, [&](nox::ByteWriter& w, const ObjectRecord& r, std::string_view name) {
        // Called after the record's framing, to append its data.
        EXPECT_EQ(nox::loadU32(w.bytes.data() + w.bytes.size() - 8), r.size);
        calls.emplace_back(std::string(name), r.typeId);
        w.appendCrc(r.data);
    });
    // The template's own record comes first and carries the type name; its inventory records
    // follow with an empty name, so a callback must identify those by type id.
    const std::vector<std::pair<std::string, uint16_t>> expected = {
        {"Bat", objects.typeId("Bat")}, {"", objects.typeId("Gold")}, {"", objects.typeId("Gold")},
        {"", objects.typeId("Gold")}, {"Bat", objects.typeId("Bat")}};
    EXPECT_EQ(calls, expected);
    // A callback that appends the stored data unchanged must give the same bytes as having no
    // callback.
    EXPECT_EQ(writeGenerator(g, 63, 52), bytes);
    const MonsterGeneratorXfer x = readGenerator(bytes, 63, 52);
    ASSERT_EQ(x.groups.size(), 3u);
    ASSERT_EQ(x.groups[0][0].inventory.size(), 3u);
    EXPECT_EQ(x.groups[0][0].inventory[1].data, g.groups[0][0].inventory[1].data);
    EXPECT_TRUE(x.groups[1].empty());
    EXPECT_EQ(writeGenerator(x, 63, 52), bytes);

    // A list that the counts would read differently can't be written.
    MonsterGeneratorXfer short1 = x;
    // One record is missing here, so the counts ask for an item beyond the list's end. In the
    // second case the counts are used up while a record is left over.
    short1.groups[0][0].inventory.pop_back();
    MonsterGeneratorXfer long1 = x;
    long1.groups[2][0].inventory.push_back(x.groups[0][0].inventory[0]);
    for (const MonsterGeneratorXfer* bad : {&short1, &long1}) {
        nox::ByteWriter w;
        EXPECT_EQ(formatErrorOf([&] { encodeXferData(w, *bad, 63, kGenerator, 52, {}); }),
                  "MonsterGenerator: a template's inventory doesn't match its counts");
        // The mismatch has to be found before the first byte is appended, so a refused generator
        // leaves the output as it was.
        EXPECT_TRUE(w.bytes.empty());
    }
}

// A template whose inventory is a chain: each record carries the next.
MonsterGeneratorXfer chainTemplate(ObjectBuilder& objects, size_t levels) {
    PlacedObject tip = placed("Gold", GoldXfer{1});
    for (size_t i = 0; i < levels; ++i) {
        PlacedObject owner = placed("Gold", GoldXfer{2});
        owner.inventory.push_back(tip);
        tip = owner;
    }
    MonsterGeneratorXfer g;
    g.groups = {{objects.generatorTemplate(tip)}};
    return g;
}

TEST(MonsterGeneratorXfer, InventoriesNestSixtyFourLevelsDeep) {
    ObjectBuilder objects(xfertest::fixtureDb());
    MonsterGeneratorXfer deepest = chainTemplate(objects, 64);
    const auto bytes = writeGenerator(deepest, 60, 52);
    EXPECT_EQ(readGenerator(bytes, 60, 52).groups[0][0].inventory.size(), 64u);
    // One level more: the writer refuses what the reader would.
    const MonsterGeneratorXfer tooDeep = chainTemplate(objects, 65);
    nox::ByteWriter w;
    EXPECT_EQ(formatErrorOf([&] { encodeXferData(w, tooDeep, 60, kGenerator, 52, {}); }),
              "MonsterGenerator: a template's inventory doesn't match its counts");
    // Stored anyway, the reader refuses it.
    nox::ByteWriter forced;
    // Writes version 60 by hand, past the encoder's check: an empty byte list 1, two single bytes,
    // the word, the four handlers, then one group of one template. Version 60 has no tail, so the
    // data ends with the last record.
    forced.putU8(0);
    forced.putU8(0);
    forced.putU8(0);
    forced.putU32(0);
    for (int i = 0; i < 4; ++i) writeScriptHandler(forced, ScriptHandler{});
    forced.putU8(1);
    forced.putU8(1);
    forced.putStringU8("Gold");
    const GeneratorTemplate& t = tooDeep.groups[0][0];
    // The template's record and its inventory share the same framing, so one loop writes both.
    std::vector<ObjectRecord> records = {t.record};
    records.insert(records.end(), t.inventory.begin(), t.inventory.end());
    for (const ObjectRecord& r : records) {
        forced.putU16(r.typeId);
        // The type id must already be in the buffer, because the padding depends on the position
        // after it. The 52 is the offset given to readGenerator below; a different value would
        // misplace the sizes and cause another error.
        forced.bytes.resize(forced.bytes.size() + objectPaddingFor(forced.bytes.size() + 52), 0);
        forced.putU32(r.size);
        forced.putU32(r.high);
        forced.appendCrc(r.data);
    }
    const std::string text = formatErrorOf([&] { readGenerator(forced.bytes, 60, 52); });
    // The offset depends on the lengths of the built records, so just the text in front of it is
    // compared.
    EXPECT_EQ(text.substr(0, text.find(" at offset")),
              "MonsterGeneratorXfer: MonsterGenerator: a template's inventories nested too deep");
}

// Regression: generators nested in generator templates were re-encoded by recursion without a
// bound, so a crafted map could overflow the stack.
TEST(MonsterGeneratorXfer, NestedGeneratorsAreBounded) {
    ObjectBuilder objects(xfertest::fixtureDb());
    // Returns depth + 1 generators, one inside the other, with the innermost having no groups.
    auto nest = [&](size_t depth) {
        PlacedObject inner = placed("BatGenerator", MonsterGeneratorXfer{}, 63);
        for (size_t i = 0; i < depth; ++i) {
            MonsterGeneratorXfer g;
            g.groups = {{objects.generatorTemplate(inner)}};
            inner = placed("BatGenerator", g, 63);
        }
        return objects.record(inner);
    };
    // Every record in these chains is a BatGenerator, so the lookup can ignore which record it is
    // asked about.
    const XferInfoLookup lookup = [&](const ObjectRecord&, std::string_view) { return objects.infoOf("BatGenerator"); };
    // 63 wrappings make 64 generators, the deepest chain still accepted; one more is refused
    // below.
    const ObjectRecord ok = nest(63);
    nox::ByteWriter w;
    writeObjectRecordData(w, ok, {}, lookup);
    EXPECT_EQ(w.bytes, ok.data);
    const ObjectRecord deep = nest(64);
    nox::ByteWriter refused;
    EXPECT_EQ(formatErrorOf([&] { writeObjectRecordData(refused, deep, {}, lookup); }),
              "MonsterGenerator: templates nested too deep");
    // The bound is per call chain: it is free again afterwards.
    nox::ByteWriter again;
    writeObjectRecordData(again, ok, {}, lookup);
    EXPECT_EQ(again.bytes, ok.data);
}

TEST(MonsterGeneratorXfer, Refusals) {
    // The offsets follow from the 50-byte head: a group count of 4 is reported at 50, a template
    // count of 5 at 51. In the last input the type id ends at 52 + 54 = 106, so six zeros pad to
    // 112 before a size of 0, leaving no data for the blob reader.
    const std::string reader[] = {
        formatErrorOf([] { readGenerator(hex("04 01 02 03 04"), 60, 52); }),
        formatErrorOf([] { readGenerator(generatorHead(4), 60, 52); }),
        formatErrorOf([] { readGenerator(concat({generatorHead(1), hex("05")}), 60, 52); }),
        formatErrorOf([] { readGenerator(concat({generatorHead(1), hex("01 00 01 00"), hex("00 00 00 00 00 00" "00 00 00 00" "00 00 00 00")}), 60, 52); }),
    };
    EXPECT_EQ(reader[0], "MonsterGeneratorXfer: MonsterGenerator: more bytes than the game's buffer holds at offset 1");
    EXPECT_EQ(reader[1], "MonsterGeneratorXfer: MonsterGenerator: more than three template groups at offset 50");
    EXPECT_EQ(reader[2], "MonsterGeneratorXfer: MonsterGenerator: more than four templates in a group at offset 51");
    // A nested record that is no object blob fails with the blob reader's text.
    EXPECT_EQ(reader[3], "object xfer: unexpected end of data (need 2 bytes, have 0) at offset 0");

    struct Case {
        const char* why;
        MonsterGeneratorXfer x;
        const char* text;
        // False where the refusal must come before any output, true where it comes while writing,
        // with earlier bytes already in the buffer. Callers must therefore discard the buffer
        // after an error.
        bool appended;
    };
    std::vector<Case> cases;
    MonsterGeneratorXfer x;
    x.bytes1 = {1, 2, 3, 4};
    cases.push_back({"byte list 1", x, "MonsterGenerator: more entries than the game holds", false});
    x = {};
    x.bytes2 = {1, 2, 3, 4};
    cases.push_back({"byte list 2", x, "MonsterGenerator: more entries than the game holds", false});
    x = {};
    x.groups.resize(4);
    cases.push_back({"groups", x, "MonsterGenerator: more entries than the game holds", false});
    // The size matches the blob here, so each case below breaks one thing only.
    GeneratorTemplate bare{"Gold", ObjectRecord{1, {}, static_cast<uint32_t>(kBareBlob.size()), 0, kBareBlob}, {}};
    x = {};
    x.groups = {std::vector<GeneratorTemplate>(5, bare)};
    cases.push_back({"templates", x, "MonsterGenerator: more than four templates in a group", true});
    x = {};
    x.groups = {{bare}};
    x.groups[0][0].record.size = 3;
    cases.push_back({"size", x, "MonsterGenerator: template size doesn't match its data", true});
    x = {};
    x.groups = {{bare}};
    // 255 is the longest length a u8 can hold.
    x.groups[0][0].name = std::string(256, 'n');
    cases.push_back({"name", x, "string too long for a u8 length: nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn...", true});
    for (const Case& c : cases) {
        nox::ByteWriter w;
        EXPECT_EQ(formatErrorOf([&] { encodeXferData(w, c.x, 63, kGenerator, 52, {}); }), c.text) << c.why;
        EXPECT_EQ(!w.bytes.empty(), c.appended) << c.why;
    }
}

// Objects A (carries 2), B (carries 1), C, D, E.
std::vector<ObjectXfer> carrying(std::initializer_list<int> counts) {
    std::vector<ObjectXfer> out;
    for (int count : counts) {
        ObjectXfer x;
        if (count < 0) {
            x.header.detailsFlag = 0;
            x.header.details.reset();
        } else {
            x.header.details->inventoryCount = static_cast<uint8_t>(count);
        }
        out.push_back(x);
    }
    return out;
}

TEST(InventoryTree, OwnersAndTheirItems) {
    EXPECT_TRUE(buildInventoryTree({}).empty());
    const auto tree = buildInventoryTree(carrying({2, 1, 0, 0, 0}));
    // Object 0 takes 1 and 3 rather than 1 and 2, because object 1 claims its own item, 2, first.
    // Object 4 is left over and becomes a second root.
    const std::vector<InventoryNode> expected = {
        {0, {{1, {{2, {}}}}, {3, {}}}},
        {4, {}},
    };
    EXPECT_EQ(tree, expected);
    // A record without details owns nothing.
    EXPECT_EQ(buildInventoryTree(carrying({-1, 0})), (std::vector<InventoryNode>{{0, {}}, {1, {}}}));
    // Object 1 wants an item, but the list ends with it.
    EXPECT_EQ(formatErrorOf([] { buildInventoryTree(carrying({0, 1})); }),
              "ObjectData: inventory count runs past the last object");
}

TEST(InventoryTree, SixtyFourLevelsDeep) {
    // 65 objects, of which the first 64 each carry the next; the depth counted below is the number
    // of links, not of objects.
    std::vector<int> chain(65, 1);
    chain.back() = 0;
    std::vector<ObjectXfer> objects;
    for (int count : chain) objects.push_back(carrying({count})[0]);
    auto tree = buildInventoryTree(objects);
    size_t depth = 0;
    for (const InventoryNode* n = &tree.at(0); !n->children.empty(); n = &n->children[0]) ++depth;
    EXPECT_EQ(depth, 64u);
    objects.back().header.details->inventoryCount = 1;
    // Past the end is reported before too deep.
    EXPECT_EQ(formatErrorOf([&] { buildInventoryTree(objects); }), "ObjectData: inventory count runs past the last object");
    // The extra object satisfies the last count, so the list is complete again and the 65th level
    // is the only thing left to refuse.
    objects.push_back(carrying({0})[0]);
    EXPECT_EQ(formatErrorOf([&] { buildInventoryTree(objects); }), "ObjectData: inventories nested too deep");
}

} // namespace
