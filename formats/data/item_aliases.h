// Item aliases: object types that content packs add, standing for the game's own type they were
// made like, so that modifier.bin look-ups by an added name fall back to the stock name.
//
// One process-wide current set. Installing takes a lock; look-ups take none: they load the
// current set's pointer once, and a set once registered is never changed or freed before the
// process ends, so a reader always sees a whole set (the one before or after a concurrent
// install).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "formats/data/text_routines.h"

namespace nox::things {

struct ItemBit {
    std::string_view name;
    uint32_t bit;
};

// Stock weapon and armor type names with their bits in modifier.bin's ALLOWED_WEAPONS and
// ALLOWED_ARMOR masks (exact names; the first row of a name counts).
inline constexpr std::array<ItemBit, 26> itemAliasWeaponBits = {{
    {"Bow", 0x00000004},
    {"CrossBow", 0x00000008},
    {"Longsword", 0x00000200},
    {"GreatSword", 0x00000400},
    {"MorningStar", 0x00000800},
    {"BattleAxe", 0x00001000},
    {"OgreAxe", 0x00002000},
    {"Sword", 0x00000100},
    {"WarHammer", 0x00004000},
    {"RoundChakram", 0x00000040},
    {"FanChakram", 0x00000080},
    {"Quiver", 0x00000002},
    {"StaffWooden", 0x00008000},
    {"SulphorousFlareWand", 0x00010000},
    {"SulphorousShowerWand", 0x00020000},
    {"LesserFireballWand", 0x00080000},
    {"DemonsBreathWand", 0x00080000},
    {"DeathRayWand", 0x00400000},
    {"InfinitePainWand", 0x00200000},
    {"FireStormWand", 0x00100000},
    {"ForceWand", 0x00040000},
    {"OblivionHalberd", 0x00800000},
    {"OblivionHeart", 0x01000000},
    {"OblivionWierdling", 0x02000000},
    {"OblivionOrb", 0x04000000},
    {"Flag", 0x00000001},
}};

inline constexpr std::array<ItemBit, 26> itemAliasArmorBits = {{
    {"LeatherArmor", 0x00008000},
    {"ChainTunic", 0x00010000},
    {"Breastplate", 0x00020000},
    {"LeatherHelm", 0x00200000},
    {"SteelHelm", 0x00400000},
    {"SteelShield", 0x02000000},
    {"WoodenShield", 0x01000000},
    {"StreetShirt", 0x00000400},
    {"StreetPants", 0x00000004},
    {"StreetSneakers", 0x00000001},
    {"LeatherBoots", 0x00000040},
    {"LeatherArmoredBoots", 0x00000080},
    {"PlateBoots", 0x00000100},
    {"MedievalPants", 0x00000008},
    {"LeatherLeggings", 0x00000010},
    {"ChainLeggings", 0x00000020},
    {"PlateLeggings", 0x00000200},
    {"MedievalShirt", 0x00000800},
    {"WizardRobe", 0x00004000},
    {"LeatherArmbands", 0x00001000},
    {"PlateArms", 0x00002000},
    {"MedievalCloak", 0x00000002},
    {"ChainCoif", 0x00040000},
    {"WizardHelm", 0x00080000},
    {"ConjurerHelm", 0x00100000},
    {"OrnateHelm", 0x00800000},
}};

struct ItemAlias {
    std::string stockName;
    uint32_t weaponBit = 0;  // 0 when the stock name is no weapon of the table
    uint32_t armorBit = 0;   // 0 when it is no armor of the table
};

struct ItemAliasSet {
    std::vector<std::pair<std::string, std::string>> pairs;  // (alias, stock) as installed
    std::unordered_map<std::string, ItemAlias, NameHash, std::equal_to<>> aliases;  // first pair of a name
};

// Makes the set of these (alias name, stock name) pairs current; an empty list leaves no set
// current. A list equal to one installed before reuses that set, so repeated installs don't
// grow the registry.
void setItemAliases(std::vector<std::pair<std::string, std::string>> pairs);

// The alias of that name (exact bytes) in the current set; null without a set or alias.
const ItemAlias* findItemAlias(std::string_view name);

// The number of sets made so far (they are kept to the end of the process).
size_t itemAliasSetCount();

} // namespace nox::things
