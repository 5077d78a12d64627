/*
 * Checks how the text lines of a type become bits and values. The name tables are pinned first,
 * because a name's position in its list is its bit number. Short made-up types then show how lines
 * are looked up and how CLASS, SUBCLASS and FLAGS are each turned into bits by rules of their own.
 * The last tests separate computed bits from cached ones and check the fixture database that other
 * tests build on.
 */
#include "formats/data/thing_type.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;
using vd::test::makeType;

// n runs from 0 to 31. The unsigned 1 makes bit(31) well defined.
constexpr uint32_t bit(int n) { return 1u << n; }

TEST(TypeNameTables, ShapeAndSpotChecks) {
    EXPECT_EQ(classNames.size(), 32u);
    EXPECT_EQ(flagNames.size(), 32u);
    EXPECT_EQ(materialNames.size(), 15u);
    // Each SUBCLASS list numbers its bits from 0 again, and the longest has 27 names, so each fits
    // in 32 bits.
    const size_t listSizes[9] = {9, 27, 20, 17, 13, 3, 2, 4, 2};
    std::set<std::string_view> subclass;
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(subclassNameLists[i].size(), listSizes[i]) << i;
        for (std::string_view name : subclassNameLists[i]) {
            // insert reports false in second for a name that is already there. A name in two lists
            // would have no single bit.
            EXPECT_TRUE(subclass.insert(name).second) << name << " occurs in two SUBCLASS lists";
        }
    }
    // A set drops duplicates, so a full count shows that the names are all different.
    EXPECT_EQ(std::set<std::string_view>(classNames.begin(), classNames.end()).size(), 32u);
    EXPECT_EQ(std::set<std::string_view>(flagNames.begin(), flagNames.end()).size(), 32u);
    EXPECT_EQ(std::set<std::string_view>(materialNames.begin(), materialNames.end()).size(), 15u);
    // Bits that stored maps and scripts rely on.
    EXPECT_EQ(classNames[12], "WAND");
    EXPECT_EQ(classNames[17], "MONSTERGENERATOR");
    EXPECT_EQ(classNames[31], "PICKUP");
    EXPECT_EQ(flagNames[24], "ENABLED");
    EXPECT_EQ(subclassNameLists[1][26], "STAFF_OBLIVION_ORB");
    EXPECT_EQ(subclassNameLists[2][3], "SHOPKEEPER");
    EXPECT_EQ(subclassNameLists[2][19], "WOUNDED_NPC");
    EXPECT_EQ(subclassNameLists[8][1], "QUEST_WARP_EXIT");
    EXPECT_EQ(materialNames[14], "NONE");
}

// firstValue and lastValue ignore the letter case of the key and the blanks around key and value.
// The line splits at its first '=', so "PRETTYNAME=a = b" gives "a = b".
TEST(ThingType, KeysAndValues) {
    const ThingType t = makeType("T", {"  weight\t= 12 ", "Weight = 99", "CLASS", "PRETTYNAME=a = b", "= orphan"});
    EXPECT_EQ(t.firstValue("WEIGHT"), "12");
    EXPECT_EQ(t.lastValue("weight"), "99");
    EXPECT_EQ(t.firstValue("CLASS"), "");  // a line without '=' has an empty value
    EXPECT_EQ(t.firstValue("PRETTYNAME"), "a = b");
    EXPECT_EQ(t.firstValue(""), "orphan");
    EXPECT_EQ(t.firstValue(" WEIGHT"), std::nullopt);  // the given key is not trimmed
    EXPECT_EQ(t.firstValue("WEIGH"), std::nullopt);
}

// For CLASS the first line counts, so DOOR followed by KEY gives only bit 7. Names match in any
// letter case and are separated by '+', with empty parts skipped: "+WEAPON++ wand +" gives bits 24
// and 12. A value that starts with NULL in any case gives 0, whatever follows.
TEST(ThingType, ClassBits) {
    struct Case {
        std::vector<std::string> lines;
        uint32_t bits;
    };
    const Case cases[] = {
        {{"CLASS = MONSTER + immobile"}, bit(1) | bit(22)},
        {{"CLASS = MONSTERGENERATOR"}, bit(17)},
        {{"CLASS = NULL"}, 0},
        {{"CLASS = null + MONSTER"}, 0},
        {{"CLASS = NULLIFIED"}, 0},  // any value starting with NULL
        {{"CLASS = NUL"}, 0},
        {{"CLASS = DOOR", "CLASS = KEY"}, bit(7)},
        {{"CLASS"}, 0},
        {{"CLASS = +WEAPON++ wand +"}, bit(24) | bit(12)},
        {{"CLASS = WEAPON WAND"}, 0},  // blanks don't separate CLASS names
        {{"FLAGS = MONSTER"}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeType("T", c.lines).computeClassBits(), c.bits) << c.lines[0];
    }
}

