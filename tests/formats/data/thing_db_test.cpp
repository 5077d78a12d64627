/*
 * Checks the parser of thing.bin and the lookups on the resulting ThingDb. Bytes come from a
 * hand-written array, from encodeThingBin, or from a ThingBinWriter that builds sections field by
 * field, so a case can break one field at a time. They go through parseThingDb when plain, and
 * through loadThingDb or readThingDb when enciphered, which needs the synthetic keys installed
 * first. The later tests fill a ThingDb by hand, where indexes and cached bits exist only after
 * reindex, and check that lookups give the same answers before and after it.
 */
#include "formats/data/thing_db.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;
using vd::test::imageIndex;
using vd::test::imageNamed;
using vd::test::makeType;
using vd::test::ThingBinWriter;

// Returns a marker text when nothing is thrown, so a missing error shows up as a plain string
// mismatch. Exceptions other than FormatError pass through and fail the test.
std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const nox::FormatError& e) {
        return e.what();
    }
    return "(no error)";
}

std::string parseFailure(const std::vector<uint8_t>& bytes) {
    return failureOf([&] { parseThingDb(bytes); });
}

// A floor and an object type written out by hand, independent of the test writer.
const std::vector<uint8_t> kHandMadeFile = {
    'R', 'O', 'L', 'F',                                   // 0: tag FLOR, stored last-first
    1, 0, 0, 0,                                           // 4: record header
    3, 'F', 'l', 'r',                                     // 8: name
    1, 2, 3,                                              // 12: minimap colour
    4, 0, 0, 0,                                           // 15: material
    5, 0, 0, 0,                                           // 19: flags
    0,                                                    // 23: unused
    1, 1, 1,                                              // 24: sizeX, sizeY, frame count: one picture
    9,                                                    // 27: delay
    0xFF, 0xFF, 0xFF, 0xFF, 7, 2, 'I', 'm',               // 28: picture by name, name byte 7
    ' ', 'D', 'N', 'E',                                   // 36: END
    'G', 'N', 'H', 'T',                                   // 40: tag THNG
    1, 'T',                                               // 44: name
    12, 'C', 'L', 'A', 'S', 'S', ' ', '=', ' ', 'D', 'O', 'O', 'R',  // 46: a kept line
    11, ' ', 'd', 'r', 'a', 'w', ' ', '=', ' ', 'B', 'i', 'g',       // 59: DRAW in lower case
    2, 'D', 'r',                                          // 71: draw name
    0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,                   // 74: gap up to offset 80, any bytes
    3, 0, 0, 0, 0, 0, 0, 0,                               // 80: aligned count of draw bytes
    0xA1, 0xA2, 0xA3,                                     // 88: draw data
    0,                                                    // 91: end of lines
    0, 0, 0, 0,                                           // 92: end tag
};

