#include "tools/vardun_conv/datadiff/data_patches.h"

#include <gtest/gtest.h>

#include "tests/support/thing_bin_writer.h"
#include "tools/vardun_conv/datadiff/section_diff.h"

namespace vd {
namespace {

using Lines = std::vector<std::string>;
using test::imageIndex;
using test::makeType;

DataDiff patchesOf(const nox::things::ThingDb& game, const nox::things::ThingDb& release) {
    DataDiff diff;
    diff.records = diffThingDb(game, release);
    makeDataPatches(diff, game, release, {}, {});
    return diff;
}

nox::things::ThingDb withTypes(std::vector<nox::things::ThingType> types) {
    nox::things::ThingDb db;
    db.types = std::move(types);
    db.reindex();
    return db;
}

TEST(ThingPatches, ChangedKeysWrittenInTheGamesSpelling) {
    nox::things::ThingType oldSword = makeType("Sword", {"FLAGS = A+B", "SPEED = 10", "HEALTH = 5", "WORTH = 7"});
    oldSword.menuIcon = imageIndex(12);
    nox::things::ThingType newSword = makeType("Sword", {"flags = b + a", "speed = 20", "HEALTH = 5"});
    newSword.prettyImage = test::imageNamed("Shiny", 0);
    const auto game = withTypes({oldSword, makeType("Rock", {"MASS = 1"})});
    const auto release = withTypes({newSword, makeType("Rock", {"MASS = 1"})});
    const DataDiff diff = patchesOf(game, release);
    EXPECT_EQ(diff.notCarried, Lines{});
    EXPECT_EQ(diff.thingPatchCount, 1u);
    // The key test on flags is case-sensitive in the record diff, but the patch compares the
    // flag lists as sorted upper-cased names: FLAGS is not written.
    EXPECT_EQ(diff.thingPatch, std::string(kThingPatchHeader) +
                                   "Sword\n"
                                   "    SPEED = 20\n"
                                   "    -WORTH\n"
                                   "    -MENUICON\n"
                                   "    PRETTYIMAGE = Shiny\n"
                                   "END\n");
    EXPECT_EQ(diff.modifierPatch, "");
    EXPECT_EQ(diff.modifierPatchCount, 0u);
}

TEST(ThingPatches, RefusalsGoToNotCarried) {
    nox::things::ThingType drawn = makeType("Drawn", {"SPEED = 1"});
    drawn.hasDraw = true;
    drawn.drawName = "AnimateDraw";
    nox::things::ThingType redrawn = drawn;
    redrawn.drawData = {1};
    nox::things::ImageRecord picture{"Pic", imageIndex(1), {}};
    nox::things::ImageRecord repicture{"Pic", imageIndex(2), {}};

    nox::things::ThingDb game = withTypes({makeType("Mover", {}), makeType("Gone", {}), makeType("Twin", {"SPEED = 1"}),
                                           makeType("Twin", {"SPEED = 1"}), drawn, makeType("Bad", {"SPEED = 1"})});
    game.images = {picture};
    nox::things::ThingDb release =
        withTypes({makeType("Fresh", {}), makeType("Mover", {}), makeType("Twin", {"SPEED = 1"}),
                   makeType("Twin", {"SPEED = 2"}), redrawn, makeType("Bad", {"SPEED = fast"})});
    release.images = {repicture};
    const DataDiff diff = patchesOf(game, release);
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
    EXPECT_EQ(diff.thingPatch, "");
    EXPECT_EQ(diff.thingPatchCount, 0u);
}

TEST(ThingPatches, LinesThePatchCantStateAreNotCarried) {
    // A key holding '=' can't be written: the writer would refuse the whole patch.
    nox::things::ThingType oldType = makeType("Odd", {"SPEED = 1"});
    nox::things::ThingType newType = makeType("Odd", {"SPEED = 2", "-X"});
    const DataDiff diff = patchesOf(withTypes({oldType}), withTypes({newType}));
    EXPECT_EQ(diff.notCarried, (Lines{"thing.bin THNG Odd.-X = : a patch can't state it"}));
    EXPECT_EQ(diff.thingPatch, std::string(kThingPatchHeader) + "Odd\n    SPEED = 2\nEND\n");
}

} // namespace
} // namespace vd
