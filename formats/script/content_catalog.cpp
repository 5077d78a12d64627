/*
 * Sorts the object types of a thing database into a tree of folder paths and looks up readable
 * names for them. buildContentCatalog gathers each type's class bits, subclass words and transfer
 * name, has the menu rules or the hidden rules turn these into one path, and then derives the
 * sorted folder list and its display names from the paths in use. fillDisplayNames is a second
 * pass over a built catalogue and finds each type again by its stored index, so it needs the same
 * database in the same order. Class bits are resolved by name at compile time, and the folder
 * rules are ordered tests in which the first match wins.
 */
#include "formats/script/content_catalog.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <unordered_set>

#include "formats/bytes/text.h"
#include "formats/data/modifier_db.h"
#include "formats/data/string_table.h"
#include "formats/data/thing_db.h"
#include "formats/data/thing_type.h"
#include "formats/data/utf16.h"

namespace nox::script {

namespace {

#include "formats/script/content_catalog_tables.inc"

// The bit is the name's index in classNames: a name at index 3 gives 1 << 3 = 8. The mask has 32
// bits, so a constant for a name at index 32 or above would not compile either.
constexpr std::uint32_t classBit(std::string_view name) {
    for (std::size_t bit = 0; bit < things::classNames.size(); ++bit) {
        if (things::classNames[bit] == name) return std::uint32_t{1} << bit;
    }
    throw "unknown class name";  // a compile-time error in the constants below
}

// Looking the bits up by name keeps these masks in step with classNames if its order changes.
constexpr std::uint32_t kMissile = classBit("MISSILE");
constexpr std::uint32_t kMonster = classBit("MONSTER");
constexpr std::uint32_t kFood = classBit("FOOD");
constexpr std::uint32_t kExit = classBit("EXIT");
constexpr std::uint32_t kKey = classBit("KEY");
constexpr std::uint32_t kDoor = classBit("DOOR");
constexpr std::uint32_t kInfoBook = classBit("INFO_BOOK");
constexpr std::uint32_t kTrigger = classBit("TRIGGER");
constexpr std::uint32_t kTransporter = classBit("TRANSPORTER");
constexpr std::uint32_t kHole = classBit("HOLE");
constexpr std::uint32_t kWand = classBit("WAND");
constexpr std::uint32_t kFire = classBit("FIRE");
constexpr std::uint32_t kElevator = classBit("ELEVATOR");
constexpr std::uint32_t kElevatorShaft = classBit("ELEVATOR_SHAFT");
constexpr std::uint32_t kDangerous = classBit("DANGEROUS");
constexpr std::uint32_t kGenerator = classBit("MONSTERGENERATOR");
constexpr std::uint32_t kReadable = classBit("READABLE");
constexpr std::uint32_t kImmobile = classBit("IMMOBILE");
constexpr std::uint32_t kWeapon = classBit("WEAPON");
constexpr std::uint32_t kArmor = classBit("ARMOR");
constexpr std::uint32_t kTreasure = classBit("TREASURE");
constexpr std::uint32_t kFlag = classBit("FLAG");

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> options) {
    return std::find(options.begin(), options.end(), value) != options.end();
}

// What the rules read of a type.
struct TypeFacts {
    // A reference, and xfer below is a view, so a TypeFacts must not outlive the type or the
    // string that xfer was taken from.
    const things::ThingType& type;
    std::uint32_t bits;
    std::vector<std::string> subclasses;
    std::string_view xfer;

