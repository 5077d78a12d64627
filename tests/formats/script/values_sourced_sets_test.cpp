/*
 * Checks what makeValueSets builds from different sources: which slots are filled, which entries a
 * set holds, and what description an entry gets. Each test prepares its tables in memory, points a
 * ValueSetSources at them, and then looks entries up with find or lists them with namesOf. The
 * sources are plain pointers to the test's own locals, so a table is declared before the sets
 * built from it. Much of the data is there for the edge cases: repeated names, empty names, empty
 * texts and texts too long to show whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/data/modifier_db.h"
#include "formats/data/string_table.h"
#include "formats/data/thing_db.h"
#include "formats/script/value_sets.h"
#include "values_test_util.h"
#include "tests/support/csf_writer.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::script;

using vd::test::namesOf;

TEST(SourcedValueSets, SlotsPerSourceCombination) {
    const nox::things::ThingDb things = vd::test::fixtureThingDb();
    const nox::StringTable strings = vd::test::makeStringTable({{"A", {u"a"}}, {"Journal:B", {u"b"}}});
    const nox::things::ModifierDb modifiers;
    struct Case {
        bool things, strings, modifiers;
        std::vector<int> slots;
    };
    // Slots 0, 1 and 3 to 8 need no source. The thing database adds 2 and 11 and the string table
    // adds 9 and 10, while the modifier database, empty here, adds nothing. The last row is
    // therefore the union of the others.
    const std::vector<Case> cases = {
        {false, false, false, {0, 1, 3, 4, 5, 6, 7, 8}},
        {false, false, true, {0, 1, 3, 4, 5, 6, 7, 8}},
        {true, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 11}},
        {false, true, false, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10}},
        {true, true, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        ValueSetSources sources;
        if (c.things) sources.things = &things;
        if (c.strings) sources.strings = &strings;
        if (c.modifiers) sources.modifiers = &modifiers;
        const ValueSets sets = makeValueSets(sources);
        std::vector<int> built;
        // Walking the slots in index order leaves built sorted, so it can be compared with the
        // expected list directly.
        for (std::size_t slot = 0; slot < valueKindCount; ++slot) {
            if (sets.sets[slot]) {
                built.push_back(static_cast<int>(slot));
                // The kind stored in a set has to match the slot it sits in, because the other
                // tests fetch sets by kind.
                EXPECT_EQ(static_cast<std::size_t>(sets.sets[slot]->kind), slot);
            }
        }
        EXPECT_EQ(built, c.slots) << c.things << c.strings << c.modifiers;
    }
}

TEST(SourcedValueSets, TextKeysAndJournalEntries) {
    // Over the limit: the case for it below expects the first 90 letters and then "...".
    const std::u16string hundred(100, u'x');
    // A cut at 90 bytes would split the two-byte letter, so the expected text stops after the 89
    // letters before it instead of ending in half a character.
    const std::u16string utf8Edge = std::u16string(89, u'a') + u"\u00e9tait";  // bytes 89-90 are one letter
    // Names fold ASCII case, so "greeting" and "JOURNAL:quest1" repeat earlier labels and the
    // first of each is kept. A journal label lands in both sets: whole among the text keys, and
    // without its prefix among the journal entries.
    const nox::StringTable strings = vd::test::makeStringTable({
        {"Greeting", {u"  Hello there \t"}},
        {"greeting", {u"second of the same folded name"}},
        {"TwoLines", {u"first\r\nsecond"}},
        {"Long", {hundred}},
        {"Edge", {utf8Edge}},
        {"NoTexts", {}},
        {"EmptyText", {u""}},
        {"Variants", {u"one", u"two"}},
        {"", {u"no name"}},
        {"Journal:Quest1", {u"Find the key\nthen the door"}},
        {"JOURNAL:quest1", {u"later, the same entry"}},
        {"Journal:", {u"no entry name"}},
        {"journal:Other", {u"a", u"b", u"c"}},
        {"Journa:Not", {u"not a journal label"}},
    });
    ValueSetSources sources;
    sources.strings = &strings;
    const ValueSets sets = makeValueSets(sources);
    const ValueSet& keys = *sets[ValueKind::TextKey];
    const ValueSet& journal = *sets[ValueKind::JournalEntry];
    EXPECT_EQ(keys.caseRule, caseFoldAscii);
    EXPECT_EQ(journal.caseRule, caseFoldAscii);

    struct Case {
        const ValueSet* set;
        const char* value;  // looked up
        const char* name;   // the entry found
        std::string description;
    };
    // Descriptions lose the blanks at both ends, stop at the first line break with " ..." and are
    // cut for length with "..." and no space. A label with several texts shows the first one and
    // the number of them.
    const std::vector<Case> cases = {
        {&keys, "GREETING", "Greeting", "Hello there"},
        {&keys, "TwoLines", "TwoLines", "first ..."},
        {&keys, "Long", "Long", std::string(90, 'x') + "..."},
        {&keys, "Edge", "Edge", std::string(89, 'a') + "..."},
        {&keys, "NoTexts", "NoTexts", "(empty text)"},
        {&keys, "EmptyText", "EmptyText", "(empty text)"},
        {&keys, "Variants", "Variants", "one  (2 variants)"},
        {&keys, "journal:quest1", "Journal:Quest1", "Find the key ..."},
        {&journal, "QUEST1", "Quest1", "Find the key ..."},
        {&journal, "Other", "Other", "a  (3 variants)"},
    };
    for (const Case& c : cases) {
        const ValueEntry* entry = c.set->find(c.value);
        // ASSERT rather than EXPECT, because the next lines dereference entry.
        ASSERT_NE(entry, nullptr) << c.value;
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->description, c.description) << c.value;
    }
    // That is 14 labels less 3. "Journal:" still counts here, since it has a name as a text key.
    EXPECT_EQ(keys.entries.size(), 11u);  // every label but the empty name and two folded repeats
    EXPECT_EQ(keys.find(""), nullptr);
    // "Journal:" leaves no entry name once the prefix is gone, and "Journa:Not" never had the
    // prefix. The order is alphabetical, not that of the table, where Quest1 comes first.
    EXPECT_EQ(namesOf(journal), (std::vector<std::string>{"Other", "Quest1"}));
}

// Tables changed since their indexes were built give the same sets as fresh ones.
TEST(SourcedValueSets, FirstOfANameWithAndWithoutCurrentIndexes) {
    // Both rounds end with the same labels and types; only the moment of indexing differs.
    for (const bool indexed : {true, false}) {
        SCOPED_TRACE(indexed);
        nox::StringTable strings = vd::test::makeStringTable({{"Greeting", {u"a"}}});
        nox::things::ThingDb things;
        things.types = {vd::test::makeType("Door", {"CLASS = DOOR"}), vd::test::makeType("Gate", {"CLASS = DOOR"})};
        // The first Gate has a class and a menu icon and the later one has neither, so the
        // description expected below tells which of them was used.
        things.types[1].menuIcon = vd::test::imageIndex(1);
        if (indexed) {
            strings = vd::test::makeStringTable({{"Greeting", {u"a"}}, {"GREETING", {u"b"}}, {"Added", {}}});
            things.types.push_back(vd::test::makeType("Gate", {}));
            things.reindex();
        } else {
            // These two labels, and the second Gate after reindex, arrive too late for an index
            // built before them.
            strings.labels.push_back({"GREETING", {{u"b", ""}}});
            strings.labels.push_back({"Added", {}});
            things.reindex();
            things.types.push_back(vd::test::makeType("Gate", {}));
        }
        ValueSetSources sources;
        sources.strings = &strings;
        sources.things = &things;
        const ValueSets sets = makeValueSets(sources);
        EXPECT_EQ(namesOf(*sets[ValueKind::TextKey]), (std::vector<std::string>{"Added", "Greeting"}));
        // "a" is the text of the first label and "b" that of the repeat.
        EXPECT_EQ(sets[ValueKind::TextKey]->find("greeting")->description, "a");
        EXPECT_EQ(namesOf(*sets[ValueKind::ThingType]), (std::vector<std::string>{"Door", "Gate"}));
        EXPECT_EQ(sets[ValueKind::ThingType]->find("Gate")->description, "Doors");
    }
}

TEST(SourcedValueSets, ThingTypesSpellsAndEnchantments) {
    nox::things::ThingDb things = vd::test::fixtureThingDb();
    // Counted before the additions: of the three types pushed next, only Nameless adds an entry.
    const std::size_t fixtureTypes = things.types.size();
    things.types.push_back(vd::test::makeType("Sword", {"CLASS = DOOR"}));  // a repeated name
    things.types.push_back(vd::test::makeType("", {"CLASS = DOOR"}));
    things.types.push_back(vd::test::makeType("Nameless", {"CLASS = DOOR"}));
    things.reindex();
    const nox::StringTable strings = vd::test::makeStringTable({
        {"SPELL:Anchor", {u"Anchor"}},
        {"SPELL:Fireball", {u""}},
        {"creature:Bat", {u"Bat \u2014 small"}},
    });

    ValueSetSources sources;
    sources.things = &things;
    sources.strings = &strings;
    const ValueSets sets = makeValueSets(sources);

    const ValueSet& types = *sets[ValueKind::ThingType];
    EXPECT_EQ(types.caseRule, caseExact);
    EXPECT_EQ(types.entries.size(), fixtureTypes + 1);  // the repeat and the empty name left out
    struct Case {
        ValueKind kind;
        const char* name;
        const char* description;
    };
    // A type shows its display name if it has one and its folder otherwise. An enchantment shows
    // the text of its spell, or the spell's own name when there is no text, as with SPELL_STUN.
    const std::vector<Case> cases = {
        {ValueKind::ThingType, "Bat", "Bat \u2014 small"},        // its display name
        {ValueKind::ThingType, "Nameless", "Hidden/Effects"},     // its folder
        {ValueKind::ThingType, "WoodenDoor", "Hidden/Effects"},
        {ValueKind::Spell, "SPELL_ANCHOR", "Anchor"},
        {ValueKind::Spell, "SPELL_FIREBALL", ""},  // an empty text
        {ValueKind::Spell, "SPELL_BLIND", ""},     // no spell record
        {ValueKind::TrapSpell, "SPELL_ANCHOR", "Anchor"},
        {ValueKind::TrapSpell, "NULL", "an empty slot"},
        {ValueKind::Enchantment, "ENCHANT_ANCHORED", "from Anchor"},
        {ValueKind::Enchantment, "ENCHANT_HELD", "from SPELL_STUN"},
        {ValueKind::Enchantment, "ENCHANT_CROWN", "no spell gives it"},
    };
    for (const Case& c : cases) {
        const ValueEntry* entry = sets[c.kind]->find(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->description, c.description) << c.name;
    }
    // Type names compare exactly, unlike the text keys, so the lower-case spelling misses Bat.
    EXPECT_EQ(types.find("bat"), nullptr);

    // Without the string table the spells have no texts and the enchantments show names.
    sources.strings = nullptr;
    const ValueSets bare = makeValueSets(sources);
    EXPECT_EQ(bare[ValueKind::Spell]->find("SPELL_ANCHOR")->description, "");
    EXPECT_EQ(bare[ValueKind::Enchantment]->find("ENCHANT_ANCHORED")->description, "from SPELL_ANCHOR");
    // Without display names the types show their folders; the first of a repeated name wins.
    EXPECT_EQ(bare[ValueKind::ThingType]->find("Bat")->description, "Hidden/Monsters");
    // The repeated Sword was made just like Nameless, which shows Hidden/Effects, so this folder
    // can only come from the fixture's own Sword.
    EXPECT_EQ(bare[ValueKind::ThingType]->find("Sword")->description, "Weapons/Swords");
}

} // namespace