TEST(ThingDb, ReadsAHandMadeFile) {
    const ThingDb db = parseThingDb(kHandMadeFile);
    ASSERT_EQ(db.floors.size(), 1u);
    const FloorRecord& f = db.floors[0];
    EXPECT_EQ(f.name, "Flr");
    EXPECT_EQ(f.minimapColor, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(f.material, 4u);
    EXPECT_EQ(f.flags, 5u);
    EXPECT_EQ(f.delay, 9u);
    ASSERT_EQ(f.images.size(), 1u);
    EXPECT_EQ(f.images[0], imageNamed("Im", 7));

    ASSERT_EQ(db.types.size(), 1u);
    const ThingType& t = db.types[0];
    EXPECT_EQ(t.name, "T");
    // The DRAW line is consumed together with the binary data behind it and does not appear among
    // the kept lines.
    EXPECT_EQ(t.lines, std::vector<std::string>{"CLASS = DOOR"});
    EXPECT_TRUE(t.hasDraw);
    EXPECT_EQ(t.drawName, "Dr");
    EXPECT_EQ(t.drawData, (std::vector<uint8_t>{0xA1, 0xA2, 0xA3}));
    // Parsing already fills the cached bits, so no reindex call is needed after it.
    EXPECT_TRUE(t.bitsCached);
    EXPECT_EQ(t.cachedClass, 1u << 7);
}

TEST(ThingDb, FixtureRoundTripsThroughTheWriter) {
    const ThingDb db = vd::test::fixtureThingDb();
    const std::vector<uint8_t> bytes = vd::test::encodeThingBin(db);
    const ThingDb back = parseThingDb(bytes);
    EXPECT_EQ(back, db);
    // Encoding the parsed result again must give the same bytes, which also covers written fields
    // that the comparison of the two databases might pass over.
    EXPECT_EQ(vd::test::encodeThingBin(back), bytes);
    // Every list is exercised.
    EXPECT_FALSE(back.floors.empty() || back.edges.empty() || back.walls.empty() || back.audio.empty() ||
                 back.audioEvents.empty() || back.spells.empty() || back.abilities.empty() || back.images.empty() ||
                 back.types.empty());
}

TEST(ThingDb, LoadsEncipheredBytesAndFiles) {
    vd::test::installSyntheticGameKeys();
    const ThingDb db = vd::test::fixtureThingDb();
    EXPECT_EQ(loadThingDb(vd::test::encipherThingBin(vd::test::encodeThingBin(db)), false), db);

    const auto dir = std::filesystem::temp_directory_path() / "vd_thing_db_test";
    std::filesystem::create_directories(dir);
    vd::test::writeThingBinFile(dir / "thing.bin", db);
    EXPECT_EQ(readThingDb(dir / "thing.bin"), db);

    // Deciphered bytes are not the file: a plain file does not parse.
    std::vector<uint8_t> plain = vd::test::encodeThingBin(db);
    // Pads up to the next multiple of 8, for example 19 to 24, so that the cipher accepts the size
    // and the failure comes from parsing the wrongly deciphered bytes.
    plain.resize((plain.size() + 7) / 8 * 8);
    nox::writeFile(dir / "plain.bin", plain);
    EXPECT_THROW(readThingDb(dir / "plain.bin"), nox::FormatError);
    // The cipher refuses a size that is not a multiple of 8.
    EXPECT_THROW(loadThingDb(std::vector<uint8_t>(13, 0), false), std::invalid_argument);
    EXPECT_THROW(readThingDb(dir / "missing.bin"), std::system_error);
    std::filesystem::remove_all(dir);
}

TEST(ThingDb, EndOfData) {
    const ThingType t = makeType("A", {});
    struct Case {
        size_t trailing;
        uint8_t last;
        const char* error;  // null: accepted
    };
    const Case cases[] = {
        {0, 0, nullptr},
        {7, 0, nullptr},
        {8, 0, "thing.bin: unexpected data after the end tag at offset 19"},
        {3, 1, "thing.bin: unexpected data after the end tag at offset 14"},
    };
    for (const Case& c : cases) {
        ThingBinWriter w;
        w.type(t).end(c.trailing);
        std::vector<uint8_t> bytes = w.deciphered();
        if (c.last != 0) bytes.back() = c.last;
        if (c.error) {
            EXPECT_EQ(parseFailure(bytes), c.error) << c.trailing;
        } else {
            EXPECT_EQ(parseThingDb(bytes).types.size(), 1u) << c.trailing;
        }
    }
    // A file may end right after a section.
    ThingBinWriter noEnd;
    // Each call writes a THNG section with its own tag. Reading may stop at such a boundary
    // without an end tag, and an empty input is accepted too.
    noEnd.type(t).type(t);
    EXPECT_EQ(parseThingDb(noEnd.deciphered()).types.size(), 2u);
    EXPECT_EQ(parseThingDb({}).types.size(), 0u);
}

TEST(ThingDb, FormatErrors) {
    struct Case {
        std::function<void(ThingBinWriter&)> write;
        const char* error;
    };
    FloorRecord floor;
    floor.name = "F";
    // The offset in a message lies just behind the rejected value: the tag check reads 4 bytes and
    // reports 4. A short read is the exception and reports where it began, so the THNG case gives
    // 7, behind the length byte 40.
    const Case cases[] = {
        // The readable order of a tag is not the stored one.
        {[](ThingBinWriter& w) { w.raw(nox::asBytes("FLOR")); }, "thing.bin: unknown section tag at offset 4"},
        {[](ThingBinWriter& w) { w.tag("FLOR").u32(2); }, "thing.bin: record header is not 1 at offset 8"},
        {[&](ThingBinWriter& w) {
             FloorRecord bad = floor;
             // The default sizes call for no pictures, so the parser looks for END at offset 26
             // and finds the 4 bytes of this picture instead, ending at 30.
             bad.images = {imageIndex(5)};  // a picture that the sizes don't promise
             w.floor(bad);
         },
         "thing.bin: expected END tag at offset 30"},
        {[](ThingBinWriter& w) { w.tag("WALL").u32(1).shortString("W").u32(0).u32(0).u32(0).u8(0).u8(0).alignedCount(9); },
         "thing.bin: implausible count 9 at offset 32"},
        {[](ThingBinWriter& w) { w.tag("AVNT").shortString("E").u8(1).u8(5).u8(11); },
         "thing.bin: unknown AVNT record type 11 at offset 9"},
        {[](ThingBinWriter& w) { w.tag("SPEL").u32(1).shortString("S").u8(0).u16(0).u8(2).u8(8).u8(9); },
         "thing.bin: invalid phoneme 9 at offset 16"},
        {[](ThingBinWriter& w) { w.tag("IMAG").u32(1).shortString("I").u8(3); },
         "thing.bin: invalid image type 3 at offset 11"},
        {[](ThingBinWriter& w) { w.tag("THNG").shortString("T").u8(40).raw(nox::asBytes("short")); },
         "thing.bin: unexpected end of data (need 40 bytes, have 5) at offset 7"},
    };
    for (const Case& c : cases) {
        ThingBinWriter w;
        c.write(w);
        EXPECT_EQ(parseFailure(w.deciphered()), c.error);
    }
}

// Counts from the file are never trusted for an allocation.
TEST(ThingDb, HugeCountsFailOnTheShortRead) {
    ThingBinWriter images;
    // One complete record is written, ending at offset 15. The loop then fails on the length byte
    // of the next name, long before the claimed count matters.
    images.tag("IMAG").u32(0xFFFFFFFF).shortString("I").u8(1).u32(5);
    EXPECT_EQ(parseFailure(images.deciphered()), "thing.bin: unexpected end of data (need 1 bytes, have 0) at offset 15");

    ThingBinWriter frames;
    // The animation promises 255 frames but holds one. The second frame read finds no data at
    // offset 22.
    frames.tag("IMAG").u32(1).shortString("I").u8(2).u8(255).u8(0).shortString("Loop").u32(1);
    EXPECT_EQ(parseFailure(frames.deciphered()),
              "thing.bin: unexpected end of data (need 4 bytes, have 0) at offset 22");

    ThingBinWriter draw;
    // The draw name ends at 13, the gap runs to 16 and the 8-byte count to 24. The count is
    // refused by its size alone, before any draw data is read.
    draw.tag("THNG").shortString("T").shortString("DRAW").shortString("D").alignedCount(0xFFFFFFFFFFFFull);
    EXPECT_EQ(parseFailure(draw.deciphered()), "thing.bin: implausible count 281474976710655 at offset 24");
}

TEST(ThingDb, AlignedCountsAlignFromTheFileStart) {
    ThingType t = makeType("T", {"A = 1"});
    t.hasDraw = true;
    t.drawName = "Draw";
    t.drawData = {7, 8};
    // Eight name lengths cover every remainder modulo 8. The draw name ends at 51 + shift: at
    // shift 0 the gap is 5 bytes up to 56, at shift 5 there is none, at shift 6 it is 7. Aligning
    // from the section start would give other gaps and misread the count.
    for (size_t shift = 0; shift < 8; ++shift) {
        ThingBinWriter w;
        // A floor whose name length moves the draw count's gap.
        FloorRecord floor;
        floor.name = std::string(shift, 'f');
        w.floor(floor);
        w.tag("THNG").shortString(t.name).shortString(t.lines[0]).shortString("DRAW").shortString(t.drawName);
        w.alignedCount(t.drawData.size(), 0x5A).raw(t.drawData).u8(0);
        const ThingDb db = parseThingDb(w.deciphered());
        ASSERT_EQ(db.types.size(), 1u) << shift;
        EXPECT_EQ(db.types[0].drawData, t.drawData) << shift;
    }
}

TEST(ThingDb, SpecialTypeLines) {
    ThingBinWriter w;
    w.tag("THNG").shortString("T");
    w.shortString("DRAWING = 1");  // another key
    // The key is matched without case and without the blanks around it, and the text behind = is
    // ignored. A line missed here would leave its binary data to be read as further lines.
    w.shortString("  Draw\t= X").shortString("first").alignedCount(1).u8(1);
    w.shortString("DRAW").shortString("second").alignedCount(2).u8(2).u8(3);  // replaces the first
    // The special keys work without an = as well.
    w.shortString("menuicon").imageRef(imageIndex(12));
    w.shortString("PRETTYIMAGE = x").imageRef(imageNamed("Pretty", 4));
    w.u8(0);
    const ThingType t = parseThingDb(w.deciphered()).types.at(0);
    // Only the ordinary line is kept. DRAWING merely begins with DRAW and has no binary data
    // behind it.
    EXPECT_EQ(t.lines, std::vector<std::string>{"DRAWING = 1"});
    EXPECT_EQ(t.drawName, "second");
    EXPECT_EQ(t.drawData, (std::vector<uint8_t>{2, 3}));
    EXPECT_EQ(t.menuIcon, imageIndex(12));
    EXPECT_EQ(t.prettyImage, imageNamed("Pretty", 4));
}

TEST(ThingDb, AudioEventsKeepTheLastOfARepeatedItem) {
    ThingBinWriter w;
    // Item 1 is the priority, given first as 5 and then as 6; the later value wins.
    w.tag("AVNT").shortString("E").u8(1).u8(5).u8(1).u8(6);
    // A zero length ends each file list. The second list replaces the first instead of adding to
    // it, so only c is left.
    w.u8(7).shortString("a").shortString("b").u8(0).u8(7).shortString("c").u8(0);
    // The range is a signed 16-bit value, so 0xFFFF reads as -1. The zero behind it ends the
    // event.
    w.u8(9).u16(0xFFFF).u8(0);
    const AudioEventRecord e = parseThingDb(w.deciphered()).audioEvents.at(0);
    EXPECT_EQ(e.priority, 6);
    EXPECT_EQ(e.files, std::vector<std::string>{"c"});
    EXPECT_EQ(e.range, -1);
    // Items that the record does not contain stay unset, which keeps them distinct from items
    // stored as zero.
    EXPECT_FALSE(e.flags || e.pitch || e.delay || e.hearing);
}

TEST(ThingDb, AnimationModes) {
    struct Case {
        const char* name;
        uint8_t code;
    };
    // Mode names match by exact case. An unknown or empty name is no error: it gets code 0, and
    // its text is kept in modeName.
    const Case cases[] = {{"OneShot", 1}, {"OneShotRemove", 2}, {"Loop", 3}, {"LoopAndFade", 4},
                          {"Random", 5},  {"Slave", 6},         {"oneshot", 0}, {"", 0}};
    for (const Case& c : cases) {
        ThingBinWriter w;
        w.tag("IMAG").u32(1).shortString("I").u8(2).u8(1).u8(9).shortString(c.name).imageRef(imageIndex(3));
        const ImageRecord img = parseThingDb(w.deciphered()).images.at(0);
        // Image type 2 fills the animation and leaves the single image unset.
        ASSERT_TRUE(img.animation && !img.image);
        EXPECT_EQ(img.animation->modeName, c.name);
        EXPECT_EQ(img.animation->mode, c.code) << c.name;
        EXPECT_EQ(img.animation->unknown, 9);
        EXPECT_EQ(img.animation->frames, std::vector<ImageRef>{imageIndex(3)});
    }
}

// The AUD count is signed: from 2^31 on it reads nothing and the next tag follows.
TEST(ThingDb, NegativeAudioCountReadsNothing) {
    ThingBinWriter w;
    // Taken as signed, 0x80000000 is -2147483648, so the loop runs zero times and the THNG tag is
    // read right behind the count.
    w.tag("AUD ").u32(0x80000000u).type(makeType("After", {}));
    const ThingDb db = parseThingDb(w.deciphered());
    EXPECT_TRUE(db.audio.empty());
    ASSERT_EQ(db.types.size(), 1u);
    EXPECT_EQ(db.types[0].name, "After");
}

TEST(ThingDb, TypeByNameFindsTheFirstIndexedOrNot) {
    ThingDb db;
    // Two types share a name on purpose: both the search without an index and the indexed one must
    // return the first.
    db.types = {makeType("Twin", {"N = 1"}), makeType("Other", {}), makeType("Twin", {"N = 2"})};
    EXPECT_EQ(db.typeByName("Twin"), &db.types[0]);  // before any reindex
    db.reindex();
    EXPECT_EQ(db.typeByName("Twin"), &db.types[0]);
    EXPECT_EQ(db.typeByName("twin"), nullptr);
    EXPECT_EQ(db.typeByName("Missing"), nullptr);

    // Appended without reindex: the stale index is not used.
    db.types.push_back(makeType("Late", {}));
    EXPECT_EQ(db.typeByName("Late"), &db.types[3]);
    EXPECT_EQ(db.typeByName("Twin"), &db.types[0]);

    // A copy carries its index.
    db.reindex();
    const ThingDb copy = db;
    EXPECT_EQ(copy.typesIndexed, 4);
    // The copied index must lead to the copy's own elements, not back into db.
    EXPECT_EQ(copy.typeByName("Late"), &copy.types[3]);
}

TEST(ThingDb, SpellById) {
    ThingDb db;
    SpellRecord s;
    for (const char* name : {"SPELL_INVALID", "SPELL_FIREBALL", "SPELL_ANCHOR", "SPELL_FIREBALL", "spell_blink"}) {
        s.name = name;
        db.spells.push_back(s);
    }
    // The first pass runs without an index and the second after reindex, so both ways of looking
    // up are held to the same answers.
    for (int pass = 0; pass < 2; ++pass) {
        // Id 0 gives null although a SPELL_INVALID record exists.
        EXPECT_EQ(db.spellById(0), nullptr) << pass;
        EXPECT_EQ(db.spellById(27), &db.spells[1]) << pass;  // SPELL_FIREBALL: the first record
        EXPECT_EQ(db.spellById(1), &db.spells[2]) << pass;   // SPELL_ANCHOR
        EXPECT_EQ(db.spellById(4), nullptr) << pass;         // SPELL_BLINK matches exactly only
        EXPECT_EQ(db.spellById(137), nullptr) << pass;
        db.reindex();
    }
    // Id 0 has no entry in the index, while spellsIndexed counts all five records, including the
    // repeated and the unmatched one.
    EXPECT_EQ(db.spellIndex[0], -1);
    EXPECT_EQ(db.spellsIndexed, 5);
}

TEST(ThingDb, CachedBitsHoldUntilReindex) {
    ThingDb db;
    db.types = {makeType("M", {"CLASS = MONSTER", "SUBCLASS = SHOPKEEPER", "FLAGS = SHADOW"})};
    EXPECT_FALSE(db.types[0].bitsCached);
    // Without cached bits the value is worked out from the lines on request: MONSTER gives 2.
    EXPECT_EQ(db.types[0].classBits(), 2u);  // computed
    db.reindex();
    ThingType& t = db.types[0];
    EXPECT_TRUE(t.bitsCached);
    EXPECT_EQ(t.cachedFlags, 1u << 16);
    t.lines = {"CLASS = DOOR", "SUBCLASS = HELMET"};
    // The lines now say DOOR, but the cached values for MONSTER and SHOPKEEPER still answer. Code
    // that edits lines must call reindex before relying on the bits.
    EXPECT_EQ(t.classBits(), 2u);
    EXPECT_EQ(t.subclassBits(), 1u << 3);
    db.reindex();
    EXPECT_EQ(db.types[0].classBits(), 1u << 7);
    EXPECT_EQ(db.types[0].subclassBits(), 1u);
}

TEST(ThingDb, Fingerprint) {
    // Expected values computed outside the system (FNV-1a 64 over the documented byte sequence).
    ThingDb one;
    one.types = {makeType("A", {})};
    EXPECT_EQ(one.fingerprint(0), 0xaca0fd0f64fd5424ull);
    // An index past the last type gives 0 instead of reading out of range.
    EXPECT_EQ(one.fingerprint(1), 0u);
    EXPECT_EQ(one.fingerprint(99), 0u);

    ThingDb two;
    ThingType b = makeType("B", {"K = 1"});
    b.hasDraw = true;
    b.drawName = "D";
    b.drawData = {1, 2};
    b.menuIcon = imageNamed("N", 3);
    // The expected hash covers B alone. X stands before it to show that neighbouring types do not
    // enter the result.
    two.types = {makeType("X", {"ignored"}), b};
    EXPECT_EQ(two.fingerprint(1), 0x53c1e58f004253a4ull);

    // Other lists and cached bits are not part of it.
    ThingDb more = two;
    // Adding a spell and filling the caches by reindex must leave the hash as it was, or it would
    // depend on whether an index had been built.
    more.spells.push_back(SpellRecord{});
    more.reindex();
    EXPECT_EQ(more.fingerprint(1), two.fingerprint(1));
    // A changed line must alter the hash, even with the stale index and cached bits left in place.
    more.types[1].lines[0] = "K = 2";
    EXPECT_NE(more.fingerprint(1), two.fingerprint(1));
}

} // namespace
