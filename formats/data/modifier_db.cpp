/*
 * Parses the text of modifier.bin into weapon, armor and modifier records and looks them up by
 * name or id. loadModifierBin decrypts and optionally patches the bytes; parseModifierBin then
 * runs a line-driven state machine that collects statements up to their semicolon and passes each
 * to weaponKey or modifierKey, which use the value parsers at the end. Its last step, reindex,
 * builds the name maps and the id table and notes the list sizes. Look-ups trust those tables
 * while the sizes still match and scan the lists otherwise.
 */
#include "formats/data/modifier_db.h"

#include <algorithm>
#include <limits>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "formats/data/content_packs.h"
#include "formats/data/item_aliases.h"
#include "formats/data/text_numbers.h"
#include "formats/data/text_table.h"

namespace nox::things {

// The words parseItemMask accepts, matched with exact case. Group words are unions of single bits:
// ALL_ARM_ARMOR 0x3000 is LEATHER_ARMBANDS 0x1000 | PLATE_ARMS 0x2000. Armor and weapon words
// share bit values (STREET_SNEAKERS and FLAG are both 1), so a mask means something only together
// with the key it came from.
const std::array<ItemMaskName, 68> itemMaskNames = {{
    {"NO_ARMOR", 0x00000000}, {"ALL_ARMOR", 0x03FFFFFF}, {"ALL_CLOTH_ARMOR", 0x00004C0F},
    {"ALL_LEATHER_ARMOR", 0x002090D0}, {"ALL_TORSO_ARMOR", 0x0003CC02}, {"ALL_HELM_ARMOR", 0x00FC0000},
    {"ALL_ARM_ARMOR", 0x00003000}, {"ALL_FEET_ARMOR", 0x000001C1}, {"ALL_LEG_ARMOR", 0x0000023C},
    {"ALL_HAND_ARMOR", 0x03000000}, {"STREET_PANTS", 0x00000004}, {"MEDIEVAL_PANTS", 0x00000008},
    {"STREET_SNEAKERS", 0x00000001}, {"LEATHER_BOOTS", 0x00000040}, {"LEATHER_ARMORED_BOOTS", 0x00000080},
    {"PLATE_BOOTS", 0x00000100}, {"LEATHER_LEGGINGS", 0x00000010}, {"CHAIN_LEGGINGS", 0x00000020},
    {"PLATE_LEGGINGS", 0x00000200}, {"STREET_SHIRT", 0x00000400}, {"MEDIEVAL_SHIRT", 0x00000800},
    {"WIZARD_ROBE", 0x00004000}, {"LEATHER_TUNIC", 0x00008000}, {"CHAIN_TUNIC", 0x00010000},
    {"PLATE_BREAST", 0x00020000}, {"LEATHER_ARMBANDS", 0x00001000}, {"PLATE_ARMS", 0x00002000},
    {"MEDIEVAL_CLOAK", 0x00000002}, {"ROUND_SHIELD", 0x01000000}, {"KITE_SHIELD", 0x02000000},
    {"CHAIN_COIF", 0x00040000}, {"WIZARD_HELM", 0x00080000}, {"CONJURER_HELM", 0x00100000},
    {"LEATHER_HELM", 0x00200000}, {"PLATE_HELM", 0x00400000}, {"ORNATE_HELM", 0x00800000},
    {"NO_WEAPONS", 0x00000000}, {"ALL_WEAPONS", 0x07FFFFFE}, {"ALL_MAGICAL_STAVES", 0x047F0000},
    {"ALL_STAVES", 0x07FF8000}, {"ALL_RANGED_WEAPONS", 0x047F00FE}, {"FLAG", 0x00000001},
    {"QUIVER", 0x00000002}, {"BOW", 0x00000004}, {"CROSSBOW", 0x00000008}, {"ARROW", 0x00000010},
    {"BOLT", 0x00000020}, {"CHAKRAM", 0x00000040}, {"SHURIKEN", 0x00000080}, {"SWORD", 0x00000100},
    {"LONG_SWORD", 0x00000200}, {"GREAT_SWORD", 0x00000400}, {"MACE", 0x00000800}, {"AXE", 0x00001000},
    {"OGRE_AXE", 0x00002000}, {"HAMMER", 0x00004000}, {"STAFF", 0x00008000},
    {"STAFF_SULPHOROUS_FLARE", 0x00010000}, {"STAFF_SULPHOROUS_SHOWER", 0x00020000},
    {"STAFF_LIGHTNING", 0x00040000}, {"STAFF_FIREBALL", 0x00080000}, {"STAFF_TRIPLE_FIREBALL", 0x00100000},
    {"STAFF_FORCE_OF_NATURE", 0x00200000}, {"STAFF_DEATH_RAY", 0x00400000},
    {"STAFF_OBLIVION_HALBERD", 0x00800000}, {"STAFF_OBLIVION_HEART", 0x01000000},
    {"STAFF_OBLIVION_WIERDLING", 0x02000000}, {"STAFF_OBLIVION_ORB", 0x04000000},
}};

// Codes start at 2 because parseEffectSlot gives 1 to a function that is not listed. The last
// column decides how the word after the function name is read, or that it is ignored.
const std::array<ModifierEffect, 40> modifierEffects = {{
    {2, "DamageMultiplierEffect", EffectArgument::Number},
    {3, "StunEffect", EffectArgument::Integer},
    {4, "FireEffect", EffectArgument::Number},
    {5, "FireRingEffect", EffectArgument::Integer},
    {6, "BlueFireRingEffect", EffectArgument::Integer},
    {7, "FrostEffect", EffectArgument::Integer},
    {8, "RecoilEffect", EffectArgument::Number},
    {9, "ConfuseEffect", EffectArgument::Integer},
    {10, "LightningEffect", EffectArgument::Number},
    {11, "DrainManaEffect", EffectArgument::Number},
    {12, "VampirismEffect", EffectArgument::Number},
    {13, "PoisonEffect", EffectArgument::Integer},
    {14, "PanicEffect", EffectArgument::Integer},
    {15, "SympathyEffect", EffectArgument::Number},
    {16, "ReadinessEffect", EffectArgument::Integer},
    {17, "ProjectileSpeedEffect", EffectArgument::Number},
    {18, "ReplenishmentEffect", EffectArgument::Integer},
    {19, "ArmorMultiplierEffect", EffectArgument::Number},
    {20, "DurabilityMultiplierEffect", EffectArgument::Number},
    {21, "ResilienceEffect", EffectArgument::Number},
    {22, "InversionEffect", EffectArgument::Integer},
    {23, "GripEffect", EffectArgument::Integer},
    {24, "BreakingEffect", EffectArgument::Number},
    {25, "PunctureProneEffect", EffectArgument::Number},
    {26, "RegenerationUpdate", EffectArgument::Integer},
    {27, "ParasiteUpdate", EffectArgument::Integer},
    {28, "AttractionUpdate", EffectArgument::Integer},
    {29, "ContinualReplenishmentUpdate", EffectArgument::Integer},
    {30, "BrillianceEngage", EffectArgument::Integer},
    {31, "BrillianceDisengage", EffectArgument::Integer},
    {32, "SpeedEngage", EffectArgument::Number},
    {33, "SpeedDisengage", EffectArgument::Number},
    {34, "FireProtectEngage", EffectArgument::Number},
    {35, "FireProtectDisengage", EffectArgument::Number},
    {36, "LightningProtectEngage", EffectArgument::Number},
    {37, "LightningProtectDisengage", EffectArgument::Number},
    {38, "PoisonProtectEngage", EffectArgument::Number},
    {39, "PoisonProtectDisengage", EffectArgument::Number},
    {40, "RegenerationEngage", EffectArgument::None},
    {41, "RegenerationDisengage", EffectArgument::None},
}};

namespace {

// '\0' is included so that zero bytes after the last section trim to a blank line instead of being
// taken for an unknown section.
constexpr bool isTrimByte(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

std::string_view trimModifier(std::string_view s) {
    while (!s.empty() && isTrimByte(s.front())) s.remove_prefix(1);
    while (!s.empty() && isTrimByte(s.back())) s.remove_suffix(1);
    return s;
}

[[noreturn]] void lineError(size_t line, std::string_view what) {
    // The precision argument is needed because a string_view need not end in a zero byte.
    throw FormatError(format("modifier.bin line %zu: %.*s", line, static_cast<int>(what.size()), what.data()));
}

template <class Record>
const Record* findByName(const std::vector<Record>& list, const NameIndex& index, size_t indexed, std::string_view name) {
    // A changed size means that records were added or removed since reindex, so the positions in
    // the index may be out of date. A change that keeps the size, such as a rename, is not noticed
    // here and needs a reindex call first.
    if (list.size() == indexed) {
        const auto it = index.find(name);
        return it == index.end() ? nullptr : &list[it->second];
    }
    for (const Record& r : list) {
        if (r.name == name) return &r;
    }
    return nullptr;
}

template <class Record>
const Record* byNameOrAlias(const std::vector<Record>& list, const NameIndex& index, size_t indexed, std::string_view name) {
    // The name itself goes first, so a record made for an added type wins over its alias. The
    // alias is followed for one step only: the stock name is not looked up as an alias again.
    if (const Record* r = findByName(list, index, indexed, name)) return r;
    const ItemAlias* alias = findItemAlias(name);
    return alias == nullptr ? nullptr : findByName(list, index, indexed, alias->stockName);
}

template <class Record>
void indexNames(const std::vector<Record>& list, NameIndex& index) {
    index.clear();
    index.reserve(list.size());
    // emplace leaves an existing entry alone, so the first record of a duplicate name wins, the
    // same one the linear scan in findByName would return.
    for (size_t i = 0; i < list.size(); ++i) index.emplace(list[i].name, static_cast<uint32_t>(i));
}

// A key of a weapon or armor record.
void weaponKey(WeaponRecord& w, std::string_view key, std::string_view value, size_t line) {
    // COLOR1 to COLOR6 fill indices 0 to 5: for COLOR3, '3' - '1' is 2. The length test keeps
    // longer keys with the same start out.
    if (key.size() == 6 && key.starts_with("COLOR") && key[5] >= '1' && key[5] <= '6') {
        w.colours[key[5] - '1'] = parseModifierColour(value, line);
        return;
    }
    // The position in this list is the index into colourSlots, so reordering the keys would change
    // which slot they fill.
    static constexpr std::array<std::string_view, 4> kSlotKeys = {"EFFECTIVENESS", "MATERIAL", "PRIMARYENCHANTMENT",
                                                                  "SECONDARYENCHANTMENT"};
    for (size_t i = 0; i < kSlotKeys.size(); ++i) {
        if (key != kSlotKeys[i]) continue;
        if (value.size() != 6 || !value.starts_with("COLOR") || value[5] < '1' || value[5] > '6') {
            lineError(line, "bad colour slot");
        }
        // Kept as the number in the text, 1 to 6, unlike the zero-based index into colours: COLOR4
        // is stored as 4 and refers to colours[3].
        w.colourSlots[i] = static_cast<uint8_t>(value[5] - '0');
        return;
    }
    // A key that matches nothing in this chain is dropped without an error.
    if (key == "CLASSUSE") {
        // The class names are searched for anywhere in the value, so the separators between them
        // don't matter: WARRIOR and CONJURER together give 1 | 4 = 5. A value that names none of
        // them gives 0.
        uint8_t mask = 0;
        if (value.find("WARRIOR") != std::string_view::npos) mask |= 1;
        if (value.find("WIZARD") != std::string_view::npos) mask |= 2;
        if (value.find("CONJURER") != std::string_view::npos) mask |= 4;
        w.classUse = mask;
    } else if (key == "DESC") {
        w.desc = std::string(value);
    } else if (key == "ARMOR_VALUE") {
        w.armorValue = readFloatPrefix(value);
    } else if (key == "DAMAGE_COEFFICIENT") {
        w.damageCoefficient = readFloatPrefix(value);
    } else if (key == "RANGE") {
        w.range = readFloatPrefix(value);
    } else if (key == "DURABILITY") {
        // The whole-number fields are read as floats and then converted, whereas WORTH of a
        // modifier is read as an integer directly.
        w.durability = truncateToInt32(readFloatPrefix(value));
    } else if (key == "DAMAGE_MIN") {
        w.damageMin = truncateToInt32(readFloatPrefix(value));
    } else if (key == "REQUIRED_STRENGTH") {
        w.requiredStrength = truncateToInt32(readFloatPrefix(value));
    }
}

// A key of a record of the three modifier sections.
void modifierKey(ModifierRecord& m, std::string_view key, std::string_view value, size_t line) {
    if (key == "IDENTIFYDESC") {
        m.identifyDesc = std::string(value);
    } else if (key == "COLOR") {
        m.colour = parseModifierColour(value, line);
    } else if (key.size() >= 6 && key.ends_with("EFFECT")) {
        // The first space splits the function from its number: "FireEffect 2.5" gives "FireEffect"
        // and 2.5. Without a space, substr takes the whole value as the function and the number is
        // 0.
        const size_t space = value.find(' ');
        const std::string_view function = trimModifier(value.substr(0, space));
        const float number = space == std::string_view::npos ? 0.0f : readFloatPrefix(trimModifier(value.substr(space + 1)));
        // Keyed by function, not by key, so a second effect with the same function in this record
        // replaces the number of the first.
        m.effectValues[std::string(function)] = number;
        const auto slot = std::find(effectSlotKeys.begin(), effectSlotKeys.end(), key);
        // Only keys listed in effectSlotKeys get a slot; other keys ending in EFFECT are kept in
        // effectValues alone. The slot is parsed from the whole value again under its own rules:
        // where a listed function lacks its argument, the slot holds -1 while the map holds 0.
        if (slot != effectSlotKeys.end()) m.slots[static_cast<size_t>(slot - effectSlotKeys.begin())] = parseEffectSlot(value);
    } else if (key == "DESC" || key == "PRIMARYDESC") {
        // Both keys write the same field, so the later one in the record stands.
        m.desc = std::string(value);
    } else if (key == "SECONDARYDESC") {
        m.secondaryDesc = std::string(value);
    } else if (key == "ALLOWED_WEAPONS") {
        m.allowedWeapons = parseItemMask(value);
    } else if (key == "ALLOWED_ARMOR") {
        m.allowedArmor = parseItemMask(value);
    } else if (key == "ALLOWED_POSITION") {
        m.allowedPosition = parseAllowedPosition(value);
    } else if (key == "WORTH") {
        m.worth = readInt32Prefix(value);
    }
}

} // namespace

const WeaponRecord* ModifierDb::weaponByName(std::string_view name) const {
    return byNameOrAlias(weapons, weaponIndex, weaponsIndexed, name);
}

const ArmorRecord* ModifierDb::armorByName(std::string_view name) const {
    return byNameOrAlias(armor, armorIndex, armorIndexed, name);
}

const ModifierRecord* ModifierDb::modifierById(uint8_t id) const {
    // 255 gives null whatever the list holds, even if a record carries that id.
    if (id == 255) return nullptr;
    if (modifiers.size() == modifiersIndexed) {
        // The table has a position for an id that is in use and -1 for one that is not. As with
        // names, it is used only while the list has the size seen by reindex.
        const int32_t at = idTable[id];
        return at < 0 ? nullptr : &modifiers[static_cast<size_t>(at)];
    }
    for (const ModifierRecord& m : modifiers) {
        if (m.id == id) return &m;
    }
    return nullptr;
}

void ModifierDb::reindex() {
    indexNames(weapons, weaponIndex);
    indexNames(armor, armorIndex);
    indexNames(modifiers, modifierIndex);
    // Has to come before the loop, which takes a negative entry to mean that the id is still free.
    idTable.fill(-1);
    for (size_t i = 0; i < modifiers.size(); ++i) {
        // Ids are one byte and wrap, so the 257th modifier gets id 0 again. Keeping the first
        // holder gives the same answer as the scan in modifierById.
        if (idTable[modifiers[i].id] < 0) idTable[modifiers[i].id] = static_cast<int32_t>(i);
    }
    // These sizes are what switches the look-ups to the tables, so they must describe the same
    // lists the tables were just built from.
    weaponsIndexed = weapons.size();
    armorIndexed = armor.size();
    modifiersIndexed = modifiers.size();
}

ModifierDb loadModifierBin(std::vector<uint8_t> fileBytes, bool applyPacks) {
    // Decryption comes first because the patches and the parser work on plain text. Both steps
    // change the by-value copy in place, so a caller that passes an lvalue keeps its own bytes as
    // they were.
    gameCipherFor(GameFileKind::Modifier).decrypt(fileBytes);
    if (applyPacks) applyPackTextPatches(TextKind::Modifier, fileBytes);
    return parseModifierBin(fileBytes);
}

ModifierDb parseModifierBin(std::span<const uint8_t> bytes) {
    // Lives until the function returns, so the number conversions in the key handlers happen
    // within its lifetime.
    const RoundToNearest rounding;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    enum class State { BetweenSections, InSection, InRecord };
    ModifierDb db;
    State state = State::BetweenSections;
    std::string section;
    std::string statement;
    // Counts through the modifier sections in file order without restarting at a new section;
    // weapons and armor take no ids. Moving or inserting a modifier therefore changes the ids of
    // those after it.
    uint8_t nextId = 0;
    enum class Target { Weapon, Armor, Modifier } target = Target::Modifier;
    size_t lineNumber = 0;
    // The <= lets a last line without a line feed through. After a final line feed it gives one
    // more, empty line, and then lineStart is size + 1 and the loop ends.
    for (size_t lineStart = 0; lineStart <= text.size();) {
        const size_t lf = text.find('\n', lineStart);
        const size_t lineEnd = lf == std::string_view::npos ? text.size() : lf;
        const std::string_view line = trimModifier(text.substr(lineStart, lineEnd - lineStart));
        lineStart = lineEnd + 1;
        // Counted before blank lines are skipped, so that error messages give the real line of the
        // text.
        ++lineNumber;
        if (line.empty()) continue;
        switch (state) {
        case State::BetweenSections:
            // The trimmed line must equal a known section name exactly. This check is why the else
            // branch under InSection can treat what is neither weapons nor armor as a modifier
            // section.
            if (std::find(modifierSections.begin(), modifierSections.end(), line) == modifierSections.end()) {
                lineError(lineNumber, "unknown section");
            }
            section = std::string(line);
            state = State::InSection;
            break;
        case State::InSection:
            if (line == "END") {
                state = State::BetweenSections;
                break;
            }
            if (section == "WEAPON_DEFINITIONS") {
                target = Target::Weapon;
                db.weapons.push_back(WeaponRecord{});
                db.weapons.back().name = std::string(line);
            } else if (section == "ARMOR_DEFINITIONS") {
                target = Target::Armor;
                db.armor.push_back(ArmorRecord{});
                db.armor.back().name = std::string(line);
            } else {
                target = Target::Modifier;
                ModifierRecord m;
                m.name = std::string(line);
                m.section = section;
                m.id = nextId++;
                db.modifiers.push_back(std::move(m));
            }
            state = State::InRecord;
            break;
        case State::InRecord: {
            // END closes a record only between statements. While a statement is still open it is
            // ordinary text and is appended.
            if (statement.empty() && line == "END") {
                state = State::InSection;
                break;
            }
            // Continuation lines are joined with one space, so that words on both sides of a line
            // break stay apart: "ALLOWED_WEAPONS = SWORD" and "+ BOW;" become "ALLOWED_WEAPONS =
            // SWORD + BOW;".
            if (!statement.empty()) statement += ' ';
            statement += line;
            // A statement ends only where a line ends in ';'. One in the middle of a line does not
            // split it.
            if (statement.back() != ';') break;
            // Splits at the first '=', so later ones stay in the value.
            const size_t eq = statement.find('=');
            if (eq == std::string::npos) {
                lineError(lineNumber, "expected KEY = value, got '" + statement + "'");
            }
            const std::string_view whole(statement);
            const std::string_view key = trimModifier(whole.substr(0, eq));
            std::string_view value = trimModifier(whole.substr(eq + 1));
            // Drops the ';'. The value has at least that character, because it ends the statement
            // and is not trimmed, so size() - 1 cannot wrap. The second trim removes blanks that
            // stood before it.
            value = trimModifier(value.substr(0, value.size() - 1));
            switch (target) {
            case Target::Weapon: weaponKey(db.weapons.back(), key, value, lineNumber); break;
            case Target::Armor: weaponKey(db.armor.back(), key, value, lineNumber); break;
            case Target::Modifier: modifierKey(db.modifiers.back(), key, value, lineNumber); break;
            }
            // key and value are views into statement, so it may only be cleared after the handler
            // has returned.
            statement.clear();
            break;
        }
        }
    }
    // Text that stops before the closing END of a section is refused as a whole, instead of
    // returning the records read so far.
    if (state != State::BetweenSections || !statement.empty()) throw FormatError("modifier.bin ends inside a section");
    // Must follow the last push_back; records added later would make the look-ups fall back to
    // scanning.
    db.reindex();
    return db;
}

// Cuts the next word off the front of the caller's view; an empty result means that nothing but
// separators was left. '+' and '-' are no separators, so they come out as words of their own only
// with blanks around them: "SWORD + BOW" gives three words, "SWORD+BOW" one.
std::string_view nextModifierWord(std::string_view& view) {
    const auto isSeparator = [](char c) { return c == ' ' || c == '=' || c == '\n' || c == '\r' || c == '\t'; };
    size_t i = 0;
    while (i < view.size() && isSeparator(view[i])) ++i;
    size_t j = i;
    while (j < view.size() && !isSeparator(view[j])) ++j;
    const std::string_view word = view.substr(i, j - i);
    view.remove_prefix(j);
    return word;
}

// Applies the words strictly from left to right: "ALL_LEG_ARMOR - PLATE_LEGGINGS" starts with
// 0x23C and removes 0x200, leaving 0x3C. A word removed early can be added back by a later '+'.
uint32_t parseItemMask(std::string_view value) {
    uint32_t mask = 0;
    bool adding = true;
    std::string_view word = nextModifierWord(value);
    if (word.empty()) return 0;
    for (;;) {
        const auto it = std::find_if(itemMaskNames.begin(), itemMaskNames.end(),
                                     [&](const ItemMaskName& n) { return n.word == word; });
        // An unknown word ends the parse without an error, and the mask built up to there is
        // returned. The same holds for a word other than '+' or '-' in operator position.
        if (it == itemMaskNames.end()) break;
        mask = adding ? (mask | it->mask) : (mask & ~it->mask);
        const std::string_view op = nextModifierWord(value);
        if (op == "+") {
            adding = true;
        } else if (op == "-") {
            adding = false;
        } else {
            break;
        }
        word = nextModifierWord(value);
        if (word.empty()) break;
    }
    return mask;
}

uint8_t parseAllowedPosition(std::string_view value) {
    // Anything that starts with NULL in capitals counts as no position, like an empty value.
    if (value.empty() || (value.size() >= 4 && value.starts_with("NULL"))) return 0;
    uint8_t position = 0;
    for (;;) {
        const size_t plus = value.find('+');
        // Parts are compared as cut, without trimming, so the '+' has to touch both names:
        // "PRIMARY+SECONDARY" gives 1 | 2 = 3. A part that is neither name adds nothing.
        const std::string_view part = value.substr(0, plus);
        if (equalsNoCase(part, "PRIMARY")) position |= 1;
        if (equalsNoCase(part, "SECONDARY")) position |= 2;
        if (plus == std::string_view::npos) break;
        value.remove_prefix(plus + 1);
    }
    return position;
}

EffectSlot parseEffectSlot(std::string_view value) {
    EffectSlot slot;
    slot.function = std::string(nextModifierWord(value));
    // An empty value leaves the slot with its default members.
    if (slot.function.empty()) return slot;
    const auto it = std::find_if(modifierEffects.begin(), modifierEffects.end(),
                                 [&](const ModifierEffect& e) { return e.function == slot.function; });
    if (it == modifierEffects.end()) {
        // The function name stays in the slot beside the code, so an unlisted function can still
        // be told from others.
        slot.code = 1;
        return slot;
    }
    slot.code = it->code;
    if (it->argument == EffectArgument::None) return slot;
    const std::string_view argument = nextModifierWord(value);
    if (it->argument == EffectArgument::Integer) {
        // -1 marks a missing argument, here and in the float case below; a written -1 reads the
        // same.
        slot.integer = argument.empty() ? -1 : readInt32Prefix(argument);
    } else {
        slot.number = argument.empty() ? -1.0f : narrowToFloat(readDoublePrefix(argument));
    }
    return slot;
}

Colour parseModifierColour(std::string_view value, size_t lineNumber) {
    Colour colour{};
    size_t i = 0;
    // Takes one decimal number for each component, with spaces or tabs before it. Text after the
    // last number is not looked at.
    for (uint8_t& c : colour) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        const bool negative = i < value.size() && value[i] == '-';
        if (negative) ++i;
        const size_t digits = i;
        int64_t n = 0;
        for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
            n = n * 10 + (value[i] - '0');
            // Tested after each digit, so that a long row of digits is refused before n can
            // overflow.
            if (n > std::numeric_limits<int32_t>::max()) lineError(lineNumber, "bad colour");
        }
        // i == digits means that no digit was found, which also catches a value with too few
        // numbers. The sign is applied only for the comparison: "-5" and "256" fail, while "-0"
        // passes as 0.
        if (i == digits || (negative ? -n : n) < 0 || n > 255) lineError(lineNumber, "bad colour");
        c = static_cast<uint8_t>(n);
    }
    return colour;
}

} // namespace nox::things