    // One shared bit is enough: has(kWand | kWeapon) holds for a type with either class.
    bool has(std::uint32_t classMask) const { return (bits & classMask) != 0; }
    // True when at least one subclass word equals one of the given words as a whole. The words
    // must be given in upper case, because subclassWords upper-cases what it reads.
    bool sub(std::initializer_list<std::string_view> words) const {
        return std::any_of(subclasses.begin(), subclasses.end(),
                           [&](const std::string& w) { return isOneOf(w, words); });
    }
    bool xferIs(std::initializer_list<std::string_view> values) const {
        return isOneOf(xfer, values);
    }
};

// With several XFER lines the last one counts, unlike SUBCLASS, where subclassWords reads the
// first.
std::string_view xferOf(const things::ThingType& type) {
    const std::optional<std::string_view> value = type.lastValue("XFER");
    return value ? *value : std::string_view("DefaultXfer");
}

// Works as a priority list, so moving a rule changes the folder of types that satisfy more than
// one. The name rules come first and win over any class: a monster whose name ends in "Marker" is
// filed under Markers. What no rule claims falls through to the decoration keywords.
std::string folderOf(const TypeFacts& t) {
    const std::string_view name = t.type.name;
    if (name == "PlayerStart" || name == "SaveGameLocation") return "Markers/Starts";
    if (name.size() >= 6 && name.starts_with("Extent")) return "Markers/Blockers";
    if ((name.size() >= 6 && name.ends_with("Marker")) ||
        isOneOf(name, {"TeamBase", "HomeBase", "GameBallStart"})) {
        return "Markers/Other";
    }
    // The prefix alone would also take in a name such as "Amber", so the type must have an
    // AUDIOLOOP line as well.
    if (name.starts_with("Amb") && t.type.firstValue("AUDIOLOOP")) return "Ambient Sounds";
    if (t.has(kGenerator)) return "Generators";
    // The transfer name brings in characters that lack the MONSTER bit. Inside, special roles are
    // tested before general ones: a type with both NPC and SHOPKEEPER goes to Shopkeepers, and one
    // with UNDEAD and LARGE_MONSTER goes to Undead, not Large.
    if (t.has(kMonster) || t.xferIs({"MonsterXfer", "NPCXfer"})) {
        if (t.sub({"SHOPKEEPER"})) return "NPCs/Shopkeepers";
        if (t.sub({"FEMALE_NPC"})) return "NPCs/Maidens";
        if (t.sub({"WOUNDED_NPC"})) return "NPCs/Wounded";
        if (t.sub({"NPC"}) || t.xferIs({"NPCXfer"})) return "NPCs/NPCs";
        if (t.sub({"BOMBER"})) return "Monsters/Bombers";
        if (t.sub({"UNDEAD"})) return "Monsters/Undead";
        if (t.sub({"LARGE_MONSTER"})) return "Monsters/Large";
        if (t.sub({"MEDIUM_MONSTER"})) return "Monsters/Medium";
        if (t.sub({"SMALL_MONSTER"})) return "Monsters/Small";
        return "Monsters/Other";
    }
    // Must stay ahead of the weapon rule, or a type with both the FLAG and WEAPON bits would be
    // filed as a weapon.
    if (t.has(kFlag)) return "Keys, Treasure & Flags/Flags & Balls";
    if (t.has(kWand | kWeapon) || t.xferIs({"WeaponXfer", "AmmoXfer"})) {
        if (t.sub({"SWORD", "LONG_SWORD", "GREAT_SWORD"})) return "Weapons/Swords";
        if (t.sub({"AXE", "OGRE_AXE"})) return "Weapons/Axes";
        if (t.sub({"MACE", "HAMMER"})) return "Weapons/Maces & Hammers";
        // Words are compared whole, so "CROSSBOW" does not match "BOW" here and reaches the next
        // rule.
        if (t.sub({"BOW", "QUIVER", "ARROW"})) return "Weapons/Bows & Arrows";
        if (t.sub({"CROSSBOW", "BOLT"})) return "Weapons/Crossbows";
        if (t.sub({"CHAKRAM", "SHURIKEN"})) return "Weapons/Throwing";
        // Takes each word that begins with STAFF, not just the exact word. The WAND bit alone is
        // enough too, but only after the rules above: a wand with the subclass SWORD is already in
        // Swords.
        if (t.has(kWand) || std::any_of(t.subclasses.begin(), t.subclasses.end(),
                                        [](const std::string& w) { return w.starts_with("STAFF"); })) {
            return "Weapons/Staves & Wands";
        }
        return "Weapons/Other";
    }
    if (t.has(kArmor) || t.xferIs({"ArmorXfer"})) {
        if (t.sub({"HELMET"})) return "Armour/Helmets";
        if (t.sub({"SHIELD"})) return "Armour/Shields";
        if (t.sub({"BREASTPLATE", "SHIRT"})) return "Armour/Body";
        if (t.sub({"ARM_ARMOR"})) return "Armour/Arms";
        if (t.sub({"PANTS", "LEG_ARMOR"})) return "Armour/Legs";
        if (t.sub({"BOOTS"})) return "Armour/Boots";
        if (t.sub({"BACK"})) return "Armour/Back";
        return "Armour/Other";
    }
    if (t.has(kFood)) {
        // POTION may stand anywhere inside a subclass word, so new kinds of potion need no entry
        // here.
        const bool potion = std::any_of(t.subclasses.begin(), t.subclasses.end(), [](const std::string& w) {
            return w.find("POTION") != std::string::npos;
        });
        return potion ? "Potions & Food/Potions" : "Potions & Food/Food";
    }
    if (t.has(kInfoBook) || t.xferIs({"SpellRewardXfer", "AbilityRewardXfer", "FieldGuideXfer"})) {
        return "Books";
    }
    if (t.has(kKey)) return "Keys, Treasure & Flags/Keys";
    if (t.has(kTreasure) || t.xferIs({"GoldXfer"})) return "Keys, Treasure & Flags/Treasure & Gold";
    // Catches the team objects that lack the FLAG bit tested further up; both rules give the same
    // folder.
    if (t.xferIs({"TeamXfer"}) || name == "GameBall" || name == "Crown") {
        return "Keys, Treasure & Flags/Flags & Balls";
    }
    if (t.has(kDoor)) return "Doors";
    if (t.has(kExit)) return "Exits & Travel/Exits";
    if (t.has(kTransporter)) return "Exits & Travel/Teleporters";
    if (t.has(kElevator | kElevatorShaft)) return "Exits & Travel/Elevators";
    if (t.has(kHole)) return "Exits & Travel/Pits";
    if (t.has(kTrigger)) return "Triggers & Plates";
    if (t.has(kReadable)) return "Readables & Signs";
    if (t.xferIs({"ObeliskXfer"})) return "Obelisks";
    if (t.xferIs({"InvisibleLightXfer"})) return "Lights";
    if (t.xferIs({"SentryXfer", "GlyphXfer", "ToxicCloudXfer"}) || t.has(kFire | kDangerous)) {
        return "Traps & Hazards";
    }
    if (t.xferIs({"RewardMarkerXfer", "SpellPagePedestalXfer"})) return "Quest Rewards";
    if (t.xferIs({"MoverXfer"})) return "Movers";
    // An IMMOBILE type is not filed as an item even with a PICKUP line; it goes on to the
    // decoration keywords.
    if (t.type.firstValue("PICKUP") && !t.has(kImmobile)) return "Items";
    // Keywords match as case-sensitive substrings of the type name, and the first group with a hit
    // wins. The order of the groups therefore matters when a name contains keywords of two of
    // them.
    for (const DecorationGroup& group : kDecorationGroups) {
        for (const std::string_view keyword : group.keywords) {
            if (name.find(keyword) != std::string_view::npos) {
                return "Decorations/" + std::string(group.folder);
            }
        }
    }
    return "Decorations/Other";
}

// A name missing from the table ranks behind all known ones.
std::size_t topRank(std::string_view first) {
    const auto it = std::find(kTopFolders.begin(), kTopFolders.end(), first);
    return static_cast<std::size_t>(it - kTopFolders.begin());  // 22 when absent
}

// The folder name up to the next "/" from position, and the position behind it.
std::string_view nextName(std::string_view path, std::size_t& position) {
    const std::size_t slash = path.find('/', position);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view name = path.substr(position, end - position);
    // Steps over the slash, or one past the size when there is none; callers read position > size
    // as the end of the path. For "Monsters/Undead", 15 characters long, position becomes 9 and
    // then 16. It must not be called again after that, since substr throws for a start beyond the
    // size.
    position = end + 1;
    return name;
}

// The first text of a label as UTF-8; empty for an empty label or one the table lacks.
std::string labelText(const StringTable& strings, std::string_view label) {
    if (label.empty()) return std::string();
    const std::optional<std::u16string_view> text = strings.firstText(label);
    return text ? utf16ToUtf8(*text) : std::string();
}

// Tries its sources in turn and moves on whenever one gives no text, so an empty string in the
// table counts as a missing one. The result is empty when all of them fail.
std::string displayName(const things::ThingType& type, const StringTable& strings,
                        const things::ModifierDb* modifiers) {
    const std::uint32_t bits = type.classBits();
    if (modifiers && (bits & (kWand | kWeapon | kArmor | kFlag))) {
        // Flags are looked up among the weapon records. A type with both weapon and armour bits is
        // looked up as a weapon only.
        const things::WeaponRecord* record = (bits & (kWand | kWeapon | kFlag))
                                                 ? modifiers->weaponByName(type.name)
                                                 : modifiers->armorByName(type.name);
        if (record) {
            if (std::string text = labelText(strings, record->desc); !text.empty()) return text;
        }
    }
    std::string label;
    // A PRETTYNAME line rules out the label made from the weight, even if its own label has no
    // text; then only the creature name is left to try.
    if (const std::optional<std::string_view> pretty = type.firstValue("PRETTYNAME")) {
        label = *pretty;
    } else if (const std::optional<std::string_view> weight = type.firstValue("WEIGHT")) {
        // The value comes trimmed; one that does not read as a decimal integer counts as none.
        const std::optional<std::int64_t> value = parseNumber<std::int64_t>(*weight);
        // A type named "Apple" with weight 5 gets the label "thing.db:ApplePrettyName"; with
        // weight 0 the label stays empty.
        if (value && *value != 0) label = "thing.db:" + type.name + "PrettyName";
    }
    if (std::string text = labelText(strings, label); !text.empty()) return text;
    if (bits & kMonster) return labelText(strings, "creature:" + type.name);
    return std::string();
}

} // namespace

