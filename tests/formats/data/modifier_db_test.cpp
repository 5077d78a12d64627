/*
 * Pins how modifier text becomes weapon, armour and modifier records, and how these are found
 * again by name, id or alias. Most tests feed plain text to parse; one goes through
 * loadModifierBin with an enciphered copy and one reads a text changed by a patch. Values have
 * several readers, each with its own treatment of blanks, letter case and overflow, and the
 * expected numbers fix those differences. Aliases are state of the process, so the test that
 * installs them clears them again.
 */
#include "formats/data/modifier_db.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/item_aliases.h"
#include "formats/data/text_kind.h"
#include "formats/data/text_patch.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/text_data_writer.h"

namespace {

using namespace nox::things;

ModifierDb parse(std::string_view text) {
    return parseModifierBin(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::string parseError(std::string_view text) {
    try {
        parse(text);
    } catch (const nox::FormatError& e) {
        return e.what();
    }
    return "no error";
}

// Shared by three tests. The second Sword repeats a name, 1e10, nan and 1e40 don't fit their
// fields, and DESC = a runs over a line end. Ids count on through EFFECTIVENESS and MATERIAL,
// which gives Quick 0 and Iron 1.
const char* const kFile =
    "WEAPON_DEFINITIONS\n"
    "  Sword\n"
    "    COLOR1 = 255 0 10;\n"
    "    COLOR6 = -0 0\t0 trailing;\n"
    "    MATERIAL = COLOR2;\n"
    "    CLASSUSE = WARRIOR+WIZARD;\n"
    "    DESC = Sword:Desc;\n"
    "    DURABILITY = 1e10;\n"
    "    DAMAGE_MIN = -7.9;\n"
    "    REQUIRED_STRENGTH = nan;\n"
    "    DAMAGE_COEFFICIENT = 0.1;\n"
    "    RANGE = 40x;\n"
    "    UNKNOWN = passed over;\n"
    "  END\n"
    "  Sword\n"
    "    CLASSUSE = NONE;\n"
    "  END\n"
    "END\n"
    "ARMOR_DEFINITIONS\n"
    "  Helm\n"
    "    ARMOR_VALUE = 2.5;\n"
    "  END\n"
    "END\n"
    "EFFECTIVENESS\n"
    "  Quick\n"
    "    DESC = a\n"
    "    b;\n"
    "    PRIMARYDESC = c;\n"
    "    ATTACKEFFECT = StunEffect;\n"
    "    DEFENDEFFECT = FireEffect 1e40;\n"
    "    UPDATEEFFECT = Foo 3;\n"
    "    ENGAGEEFFECT = ;\n"
    "    MYEFFECT = Bar 2.5;\n"
    "    ALLOWED_WEAPONS = ALL_WEAPONS - STAFF;\n"
    "    ALLOWED_ARMOR = BOW + FOO + SWORD;\n"
    "    ALLOWED_POSITION = primary+SECONDARY;\n"
    "    WORTH = 99999999999;\n"
    "  END\n"
    "END\n"
    "MATERIAL\n"
    "  Iron\n"
    "    COLOR = 1 2 3;\n"
    "    ATTACKPREHITEFFECT = PoisonEffect 4;\n"
    "  END\n"
    "END\n";

TEST(ModifierDb, ReadsEveryKindOfValue) {
    const ModifierDb db = parse(kFile);
    ASSERT_EQ(db.weapons.size(), 2u);
    const WeaponRecord& w = db.weapons[0];
    EXPECT_EQ(w.colours[0], (Colour{255, 0, 10}));
    // -0 passes as 0 and text after the third number is ignored, whereas -1 is refused in Errors.
    EXPECT_EQ(w.colours[5], (Colour{0, 0, 0}));
    // MATERIAL fills the second of the four slots, and COLOR2 is stored as the number 2; slots
    // without a line stay 0.
    EXPECT_EQ(w.colourSlots, (std::array<uint8_t, 4>{0, 2, 0, 0}));
    EXPECT_EQ(w.classUse, 3);
    EXPECT_EQ(w.desc, "Sword:Desc");
    EXPECT_EQ(w.durability, INT32_MIN);  // beyond int32: the x86 conversion's INT32_MIN
    // Truncated towards zero, not floored to -8.
    EXPECT_EQ(w.damageMin, -7);
    EXPECT_EQ(w.requiredStrength, INT32_MIN);
    EXPECT_EQ(std::bit_cast<uint32_t>(w.damageCoefficient), 0x3DCCCCCDu);
    EXPECT_EQ(w.range, 40.0f);
    EXPECT_EQ(db.weapons[1].classUse, 0);
    ASSERT_EQ(db.armor.size(), 1u);
    EXPECT_EQ(db.armor[0].armorValue, 2.5f);

    ASSERT_EQ(db.modifiers.size(), 2u);
    const ModifierRecord& m = db.modifiers[0];
    EXPECT_EQ(m.section, "EFFECTIVENESS");
    EXPECT_EQ(m.id, 0);
    // PRIMARYDESC writes the same field as DESC, and the later line wins.
    EXPECT_EQ(m.desc, "c");
    EXPECT_EQ(m.slots[0].function, "StunEffect");
    EXPECT_EQ(m.slots[0].code, 3);
    // StunEffect came without a number: the slot's integer is then -1, while effectValues below
    // records 0.
    EXPECT_EQ(m.slots[0].integer, -1);
    EXPECT_EQ(m.slots[3].code, 4);
    EXPECT_EQ(std::bit_cast<uint32_t>(m.slots[3].number), 0x7F800000u);  // 1e40 narrowed: +inf
    EXPECT_EQ(m.slots[5].function, "Foo");
    EXPECT_EQ(m.slots[5].code, 1);
    // The slot drops the 3 given with Foo, but effectValues keeps it. That map also takes in
    // effect keys that fill no slot, such as MYEFFECT.
    EXPECT_EQ(m.slots[5].integer, 0);
    EXPECT_EQ(m.slots[5].number, 0.0f);
    EXPECT_EQ(m.slots[6].code, 0);
    EXPECT_EQ(m.effectValues.at("Foo"), 3.0f);
    EXPECT_EQ(m.effectValues.at("Bar"), 2.5f);
    EXPECT_EQ(m.effectValues.at("StunEffect"), 0.0f);
    EXPECT_EQ(m.allowedWeapons, 0x07FF7FFEu);
    // FOO is unknown and ends the reading, so BOW's 4 is kept and SWORD's 0x100 is not added.
    EXPECT_EQ(m.allowedArmor, 0x00000004u);
    EXPECT_EQ(m.allowedPosition, 3);
    // WORTH clamps to the int32 range, unlike DURABILITY above, where a number too large gives
    // INT32_MIN.
    EXPECT_EQ(m.worth, INT32_MAX);
    const ModifierRecord& iron = db.modifiers[1];
    EXPECT_EQ(iron.id, 1);
    EXPECT_EQ(iron.colour, (Colour{1, 2, 3}));
    EXPECT_EQ(iron.slots[1].integer, 4);
    EXPECT_EQ(iron.slots[1].code, 13);

    EXPECT_EQ(db.weaponByName("Sword"), &db.weapons[0]);  // the first of a name
    EXPECT_EQ(db.armorByName("Helm"), &db.armor[0]);
    EXPECT_EQ(db.weaponByName("Helm"), nullptr);
    EXPECT_EQ(db.modifierById(1), &db.modifiers[1]);
    EXPECT_EQ(db.modifierById(2), nullptr);
    EXPECT_EQ(db.addedFrom, 256);
}

TEST(ModifierDb, Errors) {
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"\n\nWEAPONS\n", "modifier.bin line 3: unknown section"},
        {"MATERIAL\nA\nDESC x\ny;\nEND\nEND\n", "modifier.bin line 4: expected KEY = value, got 'DESC x y;'"},
        {"WEAPON_DEFINITIONS\nA\nMATERIAL = COLOR7;\n", "modifier.bin line 3: bad colour slot"},
        {"WEAPON_DEFINITIONS\nA\nMATERIAL = color1;\n", "modifier.bin line 3: bad colour slot"},
        {"WEAPON_DEFINITIONS\nA\nCOLOR1 = 256 0 0;\n", "modifier.bin line 3: bad colour"},
        {"WEAPON_DEFINITIONS\nA\nCOLOR1 = 1,2,3;\n", "modifier.bin line 3: bad colour"},
        {"WEAPON_DEFINITIONS\nA\nCOLOR1 = 1 2;\n", "modifier.bin line 3: bad colour"},
        {"MATERIAL\nA\nCOLOR = -1 2 3;\n", "modifier.bin line 3: bad colour"},
        {"MATERIAL\nA\nCOLOR = 99999999999 2 3;\n", "modifier.bin line 3: bad colour"},
        {"MATERIAL\nA\nEND\n", "modifier.bin ends inside a section"},
        {"MATERIAL\nA\nDESC = x\n", "modifier.bin ends inside a section"},
    };
    for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.text;
    EXPECT_TRUE(parse("").weapons.empty());
    // The length 7 is given because a view made from the literal alone would stop at the first
    // zero byte.
    EXPECT_TRUE(parse(std::string_view("\n \t\r\n\0\0", 7)).modifiers.empty());
}

TEST(ModifierDb, ValueReaders) {
    // Masks need blanks around their signs: ALL_WEAPONS-STAFF is one unknown word and gives 0.
    // Positions are the other way round: primary+SECONDARY gives 3 in the file above, but PRIMARY
    // + SECONDARY gives 0.
    EXPECT_EQ(parseItemMask("ALL_WEAPONS-STAFF"), 0u);
    EXPECT_EQ(parseItemMask(""), 0u);
    EXPECT_EQ(parseItemMask("=BOW + SWORD -"), 0x104u);
    EXPECT_EQ(parseAllowedPosition("PRIMARY + SECONDARY"), 0);
    EXPECT_EQ(parseAllowedPosition("NULLPRIMARY"), 0);
    EXPECT_EQ(parseAllowedPosition("secondary"), 2);
    std::string_view view = " =\tA B";
    // Blanks and equals signs before a word are skipped, and the caller's view moves past the
    // word, so repeated calls walk through the text.
    EXPECT_EQ(nextModifierWord(view), "A");
    EXPECT_EQ(view, " B");
    EXPECT_EQ(nextModifierWord(view), "B");
    EXPECT_EQ(nextModifierWord(view), "");
    EXPECT_TRUE(view.empty());
    const EffectSlot regen = parseEffectSlot("RegenerationEngage 5");
    EXPECT_EQ(regen.code, 40);
    EXPECT_EQ(regen.integer, 0);
    EXPECT_EQ(regen.number, 0.0f);
    EXPECT_EQ(parseEffectSlot("SpeedEngage").number, -1.0f);
    EXPECT_EQ(parseEffectSlot("StunEffect 99999999999").integer, INT32_MAX);
}

TEST(ModifierDb, IdsWrapAndLookUpsSurviveStaleIndexes) {
    std::string text = "ENCHANTMENT\n";
    for (int i = 0; i < 257; ++i) text += "M" + std::to_string(i) + "\nEND\n";
    text += "END\n";
    ModifierDb db = parse(text);
    EXPECT_EQ(db.modifiers[255].id, 255);
    // Ids wrap at 256, so the 257th record gets 0 again, and the look-up of 0 returns the earlier
    // of the two.
    EXPECT_EQ(db.modifiers[256].id, 0);
    EXPECT_EQ(db.modifierById(0), &db.modifiers[0]);
    // Record 255 does carry the id 255, yet looking it up finds nothing, so that value can't be
    // used to reach a modifier.
    EXPECT_EQ(db.modifierById(255), nullptr);
    db.weapons.push_back(WeaponRecord{"Added"});
    EXPECT_EQ(db.weaponByName("Added"), &db.weapons.back());
    db.modifiers.push_back(ModifierRecord{.name = "X", .section = "MATERIAL", .id = 7});
    // The index was built while this record had id 7. The look-up has to notice that it no longer
    // does and find the record added since, without a reindex in between.
    db.modifiers[7].id = 9;
    EXPECT_EQ(db.modifierById(7), &db.modifiers.back());
}

TEST(ModifierDb, AliasesFallBackToTheStockName) {
    const ModifierDb db = parse("WEAPON_DEFINITIONS\nLongsword\nEND\nEND\nARMOR_DEFINITIONS\nSteelHelm\nEND\nEND\n");
    setItemAliases({{"MyBlade", "Longsword"}, {"MyHelm", "SteelHelm"}});
    EXPECT_EQ(db.weaponByName("MyBlade"), &db.weapons[0]);
    EXPECT_EQ(db.armorByName("MyHelm"), &db.armor[0]);
    EXPECT_EQ(db.weaponByName("MyHelm"), nullptr);
    setItemAliases({});
    EXPECT_EQ(db.weaponByName("MyBlade"), nullptr);
}

TEST(ModifierDb, LoadsTheEncipheredFileAndKeepsTheRoundingMode) {
    vd::test::installSyntheticGameKeys();
    const std::vector<uint8_t> file = vd::test::encipherTextData(TextKind::Modifier, kFile);
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    const ModifierDb db = loadModifierBin(file, false);
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    // The float nearest to 0.1 is 0x3DCCCCCD; rounded in the caller's FE_DOWNWARD it would be
    // 0x3DCCCCCC. The reader therefore has to convert in nearest mode and put the caller's mode
    // back.
    EXPECT_EQ(std::bit_cast<uint32_t>(db.weapons[0].damageCoefficient), 0x3DCCCCCDu);
    EXPECT_EQ(parseError("MATERIAL\nA\nCOLOR = 1;\n"), "modifier.bin line 3: bad colour");
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);  // also after a throw
    std::fesetround(FE_TONEAREST);
    std::vector<uint8_t> cut = file;
    cut.pop_back();
    EXPECT_THROW(loadModifierBin(cut, false), std::invalid_argument);
}

// The same file through both readers: a record added by NEW ... LIKE reads with the model's
// values, the patch's own lines and the next id.
TEST(ModifierDb, ReadsARecordAddedThroughTheTextView) {
    TextTable table(TextKind::Modifier, kFile);
    const TextPatchResult r = applyTextPatch(
        table, readTextPatch(TextKind::Modifier, "MATERIAL\n  NEW Steel LIKE Iron\n    COLOR = 9 9 9;\n  END\nEND\n"), true);
    EXPECT_TRUE(r.problems.empty());
    const ModifierDb db = parse(table.text);
    ASSERT_EQ(db.modifiers.size(), 3u);
    const ModifierRecord& steel = db.modifiers[2];
    EXPECT_EQ(steel.name, "Steel");
    EXPECT_EQ(steel.section, "MATERIAL");
    EXPECT_EQ(steel.id, 2);
    EXPECT_EQ(steel.colour, (Colour{9, 9, 9}));
    EXPECT_EQ(steel.slots[1].code, 13);
    EXPECT_EQ(steel.slots[1].integer, 4);
    EXPECT_EQ(db.modifierById(2), &steel);
}

} // namespace
