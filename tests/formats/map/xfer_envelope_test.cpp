// The object xfer envelope: version, ObjectHeader, the class table and the dispatchers.
#include "formats/map/object_xfer.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/formats/map/map_test_util.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using maptest::concat;
using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::step;
using namespace nox::map;

// A header without details: 19 bytes.
const std::vector<uint8_t> kBareHeader = hex("3d 00"          // version 61
                                             "01 00 00 00"    // word1
                                             "02 00 00 00"    // word2
                                             "00 00 80 3f"    // x = 1.0f
                                             "00 00 c0 7f"    // y = a NaN, kept by its bits
                                             "00");           // detailsFlag

// The long form, 54 bytes: the 19 that a bare header has too, then 35 of details, which follow a
// non-zero flag. Version 64 has both the handler and extraWord.
const std::vector<uint8_t> kFullHeader = hex("40 00"          // version 64
                                             "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
                                             "02"             // detailsFlag: any non-zero value
                                             "11 11 11 11"    // word1
                                             "00"             // text: empty
                                             "07"             // byte1
                                             "03"             // inventoryCount
                                             "02 00"          // owned objects
                                             "aa 00 00 00 bb 00 00 00"
                                             "22 22 22 22"    // word2
                                             "01 00 00 00 00 00 07 00 00 00" // handler v1, no name, value 7
                                             "33 33 33 33");  // extraWord

TEST(ObjectXfer, BareHeaderReadsAndWritesBack) {
    const auto blob = concat({hex("3c 00"), kBareHeader, hex("aa bb")});
    const ObjectXfer x = readObjectXfer(blob);
    EXPECT_EQ(x.xferVersion, 60);
    EXPECT_EQ(x.header.version, 61);
    EXPECT_EQ(x.header.x, 0x3F800000u);
    // x and y are held as 32-bit words, so even a NaN, which never equals itself as a float, can
    // be compared and written back bit for bit.
    EXPECT_EQ(x.header.y, 0x7FC00000u);
    EXPECT_FALSE(x.header.details.has_value());
    EXPECT_EQ(x.classData, hex("aa bb"));
    // Two bytes of xfer version and 19 of header, so the class data begins at offset 21.
    EXPECT_EQ(objectXferHeaderSize(x), 21u);
    nox::ByteWriter w;
    writeObjectHeader(w, x.header);
    EXPECT_EQ(w.bytes, kBareHeader);
}

TEST(ObjectXfer, FullHeaderKeepsEveryFieldAndCutsItsSteps) {
    const ObjectXfer x = readObjectXfer(concat({hex("3c 00"), kFullHeader}));
    ASSERT_TRUE(x.header.details.has_value());
    const ObjectDetails& d = *x.header.details;
    // The flag keeps its stored value 2 rather than becoming 1; otherwise writing the header back
    // would change that byte.
    EXPECT_EQ(x.header.detailsFlag, 2);
    EXPECT_EQ(d.inventoryCount, 3);
    EXPECT_EQ(d.ownedObjects, (std::vector<uint32_t>{0xAA, 0xBB}));
    ASSERT_TRUE(d.handler && d.extraWord);
    EXPECT_EQ(d.handler->value, 7u);
    EXPECT_EQ(*d.extraWord, 0x33333333u);
    EXPECT_TRUE(x.classData.empty());
    // The owned objects make one step for their count and one per object; joining them would give
    // the same bytes but other steps.
    expectSteps([&](nox::ByteWriter& w) { writeObjectHeader(w, x.header); },
                {step("40 00"), step("00 00 00 00"), step("00 00 00 00"), step("00 00 00 00"), step("00 00 00 00"),
                 step("02"), step("11 11 11 11"), step("00"), step(""), // empty text: still its step
                 step("07"), step("03"), step("02 00"), step("aa 00 00 00"), step("bb 00 00 00"), step("22 22 22 22"),
                 step("01 00"), step("00 00 00 00"), step("07 00 00 00"), // empty handler name: no step
                 step("33 33 33 33")});
}