std::span<const std::string_view> topFolders() { return kTopFolders; }
std::span<const TextRow> contentFolderNames() { return kFolderNames; }
std::span<const DecorationGroup> decorationGroups() { return kDecorationGroups; }

// Keeps the source order and any duplicates: "sword + null|Bow" gives "SWORD" and "BOW".
std::vector<std::string> subclassWords(const things::ThingType& type) {
    std::vector<std::string> words;
    const std::optional<std::string_view> value = type.firstValue("SUBCLASS");
    if (!value) return words;
    std::string word;
    auto finish = [&] {
        // The comparison with "NULL" works for any spelling because the letters are already
        // upper-cased. The word is cleared even when it is dropped, or it would run into the next
        // one.
        if (!word.empty() && word != "NULL") words.push_back(word);
        word.clear();
    };
    for (const char c : *value) {
        if (c == '+' || c == ' ' || c == '\t' || c == '|') {
            finish();
        } else {
            word += asciiUpper(c);
        }
    }
    // The last word has no separator behind it, so it is closed here.
    finish();
    return words;
}

// Does not check for a menu icon; the caller decides whether this or hiddenFolder applies. The
// initializer follows the field order of TypeFacts.
std::string contentFolder(const things::ThingType& type) {
    const TypeFacts facts{type, type.classBits(), subclassWords(type), xferOf(type)};
    return folderOf(facts);
}

