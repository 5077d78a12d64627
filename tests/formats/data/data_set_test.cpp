/*
 * Tests how a set of game data files is checked, parsed and stored, given either as whole
 * enciphered files or as text patches over the files of an install. The first tests call the
 * separate checks for size, record ends and store limits directly; the later ones mostly go
 * through loadDataSet. Whole files are parsed on their own, while a patch is applied to the
 * matching file in the game folder and the result gets a fingerprint. Refusals are compared by
 * their exact text, which failureOf takes from the exception. The patch tests also compare the
 * folder before and after, since loading must not write to it.
 */
#include "formats/data/data_set.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/data/text_patch.h"
#include "formats/data/thing_patch_apply.h"
#include "tests/support/game_folder.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/text_data_writer.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;
using vd::test::GameFolder;

// Copies by length, so zero bytes inside a std::string are kept and no terminator is added.
std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// A hostFingerprint of 0 asks for no comparison with a host: such a patch loads even though its
// result has a fingerprint other than 0.
DataFile patchFile(DataKind kind, std::string_view text, uint32_t hostFingerprint = 0) { return {kind, bytesOf(text), hostFingerprint}; }

// loadDataSet's exception text, or "(no error)".
std::string failureOf(std::span<const DataFile> files, const std::filesystem::path& folder, bool markedKindsOnly = false) {
    try {
        loadDataSet(files, false, folder, markedKindsOnly);
    } catch (const std::runtime_error& e) {
        // Other exception types aren't caught here and fail the test, so this also checks that
        // refusals are runtime errors.
        return e.what();
    }
    return "(no error)";
}

// Maps file names to contents. The map is sorted, so two snapshots compare equal whatever order
// the directory is listed in.
std::map<std::string, std::vector<uint8_t>> folderContents(const std::filesystem::path& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) files[nox::pathToUtf8(entry.path().filename())] = nox::readFile(entry.path());
    return files;
}

TEST(DataSet, KindsAndTheirNames) {
    // Listed by numeric value, which the loop below checks: the binary kinds are 0 to 4 and their
    // patches 5 to 9 in the same order, so a patch is its binary kind plus 5 (monster.bin 3,
    // monster.patch 8).
    const std::pair<DataKind, const char*> kinds[] = {
        {DataKind::ThingBin, "thing.bin"},          {DataKind::ModifierBin, "modifier.bin"},
        {DataKind::GamedataBin, "gamedata.bin"},    {DataKind::MonsterBin, "monster.bin"},
        {DataKind::SoundsetBin, "soundset.bin"},    {DataKind::ThingPatch, "thing.patch"},
        {DataKind::ModifierPatch, "modifier.patch"}, {DataKind::GamedataPatch, "gamedata.patch"},
        {DataKind::MonsterPatch, "monster.patch"},  {DataKind::SoundsetPatch, "soundset.patch"},
    };
    for (uint8_t i = 0; i < 10; ++i) {
        EXPECT_EQ(static_cast<uint8_t>(kinds[i].first), i);
        EXPECT_EQ(dataKindName(kinds[i].first), kinds[i].second);
    }
    // Values outside the enum still get a name: an unknown DataKind falls back to thing.bin, an
    // unknown TextKind to a question mark.
    EXPECT_EQ(dataKindName(static_cast<DataKind>(12)), "thing.bin");
    EXPECT_EQ(patchFileName(TextKind::Gamedata), "gamedata.patch");
    EXPECT_EQ(patchFileName(static_cast<TextKind>(9)), "?.patch");
}