// The bit is the position within the name's own list. SHIELD and QUIVER both give bit 1, so these
// bits mean nothing without knowing which list applies. Names from different lists can be joined,
// and their bits are simply combined.
TEST(ThingType, SubclassBits) {
    struct Case {
        const char* value;
        uint32_t bits;
    };
    const Case cases[] = {
        {"SUBCLASS = SHIELD", bit(1)},
        {"SUBCLASS = QUIVER", bit(1)},
        {"SUBCLASS = HELMET + SWORD", bit(0) | bit(8)},
        {"SUBCLASS = staff_oblivion_orb", bit(26)},
        {"SUBCLASS = SHOPKEEPER + FEMALE_NPC", bit(3) | bit(5)},
        {"SUBCLASS = QUEST_WARP_EXIT", bit(1)},
        {"SUBCLASS = NULL + SWORD", 0},
        {"SUBCLASS = FLAG", bit(0)},  // list 1; CLASS has a FLAG of its own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeType("T", {c.value}).computeSubclassBits(), c.bits) << c.value;
    }
}

// FLAGS follows other rules than CLASS: the last line counts instead of the first, blanks separate
// names as '+' does, and names must be in capitals.
TEST(ThingType, FlagBits) {
    struct Case {
        std::vector<std::string> lines;
        uint32_t bits;
    };
    const Case cases[] = {
        {{"FLAGS = ENABLED+SHADOW"}, bit(24) | bit(16)},
        {{"FLAGS = enabled+shadow"}, 0},  // letter case matters
        {{"FLAGS = ENABLED  SHADOW"}, bit(24) | bit(16)},
        {{"FLAGS = \tENABLED\t+ SHADOW "}, bit(24) | bit(16)},
        {{"FLAGS = BELOW", "FLAGS = MARKED"}, bit(31)},  // the last line counts
        {{"FLAGS = NULL"}, 0},
        {{"FLAGS ="}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeType("T", c.lines).computeFlagBits(), c.bits) << c.lines[0];
    }
}

// typeBits works from the lines even when the type claims cached bits, while classBits returns the
// cached number.
TEST(ThingType, TypeBitsIgnoresTheCache) {
    ThingType t = makeType("T", {"CLASS = DOOR", "SUBCLASS = BOOTS", "FLAGS = DEAD"});
    t.bitsCached = true;
    // A number the lines can't give, since DOOR alone is bit 7, or 128. It shows which source each
    // call used.
    t.cachedClass = 99;
    EXPECT_EQ(typeBits(t), (TypeBits{bit(7), bit(5), bit(15)}));
    EXPECT_EQ(t.classBits(), 99u);
}

// The fixture types that the map readers rely on carry the bits they are named for.
TEST(ThingType, FixtureTypesHaveTheirBits) {
    const ThingDb db = vd::test::fixtureThingDb();
    auto bitsOf = [&db](const char* name) {
        const ThingType* t = db.typeByName(name);
        EXPECT_NE(t, nullptr) << name;
        // EXPECT_NE doesn't stop the test, so a missing type yields zero bits here instead of a
        // null access, and the checks that follow fail with readable numbers.
        return t ? TypeBits{t->classBits(), t->subclassBits(), t->cachedFlags} : TypeBits{};
    };
    // The orb is both WEAPON (bit 24) and WAND (bit 12), while StaffWooden below is a WEAPON only.
    EXPECT_EQ(bitsOf("OblivionOrb").classBits, bit(24) | bit(12));
    EXPECT_EQ(bitsOf("OblivionOrb").subclassBits, bit(26));
    EXPECT_EQ(bitsOf("StaffWooden").classBits, bit(24));
    EXPECT_EQ(bitsOf("Shopkeeper").subclassBits, bit(3) | bit(4));
    EXPECT_EQ(bitsOf("Maiden").subclassBits, bit(4) | bit(5));
    EXPECT_EQ(bitsOf("WoundedApprentice").subclassBits, bit(4) | bit(19));
    EXPECT_EQ(bitsOf("BatGenerator").classBits, bit(17));
    EXPECT_EQ(bitsOf("Exit").classBits, bit(5));
    // Rock1 has no XFER line at all, which must read as nullopt and not as an empty value.
    EXPECT_EQ(db.typeByName("Rock1")->firstValue("XFER"), std::nullopt);
    EXPECT_EQ(db.typeByName("BatGenerator")->firstValue("XFER"), "MonsterGeneratorXfer");
}

} // namespace
