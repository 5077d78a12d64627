// Item xfer classes: rewards, guides, weapons with and without charges, armor, ammo, gold.
#include "formats/map/xfer_items.h"

#include <gtest/gtest.h>

#include "tests/formats/map/xfer_test_util.h"

namespace {

using maptest::concat;
using maptest::expectSteps;
using maptest::formatErrorOf;
using maptest::hex;
using maptest::step;
using namespace nox::map;
using xfertest::decode;
using xfertest::encode;
using xfertest::RoundTrip;

// Exercises the item classes with hand-computed sizes, explicit byte layouts and the limits on
// names and lists. Rows in the round-trip table pair a value with a type name, a version and the
// byte count it should encode to. Type and version together decide which fields exist, most
// visibly for weapons, whose charges depend on the type's class and subclass bits. The remaining
// tests check that rule directly, the cutting of CRC steps, and that the encoder refuses what the
// decoder would.
const ItemNames kNames = {"Fire", "", "Sharp", ""};
// Each name costs a length byte plus its characters, so "Fire" takes 5, "Sharp" 6 and the two
// empty names 1 each: 13 bytes.
constexpr size_t kNamesSize = 5 + 1 + 6 + 1;

// Sets only the fields the version stores, since a value the encoder leaves out would come back as
// its default and break the round trip. The charge word starts at 61, byte1 belongs to 63 alone
// and word to 64.
WeaponXfer weapon(bool charged, uint16_t version) {
    WeaponXfer w;
    w.names = kNames;
    if (charged) w.charges = WeaponCharges{3, 4, version >= 61 ? 0x01020304u : 0u};
    w.short1 = 0x1234;
    if (version == 63) w.byte1 = 9;
    if (version == 64) w.word = 0xA0B0C0D0;
    return w;
}

TEST(ItemXfer, EveryClassRoundTripsOverItsVersions) {
    std::vector<RoundTrip> rows = {
        {"SpellBook", 60, SpellRewardXfer{"SPELL_FIREBALL"}, 15},
        {"AbilityBook", 60, AbilityRewardXfer{"ABILITY_BERSERKER_CHARGE"}, 25},
        {"AbilityBook", 61, AbilityRewardXfer{""}, 1},
        {"FieldGuide", 60, FieldGuideXfer{"Bat"}, 4},
        {"LeatherHelm", 60, ArmorXfer{kNames, 7, 0, 0}, kNamesSize + 2},
        {"LeatherHelm", 61, ArmorXfer{kNames, 7, 8, 0}, kNamesSize + 3},
        {"LeatherHelm", 62, ArmorXfer{kNames, 7, 0, 9}, kNamesSize + 6},
        {"Quiver", 60, AmmoXfer{kNames, 1, 2}, kNamesSize + 2},
        {"Crown", 60, TeamXfer{kNames}, kNamesSize},
        {"Gold", 60, GoldXfer{500}, 4},
    };
    for (uint16_t v = 60; v <= 64; ++v) {
        // The part after names and charges: 2 bytes for short1, plus 1 in version 63 or 4 in
        // version 64. Version 64 doesn't keep the byte of 63, so the tails are 2, 2, 2, 3 and 6.
        const size_t tail = 2 + (v == 63 ? 1 : 0) + (v == 64 ? 4 : 0);
        rows.push_back({"Sword", v, weapon(false, v), kNamesSize + tail});
        rows.push_back({"StaffWooden", v, weapon(false, v), kNamesSize + tail});
        rows.push_back({"LesserFireballWand", v, weapon(true, v), kNamesSize + (v >= 61 ? 6 : 2) + tail});
        // The orb gains charges only at version 62, when the charge word already exists, so its
        // charges are 6 bytes or none, never the 2 bytes a wand has at version 60.
        rows.push_back({"OblivionOrb", v, weapon(v >= 62, v), kNamesSize + (v >= 62 ? 6 : 0) + tail});
        rows.push_back({"OblivionHalberd", v, weapon(false, v), kNamesSize + tail});
    }
    for (uint16_t v = 60; v <= 63; ++v) {
        // The three lists cover two names, no entries and one empty name. Each has a 2-byte count,
        // giving 7, 2 and 3 bytes; with 8 in front and 20 behind that is 40 at version 60, 44 at
        // 62 and 45 at 63.
        RewardMarkerXfer marker{1, 2, {{{"a", "bc"}, {}, {""}}}, {3, 4, 5, 6, 7}, 0, 0};
        if (v >= 62) marker.word8 = 8;
        if (v == 63) marker.byte1 = 9;
        rows.push_back({"RewardMarker", v, marker, size_t{8 + (2 + 2 + 3) + 2 + (2 + 1) + 20} + (v >= 62 ? 4u : 0u) + (v == 63 ? 1u : 0u)});
    }
    for (const RoundTrip& row : rows) xfertest::expectRoundTrip(row);
}

TEST(ItemXfer, ChargesFollowTheTypeAndVersion) {
    struct Case {
        uint32_t classBits, subclassBits;
        uint16_t version;
        bool charged;
    };
    const uint32_t fireball = 1u << 19, orb = 1u << 26, halberd = 1u << 23;
    // The subclass bits count only together with the wand class bit. The orb bit wins over the
    // fireball bit: with both set, version 61 still has no charges. Bits 15 and 16 mark a lower
    // edge of the charged subclasses.
    const Case cases[] = {
        {kWandClassBit, fireball, 60, true},  {kWandClassBit, fireball, 64, true},
        {0, fireball, 62, false},             {kWandClassBit, halberd, 62, false},
        {kWandClassBit, orb, 60, false},      {kWandClassBit, orb, 61, false},
        {kWandClassBit, orb, 62, true},       {kWandClassBit, orb | fireball, 61, false},
        {kWandClassBit, 1u << 16, 60, true},  {kWandClassBit, 1u << 15, 64, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(weaponHasCharges(c.classBits, c.subclassBits, c.version), c.charged)
            << std::hex << c.classBits << " " << c.subclassBits << " " << std::dec << c.version;
    }
    // The fixture's types carry the bits the rule reads.
    const XferInfo orbType = xfertest::infoOf("OblivionOrb");
    EXPECT_FALSE(weaponHasCharges(orbType.classBits, orbType.subclassBits, 61));
    EXPECT_TRUE(weaponHasCharges(orbType.classBits, orbType.subclassBits, 62));
}

TEST(ItemXfer, ChargedWeaponLayout) {
    const auto bytes = hex("00 00 00 00"    // four empty item names
                           "03 04"          // charges: byte1, byte2
                           "05 00 00 00"    // charges: word (61 and up)
                           "34 12"          // short1
                           "d0 c0 b0 a0");  // version 64: word
    const WeaponXfer w = std::get<WeaponXfer>(decode("DeathRayWand", 64, bytes));
    ASSERT_TRUE(w.charges.has_value());
    EXPECT_EQ(*w.charges, (WeaponCharges{3, 4, 5}));
    EXPECT_EQ(w.word, 0xA0B0C0D0u);
    expectSteps([&](nox::ByteWriter& out) { writeClassData(out, w, 64, xfertest::infoOf("DeathRayWand")); },
                {step("00"), step("00"), step("00"), step("00"), step("03"), step("04"), step("05 00 00 00"),
                 step("34 12"), step("d0 c0 b0 a0")});
    // A charged record can't be written for a type without charges, nor the other way round.
    nox::ByteWriter out;
    // Presence is checked against the type, because the format stores no flag for it: written
    // anyway, the charge bytes would be read back as the fields that follow.
    EXPECT_EQ(formatErrorOf([&] { writeClassData(out, w, 64, xfertest::infoOf("Sword")); }),
              "WeaponXfer: charges present/absent doesn't match the type");
    EXPECT_EQ(formatErrorOf([&] { writeClassData(out, WeaponXfer{}, 64, xfertest::infoOf("DeathRayWand")); }),
              "WeaponXfer: charges present/absent doesn't match the type");
}

TEST(ItemXfer, ItemNamesCostOneStepWhenEmpty) {
    // A name is one step for its length and one for its characters, so an empty name must not add
    // an empty second step.
    expectSteps([](nox::ByteWriter& w) { writeClassData(w, TeamXfer{{"A", "", "", "BC"}}, 60, XferInfo{}); },
                {step("01"), step("41"), step("00"), step("00"), step("02"), step("42 43")});
}

TEST(ItemXfer, RewardNamesAreLimitedBothWays) {
    struct Case {
        const char* type;
        size_t longest;
        std::string reader;
        std::string writer;
    };
    const Case cases[] = {
        {"SpellBook", 127, "SpellRewardXfer: spell name too long at offset 129", "SpellRewardXfer: spell name too long"},
        {"AbilityBook", 127, "AbilityRewardXfer: ability name too long at offset 129", "AbilityRewardXfer: ability name too long"},
        {"FieldGuide", 63, "FieldGuideXfer: creature name too long at offset 65", "FieldGuideXfer: creature name too long"},
    };
    for (const Case& c : cases) {
        // One length byte followed by exactly the longest name allowed.
        std::vector<uint8_t> bytes(c.longest + 1, 'n');
        bytes[0] = static_cast<uint8_t>(c.longest);
        const XferData ok = decode(c.type, 60, bytes);
        EXPECT_EQ(encode(c.type, 60, ok), bytes);
        // Raising the length needs one more character too, or the reader would report missing data
        // instead. The expected offset lies behind the whole name: 1 + 128 = 129, or 1 + 64 = 65
        // for the guide.
        bytes[0] = static_cast<uint8_t>(c.longest + 1);
        bytes.push_back('n');
        EXPECT_EQ(formatErrorOf([&] { decode(c.type, 60, bytes); }), c.reader);
        // The encoder refuses the name the decoder refuses.
        XferData tooLong = ok;
        // The visitor is compiled for every class in the variant, so the requires checks pick the
        // one that has the field and leave the others untouched.
        std::visit(
            [&](auto& x) {
                if constexpr (requires { x.spell; }) x.spell += 'n';
                else if constexpr (requires { x.ability; }) x.ability += 'n';
                else if constexpr (requires { x.creature; }) x.creature += 'n';
            },
            tooLong);
        EXPECT_EQ(formatErrorOf([&] { encode(c.type, 60, tooLong); }), c.writer);
    }
}

TEST(ItemXfer, WriterRefusals) {
    RewardMarkerXfer marker;
    // 65536 is one more than a 2-byte count can hold.
    marker.nameLists[1].resize(65536);
    nox::ByteWriter w;
    EXPECT_EQ(formatErrorOf([&] { writeClassData(w, marker, 63, XferInfo{}); }), "name list: too many entries (65536)");
    AmmoXfer ammo;
    ammo.names[2] = std::string(300, 'x');
    // The message quotes just the first 32 characters of the name.
    EXPECT_EQ(formatErrorOf([&] { writeClassData(w, ammo, 60, XferInfo{}); }),
              "string too long for a u8 length: " + std::string(32, 'x') + "...");
    EXPECT_EQ(formatErrorOf([] { decode("Gold", 60, hex("01 02 03")); }),
              "GoldXfer: unexpected end of data (need 4 bytes, have 3) at offset 0");
}

} // namespace
