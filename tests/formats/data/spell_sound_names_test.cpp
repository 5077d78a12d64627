/*
 * Pins the spell and sound name tables at their ends and checks the look-ups in both directions.
 * An id past the end gives an empty name, and an unknown name gives no id. The two look-ups differ
 * in one rule: spell names must match in case, sound names need not. The loops take each id to its
 * name and back, which covers the whole of both tables.
 */
#include "formats/data/spell_sound_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "formats/bytes/text.h"

namespace {

using namespace nox::things;

TEST(SpellNames, TableAndLookUps) {
    EXPECT_EQ(spellName(0), "SPELL_INVALID");
    EXPECT_EQ(spellName(27), "SPELL_FIREBALL");
    EXPECT_EQ(spellName(136), "SPELL_TELEPORT_TO_MARKER");
    EXPECT_TRUE(spellName(137).empty());
    // The view past the end has a null data pointer as well as no length, so it must not be handed
    // on as a C string.
    EXPECT_EQ(spellName(137).data(), nullptr);

    EXPECT_EQ(spellIdByName("SPELL_INVALID"), 0u);
    EXPECT_EQ(spellIdByName("spell_anchor"), std::nullopt);
    EXPECT_EQ(spellIdByName(""), std::nullopt);
    EXPECT_EQ(spellIdByName("SPELL_MARK"), 45u);
    // One character too many must miss, just as the shortened "AnchorCas" does among the sounds.
    EXPECT_EQ(spellIdByName("SPELL_MARK_"), std::nullopt);
    // Every name comes back to its own id, so the names are distinct and the sorted table whole.
    for (uint32_t id = 0; id < kSpellCount; ++id) EXPECT_EQ(spellIdByName(spellName(id)), id) << id;
}

TEST(SoundNames, TableAndLookUps) {
    EXPECT_EQ(soundName(0), "NULL");
    EXPECT_EQ(soundName(1), "AnchorCast");
    EXPECT_EQ(soundName(1022), "EnableSharedKeyMode");
    EXPECT_TRUE(soundName(1023).empty());

    EXPECT_EQ(soundIdByName("AnchorCast"), 1u);
    EXPECT_EQ(soundIdByName("ANCHORCAST"), 1u);
    EXPECT_EQ(soundIdByName("anchorcast"), 1u);
    EXPECT_EQ(soundIdByName("null"), 0u);
    EXPECT_EQ(soundIdByName("AnchorCas"), std::nullopt);
    EXPECT_EQ(soundIdByName(""), std::nullopt);
    // Look-up without case is only unambiguous if no two names fold to the same text; a failed
    // insert shows such a pair.
    std::set<std::string> folded;
    for (uint32_t id = 0; id < kSoundCount; ++id) {
        const std::string_view name = soundName(id);
        // A gap in the table ends the test here, before an empty name reaches the look-up.
        ASSERT_FALSE(name.empty()) << id;
        std::string lower;
        for (char c : name) lower += nox::asciiLower(c);
        EXPECT_TRUE(folded.insert(lower).second) << name << " is not unique without case";
        EXPECT_EQ(soundIdByName(lower), id) << name;
    }
}

} // namespace
