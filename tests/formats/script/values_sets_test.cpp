/*
 * Checks how a ValueSet sorts and finds its entries, which sets makeValueSets builds from which
 * sources, and how descriptions are shortened. A set sorts its entries once by folded name, and
 * its case rule then decides which spellings find() accepts. makeValueSets fills one slot per
 * ValueKind and leaves a slot null when its source is absent, so a caller has to test the slot
 * before using it. The tests first pass no sources, then a small ThingDb built in memory, which
 * adds detail to the sound and class descriptions and makes the portrait set appear.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/text.h"
#include "formats/data/spell_sound_names.h"
#include "formats/data/thing_db.h"
#include "formats/script/value_sets.h"
#include "values_test_util.h"

namespace {

using namespace nox::script;

using vd::test::namesOf;

// The numbers double as slot indexes in ValueSets, so renumbering a kind moves its set as well.
TEST(ValueKinds, KeepTheirNumbersAndSetNames) {
    EXPECT_EQ(static_cast<int>(ValueKind::Effect), 0);
    EXPECT_EQ(static_cast<int>(ValueKind::Portrait), 11);
    EXPECT_EQ(static_cast<int>(ValueKind::WallGroup), 16);
    EXPECT_EQ(valueKindCount, 17u);
    EXPECT_EQ(valueSetName(ValueKind::Effect), "effect");
    EXPECT_EQ(valueSetName(ValueKind::ThingType), "thing type");
    EXPECT_EQ(valueSetName(ValueKind::TrapSpell), "spell");
    EXPECT_EQ(valueSetName(ValueKind::Enchantment), "enchantment");
    EXPECT_EQ(valueSetName(ValueKind::JournalEntry), "journal entry");
    EXPECT_EQ(valueSetName(ValueKind::WallGroup), "wall group");
    // 17 is one past the last kind; such a value gives an empty name.
    EXPECT_EQ(valueSetName(static_cast<ValueKind>(17)), "");
}

TEST(ValueSet, OrdersByFoldedNameThenExactNameKeepingEqualNamesInOrder) {
    // 0xC3 sorts after every ASCII letter: bytes compare unsigned.
    const std::vector<ValueEntry> entries = {
        {"b", "b"}, {"\xC3\xA4", "a-umlaut"}, {"a", "first a"}, {"A_", "A_"},
        {"B", "B"}, {"a", "second a"}, {"A", "A"},
    };
    const ValueSet exact(ValueKind::Class, caseExact, entries);
    // Folding comes first: "A_" follows both "a" entries, although by plain bytes '_' (0x5F) sorts
    // before 'a' (0x61). Among names that fold alike the exact bytes decide, so "A" precedes "a",
    // and the two equal "a" entries keep their input order.
    EXPECT_EQ(namesOf(exact),
              (std::vector<std::string>{"A", "a", "a", "A_", "B", "b", "\xC3\xA4"}));
    EXPECT_EQ(exact.entries[1].description, "first a");
    EXPECT_EQ(exact.entries[2].description, "second a");
    // foldedNames runs parallel to entries, one folded name for each, repeats included.
    EXPECT_EQ(exact.foldedNames,
              (std::vector<std::string>{"a", "a", "a", "a_", "b", "b", "\xC3\xA4"}));
    EXPECT_EQ(exact.find("a")->description, "first a");
    EXPECT_EQ(exact.find("b")->description, "b");
    EXPECT_EQ(exact.find("A_")->description, "A_");
    EXPECT_EQ(exact.find("a_"), nullptr);
    EXPECT_EQ(exact.find("\xC3\x84"), nullptr);
    // Seven entries give six keys, because the two "a" entries share one and the first of them
    // holds it.
    EXPECT_EQ(exact.index.size(), 6u);

    // Under folding the first entry of a folded name is the one found.
    const ValueSet folded(ValueKind::Sound, caseFoldAscii, entries);
    // "A" sorts ahead of both "a" entries, so it is the one found even though the query is spelled
    // "a".
    EXPECT_EQ(folded.find("a")->description, "A");
    EXPECT_EQ(folded.find("b")->description, "B");
    EXPECT_EQ(folded.find("a_")->description, "A_");
    // Only A-Z fold: Ä and ä stay different.
    EXPECT_EQ(folded.find("\xC3\x84"), nullptr);
    // The keys are the folded names a, a_, b and the two-byte one, so seven entries shrink to
    // four.
    EXPECT_EQ(folded.index.size(), 4u);
}

TEST(ValueSet, InertNotesMatchFoldedNamesInTheOrderAdded) {
    ValueSet set(ValueKind::Effect, caseFoldAscii, {{"SPARKS", ""}});
    set.addInertName("Quiet", "first");
    set.addInertName("QUIET", "second");
    ASSERT_NE(set.inertNote("qUIET"), nullptr);
    // Both added names fold to "quiet". The second doesn't replace the first, so the order of the
    // addInertName calls matters.
    EXPECT_EQ(*set.inertNote("qUIET"), "first");
    EXPECT_EQ(set.inertNote("SPARKS"), nullptr);
    EXPECT_EQ(set.inertNote(""), nullptr);
}

TEST(MakeValueSets, WithoutSourcesBuildsTheFixedSetsOnly) {
    const ValueSets sets = makeValueSets({});
    for (size_t slot = 0; slot < valueKindCount; ++slot) {
        // Slots 0 to 8 except 2 need no source. Slot 2 and those from 9 up stay null here.
        const bool built = slot <= 8 && slot != 2;
        SCOPED_TRACE(slot);
        // Stops the test on a mismatch, so that the checks below don't go through a null pointer.
        ASSERT_EQ(sets.sets[slot] != nullptr, built);
        if (built) {
            // The slot number and the kind stored in the set must agree, since sets[kind] picks a
            // set by its number.
            EXPECT_EQ(static_cast<size_t>(sets.sets[slot]->kind), slot);
            EXPECT_FALSE(sets.sets[slot]->entries.empty());
        }
    }
    EXPECT_EQ(sets[ValueKind::Class]->entries.size(), 32u);
    EXPECT_EQ(sets[ValueKind::Enchantment]->entries.size(), 32u);
    EXPECT_EQ(sets[ValueKind::DialogType]->entries.size(), 4u);
    // A copy shares the sets.
    const ValueSets copy = sets;
    EXPECT_EQ(copy[ValueKind::Sound].get(), sets[ValueKind::Sound].get());
}

TEST(MakeValueSets, SoundSetNamesIdsOneTo1022AndFoldsCase) {
    const ValueSets sets = makeValueSets({});
    const ValueSet& sounds = *sets[ValueKind::Sound];
    EXPECT_EQ(sounds.caseRule, caseFoldAscii);
    size_t named = 0;
    for (uint32_t id = 1; id <= 1022; ++id) {
        const std::string_view name = nox::things::soundName(id);
        // Ids without a name get no entry, so they are left out of the count that is compared with
        // the size of the set.
        if (name.empty()) continue;
        ++named;
        std::string lower(name);
        for (char& c : lower) c = nox::asciiLower(c);
        const ValueEntry* entry = sounds.find(lower);
        ASSERT_NE(entry, nullptr) << name;
        // Several ids could share a name; the description then names the first.
        if (entry->name == name) {
            EXPECT_TRUE(entry->description.starts_with("sound ")) << entry->description;
        }
    }
    // Equal sizes mean that named ids aren't merged, even if two of them had the same name.
    EXPECT_EQ(sounds.entries.size(), named);
    for (const ValueEntry& entry : sounds.entries) {
        // Dropping the six characters of "sound " leaves the id: "sound 1" becomes "1". This holds
        // because no ThingDb was given; with one, a range or a note follows the number.
        const auto id = nox::parseNumber<uint32_t>(std::string_view(entry.description).substr(6));
        ASSERT_TRUE(id) << entry.description;
        EXPECT_GE(*id, 1u);
        EXPECT_LE(*id, 1022u);
        EXPECT_EQ(nox::things::soundName(*id), entry.name);
    }
    EXPECT_EQ(sounds.find("ANCHORCAST")->description, "sound 1");
}

TEST(MakeValueSets, SpellSetsAreExactAndOnlyTrapSpellsTakeNull) {
    const ValueSets sets = makeValueSets({});
    const ValueSet& spells = *sets[ValueKind::Spell];
    const ValueSet& traps = *sets[ValueKind::TrapSpell];
    EXPECT_EQ(spells.entries.size(), 136u);
    // The one entry more than in the spell set is NULL, which marks an empty trap slot. The plain
    // spell set must not accept it.
    EXPECT_EQ(traps.entries.size(), 137u);
    EXPECT_NE(spells.find("SPELL_FIREBALL"), nullptr);
    EXPECT_EQ(spells.find("spell_fireball"), nullptr);
    EXPECT_EQ(spells.find("SPELL_INVALID"), nullptr);
    EXPECT_EQ(spells.find("NULL"), nullptr);
    ASSERT_NE(traps.find("NULL"), nullptr);
    EXPECT_EQ(traps.find("NULL")->description, "an empty slot");
    EXPECT_EQ(traps.find("null"), nullptr);
    EXPECT_NE(traps.find("SPELL_DEATH_RAY"), nullptr);
    EXPECT_EQ(traps.find("Spell_Death_Ray"), nullptr);
    // Without a string table a spell has no text to show.
    EXPECT_EQ(spells.find("SPELL_FIREBALL")->description, "");
}

TEST(MakeValueSets, ClassSetIsExact) {
    const ValueSets sets = makeValueSets({});
    const ValueSet& classes = *sets[ValueKind::Class];
    ASSERT_NE(classes.find("MISSILE"), nullptr);
    EXPECT_EQ(classes.find("MISSILE")->description, "class bit 0");
    // Bits run from 0 to 31, one for each of the 32 class entries.
    EXPECT_EQ(classes.find("PICKUP")->description, "class bit 31");
    EXPECT_EQ(classes.find("missile"), nullptr);
}

// Fills in either the animation or the still image, which decides between "animated portrait" and
// "portrait" in the description.
nox::things::ImageRecord image(std::string name, bool animated) {
    nox::things::ImageRecord record;
    record.name = std::move(name);
    if (animated) {
        record.animation = nox::things::ImageAnimation{};
    } else {
        record.image = nox::things::ImageRef{};
    }
    return record;
}

TEST(MakeValueSets, WithThingsDescribesSoundsAndClassesAndFindsPortraits) {
    nox::things::ThingDb db;
    nox::things::AudioRecord heard;
    heard.name = std::string(nox::things::soundName(1));
    heard.range = 20;
    heard.files = {"a.wav"};
    nox::things::AudioRecord silent;
    silent.name = std::string(nox::things::soundName(2));
    db.audio = {heard, silent};
    db.images = {
        image("WarriorPic", false),   image("Pic", false),         image("WizardPic07", true),
        image("WarriorPic", true),    // taken already: the first stays
        image("PicX", false),         image("WarriorPics1", false), image("Warriorpic", false),
        image("Pi", false),           image("123", false),
    };
    // The types share one name on purpose of the count: types are counted one by one, not by
    // distinct name. MONSTER is in two of the lines, IMMOBILE in one, and NULL adds to no class
    // checked here.
    for (const char* classes : {"MONSTER", "MONSTER + IMMOBILE", "NULL"}) {
        nox::things::ThingType type;
        type.name = "Type";
        type.lines = {std::string("CLASS = ") + classes};
        db.types.push_back(type);
    }
    nox::script::ValueSetSources sources;
    // The sources hold only a pointer, so db has to be filled before makeValueSets runs and stay
    // alive during the call.
    sources.things = &db;
    const ValueSets sets = makeValueSets(sources);

    const ValueSet& sounds = *sets[ValueKind::Sound];
    // The range of 20 is scaled by 15, which gives 300 units. Sound 2 has a record without files
    // and sound 3 has no record; both get the same note.
    EXPECT_EQ(sounds.find(nox::things::soundName(1))->description,
              "sound 1, heard to 300 units");
    EXPECT_EQ(sounds.find(nox::things::soundName(2))->description,
              "sound 2, no sound files: plays nothing");
    EXPECT_EQ(sounds.find(nox::things::soundName(3))->description,
              "sound 3, no sound files: plays nothing");

    // Each class bit counts the object types that have it.
    const ValueSet& classes = *sets[ValueKind::Class];
    EXPECT_EQ(classes.find("MONSTER")->description, "class bit 1, 2 thing types");
    // A count of one takes the singular "thing type", while 0 takes the plural.
    EXPECT_EQ(classes.find("IMMOBILE")->description, "class bit 22, 1 thing type");
    EXPECT_EQ(classes.find("MISSILE")->description, "class bit 0, 0 thing types");

    ASSERT_NE(sets[ValueKind::Portrait], nullptr);
    const ValueSet& portraits = *sets[ValueKind::Portrait];
    EXPECT_EQ(portraits.caseRule, caseExact);
    // The names kept end in "Pic", with or without digits after it. "PicX" and "WarriorPics1" have
    // a letter after it, "Warriorpic" has the wrong case, and "Pi" and "123" lack it.
    EXPECT_EQ(namesOf(portraits), (std::vector<std::string>{"Pic", "WarriorPic", "WizardPic07"}));
    // The animated WarriorPic came second in the images, so the description must still be that of
    // the still one.
    EXPECT_EQ(portraits.find("WarriorPic")->description, "portrait");
    EXPECT_EQ(portraits.find("WizardPic07")->description, "animated portrait");
    EXPECT_EQ(portraits.find("warriorpic"), nullptr);
}

TEST(ShortenDescription, KeepsTheFirstLineWithinTheLimit) {
    const std::string hundred(100, 'x');
    struct Case {
        std::string text;
        std::string expected;
    };
    // The limit is 90 bytes and doesn't include the dots, so a result can be 93 bytes long.
    // Dropped lines add " ..." with a space, while a cut inside the first line adds "..." without
    // one; if both apply, only the cut shows. Exactly 90 bytes pass unchanged, and blanks around
    // the line are trimmed.
    const std::vector<Case> cases = {
        {"", ""},
        {"plain", "plain"},
        {" \t padded \t\r", "padded"},
        {"first\nsecond", "first ..."},
        {"  first \r\nsecond", "first ..."},
        {"\nsecond", " ..."},
        {std::string(90, 'y'), std::string(90, 'y')},
        {hundred + "\nmore", std::string(90, 'x') + "..."},
        {hundred, std::string(90, 'x') + "..."},
        // A two-byte character at bytes 89-90 would be split: the cut moves before it.
        {std::string(89, 'z') + "\xC3\xA4" + "tail", std::string(89, 'z') + "..."},
        // A three-byte character at 88-90: back two bytes.
        {std::string(88, 'z') + "\xE2\x82\xAC" + "tail", std::string(88, 'z') + "..."},
        // One ending right at the limit stays whole.
        {std::string(88, 'z') + "\xC3\xA4" + "tail", std::string(88, 'z') + "\xC3\xA4..."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortenDescription(c.text), c.expected) << c.text;
    }
    // Continuation bytes all the way down leave nothing but the dots.
    EXPECT_EQ(shortenDescription(std::string(10, '\x80'), 4), "...");
}

} // namespace