TEST(DataSet, FileSizeAndForm) {
    struct Case {
        DataKind kind;
        size_t size;
        const char* problem;
    };
    // An empty problem means the file is accepted. Each limit is inclusive: exactly 1 MB or 8 MB
    // passes. The thing.bin that is too large has 8388616 bytes, the next multiple of 8, so the
    // block rule can't be what refuses it. The patch of 12 bytes passes because patches are plain
    // text and needn't fill cipher blocks.
    const Case cases[] = {
        {DataKind::ThingBin, 12, "not whole cipher blocks (its size isn't a multiple of 8)"},
        {DataKind::ThingPatch, 12, ""},
        {DataKind::ModifierPatch, 1048577, "over 1 MB"},
        {DataKind::MonsterBin, 1048576, ""},
        {DataKind::ThingBin, 8388608, ""},
        {DataKind::ThingBin, 8388616, "over 8 MB"},
        {DataKind::SoundsetBin, 0, "empty"},
        {static_cast<DataKind>(10), 8, "not a game data file"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes(c.size, 'x');
        EXPECT_EQ(checkDataFile(c.kind, bytes), c.problem) << dataKindName(c.kind) << " " << c.size;
    }
}

TEST(DataSet, PatchRecordsEachEnded) {
    // The text is a std::string and not a const char* because one case holds zero bytes.
    struct Case {
        DataKind kind;
        std::string text;
        std::string problem;
    };
    // Monster and soundset records take one END each, in either case of letters. Modifier records
    // sit in a section that needs an END of its own, so a single ENCHANTMENT record takes two.
    // Gamedata statements end at their semicolon and need none. The text is given readable even
    // for MonsterBin, as the check works on deciphered text.
    const Case cases[] = {
        {DataKind::MonsterPatch, "Imp\n HEALTH 5\nEND\nBat\n HEALTH 6\nEND\n", ""},
        {DataKind::MonsterPatch, "Imp\n HEALTH 5\nEND\nBat\n HEALTH 6\n", "a record without its END"},
        {DataKind::MonsterPatch, "Imp\n HEALTH 5\nEND\nBat\n HEALTH 6\nEND\n# done\n// really\n", ""},
        {DataKind::MonsterBin, "Imp\n HEALTH 5\nEND\nBat\n HEALTH 6\nEND\n HEALTH 7\n", "a record without its END"},
        {DataKind::SoundsetPatch, "ImpSounds\n DIE_SOUND X\nend\n", ""},
        {DataKind::SoundsetPatch, "", "no records"},
        {DataKind::ModifierPatch, "ENCHANTMENT\nFire1\n IDENTIFYDESC = x;\nEND\n", "a record without its END"},
        {DataKind::ModifierPatch, "ENCHANTMENT\nFire1\n IDENTIFYDESC = x;\nEND\nEND\n", ""},
        // Enough END lines, but the reader takes them into a statement whose ';' a comment took:
        // the record is left open and the statement lost.
        {DataKind::ModifierPatch, "ENCHANTMENT\nFire1\n IDENTIFYDESC = x #1;\nEND\nEND\n", "a record without its END"},
        // A statement that lost its ';' takes one END in; a later ';' and END close the record,
        // not the section.
        {DataKind::ModifierPatch, "ENCHANTMENT\nFire1\n IDENTIFYDESC = x\nEND\n WORTH = 4;\nEND\n", "a record without its END"},
        // Read as the reader reads it: the mark dropped, zero bytes around an END trimmed.
        {DataKind::ModifierPatch, "\xEF\xBB\xBF" "ENCHANTMENT\nFire1\n IDENTIFYDESC = x;\nEND" + std::string(3, '\0') + "\nEND\n", ""},
        {DataKind::GamedataPatch, "// nothing\n", "no records"},
        {DataKind::GamedataPatch, "MaxHealth = 5;\n", ""},
        {DataKind::ThingPatch, "# nothing\n", "no records"},
        {DataKind::ThingPatch, "Sword\n SPEED = 5\n", "thing.patch: Sword has no END"},
        {DataKind::ThingPatch, "Sword\n SPEED = 5\nEND\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(checkPatchRecords(c.kind, bytesOf(c.text)), c.problem) << c.text;
}

TEST(DataSet, StoreLimits) {
    DataSet set;
    // The store functions return the problem as text, and an empty string when the database was
    // stored.
    EXPECT_EQ(storeThingDb(ThingDb{}, set), "no object types");
    ThingDb big;
    // One over the limit: 32767 types are refused, and after the pop_back below the remaining
    // 32766 are accepted.
    big.types.resize(kMaxThingTypes + 1);
    EXPECT_EQ(storeThingDb(big, set), "more than 32766 object types");
    big.types.pop_back();
    EXPECT_EQ(storeThingDb(std::move(big), set), "");
    // Read through the set, since big has been moved from.
    EXPECT_EQ(set.thingDb->types.size(), kMaxThingTypes);
    EXPECT_EQ(storeModifierDb(ModifierDb{}, set), "no records");
    EXPECT_EQ(storeGamedataDb(GamedataDb{}, set), "no records");
    EXPECT_EQ(storeMonsterDb(MonsterDb{}, set), "no records");
    EXPECT_EQ(storeSoundsetDb(SoundsetDb{}, set), "no records");
}

TEST(DataSet, KindsAndMarks) {
    // The folder is left without data files; none of these cases gets as far as needing one.
    GameFolder game;
    const DataFile unknown{static_cast<DataKind>(12), bytesOf("x"), 0};
    // An unknown kind is refused even with markedKindsOnly, the mode that lets the empty
    // monster.bin below through.
    EXPECT_EQ(failureOf({&unknown, 1}, game.path(), true), "a game data file of no known kind");
    const DataFile emptyMonster{DataKind::MonsterBin, {}, 0};
    EXPECT_EQ(failureOf({&emptyMonster, 1}, game.path(), true), "(no error)");
    // The same empty file with the flag off: now its contents count, and it is refused.
    EXPECT_EQ(failureOf({&emptyMonster, 1}, game.path(), false), "monster.bin: empty");
}

TEST(DataSet, DataFilesAreParsedAndStored) {
    // Comes before the files are enciphered below and before loadDataSet has to decipher them.
    vd::test::installSyntheticGameKeys();
    const std::vector<DataFile> files = {
        {DataKind::ThingBin, vd::test::encipherThingBin(vd::test::encodeThingBin(vd::test::fixtureThingDb())), 0},
        {DataKind::ModifierBin, vd::test::encipherTextData(TextKind::Modifier, vd::test::kGameModifier), 0},
        {DataKind::GamedataBin, vd::test::encipherTextData(TextKind::Gamedata, vd::test::kGameGamedata), 0},
        {DataKind::MonsterBin, vd::test::encipherTextData(TextKind::Monster, vd::test::kGameMonster), 0},
        {DataKind::SoundsetBin, vd::test::encipherTextData(TextKind::Soundset, vd::test::kGameSoundset), 0},
    };
    // The folder doesn't exist, which shows that whole files need nothing from an install.
    const DataSet set = loadDataSet(files, false, "/nonexistent", false);
    EXPECT_EQ(set.thingDb->types, vd::test::fixtureThingDb().types);
    EXPECT_EQ(set.modifierDb->modifiers.size(), 3u);
    EXPECT_EQ(set.gamedataDb->entries.size(), 2u);
    EXPECT_EQ(set.monsterDb->records.size(), 2u);
    EXPECT_EQ(set.soundsetDb->sets.size(), 1u);
    // Whole files leave all five fingerprints at 0; only a patched file gets one.
    EXPECT_EQ(set.fingerprints, (std::array<uint32_t, 5>{}));

    // A file that deciphers and parses but holds nothing except a comment is still refused, and
    // the message starts with the file's name.
    const DataFile noEntries{DataKind::GamedataBin, vd::test::encipherTextData(TextKind::Gamedata, "// none\n"), 0};
    EXPECT_EQ(failureOf({&noEntries, 1}, "/nonexistent"), "gamedata.bin: no records");
}

// The fingerprint of a patched thing.bin: the types' 64-bit fingerprint, halves folded.
uint32_t folded(const ThingDb& db) {
    const uint64_t f = db.fingerprint(0);
    const auto high = static_cast<uint32_t>(f >> 32);
    const auto low = static_cast<uint32_t>(f);
    // Equal halves would fold to 0, which stands for no fingerprint, so they give 1 instead. For
    // example, halves 6 and 3 give 5, while 5 and 5 give 1.
    return high == low ? 1 : high ^ low;
}

TEST(DataSet, ThingPatchOverTheGameFolder) {
    GameFolder game;
    game.writeAll();
    const auto before = folderContents(game.path());
    const std::string patch =
        "NEW Rapier LIKE Sword\n    WEIGHT = 4\nEND\n"
        "NEW Saber LIKE rapier\nEND\n"  // LIKE by exact name: refused
        ;
    // One bad record refuses the whole patch, although the Rapier record before it is fine.
    EXPECT_EQ(failureOf(std::vector{patchFile(DataKind::ThingPatch, patch)}, game.path()),
              "thing.patch: NEW Saber: thing.bin has no type rapier to make it like");

    const std::string good =
        "# by hand\n"
        "NEW Rapier LIKE Sword\n    WEIGHT = 4\nEND\n"
        "NEW Saber LIKE Rapier\n    -MENUICON\nEND\n"
        "Bat\n    CLASS = MONSTER+IMMOBILE\nEND\n";  // fixed keys are allowed here
    const DataSet set = loadDataSet(std::vector{patchFile(DataKind::ThingPatch, good)}, false, game.path(), false);
    // The base recorded is the type the install's own thing.bin has, found by following the LIKE
    // chain: Saber is like Rapier, which is itself new, so both name Sword.
    EXPECT_EQ(set.newTypeBases, (std::vector<std::pair<std::string, std::string>>{{"Rapier", "Sword"}, {"Saber", "Sword"}}));

    // The database the patch should give, made by hand.
    ThingDb expected = vd::test::fixtureThingDb();
    // A copy, not a reference: the types vector is appended to later, which could move its
    // elements.
    ThingType rapier = *expected.typeByName("Sword");
    rapier.name = "Rapier";
    // The line is replaced where it stands, because the comparison below also covers the order of
    // the lines.
    for (std::string& line : rapier.lines) {
        if (line.starts_with("WEIGHT")) line = "WEIGHT = 4";
    }
    // Taken from rapier after its weight was changed, since LIKE copies the type as the patch has
    // left it so far. Saber therefore also weighs 4.
    ThingType saber = rapier;
    saber.name = "Saber";
    // The menu icon is a field of its own and not one of the lines, so the patch's -MENUICON shows
    // up here.
    saber.menuIcon.reset();
    for (ThingType& t : expected.types) {
        if (t.name == "Bat") {
            for (std::string& line : t.lines) {
                if (line.starts_with("CLASS")) line = "CLASS = MONSTER+IMMOBILE";
            }
        }
    }
    // New types go behind the install's own, in the order the patch names them.
    expected.types.push_back(rapier);
    expected.types.push_back(saber);
    // The vector was edited directly, so the index is rebuilt before the fingerprint is taken.
    expected.reindex();
    ASSERT_TRUE(set.thingDb);
    EXPECT_EQ(set.thingDb->types, expected.types);
    EXPECT_EQ(set.fingerprints[0], folded(expected));
    // It must not be 0, or passing it back as the host's fingerprint below would switch the
    // comparison off.
    EXPECT_NE(set.fingerprints[0], 0u);

    // The same patch proven with the host's fingerprint, and with another.
    EXPECT_EQ(failureOf(std::vector{patchFile(DataKind::ThingPatch, good, set.fingerprints[0])}, game.path()), "(no error)");
    // Flipping the lowest bit is enough to differ, and the otherwise good patch is refused.
    EXPECT_EQ(failureOf(std::vector{patchFile(DataKind::ThingPatch, good, set.fingerprints[0] ^ 1)}, game.path()),
              "thing.patch: it gives another thing.bin over this install's than over the host's (the two installs' thing.bin differ)");
    // Neither the loads that worked nor the refused ones changed the folder.
    EXPECT_EQ(folderContents(game.path()), before);
}

TEST(DataSet, TextPatchesOverTheGameFolder) {
    GameFolder game;
    game.writeAll();
    const auto before = folderContents(game.path());
    const std::vector<DataFile> files = {
        patchFile(DataKind::MonsterPatch, "Imp\n  HEALTH 60\nEND\n"),
        patchFile(DataKind::GamedataPatch, "MaxHealth = 250;\n"),
    };
    // The patches are given as monster, then gamedata, against the order of their kinds; the
    // results still land in their own places.
    const DataSet set = loadDataSet(files, false, game.path(), false);
    // Python's zlib.crc32 of the patched texts with their zero padding:
    //   "Imp\n  HEALTH 60\n  SPEED 3\nEND\nBat\n  HEALTH 10\nEND\n" + 6 zero bytes
    //   "// tuning values\nMaxHealth = 250;\nSOLO Speed = 3 4;\n" + 4 zero bytes
    EXPECT_EQ(set.fingerprints[3], 0xa043c05eu);
    // The index is the binary kind's number, so gamedata is 2 and monster 3. The checksum covers
    // the padding too: this text has 52 bytes and is filled up to 56, or seven blocks of 8, and
    // the monster text goes from 50 to 56.
    EXPECT_EQ(set.fingerprints[2], 0xf3f71414u);
    ASSERT_TRUE(set.monsterDb);
    EXPECT_EQ(set.monsterDb->records.at(0).health, 60);
    ASSERT_TRUE(set.gamedataDb);
    EXPECT_EQ(set.gamedataDb->entries.at(0).values, std::vector<float>{250});
    EXPECT_EQ(folderContents(game.path()), before);

    // Only the 16 characters of the file name, colon and space are compared, which leaves the
    // wording of the reason free.
    EXPECT_EQ(failureOf(std::vector{patchFile(DataKind::SoundsetPatch, "ImpSounds\n  NOT_A_KEY X\nEND\n")}, game.path()).substr(0, 16),
              "soundset.patch: ");
}

// A refused key holding zero bytes is quoted whole: an exception's text would end at the first.
TEST(DataSet, AProblemQuotingZeroBytesIsNotCutShort) {
    GameFolder game;
    game.writeAll();
    // The zero byte is added as a char of its own, since a literal converted to std::string would
    // end there. The message must show it as a backslash and a 0 and go on to its end.
    const std::string patch = std::string("ENCHANTMENT\n  Fire1\n    NO") + '\0' + "KEY = 1;\n  END\nEND\n";
    EXPECT_EQ(failureOf(std::vector{patchFile(DataKind::ModifierPatch, patch)}, game.path()),
              "modifier.patch: Fire1.NO\\0KEY: modifier.bin takes no key NO\\0KEY there (refused: the game would stop "
              "reading the file or refuse it)");
}

TEST(DataSet, ModifierPatchRecordsWhatAddedRecordsWereMadeLike) {
    GameFolder game;
    game.writeAll();
    const std::string patch =
        "ENCHANTMENT\n"
        "NEW Fire2 LIKE Fire1\n  IDENTIFYDESC = Fire2Id;\nEND\n"
        "NEW Fire3 LIKE Fire2\n  IDENTIFYDESC = Fire3Id;\nEND\n"
        "END\n";
    const DataSet set = loadDataSet(std::vector{patchFile(DataKind::ModifierPatch, patch)}, false, game.path(), false);
    ASSERT_TRUE(set.modifierDb);
    const ModifierDb& db = *set.modifierDb;
    // Three modifiers from the install's file and the two added ones.
    ASSERT_EQ(db.modifiers.size(), 5u);
    // The position of the first added record, which equals the number of records the install's
    // file had.
    EXPECT_EQ(db.addedFrom, 3);
    // One entry for each added record, in order. Fire3 is like Fire2, which is itself added, so
    // its entry goes back to Fire1 as well.
    EXPECT_EQ(db.addedLikeIds, (std::vector<uint8_t>{2, 2}));  // both based on Fire1 (id 2)
}

TEST(DataSet, AddedModifierPositionsAreCheckedAgainstTheList) {
    // Stands for the already patched file: the game's three modifiers followed by the two the
    // patch below adds, so the ids can be spoiled before recordAddedModifiers sees them.
    const std::string text = std::string(vd::test::kGameModifier) +
                             "ENCHANTMENT\nFire2\n  IDENTIFYDESC = a;\nEND\nFire3\n  IDENTIFYDESC = b;\nEND\nEND\n";
    const ModifierDb parsed = parseModifierBin({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    ASSERT_EQ(parsed.modifiers.size(), 5u);
    const TextTable patch =
        readTextPatch(TextKind::Modifier, "ENCHANTMENT\nNEW Fire2 LIKE Fire1\nEND\nNEW Fire3 LIKE Fire2\nEND\nEND\n");
    struct Case {
        const char* what;
        // An index into the five parsed modifiers: 3 is Fire2 and 4 is Fire3. The value 5 lies
        // past the end, so the size check in the loop leaves the ids alone.
        size_t record;  // whose id is changed; 5 for none
        uint8_t id;
        std::vector<uint8_t> likeIds;
    };
    // An entry that can't be filled stays 255. With id 200, Fire3 has no place among the two added
    // records, so only its own entry is lost. When Fire2 has the id 200, both are lost, because
    // Fire3 is based on Fire2 and can't be traced through it.
    const Case cases[] = {
        {"ids as parsed", 5, 0, {2, 2}},
        // Ids that no longer fit the count of added records are skipped, never written out of
        // bounds: the positions are checked, not assumed from the two readers agreeing.
        {"an added record's id beyond the list", 4, 200, {2, 255}},
        {"a like record's id beyond the list", 3, 200, {255, 255}},
    };
    for (const Case& c : cases) {
        // A fresh copy each time, so one case's changed id doesn't carry over into the next.
        ModifierDb db = parsed;
        if (c.record < db.modifiers.size()) db.modifiers[c.record].id = c.id;
        // The 3 is the number of records before the patch; from there on the records count as
        // added.
        recordAddedModifiers(db, 3, patch);
        EXPECT_EQ(db.addedFrom, 3) << c.what;
        EXPECT_EQ(db.addedLikeIds, c.likeIds) << c.what;
    }
}

TEST(DataSet, TheInstallsFileMustBeThereAndWhole) {
    // Nothing is written to the folder yet, so the first patch finds no thing.bin to apply to.
    GameFolder game;
    EXPECT_EQ(failureOf(std::vector{patchFile(DataKind::ThingPatch, "Sword\n SPEED = 1\nEND\n")}, game.path()),
              "thing.patch: the install's thing.bin can't be read");
    // A damaged install's text file: readTextTable would drop its last bytes, so it is refused.
    game.writeRaw("Monster.Bin", std::string(vd::test::encipherTextData(TextKind::Monster, vd::test::kGameMonster).size() + 3, 'x'));
    // The file is found although its name is written Monster.Bin. Enciphered data fills whole
    // blocks, so 3 bytes more can't be a multiple of 8. The message blames the install's file, as
    // the patch itself is well formed.
    EXPECT_EQ(failureOf(std::vector{patchFile(DataKind::MonsterPatch, "Imp\n HEALTH 60\nEND\n")}, game.path()),
              "monster.patch: the install's monster.bin is not whole cipher blocks (its size isn't a multiple of 8)");
}

} // namespace