TEST(ObjectXfer, OptionalDetailFieldsFollowTheHeaderVersion) {
    for (uint16_t version : {61, 62, 63, 64}) {
        ObjectHeader h;
        h.version = version;
        // A default header has details with both optional fields, as version 64 needs. They are
        // cleared first and set again by version, because the writer refuses a missing one as well
        // as an extra one.
        h.details->handler.reset();
        h.details->extraWord.reset();
        if (version >= 63) h.details->handler = ScriptHandler{1, "OnUse", 2};
        if (version == 64) h.details->extraWord = 9;
        nox::ByteWriter w;
        writeObjectHeader(w, h);
        const auto blob = concat({hex("3c 00"), w.bytes});
        EXPECT_EQ(readObjectXfer(blob).header, h) << version;
        // The 13 are word1 with 4, the empty text's length with 1, byte1 and inventoryCount with
        // 2, the object count with 2 and word2 with 4. The handler is 2 + 4 + 5 letters + 4 = 15.
        EXPECT_EQ(w.bytes.size(), 19u + 13u + (version >= 63 ? 15u : 0u) + (version == 64 ? 4u : 0u));
    }
}

TEST(ObjectXfer, ReaderRefusals) {
    // 27 hex is 39. The offsets in this message and the next point just past the version that was
    // refused: 2 for the outer one, 4 for the header's.
    EXPECT_EQ(formatErrorOf([] { readObjectXfer(hex("27 00")); }), "object xfer: unsupported xfer version 39 at offset 2");
    EXPECT_EQ(formatErrorOf([] { readObjectXfer(hex("3c 00 3c 00")); }),
              "object xfer: unsupported object header version 60 at offset 4");
    auto truncated = concat({hex("3c 00"), kFullHeader});
    // Of 56 bytes 55 are left. The last field, extraWord, begins at 52 and needs four bytes, but
    // three remain.
    truncated.pop_back();
    EXPECT_EQ(formatErrorOf([&] { readObjectXfer(truncated); }),
              "object xfer: unexpected end of data (need 4 bytes, have 3) at offset 52");
}

TEST(ObjectXfer, WriterRefusalsComeBeforeAppends) {
    struct Case {
        const char* why;
        ObjectHeader header;
        const char* text;
    };
    // The default header is valid for version 64, with a non-zero flag, details, a handler and an
    // extraWord. Each case breaks one of these, so the expected text can't come from another
    // check.
    ObjectHeader badVersion;
    badVersion.version = 65;
    ObjectHeader flagWithout;
    flagWithout.details.reset();
    ObjectHeader detailsWithout;
    detailsWithout.detailsFlag = 0;
    ObjectHeader missingHandler;
    missingHandler.details->handler.reset();
    ObjectHeader extraIn63;
    // Version 63 has the handler but not yet extraWord, which the default still carries.
    extraIn63.version = 63;
    ObjectHeader badHandler;
    badHandler.details->handler->version = 2;
    const Case cases[] = {
        {"version", badVersion, "ObjectHeader: unsupported version 65"},
        {"flag without details", flagWithout, "ObjectHeader: detailsFlag doesn't match details"},
        {"details without flag", detailsWithout, "ObjectHeader: detailsFlag doesn't match details"},
        {"no handler in 64", missingHandler, "ObjectHeader: optional fields don't match the version"},
        {"extra word in 63", extraIn63, "ObjectHeader: optional fields don't match the version"},
        {"handler", badHandler, "script handler the game can't load"},
    };
    for (const Case& c : cases) {
        nox::ByteWriter w;
        EXPECT_EQ(formatErrorOf([&] { writeObjectHeader(w, c.header); }), c.text) << c.why;
        // The handler's own check is the exception: fields before it may already be in the writer
        // when it runs, so an empty writer isn't asked of that case.
        if (std::string_view(c.why) != "handler") {
            EXPECT_TRUE(w.bytes.empty()) << c.why;
        }
    }
    ObjectHeader tooMany;
    tooMany.details->ownedObjects.resize(65536);
    nox::ByteWriter w;
    EXPECT_EQ(formatErrorOf([&] { writeObjectHeader(w, tooMany); }), "owned objects: too many entries (65536)");
}

