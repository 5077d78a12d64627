/*
 * Pins how monster text becomes records for one game mode, chosen by the solo flag, and what is
 * reported on the way. Odd input does not stop the parser: it settles on a value, adds a line to
 * problems and reads on, so the tests compare records and problem lines side by side. The last
 * test reads a patched text in both modes and then loads it enciphered.
 */
#include "formats/data/monster_db.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <string>
#include <vector>

#include "formats/data/text_kind.h"
#include "formats/data/text_patch.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/text_data_writer.h"

namespace {

using namespace nox::things;
using Lines = std::vector<std::string>;

MonsterDb parse(std::string_view text, bool solo = false) {
    return parseMonsterBin(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), solo);
}

TEST(MonsterDb, ModesMarkersAndComments) {
    // A marker of the other mode hides the rest of its own line and no more. The lone SOLO
    // therefore hides nothing in arena, which still reads EXPERIENCE 7 from the line below.
    const std::string text = "Imp\n  SOLO HEALTH 50 SPEED 4\n  ARENA HEALTH 80\n  SOLO\n  EXPERIENCE 7\nEND\n";
    const MonsterDb arena = parse(text, false);
    const MonsterDb solo = parse(text, true);
    EXPECT_EQ(arena.records.at(0).health, 80);
    EXPECT_EQ(arena.records.at(0).speed, 0);  // SOLO hides the rest of its line
    EXPECT_EQ(arena.records.at(0).experience, 7);
    EXPECT_EQ(solo.records.at(0).health, 50);
    EXPECT_EQ(solo.records.at(0).speed, 4);
    EXPECT_TRUE(arena.problems.empty());

    const MonsterDb cut = parse("Imp\nHEALTH 30// note\n//whole line\nHEALTH END SPEED 2\nEND");
    EXPECT_EQ(cut.records.at(0).health, 0);  // HEALTH END: END is the value
    // The END used up as a value doesn't close the record, so SPEED 2 still belongs to Imp.
    EXPECT_EQ(cut.records.at(0).speed, 2);
    EXPECT_EQ(cut.problems, (Lines{"monster.bin line 2, Imp: a // comment inside a word: the letters before it kept"}));
}

TEST(MonsterDb, ValueForms) {
    const MonsterDb db = parse(
        "Ogre\n"
        "  STATUS CAN_BLOCK+can_dodge+NEVER_RUN+FOO+\n"
        "  MELEE_ATTACK_DAMAGE_TYPE flame\n"
        "  MISSILE_NAME NULL\n"
        "  DIE_FUNCTION null\n"
        "  DEAD_FUNCTION ImpDead\n"
        "  RUN_MULTIPLIER 1e40\n"
        "  RETREAT_RATIO 0.1\n"
        "  QUESTHEALTH 99999999999\n"
        "END\n"
        "Bat\n"
        "  MELEE_ATTACK_DAMAGE_TYPE FIRE\n"
        "  MISSILE_NAME null\n"
        "  DIE_FUNCTION ogredie\n"
        "  MELEE_STRIKE_FUNCTION GhostStrike\n"
        "  MISSILE_NAME Arrow\n"
        "  HEALTHY 5\n"
        "  HEALTH\n");
    const MonsterRecord& ogre = db.records.at(0);
    EXPECT_EQ(ogre.status, 0x000C);
    EXPECT_EQ(ogre.meleeAttackDamageType, 1);
    EXPECT_EQ(ogre.missileName, "");
    EXPECT_EQ(ogre.dieFunction, "");
    EXPECT_EQ(ogre.deadFunction, "ImpDead");
    EXPECT_EQ(std::bit_cast<uint32_t>(ogre.runMultiplier), 0x7F800000u);  // beyond float: +inf
    EXPECT_EQ(std::bit_cast<uint32_t>(ogre.retreatRatio), 0x3DCCCCCDu);
    EXPECT_EQ(ogre.questHealth, INT32_MAX);
    const MonsterRecord& bat = db.records.at(1);
    EXPECT_EQ(bat.meleeAttackDamageType, 0);
    EXPECT_EQ(bat.dieFunction, "");
    EXPECT_EQ(bat.meleeStrikeFunction, "GhostStrike");
    EXPECT_EQ(bat.missileName, "Arrow");
    EXPECT_EQ(db.problems, (Lines{
                               "monster.bin line 12, Bat: MELEE_ATTACK_DAMAGE_TYPE FIRE is no damage type: kept as BLADE",
                               "monster.bin line 13, Bat: MISSILE_NAME null: none, as NULL",
                               "monster.bin line 14, Bat: DIE_FUNCTION ogredie is no function of the game's: none",
                               "monster.bin line 17, Bat: unknown key HEALTHY (its value 5) passed over",
                               "monster.bin line 19, Bat: HEALTH has no value: passed over",
                           }));
}

TEST(MonsterDb, RepeatedNamesAndTheProblemCap) {
    const MonsterDb db = parse("Imp HEALTH 1 SPEED 3 END\nBat END\nIMP HEALTH 2\nEND\n");
    ASSERT_EQ(db.records.size(), 2u);
    EXPECT_EQ(db.records[0].name, "IMP");
    EXPECT_EQ(db.records[0].health, 2);
    // The second record replaces the first as a whole and takes its place at index 0, so SPEED 3
    // is not carried over. Names match without regard to case.
    EXPECT_EQ(db.records[0].speed, 0);
    EXPECT_EQ(db.byName.at("imp"), 0u);
    EXPECT_EQ(db.problems, (Lines{"monster.bin line 4, IMP: a second record of the name: it replaces the first"}));

    std::string many = "Imp\n";
    for (int i = 0; i < 150; ++i) many += "BOGUS 1\n";
    const MonsterDb capped = parse(many + "END\n");
    ASSERT_EQ(capped.problems.size(), 101u);
    EXPECT_EQ(capped.problems[99], "monster.bin line 101, Imp: unknown key BOGUS (its value 1) passed over");
    EXPECT_EQ(capped.problems[100], "monster.bin: more problems, not listed");
    EXPECT_TRUE(parse("").records.empty());
}

// Two views of one file: a removal through the text view carries a value word like any key line.
TEST(MonsterDb, ReadsWhatAPatchWrote) {
    vd::test::installSyntheticGameKeys();
    const std::string original = "Imp\n  HEALTH 30\n  SPEED 3\nEND\n";
    TextTable table = readTextTable(TextKind::Monster, vd::test::encipherTextData(TextKind::Monster, original));
    const TextPatchResult r =
        applyTextPatch(table, readTextPatch(TextKind::Monster, "Imp\n  -SPEED 0\n  SOLO HEALTH 45\nEND\n"), false);
    EXPECT_EQ(r.removed, Lines{"Imp.SPEED"});
    const MonsterDb solo = parse(table.text, true);
    const MonsterDb arena = parse(table.text, false);
    EXPECT_EQ(solo.records.at(0).health, 45);
    // The patch's HEALTH line is marked SOLO, so arena still reads the old 30.
    EXPECT_EQ(arena.records.at(0).health, 30);
    EXPECT_EQ(solo.records.at(0).speed, 0);
    // A mode other than the default shows that the loader hands the caller's rounding mode back;
    // it is reset below for the tests that follow.
    std::fesetround(FE_UPWARD);
    const MonsterDb loaded = loadMonsterBin(vd::test::encipherTextData(TextKind::Monster, table.text), true, false);
    EXPECT_EQ(std::fegetround(), FE_UPWARD);
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(loaded.records.at(0).health, 45);
}

} // namespace
