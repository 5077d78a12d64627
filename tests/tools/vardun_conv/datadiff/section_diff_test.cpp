/*
 * Checks how two lists of records become a list of differences. Records are paired by keys made
 * from their names, their lines are compared in a normalised form, and each difference comes out
 * as an added, changed or removed record. The tests climb from the pieces (keys, flag forms, line
 * differences) to diffSection on one list and diffThingDb on whole databases. Normalising only
 * decides what counts as equal: the lines reported keep the spelling of their own side.
 */
#include "tools/vardun_conv/datadiff/section_diff.h"

#include <gtest/gtest.h>

#include "tests/support/thing_bin_writer.h"

namespace vd {
namespace {

using Lines = std::vector<std::string>;
using test::imageIndex;
using test::makeType;

// A record as "<kind> <section> <key>: line | line" for short comparisons.
std::vector<std::string> summary(const std::vector<DiffRecord>& records) {
    // Indexed by the number of the DiffKind, so the words must stand in the order of the enum. A
    // kind added or moved there without a change here would print the wrong word or read past the
    // end.
    static const char* words[] = {"added", "changed", "removed"};
    std::vector<std::string> out;
    for (const DiffRecord& r : records) {
        std::string s = std::string(words[static_cast<int>(r.kind)]) + " " + r.section + " " + r.key + ":";
        // A record without lines ends at its colon, as in "added S New:".
        for (size_t i = 0; i < r.lines.size(); ++i) s += (i == 0 ? " " : " | ") + r.lines[i];
        out.push_back(s);
    }
    return out;
}

// The first record of a name has the bare name as its key and later ones add '#' and their count.
// Letter case matters, so "bow" does not count as another "Bow". A record really named "Bow#2"
// gets "Bow#2#1", which leaves "Bow#2" to the second "Bow".
TEST(SectionKeys, RepeatedNamesCount) {
    const std::vector<ModifierEntry> entries = {{"S", "Bow", {}},    {"S", "Arrow", {}},  {"S", "Bow", {}},
                                                {"S", "bow", {}},    {"S", "Bow", {}},    {"S", "Bow#2", {}},
                                                {"S", "Bow#2", {}},  {"S", "#", {}},      {"S", "Bow#x", {}}};
    const Lines keys = sectionKeys<ModifierEntry>(entries);
    // A name holding '#' is always counted, so it never takes the key of a repeated name.
    EXPECT_EQ(keys, (Lines{"Bow", "Arrow", "Bow#2", "bow", "Bow#3", "Bow#2#1", "Bow#2#2", "##1", "Bow#x#1"}));
    // Each key gives back its record's name and count.
    const size_t counts[] = {1, 1, 2, 1, 3, 1, 2, 1, 1};
    for (size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(keys[i]);
        // The count is what follows the last '#': "Bow#2#2" gives back the name "Bow#2" and count
        // 2. A key without '#' has count 1.
        const KeyName back = nameOfKey(keys[i]);
        EXPECT_EQ(back.name, entries[i].name);
        EXPECT_EQ(back.count, counts[i]);
    }
}

// The list is split at '+', each piece is trimmed of blanks and line ends, upper-cased and sorted,
// and empty pieces go. "c\r\n+B+a" thus becomes C, B and A, then "A+B+C".
TEST(NormaliseFlagList, SortsUpperCasesAndDropsEmptyPieces) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"b + a", "A+B"}, {"A+B", "A+B"}, {"A++B", "A+B"}, {"", ""}, {" + ", ""},
        {"\tx+y", "\tX+Y"}, // tabs are not trimmed
        {"c\r\n+B+a", "A+B+C"},
    };
    for (const auto& c : cases) EXPECT_EQ(normaliseFlagList(c.in), c.out) << c.in;
}