// The first matching class wins: a type with both MISSILE and WEAPON goes to Missiles.
std::string hiddenFolder(std::uint32_t classBits) {
    if (classBits & kMissile) return "Hidden/Missiles";
    if (classBits & kGenerator) return "Hidden/Generators";
    if (classBits & kMonster) return "Hidden/Monsters";
    if (classBits & (kWand | kWeapon | kArmor)) return "Hidden/Items";
    return "Hidden/Effects";
}

// Walks both paths name by name until they differ or one ends. "Weapons" comes before
// "Weapons/Axes" because it ends first, and "Armour/Other" comes after "Armour/Shields" despite
// the alphabet.
bool folderLess(std::string_view a, std::string_view b) {
    std::size_t pa = 0;
    std::size_t pb = 0;
    std::string_view na = nextName(a, pa);
    std::string_view nb = nextName(b, pb);
    const std::size_t ra = topRank(na);
    const std::size_t rb = topRank(nb);
    // Equal ranks do not mean equal names: two top folders absent from the table share a rank and
    // are told apart in the loop.
    if (ra != rb) return ra < rb;
    while (true) {
        if (na != nb) {
            // The names differ here, so at most one of them is "Other".
            if (na == "Other") return false;
            if (nb == "Other") return true;
            return na < nb;  // std::string_view compares bytes as unsigned, a prefix first
        }
        const bool endA = pa > a.size();
        const bool endB = pb > b.size();
        // All names so far are equal, so the path that ends first is the ancestor and is less. If
        // both end together the paths are equal, and the result must be false for std::sort.
        if (endA || endB) return endA && !endB;
        na = nextName(a, pa);
        nb = nextName(b, pb);
    }
}

