/*
 * Feeds small soundset texts to the parser and checks which sets come out, which sound ids land in
 * which slot and where reading stops. Sound names are taken from the name table by id, so the
 * expected numbers follow from the ids chosen. One test parses plain text directly, the other goes
 * through the enciphered file and needs the synthetic keys installed first.
 */
#include "formats/data/soundset_db.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/data/spell_sound_names.h"
#include "formats/data/text_kind.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/text_data_writer.h"

namespace {

using namespace nox::things;

SoundsetDb parse(std::string_view text) {
    return parseSoundsetBin(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The optional is dereferenced unchecked, so the name must be in the sound table.
int32_t idOf(std::string_view name) { return static_cast<int32_t>(*soundIdByName(name)); }

TEST(SoundsetDb, SetsKeysAndTheEndsOfReading) {
    const std::string sound(soundName(5));
    const std::string other(soundName(9));
    // The second A is kept as a set of its own beside the first. B's name ends before the //
    // comment. The lower-case "end x" stops the whole reading, so C is missing and the count is 3,
    // not 4.
    const SoundsetDb db = parse("A\n LISTEN_SOUND " + sound + "\n DIE_SOUND nothing_such\n MOVE_SOUND " + sound +
                                "\n MOVE_SOUND " + other + "\nEND\nA\nEND\nB // c\nIDLE_SOUND " + sound + "\nend x\nC\nEND\n");
    ASSERT_EQ(db.sets.size(), 3u);
    EXPECT_EQ(db.sets[0].sounds[0], 5);
    EXPECT_EQ(db.sets[0].sounds[14], 0);   // DIE_SOUND: no such sound
    EXPECT_EQ(db.sets[0].sounds[17], idOf(other));  // the later line wins
    EXPECT_EQ(db.byName.at("A"), 1u);      // the later of a name
    EXPECT_EQ(db.sets[2].name, "B");
    EXPECT_EQ(db.sets[2].sounds[3], 5);    // "end" is a key outside the list: nothing after it is read
    EXPECT_EQ(db.indexedCount, 3u);

    // A last END without a line break still closes the set.
    const SoundsetDb cut = parse("S\nTAUNT_SOUND " + sound + "\nEND");
    ASSERT_EQ(cut.sets.size(), 1u);
    EXPECT_EQ(cut.sets[0].sounds[1], 5);
    // A set cut off after a key is kept, while a name with nothing after it gives no set.
    EXPECT_EQ(parse("S TAUNT_SOUND").sets.size(), 1u);
    EXPECT_TRUE(parse("S").sets.empty());
}

TEST(SoundsetDb, LoadsTheEncipheredFile) {
    vd::test::installSyntheticGameKeys();
    std::vector<uint8_t> file = vd::test::encipherTextData(TextKind::Soundset, "S\nDIE_SOUND " + std::string(soundName(7)) + "\nEND\n");
    EXPECT_EQ(loadSoundsetBin(file, false).sets.at(0).sounds[14], 7);
    // One byte short, the file must be refused with an exception instead of giving a partial
    // database.
    file.pop_back();
    EXPECT_THROW(loadSoundsetBin(file, false), std::invalid_argument);
}

} // namespace