TEST(XferClassTable, IsTheGamesTableInOrder) {
    std::set<std::string_view> names;
    for (size_t i = 0; i < xferClassTable.size(); ++i) {
        // An entry's index is also the position of its type in XferData, as the checks after the
        // loop sample, so inserting or moving a class means changing both in step.
        EXPECT_EQ(xferClassTable[i].index, i);
        EXPECT_GE(xferClassTable[i].newestVersion, 60);
        EXPECT_LE(xferClassTable[i].newestVersion, 64);
        names.insert(xferClassTable[i].name);
        // Compares addresses: the lookup must return the table's own entry, not a copy.
        EXPECT_EQ(&findXferClass(xferClassTable[i].name), &xferClassTable[i]);
    }
    // The set merges equal names, so this counts distinct ones. A repeated name would also fail
    // the address check above, as the lookup can return only one of the two entries.
    EXPECT_EQ(names.size(), 28u);
    // The alternatives of XferData follow the table.
    EXPECT_EQ(XferData(DoorXfer{}).index(), findXferClass("DoorXfer").index);
    EXPECT_EQ(XferData(WeaponXfer{}).index(), findXferClass("WeaponXfer").index);
    EXPECT_EQ(XferData(ObeliskXfer{}).index(), findXferClass("ObeliskXfer").index);
    EXPECT_EQ(XferData(MonsterGeneratorXfer{}).index(), 27u);
    EXPECT_EQ(XferData(RawXferData{}).index(), kRawXferIndex);
    EXPECT_EQ(findXferClass("WeaponXfer").newestVersion, 64);
    EXPECT_EQ(findXferClass("RewardMarkerXfer").newestVersion, 63);
    EXPECT_EQ(findXferClass("NPCXfer").newestVersion, 62);
    // Names are matched with their case, and an unknown one throws.
    EXPECT_EQ(formatErrorOf([] { findXferClass("doorxfer"); }), "unknown xfer doorxfer");
}

TEST(XferInfo, ComesFromTheTypesXferKeyAndBits) {
    const nox::things::ThingDb db = vd::test::fixtureThingDb();
    const XferInfo rock = xferInfoOf(*db.typeByName("Rock1"));
    EXPECT_EQ(rock.xferClass, "DefaultXfer");
    const XferInfo wand = xferInfoOf(*db.typeByName("LesserFireballWand"));
    EXPECT_EQ(wand.xferClass, "WeaponXfer");
    // The wand checks pass when one bit of the mask is set; the shopkeeper check below compares
    // with the mask itself and so wants the whole of it.
    EXPECT_NE(wand.classBits & kWandClassBit, 0u);
    EXPECT_NE(wand.subclassBits & kChargedStaffSubclassBits, 0u);
    const XferInfo shop = xferInfoOf(*db.typeByName("Shopkeeper"));
    EXPECT_EQ(shop.xferClass, "MonsterXfer");
    EXPECT_EQ(shop.subclassBits & kShopkeeperSubclassBit, kShopkeeperSubclassBit);
}

// The creature and generator classes are held apart, so the variant every object carries is not
// their size, yet a copy of the class data is a copy: it changes alone and compares by value.
TEST(XferData, LargeClassesAreHeldApartAsValues) {
    // A variant is at least as large as its largest alternative, so this fails as soon as
    // MonsterGeneratorXfer is stored inline.
    EXPECT_LT(sizeof(XferData), sizeof(MonsterGeneratorXfer));
    MonsterXfer bat;
    bat.text1 = "bat";
    const XferData original = bat;
    XferData copy = original;
    EXPECT_EQ(copy, original);
    // Writes through the copy. If both shared one object, the original would change as well and
    // the last check on its text would fail.
    std::get<OutOfLine<MonsterXfer>>(copy)->text1 = "cat";
    EXPECT_NE(copy, original);
    EXPECT_EQ(std::get<OutOfLine<MonsterXfer>>(original)->text1, "bat");
    EXPECT_NE(copy, XferData(NPCXfer{}));
    copy = original;
    EXPECT_EQ(copy, original);
    XferData moved = std::move(copy);
    EXPECT_EQ(moved, original);
    // A moved-from box holds nothing: copies of it hold nothing and it equals only another such.
    OutOfLine<MonsterXfer> box = bat;
    OutOfLine<MonsterXfer> taken = std::move(box);
    // Copying and comparing must cope with a box that has nothing to dereference, on one side or
    // on both.
    const OutOfLine<MonsterXfer> empty = box; // NOLINT: the moved-from box is what is tested
    EXPECT_EQ(empty, box);
    EXPECT_NE(empty, taken);
    EXPECT_EQ(*taken, bat);
}