ContentCatalog buildContentCatalog(const things::ThingDb& db) {
    ContentCatalog catalog;
    catalog.entries.reserve(db.types.size());
    std::unordered_set<std::string> folders;
    for (std::size_t i = 0; i < db.types.size(); ++i) {
        const things::ThingType& type = db.types[i];
        ContentEntry entry;
        entry.typeIndex = i;
        entry.name = type.name;
        entry.classBits = type.classBits();
        entry.subclasses = subclassWords(type);
        entry.xfer = xferOf(type);
        entry.inMenu = type.menuIcon.has_value() && type.menuIcon->index != -1;
        if (entry.inMenu) {
            // The facts view entry.xfer, so they have to be gone before the entry is moved into
            // the catalogue below.
            const TypeFacts facts{type, entry.classBits, entry.subclasses, entry.xfer};
            entry.folder = folderOf(facts);
        } else {
            entry.folder = hiddenFolder(entry.classBits);
        }
        // A path enters the set together with its ancestors, so a known one needs no further work.
        // "Exits & Travel/Pits" adds "Exits & Travel" first and then itself.
        if (!folders.contains(entry.folder)) {
            for (std::size_t slash = entry.folder.find('/'); slash != std::string::npos;
                 slash = entry.folder.find('/', slash + 1)) {
                folders.insert(entry.folder.substr(0, slash));
            }
            folders.insert(entry.folder);
        }
        catalog.entries.push_back(std::move(entry));
    }
    // The set has no defined order; the sort makes the list the same on each run.
    catalog.folders.assign(folders.begin(), folders.end());
    std::sort(catalog.folders.begin(), catalog.folders.end(),
              [](const std::string& a, const std::string& b) { return folderLess(a, b); });
    catalog.folderNames.reserve(catalog.folders.size());
    for (const std::string& folder : catalog.folders) {
        const std::size_t slash = folder.rfind('/');
        const std::string_view last =
            slash == std::string::npos ? std::string_view(folder) : std::string_view(folder).substr(slash + 1);
        // The lookup uses the last name alone, so "Weapons/Other" and "Armour/Other" share one
        // row. A folder without a row keeps its English name, which keeps folderNames parallel to
        // folders.
        const auto row = std::find_if(kFolderNames.begin(), kFolderNames.end(),
                                      [&](const TextRow& r) { return last == r.english; });
        catalog.folderNames.push_back(row == kFolderNames.end() ? std::string(last) : catalogText(*row));
    }
    return catalog;
}

// Can be run again, for instance with another string table: each name is cleared first, so no old
// text remains. Without modifiers, weapons and armour use their labels like other types.
void fillDisplayNames(ContentCatalog& catalog, const things::ThingDb& db,
                      const StringTable* strings, const things::ModifierDb* modifiers) {
    for (ContentEntry& entry : catalog.entries) {
        entry.displayName.clear();
        // The bounds check only prevents reading past the list; a different database of sufficient
        // size would give wrong names unnoticed.
        if (!strings || entry.typeIndex >= db.types.size()) continue;
        entry.displayName = displayName(db.types[static_cast<std::size_t>(entry.typeIndex)], *strings, modifiers);
    }
}

} // namespace nox::script
