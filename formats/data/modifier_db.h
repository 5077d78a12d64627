// modifier.bin as a database: the game's weapons and armor (colours, class use, description
// key, damage and armor numbers) and the item modifiers of the sections EFFECTIVENESS, MATERIAL
// and ENCHANTMENT, each with a one-byte id, descriptions, a colour, the items it may go on and up
// to eight effect functions.
//
// The text, line by line (lines trimmed of space, TAB, CR and zero bytes; empty lines skipped):
//   <SECTION>                 one of the five section names
//     <record name>           the whole line
//       KEY = value;          a statement may run over several lines up to its ';'
//     END                     closes the record
//   END                       closes the section
// Keys are exact; unknown keys are passed over. The layout-preserving view of the same file is
// TextTable (text_table.h); the two readers are independent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/data/text_routines.h"

namespace nox::things {

using Colour = std::array<uint8_t, 3>;  // red, green, blue

struct WeaponRecord {
    std::string name;                    // the header line, trimmed
    std::array<Colour, 6> colours{};     // COLOR1 .. COLOR6
    std::array<uint8_t, 4> colourSlots{};  // EFFECTIVENESS, MATERIAL, PRIMARYENCHANTMENT, SECONDARYENCHANTMENT: 1..6, 0 none
    std::optional<uint8_t> classUse;     // 1 WARRIOR, 2 WIZARD, 4 CONJURER
    std::string desc;
    float armorValue = 0;
    int32_t durability = 0;
    int32_t damageMin = 0;
    float damageCoefficient = 0;
    int32_t requiredStrength = 0;
    float range = 0;
};
using ArmorRecord = WeaponRecord;

struct EffectSlot {
    std::string function;
    float number = 0;     // the argument of a function that takes a number
    int32_t integer = 0;  // the argument of a function that takes an integer
    uint8_t code = 0;     // 0 none, 1 a name the effect table lacks, 2..41 the effect's code
};

// The eight slot keys, in slot order.
inline constexpr std::array<std::string_view, 8> effectSlotKeys = {
    "ATTACKEFFECT", "ATTACKPREHITEFFECT", "ATTACKPREDAMAGEEFFECT", "DEFENDEFFECT",
    "DEFENDCOLLIDEEFFECT", "UPDATEEFFECT", "ENGAGEEFFECT", "DISENGAGEEFFECT"};

struct ModifierRecord {
    std::string name;
    std::string section;
    uint8_t id = 0;  // counted across the three sections in file order, wrapping after 255
    Colour colour{};
    std::string desc;  // DESC or PRIMARYDESC, the later line winning
    std::string secondaryDesc;
    std::string identifyDesc;
    std::map<std::string, float> effectValues;  // every *EFFECT key's function and its number
    std::array<EffectSlot, 8> slots{};
    uint32_t allowedWeapons = 0;
    uint32_t allowedArmor = 0;
    uint8_t allowedPosition = 0;  // 1 PRIMARY, 2 SECONDARY
    int32_t worth = 0;
};

struct ItemMaskName {
    std::string_view word;
    uint32_t mask;
};
// The words of ALLOWED_WEAPONS and ALLOWED_ARMOR (one table for both keys; exact case).
extern const std::array<ItemMaskName, 68> itemMaskNames;

enum class EffectArgument : uint8_t { None, Number, Integer };
struct ModifierEffect {
    uint8_t code;
    std::string_view function;
    EffectArgument argument;
};
// The game's 40 effect functions with their codes 2..41.
extern const std::array<ModifierEffect, 40> modifierEffects;

using NameIndex = std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>>;

struct ModifierDb {
    std::vector<WeaponRecord> weapons;
    std::vector<ArmorRecord> armor;
    std::vector<ModifierRecord> modifiers;  // the three modifier sections together, file order
    // Set by the data-set loader after a patch added modifiers: the first added id, and per added
    // id the id of the record it was made like (255 none).
    uint16_t addedFrom = 256;
    std::vector<uint8_t> addedLikeIds;
    NameIndex weaponIndex;
    NameIndex armorIndex;
    NameIndex modifierIndex;
    std::array<int32_t, 256> idTable{};
    // The lists' sizes when the indexes were built: a list of another size is searched instead.
    size_t weaponsIndexed = SIZE_MAX;
    size_t armorIndexed = SIZE_MAX;
    size_t modifiersIndexed = SIZE_MAX;

    // By exact name, then by the current item alias's stock name; null when neither is found.
    const WeaponRecord* weaponByName(std::string_view name) const;
    const ArmorRecord* armorByName(std::string_view name) const;
    // Id 255 is none.
    const ModifierRecord* modifierById(uint8_t id) const;
    void reindex();
};

// The enciphered file (consumed): deciphered with modifier.bin's key (its length must be a
// multiple of 8), the content packs' patches applied when asked, then parsed.
ModifierDb loadModifierBin(std::vector<uint8_t> fileBytes, bool applyPacks);

// The deciphered text. Throws FormatError "modifier.bin line N: unknown section", "...: expected
// KEY = value, got '<statement>'", "...: bad colour slot", "...: bad colour", or "modifier.bin
// ends inside a section". Numbers are read with round-to-nearest; the caller's rounding mode is
// kept.
ModifierDb parseModifierBin(std::span<const uint8_t> text);

// Value readers of the parse.
// The next word: separators are space, '=', LF, CR and TAB; the view moves to the separator.
std::string_view nextModifierWord(std::string_view& view);
// Names of itemMaskNames joined by " + " and " - " (blanks around the operators required).
uint32_t parseItemMask(std::string_view value);
// PRIMARY and SECONDARY joined by '+', ignoring case; NULL... or empty gives 0.
uint8_t parseAllowedPosition(std::string_view value);
// A function name and the argument its kind takes.
EffectSlot parseEffectSlot(std::string_view value);
// Three numbers 0..255 separated by spaces or TABs; throws "modifier.bin line N: bad colour".
Colour parseModifierColour(std::string_view value, size_t lineNumber);

} // namespace nox::things