TEST(XferData, OldVersionsAreKeptRaw) {
    const XferInfo weapon{"WeaponXfer", 0, 0};
    const auto bytes = hex("01 02 03");
    // 59 is below 60, where decoding starts, so the bytes are kept as they are.
    const XferData data = decodeXferData("WeaponXfer", 59, bytes, weapon, 21);
    ASSERT_EQ(data.index(), kRawXferIndex);
    EXPECT_EQ(std::get<RawXferData>(data).bytes, bytes);
    expectSteps([&](nox::ByteWriter& w) { encodeXferData(w, data, 59, weapon, 21, {}); }, {step("01 02 03")});
    // Raw data without bytes still makes its step.
    expectSteps([&](nox::ByteWriter& w) { encodeXferData(w, RawXferData{}, 59, weapon, 21, {}); }, {step("")});
    // The class name is looked up even when the bytes stay raw.
    EXPECT_EQ(formatErrorOf([&] { decodeXferData("SwordXfer", 59, bytes, weapon, 21); }), "unknown xfer SwordXfer");
    // What fails at version 60 is kept raw below it.
    const XferInfo plain;
    // At version 60 DefaultXfer would refuse these three bytes as trailing.
    EXPECT_EQ(decodeXferData("DefaultXfer", 59, bytes, plain, 21).index(), kRawXferIndex);
}

TEST(XferData, DispatcherRefusals) {
    const XferInfo plain;
    // DefaultXfer reads nothing, so both bytes are left over; the offset is that of the first
    // unread one.
    EXPECT_EQ(formatErrorOf([] { decodeXferData("DefaultXfer", 60, hex("00 00"), {}, 21); }),
              "DefaultXfer: 2 unread trailing bytes at offset 0");
    EXPECT_EQ(formatErrorOf([] { decodeXferData("ElevatorXfer", 62, hex("00"), XferInfo{"ElevatorXfer"}, 21); }),
              "ElevatorXfer: ElevatorXfer version 62 is newer than the game reads at offset 0");
    // DefaultXfer appends nothing, not even an empty step.
    expectSteps([&](nox::ByteWriter& w) { encodeXferData(w, DefaultXfer{}, 60, plain, 21, {}); }, {});

    // The encoder refuses what the decoder could not have produced.
    const XferInfo door{"DoorXfer"};
    // The expected class comes from the XferInfo, so a GoldXfer is refused for a door even though
    // it is a class of its own in the variant.
    EXPECT_EQ(formatErrorOf([&] { encodeXferDataBytes(GoldXfer{}, 60, door, 21); }), "DoorXfer: class data of another class");
    // Raw and decoded data meet at version 60: raw data is refused at 60, decoded data at 59.
    EXPECT_EQ(formatErrorOf([&] { encodeXferDataBytes(RawXferData{}, 60, door, 21); }), "DoorXfer: raw class data for version 60");
    EXPECT_EQ(formatErrorOf([&] { encodeXferDataBytes(DoorXfer{}, 59, door, 21); }),
              "DoorXfer: decoded class data for version 59");
    // For DoorXfer 60 is the newest version, so 61 is already too high.
    EXPECT_EQ(formatErrorOf([&] { encodeXferDataBytes(DoorXfer{}, 61, door, 21); }),
              "DoorXfer version 61 is newer than the game reads");
    EXPECT_EQ(formatErrorOf([&] { encodeXferDataBytes(DoorXfer{}, 60, XferInfo{"Nothing"}, 21); }), "unknown xfer Nothing");
}

} // namespace
