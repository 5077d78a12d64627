/*
 * Checks how makeDataPatches turns the differences between the game's data and a release's into
 * patch text, and what it puts into notCarried instead. The helpers first fill the diff's records,
 * with diffThingDb or diffModifierEntries, and then hand the same diff on to makeDataPatches,
 * which adds the patches, their counts and the refusals. The thing.bin tests build their types in
 * memory, the modifier.bin tests write both sides as text. Each expected refusal has its full
 * wording, and the lists are compared in order.
 */
#include "tools/vardun_conv/datadiff/data_patches.h"

#include <gtest/gtest.h>

#include "tests/support/thing_bin_writer.h"
#include "tools/vardun_conv/datadiff/section_diff.h"

namespace vd {
namespace {

using Lines = std::vector<std::string>;
using test::imageIndex;
using test::makeType;

// The two empty texts stand for modifier.bin on both sides, so whatever comes out is due to the
// types and images alone.
DataDiff patchesOf(const nox::things::ThingDb& game, const nox::things::ThingDb& release) {
    DataDiff diff;
    diff.records = diffThingDb(game, release);
    makeDataPatches(diff, game, release, {}, {});
    return diff;
}

// reindex has to come after the types are moved in, so that what it builds from them matches the
// list. The order of the list matters too, as a type's place in it is its number.
nox::things::ThingDb withTypes(std::vector<nox::things::ThingType> types) {
    nox::things::ThingDb db;
    db.types = std::move(types);
    db.reindex();
    return db;
}

TEST(ThingPatches, ChangedKeysWrittenInTheGamesSpelling) {
    // Against newSword below: SPEED goes from 10 to 20 and is set, WORTH is missing and is
    // removed, HEALTH is equal and is left out. The menu icon 12 is gone and the pretty image 33
    // is new, which gives -MENUICON and PRETTYIMAGE = 33.
    nox::things::ThingType oldSword = makeType("Sword", {"FLAGS = A+B", "SPEED = 10", "HEALTH = 5", "WORTH = 7"});
    oldSword.menuIcon = imageIndex(12);
    // Keys in lower case make sure the patch takes the game's spelling: speed = 20 comes out as
    // SPEED = 20.
    nox::things::ThingType newSword = makeType("Sword", {"flags = B + A", "speed = 20", "HEALTH = 5"});
    newSword.prettyImage = imageIndex(33);
    const auto game = withTypes({oldSword, makeType("Rock", {"MASS = 1"})});
    const auto release = withTypes({newSword, makeType("Rock", {"MASS = 1"})});
    const DataDiff diff = patchesOf(game, release);
    EXPECT_EQ(diff.notCarried, Lines{});
    // Rock is equal on both sides and gets no block, so the count is of the types written and not
    // of the types compared.
    EXPECT_EQ(diff.thingPatchCount, 1u);
    // The key test on flags is case-sensitive in the record diff, but the patch compares the
    // FLAGS names as a sorted list: FLAGS is not written.
    EXPECT_EQ(diff.thingPatch, std::string(kThingPatchHeader) +
                                   "Sword\n"
                                   "    SPEED = 20\n"
                                   "    -WORTH\n"
                                   "    -MENUICON\n"
                                   "    PRETTYIMAGE = 33\n"
                                   "END\n");
    EXPECT_EQ(diff.modifierPatch, "");
    EXPECT_EQ(diff.modifierPatchCount, 0u);
}

// Has one case for each reason to leave a thing.bin difference out. None of them leaves a line to
// write, so the patch ends up empty.
TEST(ThingPatches, RefusalsGoToNotCarried) {
    nox::things::ThingType drawn = makeType("Drawn", {"SPEED = 1"});
    drawn.hasDraw = true;
    drawn.drawName = "AnimateDraw";
    // The copy differs from drawn only in drawData, so the DRAW is the only thing to refuse for
    // this type.
    nox::things::ThingType redrawn = drawn;
    redrawn.drawData = {1};
    nox::things::ImageRecord picture{"Pic", imageIndex(1), {}};
    nox::things::ImageRecord repicture{"Pic", imageIndex(2), {}};

    // Places are counted from 0. Fresh at the front of the release moves Mover from 0 to 1, but as
    // Gone is missing behind it, both Twins, Drawn and Bad keep places 2 to 5 and get no refusal
    // about their place. Adding or dropping a type here would bring such lines up for the others.
    nox::things::ThingDb game = withTypes({makeType("Mover", {}), makeType("Gone", {}), makeType("Twin", {"SPEED = 1"}),
                                           makeType("Twin", {"SPEED = 1"}), drawn, makeType("Bad", {"SPEED = 1"})});
    game.images = {picture};
    // The first Twin is equal to the game's and only the second differs, which is why the refusal
    // names Twin#2.
    nox::things::ThingDb release =
        withTypes({makeType("Fresh", {}), makeType("Mover", {}), makeType("Twin", {"SPEED = 1"}),
                   makeType("Twin", {"SPEED = 2"}), redrawn, makeType("Bad", {"SPEED = fast"})});
    release.images = {repicture};
    const DataDiff diff = patchesOf(game, release);
    // The order is fixed: the image first, then the types as they stand in the release, and last
    // the type that only the game has.
    EXPECT_EQ(diff.notCarried,
              (Lines{
                  "thing.bin IMAG Pic (changed): only object types (THNG) can be patched",
                  "thing.bin THNG Fresh: a new type, with no type it's made like (NEW <Name> LIKE <Type>)",
                  "thing.bin THNG Mover: its place 0 -> 1 (a type's number is its place)",
                  "thing.bin THNG Twin#2: a second type of that name (a patch names the first)",
                  "thing.bin THNG Drawn: its DRAW (the animation data isn't patched)",
                  "thing.bin THNG Bad.SPEED = fast: a whole number from 0 to 2147483647 (the game reads only the digits)",
                  "thing.bin THNG Gone: gone from the release (no patch removes a type)",
              }));
    // With no block to write even the header is left out, so an empty string means that there is
    // no patch.
    EXPECT_EQ(diff.thingPatch, "");
    EXPECT_EQ(diff.thingPatchCount, 0u);
}

TEST(ThingPatches, LinesThePatchCantStateAreNotCarried) {
    // A key that begins with '-' can't be written: the writer would refuse the whole patch; and a
    // line without '=' would be refused by the patch's reader, the whole patch with it.
    nox::things::ThingType oldType = makeType("Odd", {"SPEED = 1"});
    // Each refused line falls out alone: SPEED = 2 is still written, while -X and BARE go to
    // notCarried, each with its own reason.
    nox::things::ThingType newType = makeType("Odd", {"SPEED = 2", "-X = 1", "BARE"});
    const DataDiff diff = patchesOf(withTypes({oldType}), withTypes({newType}));
    EXPECT_EQ(diff.notCarried, (Lines{"thing.bin THNG Odd.-X = 1: a patch can't state it",
                                      "thing.bin THNG Odd.BARE: a line without '=', which a patch can't write (its reader "
                                      "takes a key line only with '=', or as a removal)"}));
    EXPECT_EQ(diff.thingPatch, std::string(kThingPatchHeader) + "Odd\n    SPEED = 2\nEND\n");

    // A type's name of two words: the reader refuses the block's header.
    const DataDiff twoWords = patchesOf(withTypes({makeType("Two words", {"SPEED = 1"})}),
                                        withTypes({makeType("Two words", {"SPEED = 2"})}));
    // The only change is refused because of the name, so no block is left and the patch is empty.
    // The refusal still names the key and value that are lost.
    EXPECT_EQ(twoWords.notCarried, (Lines{"thing.bin THNG Two words.SPEED = 2: a patch can't state it"}));
    EXPECT_EQ(twoWords.thingPatch, "");
}

} // namespace
} // namespace vd