// Which form a line takes depends on its key. FLAGS keeps letter case, MATERIAL is upper-cased,
// CLASS and SUBCLASS become a number, and a line with another key, or with "flags" in lower case,
// passes through unchanged.
TEST(NormalisedForms, OnlyUpperCaseFlagKeysAreNormalised) {
    // The game tells FLAGS names apart by their letter case, and splits them at blanks too.
    EXPECT_EQ(normalisedLine("FLAGS = b+a"), "FLAGS = a+b");
    // Blanks, tabs and '+' all split here, giving SHADOW, ENABLED and SHADOW again. The repeat is
    // dropped and the rest sorted.
    EXPECT_EQ(normalisedLine("FLAGS = SHADOW  ENABLED+\tSHADOW"), "FLAGS = ENABLED+SHADOW");
    EXPECT_EQ(normalisedLine("MATERIAL = wood + metal"), "MATERIAL = METAL+WOOD");
    EXPECT_EQ(normalisedLine("flags = b+a"), "flags = b+a");
    EXPECT_EQ(normalisedLine("SPEED = b+a"), "SPEED = b+a");
    // Without the blanks around '=' this is not read as a CLASS line and stays as it is, whereas
    // "CLASS = " and a bare "CLASS" both give 0 below.
    EXPECT_EQ(normalisedLine("CLASS="), "CLASS=");
    EXPECT_EQ(normalisedValues("Speed", Lines{"b+a"}), (Lines{"b+a"}));
    // CLASS and SUBCLASS by the bits the game reads: names in any case and order, those that name
    // nothing dropped, a value that begins with NULL none at all.
    const struct {
        std::string line, form;
    } bits[] = {
        {"CLASS = immobile + Monster", "CLASS = 4194306"},
        {"CLASS = MONSTER+IMMOBILE", "CLASS = 4194306"},
        {"CLASS = MONSTER+NULL+foo", "CLASS = 2"},
        {"CLASS = NULL+MONSTER", "CLASS = 0"},
        {"CLASS = nullish+MONSTER", "CLASS = 0"},
        {"CLASS = b+a", "CLASS = 0"},
        {"CLASS = ", "CLASS = 0"},
        {"CLASS", "CLASS = 0"},
        {"SUBCLASS = QUIVER", "SUBCLASS = 2"},
        {"SUBCLASS = SHIELD", "SUBCLASS = 2"},
        {"SUBCLASS = sword+helmet", "SUBCLASS = 257"},
        {"SUBCLASS = NULL+SWORD", "SUBCLASS = 0"},
        {"SUBCLASS", "SUBCLASS = 0"},
    };
    for (const auto& c : bits) EXPECT_EQ(normalisedLine(c.line), c.form) << c.line;
    // Here the key may be in lower case, unlike the FLAGS line above. The results are the bare
    // numbers, one for each value.
    EXPECT_EQ(normalisedValues("class", Lines{"monster+null", "c"}), (Lines{"2", "0"}));
}

