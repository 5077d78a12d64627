/*
 * Checks the catalogue that buildContentCatalog makes from thing types: the folder each type falls
 * into, the order and names of the folders, and the display names that fillDisplayNames adds as a
 * second step. folderCases() is the shared table from which the folder, order and name-table tests
 * take their paths, so a row added there is checked by all three. Display names have a table of
 * their own, run with strings and modifiers, then without modifiers, then without strings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "formats/data/modifier_db.h"
#include "formats/data/string_table.h"
#include "formats/data/thing_db.h"
#include "formats/script/content_catalog.h"
#include "tests/support/csf_writer.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::script;
using nox::things::ThingDb;
using nox::things::ThingType;
using vd::test::makeType;

// An icon with an image index puts a type in the menu. A type from makeType alone stays out of it
// and falls under Hidden, whatever its class.
ThingType inMenu(std::string name, std::vector<std::string> lines) {
    ThingType type = makeType(std::move(name), std::move(lines));
    type.menuIcon = vd::test::imageIndex(3);
    return type;
}

// The folder is the full path as the catalogue gives it, with a slash between a top folder and its
// child.
struct FolderCase {
    ThingType type;
    const char* folder;
};

// One row per rule, and rows where an earlier rule wins over a later one that also applies.
std::vector<FolderCase> folderCases() {
    // Shows that having an icon isn't enough: a plain monster like this one is still hidden when
    // the icon is given by name.
    ThingType byName = makeType("Ghost", {"CLASS = MONSTER", "SUBCLASS = UNDEAD"});
    byName.menuIcon = vd::test::imageNamed("GhostIcon");  // index -1: not in the menu
    // Rules are tried in order and the first match wins, so many rows also fit a later rule. Lair
    // has WEAPON but goes to Generators, SilverKey has TREASURE but goes to Keys, and TreeChest
    // goes to Containers because that group comes before the one for trees. AmbForest appears
    // twice to show that AUDIOLOOP, not the name, makes an ambient sound. Keep the first three
    // rows where they are: FoldersByRule looks up entries 0 (Arrow) and 2 (Ghost) by position.
    return {
        // Not in the menu: by class bits, first match.
        {makeType("Arrow", {"CLASS = MISSILE + MONSTER"}), "Hidden/Missiles"},
        {makeType("Spawner", {"CLASS = MONSTER + MONSTERGENERATOR"}), "Hidden/Generators"},
        {byName, "Hidden/Monsters"},
        {makeType("Hat", {"CLASS = ARMOR"}), "Hidden/Items"},
        {makeType("Wand", {"CLASS = WAND"}), "Hidden/Items"},
        {makeType("Sparkle", {"CLASS = FIRE"}), "Hidden/Effects"},
        // Markers, before any class.
        {inMenu("PlayerStart", {"CLASS = MONSTER"}), "Markers/Starts"},
        {inMenu("SaveGameLocation", {}), "Markers/Starts"},
        {inMenu("Extent", {"CLASS = DOOR"}), "Markers/Blockers"},
        {inMenu("ExtentCircle", {}), "Markers/Blockers"},
        {inMenu("Marker", {}), "Markers/Other"},
        {inMenu("FlagMarker", {"CLASS = FLAG"}), "Markers/Other"},
        {inMenu("TeamBase", {}), "Markers/Other"},
        {inMenu("GameBallStart", {}), "Markers/Other"},
        {inMenu("AmbForest", {"AUDIOLOOP = Birds", "CLASS = MONSTER"}), "Ambient Sounds"},
        {inMenu("AmbForest", {}), "Decorations/Trees & Plants"},
        {inMenu("Lair", {"CLASS = MONSTERGENERATOR + WEAPON"}), "Generators"},
        // Creatures.
        {inMenu("Merchant", {"CLASS = MONSTER", "SUBCLASS = UNDEAD + SHOPKEEPER"}), "NPCs/Shopkeepers"},
        {inMenu("Maiden", {"CLASS = MONSTER", "SUBCLASS = FEMALE_NPC + NPC"}), "NPCs/Maidens"},
        {inMenu("Wounded", {"CLASS = MONSTER", "SUBCLASS = WOUNDED_NPC"}), "NPCs/Wounded"},
        {inMenu("Guard", {"CLASS = MONSTER", "SUBCLASS = npc"}), "NPCs/NPCs"},
        {inMenu("Horvath", {"XFER = NPCXfer", "SUBCLASS = UNDEAD"}), "NPCs/NPCs"},
        {inMenu("Bomber", {"CLASS = MONSTER", "SUBCLASS = UNDEAD|BOMBER"}), "Monsters/Bombers"},
        {inMenu("Zombie", {"CLASS = MONSTER", "SUBCLASS = NULL\tUNDEAD + LARGE_MONSTER"}), "Monsters/Undead"},
        {inMenu("Ogre", {"CLASS = MONSTER", "SUBCLASS = LARGE_MONSTER+MEDIUM_MONSTER"}), "Monsters/Large"},
        {inMenu("Wolf", {"CLASS = MONSTER", "SUBCLASS = MEDIUM_MONSTER"}), "Monsters/Medium"},
        {inMenu("Bat", {"CLASS = MONSTER", "SUBCLASS = SMALL_MONSTER"}), "Monsters/Small"},
        {inMenu("Imp", {"XFER = MonsterXfer"}), "Monsters/Other"},
        // Flags before weapons; weapons by subclass, first match.
        {inMenu("Banner", {"CLASS = FLAG + WEAPON", "SUBCLASS = SWORD"}), "Keys, Treasure & Flags/Flags & Balls"},
        {inMenu("Blade", {"CLASS = WEAPON", "SUBCLASS = GREAT_SWORD + BOW"}), "Weapons/Swords"},
        {inMenu("Chopper", {"CLASS = WEAPON", "SUBCLASS = OGRE_AXE"}), "Weapons/Axes"},
        {inMenu("Maul", {"CLASS = WEAPON", "SUBCLASS = HAMMER"}), "Weapons/Maces & Hammers"},
        {inMenu("Arrows", {"XFER = AmmoXfer", "SUBCLASS = ARROW"}), "Weapons/Bows & Arrows"},
        {inMenu("Bolts", {"CLASS = WEAPON", "SUBCLASS = BOLT"}), "Weapons/Crossbows"},
        {inMenu("Star", {"CLASS = WEAPON", "SUBCLASS = SHURIKEN"}), "Weapons/Throwing"},
        {inMenu("Rod", {"CLASS = WAND"}), "Weapons/Staves & Wands"},
        {inMenu("Flare", {"CLASS = WEAPON", "SUBCLASS = STAFF_SULPHOROUS_FLARE"}), "Weapons/Staves & Wands"},
        {inMenu("Club", {"XFER = WeaponXfer"}), "Weapons/Other"},
        // Armour.
        {inMenu("Helm", {"CLASS = ARMOR", "SUBCLASS = HELMET + SHIELD"}), "Armour/Helmets"},
        {inMenu("Buckler", {"CLASS = ARMOR", "SUBCLASS = SHIELD"}), "Armour/Shields"},
        {inMenu("Tunic", {"CLASS = ARMOR", "SUBCLASS = SHIRT"}), "Armour/Body"},
        {inMenu("Bracers", {"CLASS = ARMOR", "SUBCLASS = ARM_ARMOR"}), "Armour/Arms"},
        {inMenu("Greaves", {"CLASS = ARMOR", "SUBCLASS = LEG_ARMOR"}), "Armour/Legs"},
        {inMenu("Boots", {"CLASS = ARMOR", "SUBCLASS = BOOTS"}), "Armour/Boots"},
        {inMenu("Cloak", {"CLASS = ARMOR", "SUBCLASS = BACK"}), "Armour/Back"},
        {inMenu("Ring", {"XFER = ArmorXfer"}), "Armour/Other"},
        // The classes and XFER values after them, in rule order.
        {inMenu("RedPotion", {"CLASS = FOOD", "SUBCLASS = HEALTH_POTION"}), "Potions & Food/Potions"},
        {inMenu("Apple", {"CLASS = FOOD + KEY", "SUBCLASS = APPLE"}), "Potions & Food/Food"},
        {inMenu("Tome", {"CLASS = INFO_BOOK + KEY"}), "Books"},
        {inMenu("Guide", {"XFER = FieldGuideXfer"}), "Books"},
        {inMenu("SilverKey", {"CLASS = KEY + TREASURE"}), "Keys, Treasure & Flags/Keys"},
        {inMenu("Gem", {"CLASS = TREASURE"}), "Keys, Treasure & Flags/Treasure & Gold"},
        {inMenu("Coins", {"XFER = GoldXfer"}), "Keys, Treasure & Flags/Treasure & Gold"},
        {inMenu("Pennant", {"XFER = TeamXfer"}), "Keys, Treasure & Flags/Flags & Balls"},
        {inMenu("GameBall", {}), "Keys, Treasure & Flags/Flags & Balls"},
        {inMenu("Crown", {"CLASS = DOOR"}), "Keys, Treasure & Flags/Flags & Balls"},
        {inMenu("Gate", {"CLASS = DOOR + EXIT"}), "Doors"},
        {inMenu("Portal", {"CLASS = EXIT + TRANSPORTER"}), "Exits & Travel/Exits"},
        {inMenu("Warp", {"CLASS = TRANSPORTER"}), "Exits & Travel/Teleporters"},
        {inMenu("Shaft", {"CLASS = ELEVATOR_SHAFT + HOLE"}), "Exits & Travel/Elevators"},
        {inMenu("Lift", {"CLASS = ELEVATOR"}), "Exits & Travel/Elevators"},
        {inMenu("Pit", {"CLASS = HOLE"}), "Exits & Travel/Pits"},
        {inMenu("Plate", {"CLASS = TRIGGER + READABLE"}), "Triggers & Plates"},
        {inMenu("Sign", {"CLASS = READABLE"}), "Readables & Signs"},
        {inMenu("Obelisk", {"XFER = ObeliskXfer", "CLASS = FIRE"}), "Obelisks"},
        {inMenu("Glow", {"XFER = InvisibleLightXfer"}), "Lights"},
        {inMenu("Sentry", {"XFER = SentryXfer"}), "Traps & Hazards"},
        {inMenu("Cloud", {"XFER = ToxicCloudXfer"}), "Traps & Hazards"},
        {inMenu("Brazier", {"CLASS = FIRE"}), "Traps & Hazards"},
        {inMenu("Spikes", {"CLASS = DANGEROUS", "XFER = MoverXfer"}), "Traps & Hazards"},
        {inMenu("Pedestal", {"XFER = SpellPagePedestalXfer"}), "Quest Rewards"},
        {inMenu("Reward", {"XFER = RewardMarkerXfer"}), "Quest Rewards"},
        {inMenu("Block", {"XFER = DoorXfer", "XFER = MoverXfer"}), "Movers"},  // the last XFER
        {inMenu("Cup", {"PICKUP = PickupDefault"}), "Items"},
        // Decorations: the first group with a keyword anywhere in the name.
        {inMenu("BoneChest", {"PICKUP = Pick", "CLASS = IMMOBILE"}), "Decorations/Bodies & Bones"},
        {inMenu("TreeChest", {}), "Decorations/Containers"},
        {inMenu("OakTree", {}), "Decorations/Trees & Plants"},
        {inMenu("LOTDGate", {}), "Decorations/Land of the Dead"},
        {inMenu("SignPost", {}), "Decorations/Webs & Debris"},
        {inMenu("tree", {}), "Decorations/Other"},  // keywords match exact bytes
        {inMenu("Nothing", {}), "Decorations/Other"},
    };
}

// Each row is checked as a catalogue entry and, for types in the menu, through contentFolder() as
// well. The paths of the whole table then give the folder list that the catalogue must hold.
TEST(ContentCatalog, FoldersByRule) {
    ThingDb written;
    const std::vector<FolderCase> cases = folderCases();
    for (const FolderCase& c : cases) written.types.push_back(c.type);
    // Through the file and its reader, as the game's thing.bin comes.
    const ThingDb db = nox::things::parseThingDb(vd::test::encodeThingBin(written));
    const ContentCatalog catalog = buildContentCatalog(db);
    // There is one entry for each type, in type order and with hidden types included. The loop
    // below pairs entries with rows by index, so a different count has to stop the test.
    ASSERT_EQ(catalog.entries.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ContentEntry& entry = catalog.entries[i];
        EXPECT_EQ(entry.folder, cases[i].folder) << cases[i].type.name;
        EXPECT_EQ(entry.typeIndex, i);
        EXPECT_EQ(entry.name, cases[i].type.name);
        // Building the catalogue leaves display names empty; fillDisplayNames sets them later.
        EXPECT_TRUE(entry.displayName.empty());
        // Hidden rows are checked through entry.folder alone, so nothing is asked of
        // contentFolder() for a type outside the menu.
        if (entry.inMenu) {
            EXPECT_EQ(contentFolder(db.types[i]), cases[i].folder) << cases[i].type.name;
        }
    }
    // What the entries record of their types.
    EXPECT_FALSE(catalog.entries[2].inMenu);
    // Both class bits are recorded, although only the first matching one decided the folder.
    EXPECT_EQ(catalog.entries[0].classBits, 0x3u);  // MISSILE + MONSTER
    const auto zombie = std::find_if(catalog.entries.begin(), catalog.entries.end(),
                                     [](const ContentEntry& e) { return e.name == "Zombie"; });
    // The source line is NULL, a tab, then UNDEAD + LARGE_MONSTER. Tab and plus both separate
    // names, and NULL is dropped instead of being kept as a subclass.
    EXPECT_EQ(zombie->subclasses, (std::vector<std::string>{"UNDEAD", "LARGE_MONSTER"}));
    // Zombie has no XFER line, so the entry holds the default name and not an empty string.
    EXPECT_EQ(zombie->xfer, "DefaultXfer");
    const auto block = std::find_if(catalog.entries.begin(), catalog.entries.end(),
                                    [](const ContentEntry& e) { return e.name == "Block"; });
    // Block has two XFER lines, DoorXfer and then MoverXfer, and the later one replaces the
    // earlier.
    EXPECT_EQ(block->xfer, "MoverXfer");

    // Folders: every path and its ancestors once, in folder order, named by the table.
    std::set<std::string> expected;
    for (const FolderCase& c : cases) {
        const std::string path = c.folder;
        // Adds the ancestors of a path: for Weapons/Swords the slash at 7 gives Weapons, and the
        // full path goes in after the loop. A path without a slash skips the loop.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            expected.insert(path.substr(0, slash));
        }
        expected.insert(path);
    }
    EXPECT_EQ(std::set<std::string>(catalog.folders.begin(), catalog.folders.end()), expected);
    // The set comparison above can't see a folder that is listed twice, but the plain count can.
    EXPECT_EQ(catalog.folders.size(), expected.size());
    EXPECT_TRUE(std::is_sorted(catalog.folders.begin(), catalog.folders.end(),
                               [](const std::string& a, const std::string& b) { return folderLess(a, b); }));
    ASSERT_EQ(catalog.folderNames.size(), catalog.folders.size());
    for (std::size_t i = 0; i < catalog.folders.size(); ++i) {
        const std::string& path = catalog.folders[i];
        // A top folder has no slash, so rfind gives npos and npos + 1 wraps round to 0, which
        // makes the whole path the name.
        EXPECT_EQ(catalog.folderNames[i], path.substr(path.rfind('/') + 1)) << path;
    }
    // A parent stands before its children, so the first entry is the bare top folder. The last is
    // a child of Hidden, whose folders here end with Monsters by name.
    EXPECT_EQ(catalog.folders.front(), "Monsters");
    EXPECT_EQ(catalog.folders.back(), "Hidden/Monsters");
}

// Top folders have a fixed order, so everything under Weapons comes before Armour in spite of the
// alphabet. Folders outside that list follow it by name. Within a folder, Other goes behind its
// named siblings.
TEST(ContentCatalog, FolderOrder) {
    // Pairs in order; each must be less one way only.
    const std::vector<std::pair<const char*, const char*>> ordered = {
        {"Monsters", "NPCs"},
        {"Monsters/Undead", "Monsters/Other"},
        {"Decorations/Webs & Debris", "Decorations/Other"},
        {"Weapons", "Weapons/Swords"},
        {"Weapons/Swords", "Armour"},
        {"Weapons/Axes", "Weapons/Axes2"},
        {"Weapons/Other", "Weapons/Other/Deeper"},
        {"Hidden/Effects", "Unlisted"},
        {"Aardvark", "Zebra"},  // both after the top folders: by name
        {"Hidden/Other", "Zebra"},
        {"Markers/Starts", "Hidden"},
    };
    // Both directions are asked, because a comparison that answered true each way would pass the
    // first check and still be useless for sorting.
    for (const auto& [a, b] : ordered) {
        EXPECT_TRUE(folderLess(a, b)) << a << " < " << b;
        EXPECT_FALSE(folderLess(b, a)) << b << " < " << a;
    }

    // A strict weak order over every path the rules make, with their ancestors and a few more.
    std::vector<std::string> paths = {"Unlisted", "Unlisted/Other", "Other", "Monsters/Other/X"};
    for (const FolderCase& c : folderCases()) {
        const std::string path = c.folder;
        paths.push_back(path);
        // Without a slash, find gives npos and substr returns the whole path, so a path such as
        // Books goes in twice until the duplicates are removed below.
        paths.push_back(path.substr(0, path.find('/')));
    }
    // Brings in decoration folders that the rows above don't reach; the rows use only a few of the
    // groups.
    for (const DecorationGroup& group : decorationGroups()) paths.push_back("Decorations/" + std::string(group.folder));
    // Sorts by plain string order, so that preparing the list doesn't depend on folderLess, which
    // is under test. The sort has to come first because unique removes only equal neighbours.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    for (const std::string& a : paths) {
        // A path must not be less than itself. std::sort has undefined behaviour with a comparison
        // that breaks this rule or the transitivity checked below.
        EXPECT_FALSE(folderLess(a, a)) << a;
        for (const std::string& b : paths) {
            // Asks for more than a strict weak order: two different paths never tie, so a set of
            // folders has exactly one sorted order.
            if (a != b) {
                EXPECT_NE(folderLess(a, b), folderLess(b, a)) << a << " / " << b;
            }
            for (const std::string& c : paths) {
                // Goes through every triple, since a cycle such as a < b < c < a can't be seen in
                // any single pair. The cost is cubic in the number of paths, so it grows quickly
                // with the table.
                if (folderLess(a, b) && folderLess(b, c)) {
                    EXPECT_TRUE(folderLess(a, c)) << a << " " << b << " " << c;
                }
            }
        }
    }
}

// The counts are exact on purpose of the check: a new folder row, top folder, decoration group or
// keyword fails here until the matching number is changed. The texts matter as well, because the
// folder paths are built from the English names and have to be found among them.
TEST(ContentCatalog, TablesHoldTogether) {
    std::set<std::string> keys;
    std::set<std::string> texts;
    for (const nox::TextRow& row : contentFolderNames()) {
        EXPECT_TRUE(std::string_view(row.key).starts_with("editor.content.folder.")) << row.key;
        keys.insert(row.key);
        texts.insert(row.english);
    }
    // Together with the row count on the next line this shows that no key is used twice, since a
    // repeated key would make the set smaller than the list. Repeated English texts are not
    // counted.
    EXPECT_EQ(keys.size(), 77u);
    EXPECT_EQ(contentFolderNames().size(), 77u);
    EXPECT_EQ(topFolders().size(), 22u);
    for (const std::string_view top : topFolders()) EXPECT_TRUE(texts.contains(std::string(top))) << top;
    std::size_t keywords = 0;
    std::set<std::string> groups;
    for (const DecorationGroup& group : decorationGroups()) {
        EXPECT_TRUE(texts.contains(std::string(group.folder))) << group.folder;
        groups.insert(std::string(group.folder));
        // Adds up list lengths, so a keyword that appears twice counts twice. The group names go
        // into a set instead, where a repeated name would leave fewer than 19.
        keywords += group.keywords.size();
    }
    EXPECT_EQ(groups.size(), 19u);
    EXPECT_EQ(keywords, 156u);
    // Every folder name the rules make has a row.
    for (const FolderCase& c : folderCases()) {
        const std::string path = c.folder;
        std::size_t start = 0;
        while (true) {
            // Takes the path apart piece by piece. For Weapons/Swords the first slash is at 7,
            // which gives Weapons, and start becomes 8. The next find gives npos, and substr cuts
            // the oversized length at the end of the string, which gives Swords.
            const std::size_t slash = path.find('/', start);
            const std::string name = path.substr(start, slash - start);
            EXPECT_TRUE(texts.contains(name)) << name;
            // Leaves only after the lookup, so the last piece is checked too, as is a path with a
            // single piece.
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
    }
}

// Definitions chosen for the cases in DisplayNames. DullSword names a string that the table lacks,
// Pennant is a flag listed among the weapons, and Hauberk is listed only among the armour. Club is
// left out altogether.
nox::things::ModifierDb modifiers() {
    const std::string text =
        "WEAPON_DEFINITIONS\n"
        "  Sword\n    DESC = Sword:Desc;\n  END\n"
        "  DullSword\n    DESC = Missing:Desc;\n  END\n"
        "  Pennant\n    DESC = Pennant:Desc;\n  END\n"
        "END\n"
        "ARMOR_DEFINITIONS\n"
        "  Helm\n    DESC = Helm:Desc;\n  END\n"
        "  Hauberk\n    DESC = Hauberk:Desc;\n  END\n"
        "END\n";
    // The parser takes bytes, so the text is viewed as such, without its terminating NUL. The
    // string is destroyed on return, so the parsed ModifierDb must not depend on it.
    return nox::things::parseModifierBin(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Walks through the sources of a display name in order of preference: the DESC from the modifiers
// for weapons, armour and flags, then PRETTYNAME, then the creature string for monsters, and a
// special name for Rock. A source whose string is missing or empty lets the next one have its
// turn, and a type that finds nothing gets an empty name.
TEST(ContentCatalog, DisplayNames) {
    // Helm:Desc has two strings, and only the first may be used. thing.db:Empty exists but has
    // none, which must act like a missing name. The accented letter checks the conversion from
    // UTF-16 with a character outside ASCII.
    const nox::StringTable strings = vd::test::makeStringTable({
        {"Sword:Desc", {u"Fine Sword"}},
        {"Pennant:Desc", {u"Team Pennant"}},
        {"Helm:Desc", {u"Iron Helm", u"second"}},
        {"Hauberk:Desc", {u"Mail Hauberk"}},
        {"thing.db:Pretty", {u"Pretty \u00e9"}},
        {"thing.db:Empty", {}},
        {"thing.db:RockPrettyName", {u"Heavy Rock"}},
        {"creature:Bat", {u"Vampire Bat"}},
    });
    struct Case {
        ThingType type;
        const char* name;  // with the string table and modifier.bin
        const char* withoutModifiers;
    };
    // Has no PRETTYNAME, so the weight alone decides between the special name and none. The case
    // that adds an empty PRETTYNAME gets no name even with a weight of 5.
    const auto rock = [](const char* weight) {
        return inMenu("Rock", {std::string("WEIGHT = ") + weight});
    };
    // The Sword with class DOOR shows that the class, not the name, opens the way to the
    // modifiers. Bat takes its creature string when PRETTYNAME leads to nothing, but not when it
    // gives a text, and not as a DOOR. Among the weights, -3 counts as well as 5 because any value
    // other than zero does. 9223372036854775807 is the largest that fits, the 30-digit number
    // doesn't fit, and +7, 1.5 and 0x10 aren't plain decimals.
    const std::vector<Case> cases = {
        {inMenu("Sword", {"CLASS = WEAPON", "PRETTYNAME = thing.db:Pretty"}), "Fine Sword", "Pretty \u00e9"},
        {inMenu("DullSword", {"CLASS = WEAPON", "PRETTYNAME = thing.db:Pretty"}), "Pretty \u00e9", "Pretty \u00e9"},
        {inMenu("Club", {"CLASS = WEAPON", "PRETTYNAME = thing.db:Pretty"}), "Pretty \u00e9", "Pretty \u00e9"},
        {inMenu("Pennant", {"CLASS = FLAG"}), "Team Pennant", ""},
        {inMenu("Helm", {"CLASS = ARMOR"}), "Iron Helm", ""},
        // ARMOR with WEAPON is looked up among the weapons, where a helm is not.
        {inMenu("Hauberk", {"CLASS = ARMOR + WEAPON"}), "", ""},
        {inMenu("Sword", {"CLASS = DOOR", "PRETTYNAME = thing.db:Pretty"}), "Pretty \u00e9", "Pretty \u00e9"},
        {inMenu("Bat", {"CLASS = MONSTER", "PRETTYNAME = thing.db:Empty"}), "Vampire Bat", "Vampire Bat"},
        {inMenu("Bat", {"CLASS = MONSTER", "PRETTYNAME = thing.db:Pretty"}), "Pretty \u00e9", "Pretty \u00e9"},
        {inMenu("Bat", {"CLASS = DOOR"}), "", ""},
        {inMenu("Rock", {"PRETTYNAME = thing.db:Empty", "WEIGHT = 5"}), "", ""},
        // WEIGHT as a signed 64-bit decimal; anything else counts as 0.
        {rock("5"), "Heavy Rock", "Heavy Rock"},
        {rock("-3"), "Heavy Rock", "Heavy Rock"},
        {rock("+7"), "", ""},
        {rock("9223372036854775807"), "Heavy Rock", "Heavy Rock"},
        {rock("0"), "", ""},
        {rock("-0"), "", ""},
        {rock("heavy"), "", ""},
        {rock("1.5"), "", ""},
        {rock("0x10"), "", ""},
        {rock("123456789012345678901234567890"), "", ""},
        {rock(""), "", ""},
        {inMenu("Rock", {}), "", ""},
    };
    ThingDb db;
    // The types go straight into the ThingDb, without a trip through thing.bin, so entry i belongs
    // to case i.
    for (const Case& c : cases) db.types.push_back(c.type);
    const nox::things::ModifierDb mods = modifiers();

    ContentCatalog catalog = buildContentCatalog(db);
    // Adds one entry beyond the cases, a copy that is then given an index no type has and an old
    // name to lose.
    catalog.entries.push_back(catalog.entries.front());
    catalog.entries.back().typeIndex = db.types.size();  // outside the type list
    catalog.entries.back().displayName = "stale";
    // Fills the names in place. The same catalogue is used for all three runs, so each run also
    // has to replace what the one before it left behind.
    fillDisplayNames(catalog, db, &strings, &mods);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(catalog.entries[i].displayName, cases[i].name) << i << " " << cases[i].type.name;
    }
    // An entry that matches no type ends with an empty name; the old text must not stay.
    EXPECT_EQ(catalog.entries.back().displayName, "");
    // Without modifiers the DESC step falls away: Sword drops back to its PRETTYNAME, while
    // Pennant and Helm have nothing else and lose the names from the first run.
    fillDisplayNames(catalog, db, &strings, nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(catalog.entries[i].displayName, cases[i].withoutModifiers) << i << " " << cases[i].type.name;
    }
    // The modifiers supply only keys such as Sword:Desc, never the text itself, so without a
    // string table no entry can have a name, the extra one included.
    fillDisplayNames(catalog, db, nullptr, &mods);
    for (const ContentEntry& entry : catalog.entries) EXPECT_EQ(entry.displayName, "") << entry.name;
}

} // namespace