namespace vd {
namespace {

// Each text is used twice: parsed into entries for the records, and as it stands for
// makeDataPatches. The two empty databases keep thing.bin out of the result.
DataDiff modifierPatchesOf(std::string_view gameText, std::string_view releaseText) {
    DataDiff diff;
    diff.records = diffModifierEntries(modifierEntries(gameText), modifierEntries(releaseText));
    makeDataPatches(diff, {}, {}, gameText, releaseText);
    return diff;
}

// Covers setting, removing and refusing statements, with sections that stand in another order and
// are split in the release. Entries are matched by section and name, not by where the section
// stands in the file.
TEST(ModifierPatches, ChangedEntriesStatementByStatement) {
    const std::string gameText =
        "WEAPON_DEFINITIONS\n"
        "  Sword\n    DAMAGE = 1;\n    SPEED = 2;\n    RANGE = 3;\n  END\n"
        "  Gone\n    DAMAGE = 1;\n  END\n"
        "END\n"
        "ARMOR_DEFINITIONS\n"
        "  Helm\n    ARMOR = 1;\n    ARMOR = 1;\n    WEIGHT = 2;\n  END\n"
        "  Boots\n    ARMOR = 6;\n  END\n"
        "END\n";
    // Boots stands in a second ARMOR_DEFINITIONS block but is still the section's second entry, as
    // in the game's text, so no change of place is reported. Sword's SPEED runs over two lines and
    // is joined to 5 + 1.
    const std::string releaseText =
        "ARMOR_DEFINITIONS\n"
        "  Helm\n    ARMOR = 2;\n    ARMOR = 3;\n    WEIGHT = 4;\n  END\n"
        "END\n"
        "WEAPON_DEFINITIONS\n"
        "  Sword\n    DAMAGE = 1;\n    SPEED = 5\n      + 1;\n  END\n"
        "  Fresh\n    A = 1;\n    B = 2;\n    A = 3;\n  END\n"
        "  Fresh\n    A = 9;\n  END\n"
        "END\n"
        "ARMOR_DEFINITIONS\n"
        "  Boots\n    ARMOR = 7;\n  END\n"
        "END\n";
    const DataDiff diff = modifierPatchesOf(gameText, releaseText);
    EXPECT_EQ(diff.notCarried,
              (Lines{
                  "modifier.bin ARMOR_DEFINITIONS Helm.ARMOR: lines of different values (a patch's line sets every "
                  "line of its key)",
                  // A block naming an entry the game's file lacks would make the whole patch fail.
                  "modifier.bin WEAPON_DEFINITIONS Fresh: a new entry, with no entry it's made like (NEW <Name> LIKE "
                  "<Entry>)",
                  "modifier.bin WEAPON_DEFINITIONS Fresh#2: a second entry of that name (a patch names the first)",
                  "modifier.bin WEAPON_DEFINITIONS Gone: gone from the release (no patch removes an entry)",
              }));
    // Sword, Helm and Boots are counted. Helm counts although its ARMOR is refused, because WEIGHT
    // = 4 can still be written.
    EXPECT_EQ(diff.modifierPatchCount, 3u);
    // ARMOR_DEFINITIONS stands first in the release's text and holds both its entries.
    EXPECT_EQ(diff.modifierPatch, std::string(kModifierPatchHeader) +
                                      "ARMOR_DEFINITIONS\n"
                                      "    Helm\n        WEIGHT = 4;\n    END\n"
                                      "    Boots\n        ARMOR = 7;\n    END\n"
                                      "END\n"
                                      "WEAPON_DEFINITIONS\n"
                                      "    Sword\n        SPEED = 5 + 1;\n        -RANGE = ;\n    END\n"
                                      "END\n");
    // The modifier.bin changes must not leave even a header in the other patch.
    EXPECT_EQ(diff.thingPatch, "");
}

TEST(ModifierPatches, StatementsTheApplierWouldRefuseOrLoseAreNotCarried) {
    // The applier refuses a key that no weapon entry of the game's file has, and setting a key
    // never changes how many lines it has.
    const DataDiff diff = modifierPatchesOf(
        "WEAPON_DEFINITIONS\n  Sword\n    DAMAGE = 1;\n    RANGE = 2;\n  END\nEND\n"
        "ARMOR_DEFINITIONS\n  Helm\n    COLOR = 1;\n  END\nEND\n",
        "WEAPON_DEFINITIONS\n  Sword\n    DAMAGE = 1;\n    DAMAGE = 1;\n    RANGE = 3;\n    COLOR = 5;\n  END\nEND\n"
        "ARMOR_DEFINITIONS\n  Helm\n    COLOR = 1;\n  END\nEND\n");
    // DAMAGE has the same value on both lines, so only the number of lines, 2 against 1, stands in
    // the way. COLOR is a key of Helm, but that is another section and doesn't help Sword.
    EXPECT_EQ(diff.notCarried,
              (Lines{"modifier.bin WEAPON_DEFINITIONS Sword.DAMAGE: 2 lines where the patched entry would have 1 (a "
                     "patch's line sets every line of its key)",
                     "modifier.bin WEAPON_DEFINITIONS Sword.COLOR: a key no entry of the game's file has in this "
                     "section (a patch can't add it)"}));
    // RANGE is in the game's entry once and in the release's once, so it can be set although both
    // of its neighbours are refused.
    EXPECT_EQ(diff.modifierPatch,
              std::string(kModifierPatchHeader) + "WEAPON_DEFINITIONS\n    Sword\n        RANGE = 3;\n    END\nEND\n");
}

TEST(ModifierPatches, AMovedEntryIsNotCarriedButItsStatementsAre) {
    // The entries trade places: Ice goes from 1 to 0 and Fire from 0 to 1. Only Ice has a new
    // value as well, X from 2 to 3.
    const DataDiff diff = modifierPatchesOf("EFFECTIVENESS\n  Fire\n    X = 1;\n  END\n  Ice\n    X = 2;\n  END\nEND\n",
                                            "EFFECTIVENESS\n  Ice\n    X = 3;\n  END\n  Fire\n    X = 1;\n  END\nEND\n");
    EXPECT_EQ(diff.notCarried,
              (Lines{"modifier.bin EFFECTIVENESS Ice: its place 1 -> 0 (an entry's number is its place)",
                     "modifier.bin EFFECTIVENESS Fire: its place 0 -> 1 (an entry's number is its place)"}));
    // Fire has no block, as its place is its only difference and no statement of it changed.
    EXPECT_EQ(diff.modifierPatch,
              std::string(kModifierPatchHeader) + "EFFECTIVENESS\n    Ice\n        X = 3;\n    END\nEND\n");
}

} // namespace
} // namespace vd