// Names without a bit are dropped, and the others keep their spelling and order. When none is
// left, or the value begins with NULL, the answer is "NULL" and not an empty string.
TEST(NamesTheGameReads, TheSameBitsInNamesTheApplierTakes) {
    const struct {
        std::string key, value, names;
    } cases[] = {
        {"CLASS", "monster + Immobile + FOO", "monster+Immobile"},
        {"CLASS", "++MONSTER++", "MONSTER"},
        {"CLASS", "NULL+MONSTER", "NULL"},
        {"CLASS", "FOO", "NULL"},
        {"CLASS", "MONSTER+nullish+\tIMMOBILE\t", "MONSTER+IMMOBILE"},
        {"SUBCLASS", "SWORD + helmet", "SWORD+helmet"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(namesTheGameReads(c.key, c.value), c.names) << c.value;
        // Rewriting must not alter the meaning: "monster + Immobile + FOO" and "monster+Immobile"
        // both have to give 4194306.
        EXPECT_EQ(bitsOfValue(c.key, c.names), bitsOfValue(c.key, c.value)) << c.value;
    }
}

// Lines are counted by normalised form, so their order does not matter but their number does.
// Surplus old lines come first with "- ", then surplus new ones with "+ ", each in the order of
// its own list. Two "X = 1" against one leave a single "- X = 1".
TEST(DiffRecordLines, MultisetDifference) {
    const struct {
        Lines oldLines, newLines, diff;
    } cases[] = {
        {{"A = 1", "B = 2"}, {"B = 2", "A = 1"}, {}},
        {{"FLAGS = B + A"}, {"FLAGS = A+B"}, {}},
        // Letter case decides a FLAGS name's bit: ENABLED+SHADOW sets two, the lower case none.
        {{"FLAGS = ENABLED+SHADOW"}, {"FLAGS = enabled+shadow"}, {"- FLAGS = ENABLED+SHADOW", "+ FLAGS = enabled+shadow"}},
        {{"SUBCLASS = b+a"}, {"SUBCLASS = A+B"}, {}},
        // Where NULL stands decides the bits.
        {{"SUBCLASS = NULL+SWORD"}, {"SUBCLASS = SWORD+NULL"}, {"- SUBCLASS = NULL+SWORD", "+ SUBCLASS = SWORD+NULL"}},
        {{"flags = b+a"}, {"flags = A+B"}, {"- flags = b+a", "+ flags = A+B"}},
        {{"X = 1", "Y = 2", "X = 1"}, {"X = 1", "Z = 3"}, {"- X = 1", "- Y = 2", "+ Z = 3"}},
        // The surplus line is emitted as its first surplus occurrence is written.
        {{"FLAGS = a+b", "FLAGS = B+A"}, {}, {"- FLAGS = a+b", "- FLAGS = B+A"}},
        {{"FLAGS = a+b", "FLAGS = B+A"}, {"FLAGS = A+B"}, {"- FLAGS = a+b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(diffRecordLines(c.oldLines, c.newLines), c.diff);
}

// Values are compared in the normalised form of their key, so B+A under "flags" matches A+B under
// "FLAGS", while "a" against "A" is a real change. A place line, or a line without a partner,
// makes the answer false.
TEST(DiffersOnlyInKeyCase, KeysFoldedValuesExact) {
    const struct {
        Lines lines;
        bool onlyKeyCase;
    } cases[] = {
        {{"- SPEED = 8", "+ speed = 8"}, true},
        {{"- flags = B+A", "+ FLAGS = A+B"}, true},
        {{"- FLAGS = a", "+ FLAGS = A"}, false},
        {{"- SPEED = 8", "+ speed = 9"}, false},
        {{"- NAME = Bob", "+ NAME = bob"}, false},
        {{"place 1 -> 2", "- SPEED = 8", "+ speed = 8"}, false},
        {{"- WORD", "+ word"}, true},
        {{"- A = 1"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(differsOnlyInKeyCase({"thing.bin", "THNG", "T", DiffKind::changed, c.lines, false}), c.onlyKeyCase)
            << c.lines.front();
    }
    // An added record with no lines has no pair that could differ in key case, so an empty list
    // must not pass as true.
    EXPECT_FALSE(differsOnlyInKeyCase({"thing.bin", "THNG", "T", DiffKind::added, {}, false}));
}

// Added and changed records come in the order of the new list, and removed ones follow. The first
// "Dup" pair is equal; the second is paired through the key "Dup#2".
TEST(DiffSection, AddedChangedRemovedAndMoves) {
    const std::vector<ModifierEntry> oldList = {
        {"S", "Keep", {"A = 1"}}, {"S", "Gone", {"B = 2"}}, {"S", "Edit", {"C = 3"}}, {"S", "Dup", {"D = 1"}},
        {"S", "Dup", {"D = 2"}},
    };
    const std::vector<ModifierEntry> newList = {
        {"S", "New", {}}, {"S", "Keep", {"A = 1"}}, {"S", "Edit", {"C = 4"}}, {"S", "Dup", {"D = 1"}},
        {"S", "Dup", {"D = 3"}},
    };
    std::vector<DiffRecord> out;
    diffSection<ModifierEntry>("modifier.bin", "S", oldList, newList, false, out);
    EXPECT_EQ(summary(out), (Lines{"added S New:", "changed S Edit: - C = 3 | + C = 4",
                                   "changed S Dup#2: - D = 2 | + D = 3", "removed S Gone: - B = 2"}));
    for (const DiffRecord& r : out) {
        EXPECT_EQ(r.file, "modifier.bin");
        EXPECT_FALSE(r.namedByMaps);
    }

    // Emptied so that the second run can be compared as a whole list.
    out.clear();
    // With moves on, places are plain positions in each list. "New" pushes "Keep" from 0 to 1, but
    // the loss of "Gone" cancels that for the records after it: "Edit" is at 2 in both and gets no
    // place line.
    diffSection<ModifierEntry>("modifier.bin", "S", oldList, newList, true, out);
    EXPECT_EQ(summary(out), (Lines{"added S New:", "changed S Keep: place 0 -> 1", "changed S Edit: - C = 3 | + C = 4",
                                   "changed S Dup#2: - D = 2 | + D = 3", "removed S Gone: - B = 2"}));
}

// Each section holds a small change of its own, so the result shows both the order of the sections
// and which of them report moves.
TEST(DiffThingDb, SectionsInOrderWithTheirMoveFlags) {
    nox::things::ThingDb game;
    nox::things::ThingDb release;
    // An image and a type that only moved one place; a floor tile inserted at the start.
    nox::things::ImageRecord i1{"I1", imageIndex(1), {}};
    nox::things::ImageRecord i2{"I2", imageIndex(2), {}};
    game.images = {i1, i2};
    release.images = {i2, i1};
    // Keys here are Arrow, Bow and Arrow#2, and in the release Bow, Arrow and Arrow#2. The first
    // two swap places, and the third stays at 2 with a new speed.
    game.types = {makeType("Arrow", {"SPEED = 1"}), makeType("Bow", {}), makeType("Arrow", {"SPEED = 2"})};
    release.types = {makeType("Bow", {}), makeType("Arrow", {"SPEED = 1"}), makeType("Arrow", {"SPEED = 3"})};
    nox::things::FloorRecord f1;
    f1.name = "F1";
    nox::things::FloorRecord f0;
    f0.name = "F0";
    f0.flags = 5;
    game.floors = {f1};
    release.floors = {f0, f1};
    nox::things::AudioRecord sound;
    sound.name = "Hit";
    game.audio = {sound};
    nox::things::SpellRecord spell;
    spell.name = "SPELL_X";
    release.spells = {spell};

    const auto records = diffThingDb(game, release);
    // An ASSERT, since the checks below index up to records[6] and must not run on a shorter list.
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0].key, "F0");
    EXPECT_EQ(records[0].kind, DiffKind::added);
    // An added record lists all its text lines with "+ ", even those that hold only default
    // values.
    EXPECT_EQ(records[0].lines.front(), "+ MINIMAPCOLOR = 0 0 0");
    EXPECT_EQ(records[2].section, "AUD");
    EXPECT_EQ(records[2].kind, DiffKind::removed);
    EXPECT_EQ(records[2].lines.front(), "- HEARING = 0");
    EXPECT_EQ(records[3].section, "SPEL");
    EXPECT_EQ(records[3].kind, DiffKind::added);
    // As many lines as spellText gives for one spell.
    EXPECT_EQ(records[3].lines.size(), 11u);
    // The image swap gives nothing: IMAG reports no moves.
    EXPECT_EQ(summary({records[1], records[4], records[5], records[6]}),
              (Lines{"changed FLOR F1: place 0 -> 1", "changed THNG Bow: place 1 -> 0", "changed THNG Arrow: place 0 -> 1",
                     "changed THNG Arrow#2: - SPEED = 2 | + SPEED = 3"}));
    for (const DiffRecord& r : records) EXPECT_EQ(r.file, "thing.bin");
}

} // namespace
} // namespace vd
