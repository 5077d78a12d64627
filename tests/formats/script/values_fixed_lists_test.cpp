/*
 * Pins the fixed lists behind the script value sets (effects, enchantments, subclasses and dialog
 * types) and the range and file count worked out for each sound. The list tests compare a raw
 * list, such as effectMessages(), with its expected content, and also look names up in the
 * ValueSet built for it, so a wrong list and a wrong set can be told apart. Order matters as much
 * as content, because a position stands for a message id, an enchantment index or a subclass bit.
 * The tests share no state; the sound test fills its own ThingDb in memory.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/text.h"
#include "formats/data/spell_sound_names.h"
#include "formats/data/thing_db.h"
#include "formats/script/fixed_lists.h"
#include "formats/script/value_sets.h"

namespace {

using namespace nox::script;

// The shape follows from the message id alone.
EffectShape shapeOfId(int id) {
    // Of the 29 ids from 126 to 154, 13 are points, 6 are rays, one is a burst and one a quake.
    // Those 21 match the entry count that the EffectSet test expects. The other 8 (126 to 128,
    // 141, 142, 146, 152 and 153) fall through to NotSent and match its 8 inert names in number.
    if ((id >= 129 && id <= 139) || id == 150 || id == 154) return EffectShape::Point;
    if (id == 140 || (id >= 143 && id <= 145) || id == 148 || id == 149) return EffectShape::Ray;
    if (id == 147) return EffectShape::Burst;
    if (id == 151) return EffectShape::Quake;
    return EffectShape::NotSent;
}

// shapeOfId states the shapes a second time, apart from the table, so changing the shape of a
// message means changing both.
TEST(EffectMessages, AreTheTwentyNineFxMessagesInIdOrderWithTheirShapes) {
    const auto& messages = effectMessages();
    // A wrong size ends the test here, before front() and back(), which are undefined on an empty
    // list.
    ASSERT_EQ(messages.size(), 29u);
    std::set<std::string_view> names;
    for (size_t i = 0; i < messages.size(); ++i) {
        SCOPED_TRACE(messages[i].name);
        // Ids have no gaps: entry 0 is 126 and entry 28 is 154. An entry inserted in the middle
        // shifts the later ones and fails here.
        EXPECT_EQ(messages[i].id, 126 + i);
        EXPECT_EQ(messages[i].shape, shapeOfId(messages[i].id));
        EXPECT_FALSE(messages[i].name.empty());
        EXPECT_FALSE(messages[i].name.starts_with("MSG_"));
        names.insert(messages[i].name);
    }
    // The std::set drops repeats, so 29 names left means that no two messages share one.
    EXPECT_EQ(names.size(), 29u);
    EXPECT_EQ(messages.front().name, "SUMMON");
    EXPECT_EQ(messages.back().name, "WHITE_FLASH");
    // Serialized numbers of the shapes.
    EXPECT_EQ(static_cast<int>(EffectShape::NotSent), 0);
    // With NotSent this fixes both ends of the enum. Swapping the numbers of Point and Ray would
    // still pass, so take care when reordering the middle.
    EXPECT_EQ(static_cast<int>(EffectShape::Quake), 4);
}

TEST(EffectSet, HoldsTheSentEffectsAndNotesTheOthers) {
    const ValueSet set = makeEffectSet();
    EXPECT_EQ(set.kind, ValueKind::Effect);
    EXPECT_EQ(set.caseRule, caseFoldAscii);
    EXPECT_EQ(set.entries.size(), 21u);
    // Inert names are kept in lower case and in this order. The loop below also requires each to
    // be missing from the entries, so these names can't be both sent and inert.
    const std::vector<std::string> inert = {"summon",  "summon_cancel", "shield",
                                            "energy_bolt", "chain_lightning_bolt", "magic",
                                            "green_bolt", "green_explosion"};
    ASSERT_EQ(set.inertNames.size(), inert.size());
    for (size_t i = 0; i < inert.size(); ++i) {
        EXPECT_EQ(set.inertNames[i].first, inert[i]);
        EXPECT_EQ(set.find(inert[i]), nullptr) << inert[i];
    }

    // A query in another case finds the entry, while the entry keeps its own upper-case spelling.
    const ValueEntry* jiggle = set.find("jiggle");
    ASSERT_NE(jiggle, nullptr);
    EXPECT_EQ(jiggle->name, "JIGGLE");
    // The description follows from the shape, and so does the meaning of x2: strength for a quake,
    // the end of the line for a ray, size for a burst, unused in the text for a point.
    EXPECT_EQ(jiggle->description, "screen shake round (x1, y1); x2 its strength");
    EXPECT_EQ(set.find("LIGHTNING")->description, "ray from (x1, y1) to (x2, y2)");
    EXPECT_EQ(set.find("SPARK_EXPLOSION")->description, "burst at (x1, y1); x2 its size");
    EXPECT_EQ(set.find("White_Flash")->description, "point at (x1, y1)");

    // Notes are also found without regard to case. Green_Bolt has a note of its own, while SUMMON
    // gets the general one.
    ASSERT_NE(set.inertNote("Green_Bolt"), nullptr);
    EXPECT_EQ(*set.inertNote("Green_Bolt"),
              "the original sends it from leftover coordinates (OB-055); Orvane sends nothing");
    ASSERT_NE(set.inertNote("SUMMON"), nullptr);
    EXPECT_EQ(*set.inertNote("SUMMON"),
              "it is in the game's list of effects, but Effect doesn't send it");
    // An effect that is sent has no note at all: the result is null, not an empty string.
    EXPECT_EQ(set.inertNote("JIGGLE"), nullptr);
}

TEST(Enchantments, NameTheirSpells) {
    // Index order, each with the name of the spell that gives it ("" for none).
    const std::vector<std::pair<std::string_view, std::string_view>> expected = {
        {"ENCHANT_INVISIBLE", "SPELL_INVISIBILITY"},
        {"ENCHANT_MOONGLOW", "SPELL_MOONGLOW"},
        {"ENCHANT_BLINDED", "SPELL_BLIND"},
        {"ENCHANT_CONFUSED", "SPELL_CONFUSE"},
        {"ENCHANT_SLOWED", "SPELL_SLOW"},
        {"ENCHANT_HELD", "SPELL_STUN"},
        {"ENCHANT_DETECTING", ""},
        {"ENCHANT_ETHEREAL", ""},
        {"ENCHANT_RUN", "SPELL_RUN"},
        {"ENCHANT_HASTED", "SPELL_HASTE"},
        {"ENCHANT_VILLAIN", "SPELL_VILLAIN"},
        {"ENCHANT_AFRAID", "SPELL_FEAR"},
        {"ENCHANT_BURNING", ""},
        {"ENCHANT_VAMPIRISM", "SPELL_VAMPIRISM"},
        {"ENCHANT_ANCHORED", "SPELL_ANCHOR"},
        {"ENCHANT_LIGHT", "SPELL_LIGHT"},
        {"ENCHANT_DEATH", "SPELL_DEATH"},
        {"ENCHANT_PROTECT_FROM_FIRE", "SPELL_PROTECTION_FROM_FIRE"},
        {"ENCHANT_PROTECT_FROM_POISON", "SPELL_PROTECTION_FROM_POISON"},
        {"ENCHANT_PROTECT_FROM_MAGIC", "SPELL_PROTECTION_FROM_MAGIC"},
        {"ENCHANT_PROTECT_FROM_ELECTRICITY", "SPELL_PROTECTION_FROM_ELECTRICITY"},
        {"ENCHANT_INFRAVISION", "SPELL_INFRAVISION"},
        {"ENCHANT_SHOCK", "SPELL_SHOCK"},
        {"ENCHANT_INVULNERABLE", "SPELL_INVULNERABILITY"},
        {"ENCHANT_TELEKINESIS", "SPELL_TELEKINESIS"},
        {"ENCHANT_FREEZE", "SPELL_FREEZE"},
        {"ENCHANT_SHIELD", "SPELL_SHIELD"},
        {"ENCHANT_REFLECTIVE_SHIELD", "SPELL_OVAL_SHIELD"},
        {"ENCHANT_CHARMING", "SPELL_CHARM"},
        {"ENCHANT_ANTI_MAGIC", "SPELL_NULLIFY"},
        {"ENCHANT_CROWN", ""},
        {"ENCHANT_SNEAK", ""},
    };
    // The loop indexes expected by enchantment number, so the sizes must agree before it starts.
    ASSERT_EQ(expected.size(), enchantmentCount);
    const ValueSet set = makeEnchantmentSet({});
    EXPECT_EQ(set.caseRule, caseExact);
    EXPECT_EQ(set.entries.size(), enchantmentCount);
    for (uint32_t i = 0; i < enchantmentCount; ++i) {
        const auto [name, spell] = expected[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(enchantmentNames[i], name);
        const uint32_t id = enchantmentSpell(i);
        // A spell id of 0 means that no spell gives the enchantment. It is turned into "" here
        // instead of being passed to spellName, which is how ENCHANT_DETECTING matches its empty
        // entry.
        EXPECT_EQ(id == 0 ? std::string_view() : nox::things::spellName(id), spell);
        const ValueEntry* entry = set.find(name);
        ASSERT_NE(entry, nullptr);
        // ENCHANT_HELD must read "from SPELL_STUN", and ENCHANT_CROWN "no spell gives it".
        EXPECT_EQ(entry->description,
                  spell.empty() ? std::string("no spell gives it") : "from " + std::string(spell));
    }
    // Valid indexes are 0 to 31, so 32 is the first one past the end. UINT32_MAX would catch a
    // bounds check that adds to the index and wraps round to 0.
    EXPECT_EQ(enchantmentSpell(32), 0u);
    EXPECT_EQ(enchantmentSpell(UINT32_MAX), 0u);
    EXPECT_EQ(set.find("enchant_held"), nullptr);
}

// The order of names within a group is part of the contract, because the place of a name is its
// bit number in the descriptions checked at the end.
TEST(SubclassGroups, AreTheGameListsWithTheirWords) {
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> expected = {
        {"armour", {"HELMET", "SHIELD", "BREASTPLATE", "ARM_ARMOR", "PANTS", "BOOTS", "SHIRT",
                    "LEG_ARMOR", "BACK"}},
        {"weapon", {"FLAG", "QUIVER", "BOW", "CROSSBOW", "ARROW", "BOLT", "CHAKRAM", "SHURIKEN",
                    "SWORD", "LONG_SWORD", "GREAT_SWORD", "MACE", "AXE", "OGRE_AXE", "HAMMER",
                    "STAFF", "STAFF_SULPHOROUS_FLARE", "STAFF_SULPHOROUS_SHOWER",
                    "STAFF_LIGHTNING", "STAFF_FIREBALL", "STAFF_TRIPLE_FIREBALL",
                    "STAFF_FORCE_OF_NATURE", "STAFF_DEATH_RAY", "STAFF_OBLIVION_HALBERD",
                    "STAFF_OBLIVION_HEART", "STAFF_OBLIVION_WIERDLING", "STAFF_OBLIVION_ORB"}},
        {"monster", {"SMALL_MONSTER", "MEDIUM_MONSTER", "LARGE_MONSTER", "SHOPKEEPER", "NPC",
                     "FEMALE_NPC", "UNDEAD", "MONITOR", "MIGRATE", "IMMUNE_POISON", "IMMUNE_FIRE",
                     "IMMUNE_ELECTRICITY", "IMMUNE_FEAR", "BOMBER", "NO_TARGET",
                     "NO_SPELL_TARGET", "HAS_SOUL", "WARCRY_STUN", "LOOK_AROUND",
                     "WOUNDED_NPC"}},
        {"food", {"SIMPLE", "APPLE", "JUG", "POTION", "HEALTH_POTION", "MANA_POTION",
                  "CURE_POISON_POTION", "MUSHROOM", "HASTE_POTION", "INVISIBILITY_POTION",
                  "SHIELD_POTION", "FIRE_PROTECT_POTION", "SHOCK_PROTECT_POTION",
                  "POISON_PROTECT_POTION", "INVULNERABILITY_POTION", "INFRAVISION_POTION",
                  "VAMPIRISM_POTION"}},
        {"other", {"HEAVY", "LAVA", "GATE", "VISIBLE_OBELISK", "INVISIBLE_OBELISK", "TECH", "LOTD",
                   "USEABLE", "CHEST_NW", "CHEST_NE", "CHEST_SE", "CHEST_SW", "STONE_DOOR"}},
        {"book", {"SPELL_BOOK", "FIELD_GUIDE", "ABILITY_BOOK"}},
        {"missile", {"MISSILE_COUNTERSPELL", "MAGIC"}},
        {"generator", {"GENERATOR_NW", "GENERATOR_NE", "GENERATOR_SE", "GENERATOR_SW"}},
        {"exit", {"QUEST_EXIT", "QUEST_WARP_EXIT"}},
    };
    const auto& groups = subclassGroups();
    ASSERT_EQ(groups.size(), expected.size());
    std::set<std::string_view> all;
    for (size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].word, expected[g].first);
        EXPECT_EQ(std::vector<std::string_view>(groups[g].names.begin(), groups[g].names.end()),
                  expected[g].second);
        all.insert(groups[g].names.begin(), groups[g].names.end());
    }
    // The groups hold 9 + 27 + 20 + 17 + 13 + 3 + 2 + 4 + 2 = 97 names. The std::set keeps 97 only
    // if no name occurs in two groups, and a lookup by name alone relies on that.
    EXPECT_EQ(all.size(), 97u);

    const ValueSet set = makeSubclassSet();
    EXPECT_EQ(set.entries.size(), 97u);
    EXPECT_EQ(set.find("HELMET")->description, "armour subclass, bit 0");
    EXPECT_EQ(set.find("SHIELD")->description, "armour subclass, bit 1");
    // Bits count from 0 and start again in each group: this is the 27th weapon name, so bit 26,
    // and QUEST_WARP_EXIT is the second exit name, so bit 1.
    EXPECT_EQ(set.find("STAFF_OBLIVION_ORB")->description, "weapon subclass, bit 26");
    EXPECT_EQ(set.find("QUEST_WARP_EXIT")->description, "exit subclass, bit 1");
    EXPECT_EQ(set.find("helmet"), nullptr);
}

TEST(DialogTypes, AreTheFourInGameOrder) {
    const auto& types = dialogTypes();
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[0].name, "NORMAL");
    EXPECT_EQ(types[1].name, "YESNO");
    EXPECT_EQ(types[2].name, "NEXT");
    EXPECT_EQ(types[3].name, "YESNONEXT");
    const ValueSet set = makeDialogTypeSet();
    EXPECT_EQ(set.find("YESNO")->description, "Yes and No buttons; GetAnswer gives the answer");
    // This type has Yes and No buttons too, but its text must say that GetAnswer gives 0, unlike
    // the text for YESNO.
    EXPECT_EQ(set.find("YESNONEXT")->description, "Yes, No and Next buttons; GetAnswer gives 0");
    EXPECT_EQ(set.find("yesno"), nullptr);
}

// Works on its own copy of the text. The sound test uses it to give a record a name whose case
// differs from the game's.
std::string upper(std::string text) {
    for (char& c : text) c = nox::asciiUpper(c);
    return text;
}

nox::things::AudioRecord audio(std::string name, int16_t range, size_t files) {
    nox::things::AudioRecord record;
    record.name = std::move(name);
    record.range = range;
    // The same file name is repeated because the test reads only how many files there are.
    record.files.assign(files, "sound.wav");
    return record;
}

// Both values may be left out. Without files, record.files keeps its default; a count of 0 stores
// an empty list instead, so the two cases stay distinct.
nox::things::AudioEventRecord audioEvent(std::string name, std::optional<int16_t> range,
                                         std::optional<size_t> files) {
    nox::things::AudioEventRecord record;
    record.name = std::move(name);
    record.range = range;
    if (files) record.files = std::vector<std::string>(*files, "event.wav");
    return record;
}

TEST(SoundInfo, TakesRangesAndFileCountsFromAudioRecords) {
    using nox::things::soundName;
    const auto nameOf = [](uint32_t id) { return std::string(soundName(id)); };
    nox::things::ThingDb db;
    db.audio = {
        audio(nameOf(1), 0, 2),                   // range 0: the default stays
        audio(nameOf(2), 10, 1),                  // 10 * 15
        audio(nameOf(3), -5, 0),                  // a negative range: the default stays
        audio(nameOf(4), 20, 0),
        audio("NO_SUCH_SOUND_NAME", 40, 3),       // not a game sound: skipped
        audio(upper(nameOf(5)), 7, 1),         // names ignore case
    };
    db.audioEvents = {
        audioEvent(nameOf(1), int16_t{0}, size_t{3}),  // an AVNT range of 0 applies
        audioEvent(nameOf(2), std::nullopt, size_t{2}),
        audioEvent(nameOf(4), int16_t{-2}, std::nullopt),
        audioEvent(nameOf(6), std::nullopt, size_t{0}),
    };
    // Audio events take effect over audio records. For sound 4 the record gives 20 * 15 = 300,
    // then the event gives -2 * 15 = -30, and -30 is what remains.
    const auto info = soundInfo(db);
    ASSERT_EQ(info.size(), 1024u);
    EXPECT_EQ(info[1].range, 0);
    // File counts add up where ranges replace each other: 2 files from the record and 3 from the
    // event make 5.
    EXPECT_EQ(info[1].fileCount, 5);
    EXPECT_EQ(info[2].range, 150);
    EXPECT_EQ(info[2].fileCount, 3);
    EXPECT_EQ(info[3].range, 600);
    EXPECT_EQ(info[3].fileCount, 0);
    EXPECT_EQ(info[4].range, -30);
    EXPECT_EQ(info[5].range, 105);
    EXPECT_EQ(info[5].fileCount, 1);
    // The event for sound 6 has no range and an empty file list, so the default of 600 and the
    // count of 0 both stand.
    EXPECT_EQ(info[6].range, 600);
    EXPECT_EQ(info[6].fileCount, 0);
    // The result is indexed by sound id, and ids that no record names, such as the two ends 0 and
    // 1023, still get a slot with the default range.
    EXPECT_EQ(info[0].range, 600);
    EXPECT_EQ(info[1023].range, 600);
}

} // namespace
