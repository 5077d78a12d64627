/*
 * Checks the lookup from an item's alias to its stock name and that name's weapon or armour bit.
 * setItemAliases installs a whole list for the process and findItemAlias reads the installed one,
 * so the tests that install lists end with an empty one, lest a later test see their names.
 * Replaced sets are kept, and itemAliasSetCount tells how many distinct lists there have been.
 */
#include "formats/data/item_aliases.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

namespace {

using namespace nox::things;
using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ItemAliases, Tables) {
    EXPECT_EQ(itemAliasWeaponBits.size(), 26u);
    EXPECT_EQ(itemAliasArmorBits.size(), 26u);
    std::set<std::string_view> names;
    for (const ItemBit& row : itemAliasWeaponBits) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // A power of two shares no bit with the number before it: 0x100 & 0xFF is 0, while 0x300 &
        // 0x2FF is 0x200.
        EXPECT_EQ(row.bit & (row.bit - 1), 0u) << row.name << ": one bit";
    }
    for (const ItemBit& row : itemAliasArmorBits) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_EQ(row.bit & (row.bit - 1), 0u) << row.name << ": one bit";
    }
}

TEST(ItemAliases, InstallAndLookUp) {
    setItemAliases({});
    EXPECT_EQ(findItemAlias("A"), nullptr);

    // Of the two rows for A the first wins. Rock1 is in neither bit table, yet Odd is still found,
    // with both bits 0.
    setItemAliases({{"A", "Sword"}, {"A", "Bow"}, {"Cap", "LeatherHelm"}, {"Odd", "Rock1"}, {"MyBlade", "Longsword"}});
    const ItemAlias* a = findItemAlias("A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->stockName, "Sword");
    EXPECT_EQ(a->weaponBit, 0x00000100u);
    EXPECT_EQ(a->armorBit, 0u);
    EXPECT_EQ(findItemAlias("Cap")->armorBit, 0x00200000u);
    EXPECT_EQ(findItemAlias("Cap")->weaponBit, 0u);
    EXPECT_EQ(findItemAlias("Odd")->weaponBit | findItemAlias("Odd")->armorBit, 0u);
    EXPECT_EQ(findItemAlias("myblade"), nullptr);
    EXPECT_EQ(findItemAlias("Sword"), nullptr);

    setItemAliases({});
    EXPECT_EQ(findItemAlias("A"), nullptr);
}

TEST(ItemAliases, EqualListsReuseTheirSet) {
    const Pairs first = {{"X1", "Bow"}, {"X2", "Sword"}};
    const Pairs second = {{"Y1", "Bow"}};
    const size_t before = itemAliasSetCount();
    setItemAliases(first);
    const ItemAlias* x1 = findItemAlias("X1");
    setItemAliases(second);
    EXPECT_EQ(findItemAlias("X1"), nullptr);
    setItemAliases(first);
    EXPECT_EQ(itemAliasSetCount(), before + 2);
    EXPECT_EQ(findItemAlias("X1"), x1);  // the same set again
    // The same pairs in another order count as a different list.
    setItemAliases({first[1], first[0]});
    EXPECT_EQ(itemAliasSetCount(), before + 3);
    setItemAliases({});
}

// Readers never see a set half made, while another thread installs sets.
TEST(ItemAliases, LookUpsWhileInstalling) {
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        for (int i = 0; i < 200; ++i) {
            setItemAliases({{"Z", i % 2 ? "Bow" : "Sword"}});
        }
        stop = true;
    });
    bool sane = true;
    while (!stop) {
        const ItemAlias* z = findItemAlias("Z");
        // z is null until the first install, and its set may already have been replaced by the
        // writer; reading it still works because replaced sets stay alive. Name and bit have to
        // belong together: 4 for Bow, 0x100 for Sword.
        if (z && !(z->stockName == "Bow" ? z->weaponBit == 4 : z->weaponBit == 0x100)) sane = false;
    }
    writer.join();
    EXPECT_TRUE(sane);
    setItemAliases({});
}

} // namespace
