#include "tools/vardun_conv/datadiff/compare_release.h"

#include <gtest/gtest.h>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/data/modifier_db.h"
#include "formats/data/text_patch.h"
#include "tests/support/game_keys_fixture.h"
#include "tools/vardun_conv/datadiff/data_diff_text.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tests/support/text_data_writer.h"
#include "tests/support/rules_folder.h"
#include "tests/support/thing_bin_writer.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class CompareReleaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::installSyntheticGameKeys();
        fs::create_directories(game);
        fs::create_directories(release);
    }
    test::TempFolder temp{"vd_compare_release"};
    const fs::path game = temp.path() / "game";
    const fs::path release = temp.path() / "release";
};

TEST_F(CompareReleaseTest, NothingToCompare) {
    DataDiff none = compareReleaseData({}, game / "missing", {});
    EXPECT_TRUE(none.releaseFolder.empty());
    EXPECT_TRUE(none.errors.empty() && none.filesCompared.empty() && none.records.empty());

    // A release folder with neither file: nothing read, nothing made.
    DataDiff empty = compareReleaseData(release, game / "missing", {});
    EXPECT_EQ(empty.releaseFolder, release);
    EXPECT_EQ(empty.filesCompared, Lines{});
    EXPECT_EQ(empty.errors, Lines{});
    EXPECT_EQ(empty.thingPatch, "");
    EXPECT_EQ(empty.modifierPatch, "");
}

TEST_F(CompareReleaseTest, ThingBinChangedType) {
    nox::things::ThingDb gameDb = test::fixtureThingDb();
    nox::things::ThingDb releaseDb = gameDb;
    for (auto& type : releaseDb.types) {
        if (type.name == "Sword") type.lines.push_back("SPEED = 33");
    }
    releaseDb.reindex();
    test::writeThingBinFile(game / "thing.bin", gameDb);
    test::writeThingBinFile(release / "Thing.BIN", releaseDb);
    const DataDiff diff = compareReleaseData(release, game, {});
    EXPECT_EQ(diff.filesCompared, Lines{"thing.bin"});
    ASSERT_EQ(diff.records.size(), 1u);
    EXPECT_EQ(diff.records[0].key, "Sword");
    EXPECT_EQ(diff.thingPatchCount, 1u);
    EXPECT_NE(diff.thingPatch.find("Sword\n    SPEED = 33\nEND\n"), std::string::npos);
    EXPECT_EQ(diff.errors, Lines{});
    EXPECT_EQ(diff.applyError, "");
}

TEST_F(CompareReleaseTest, ModifierBinAndTheRulesPatch) {
    const auto write = [](const fs::path& path, std::string_view text) {
        nox::writeFile(path, test::encipherTextData(nox::things::TextKind::Modifier, text));
    };
    write(game / "modifier.bin",
          "WEAPON_DEFINITIONS\n  Sword\n    DURABILITY = 10;\n  END\nEND\n"
          "ARMOR_DEFINITIONS\n  Helm\n    DURABILITY = 5;\n  END\nEND\n");
    write(release / "MODIFIER.bin",
          "WEAPON_DEFINITIONS\n  Sword\n    DURABILITY = 12;\n  END\nEND\n"
          "ARMOR_DEFINITIONS\n  Helm\n    DURABILITY = 5;\n  END\nEND\n");
    const std::string rules = "# rules\nWEAPON_DEFINITIONS\n  NEW Axe LIKE Sword\n    DURABILITY = 3;\n  END\nEND";
    const DataDiff diff = compareReleaseData(release, game, rules);
    EXPECT_EQ(diff.filesCompared, Lines{"modifier.bin"});
    ASSERT_EQ(diff.records.size(), 1u);
    EXPECT_EQ(diff.records[0].file, "modifier.bin");
    EXPECT_EQ(diff.records[0].section, "WEAPON_DEFINITIONS");
    EXPECT_EQ(diff.records[0].lines, (Lines{"- DURABILITY = 10", "+ DURABILITY = 12"}));
    // One entry made and one "NEW " line in the rules' text, which follows the patch; both apply.
    EXPECT_EQ(diff.modifierPatchCount, 2u);
    EXPECT_EQ(diff.modifierPatch, std::string(kModifierPatchHeader) +
                                      "WEAPON_DEFINITIONS\n    Sword\n        DURABILITY = 12;\n    END\nEND\n" + rules);
    EXPECT_EQ(diff.errors, Lines{});
    EXPECT_EQ(diff.applyError, "");

    // Without a release folder the rules' patch alone is applied over the game's modifier.bin.
    const DataDiff rulesOnly = compareReleaseData({}, game, "WEAPON_DEFINITIONS\n  Nowhere\n    DURABILITY = 3;\n  END\nEND\n");
    EXPECT_EQ(rulesOnly.modifierPatchCount, 0u);
    EXPECT_EQ(rulesOnly.applyError,
              "modifier.patch: WEAPON_DEFINITIONS/Nowhere: modifier.bin has no such record (a mod adds one with NEW "
              "Nowhere LIKE <record>)");
    EXPECT_EQ(dataDiffText(rulesOnly), "");

    // A text the game's reader refuses ends that file's comparison.
    write(release / "MODIFIER.bin", "NOT_A_SECTION\nEND\n");
    const DataDiff refused = compareReleaseData(release, game, {});
    EXPECT_EQ(refused.filesCompared, Lines{});
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].rfind("modifier.bin couldn't be compared: modifier.bin line 1", 0), 0u) << refused.errors[0];
}

TEST_F(CompareReleaseTest, FailuresBecomeErrors) {
    test::writeThingBinFile(game / "thing.bin", test::fixtureThingDb());
    nox::writeFile(release / "thing.bin", std::vector<uint8_t>{1, 2, 3});
    nox::writeFile(release / "modifier.bin", test::encipherTextData(nox::things::TextKind::Modifier, "A\nEND\n"));
    const DataDiff diff = compareReleaseData(release, game, {});
    EXPECT_EQ(diff.filesCompared, Lines{});
    ASSERT_EQ(diff.errors.size(), 2u);
    EXPECT_EQ(diff.errors[0].rfind("thing.bin couldn't be compared: ", 0), 0u) << diff.errors[0];
    EXPECT_EQ(diff.errors[1], "modifier.bin couldn't be compared: the game folder has no modifier.bin");
    EXPECT_TRUE(diff.records.empty());
}

TEST_F(CompareReleaseTest, DecipherDropsTheTailOfAFileNotAMultipleOfEight) {
    const std::string text = "WEAPON\nEND\n";  // 11 bytes, padded to 16
    std::vector<uint8_t> bytes = test::encipherTextData(nox::things::TextKind::Modifier, text);
    bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC});
    nox::writeFile(release / "modifier.bin", bytes);
    EXPECT_EQ(decipherDataFile(release / "modifier.bin", nox::GameFileKind::Modifier), text + std::string(5, '\0'));
}

// A modifier.bin of one EFFECTIVENESS entry, Keen, with these statements (one per line), and a
// second entry the patch must leave alone.
std::string keenText(std::string_view statements) {
    std::string text = "EFFECTIVENESS\n  Keen\n";
    size_t start = 0;
    while (start < statements.size()) {
        const size_t end = statements.find('|', start);
        text += "    " + std::string(statements.substr(start, end - start)) + ";\n";
        start = end == std::string_view::npos ? statements.size() : end + 1;
    }
    return text + "  END\n  Dull\n    DESC = d;\n    PRIMARYDESC = p;\n    DEFENDEFFECT = RecoilEffect 1;\n    WORTH = 3;\n  END\nEND\n";
}

// The first modifier of a text, read by the game's reader.
nox::things::ModifierRecord firstModifier(const std::string& text) {
    const nox::things::ModifierDb db = nox::things::parseModifierBin(nox::asBytes(text));
    EXPECT_FALSE(db.modifiers.empty());
    return db.modifiers.empty() ? nox::things::ModifierRecord{} : db.modifiers.front();
}

// The shapes of one key in one entry, through the whole comparison. Every case also
// changes WORTH, which stays carried; the refused ones leave their key as the game has it.
TEST_F(CompareReleaseTest, ModifierKeysInTwoCasesAndRepeated) {
    const struct {
        const char* name;
        const char* game;
        const char* release;
        const char* refusal;   // after "modifier.bin EFFECTIVENESS Keen."; empty when carried
        const char* statements; // of Keen's block in the patch, each on its line
    } cases[] = {
        {"two cases, the exact key last", "Desc = old|DESC = F1|WORTH = 1", "DESC = F1|WORTH = 2",
         "DESC: written in two letter cases (DESC, Desc): a patch's line sets or removes its lines in any case, and "
         "the game reads only the exact one",
         "WORTH = 2;"},
        {"two cases, the exact key first", "DESC = F1|Desc = old|WORTH = 1", "DESC = F2|Desc = old|WORTH = 2",
         "DESC: written in two letter cases (DESC, Desc): a patch's line sets or removes its lines in any case, and "
         "the game reads only the exact one",
         "WORTH = 2;"},
        {"one case for another", "Desc = F1|WORTH = 1", "DESC = F1|WORTH = 2",
         "DESC: written in two letter cases (DESC, Desc): a patch's line sets or removes its lines in any case, and "
         "the game reads only the exact one",
         "WORTH = 2;"},
        // One removal takes the lines of both cases; a second would find nothing and fail the patch.
        {"two cases dropped", "Desc = x|DESC = y|WORTH = 1", "WORTH = 2", "", "WORTH = 2;|-Desc = ;"},
        // The game reads an ordinary key's last line: DESC = a; DESC = c; reads as the release.
        {"a repeated key", "DESC = a|DESC = b|WORTH = 1", "DESC = c|DESC = c|WORTH = 2", "", "DESC = c;|WORTH = 2;"},
        {"a repeated EFFECT key, another function", "ATTACKEFFECT = StunEffect 1|ATTACKEFFECT = FireEffect 2|WORTH = 1",
         "ATTACKEFFECT = FireEffect 3|ATTACKEFFECT = FireEffect 3|WORTH = 2",
         "ATTACKEFFECT: repeated lines, of which a patch's line sets only the last (the game keeps the function of "
         "every ATTACKEFFECT line)",
         "WORTH = 2;"},
        // A key new to the entry: its line goes at the entry's end.
        {"a new key before a line of its field", "DESC = k|WORTH = 1", "PRIMARYDESC = q|DESC = k|WORTH = 2",
         "PRIMARYDESC: a line a patch adds goes at the entry's end, after the DESC line that the release has after it "
         "(the game reads both into one field, the later line winning)",
         "WORTH = 2;"},
        {"a new EFFECT key before a line of its function", "ATTACKEFFECT = StunEffect 1|WORTH = 1",
         "DEFENDEFFECT = StunEffect 5|ATTACKEFFECT = StunEffect 1|WORTH = 2",
         "DEFENDEFFECT: a line a patch adds goes at the entry's end, after the ATTACKEFFECT line that the release has "
         "after it (the game reads both into one field, the later line winning)",
         "WORTH = 2;"},
        {"a new key after a line of its field", "DESC = k|WORTH = 1", "DESC = k|WORTH = 2|PRIMARYDESC = q", "",
         "WORTH = 2;|PRIMARYDESC = q;"},
        {"a repeated EFFECT key, its function kept", "ATTACKEFFECT = StunEffect 1|ATTACKEFFECT = StunEffect 2|WORTH = 1",
         "ATTACKEFFECT = StunEffect 3|ATTACKEFFECT = StunEffect 3|WORTH = 2", "",
         "ATTACKEFFECT = StunEffect 3;|WORTH = 2;"},
    };
    const auto write = [](const fs::path& path, std::string_view text) {
        nox::writeFile(path, test::encipherTextData(nox::things::TextKind::Modifier, text));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string gameText = keenText(c.game);
        const std::string releaseText = keenText(c.release);
        write(game / "modifier.bin", gameText);
        write(release / "modifier.bin", releaseText);
        const DataDiff diff = compareReleaseData(release, game, {});
        const Lines refusals = *c.refusal ? Lines{"modifier.bin EFFECTIVENESS Keen." + std::string(c.refusal)} : Lines{};
        EXPECT_EQ(diff.notCarried, refusals);
        std::string block;
        for (std::string_view rest = c.statements; !rest.empty();) {
            const size_t bar = rest.find('|');
            block += "        " + std::string(rest.substr(0, bar)) + "\n";
            rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        }
        EXPECT_EQ(diff.modifierPatch, std::string(kModifierPatchHeader) + "EFFECTIVENESS\n    Keen\n" + block + "    END\nEND\n");
        // The proof finds nothing left that notCarried doesn't name.
        EXPECT_EQ(diff.errors, Lines{});
        EXPECT_EQ(diff.applyError, "");
        EXPECT_EQ(diff.patchMismatches, 0u);

        // The patch applied here, and the patched entry read by the game's reader.
        nox::things::TextTable table(nox::things::TextKind::Modifier, gameText);
        const auto applied = nox::things::applyTextPatch(
            table, nox::things::readTextPatch(nox::things::TextKind::Modifier, diff.modifierPatch), true);
        EXPECT_EQ(applied.problems, Lines{});
        const nox::things::ModifierRecord patched = firstModifier(table.text);
        const nox::things::ModifierRecord wanted = firstModifier(releaseText);
        EXPECT_EQ(patched.worth, 2);
        if (diff.notCarried.empty()) {
            EXPECT_EQ(patched.desc, wanted.desc);
            EXPECT_EQ(patched.effectValues, wanted.effectValues);
            EXPECT_EQ(patched.slots[0].function, wanted.slots[0].function);
            EXPECT_EQ(patched.slots[0].integer, wanted.slots[0].integer);
        }
    }
}

// The proof itself, given the patches the comparison used to write for those shapes.
TEST(CheckModifierPatch, ReportsEntriesThePatchDoesntReproduce) {
    const std::string header = "EFFECTIVENESS\n    Keen\n";
    const std::string footer = "    END\nEND\n";
    const struct {
        const char* game;
        const char* release;
        std::string patch;
        const char* difference; // empty: the patched entry reads as the release's
    } cases[] = {
        {"Desc = old|DESC = F1", "DESC = F1", header + "        -Desc = ;\n" + footer,
         "DESC/PRIMARYDESC \"\" against \"F1\""},
        {"DESC = F1|Desc = old", "DESC = F2|Desc = old", header + "        DESC = F2;\n" + footer,
         "DESC/PRIMARYDESC \"F1\" against \"F2\""},
        {"ATTACKEFFECT = StunEffect 1|ATTACKEFFECT = FireEffect 2",
         "ATTACKEFFECT = FireEffect 3|ATTACKEFFECT = FireEffect 3", header + "        ATTACKEFFECT = FireEffect 3;\n" + footer,
         "the EFFECT functions {FireEffect 3, StunEffect 1} against {FireEffect 3}"},
        {"WORTH = 1|ALLOWED_POSITION = PRIMARY", "WORTH = 5|ALLOWED_POSITION = SECONDARY",
         header + "        WORTH = 5;\n" + footer, "ALLOWED_POSITION 1 against 2"},
        {"ATTACKEFFECT = StunEffect 1", "ATTACKEFFECT = StunEffect 4",
         header + "        ATTACKEFFECT = StunEffect 4;\n" + footer, ""},
        // The text differs, the game reads the same.
        {"DESC = a|DESC = b", "DESC = c|DESC = c", header + "        DESC = c;\n" + footer, ""},
        {"Desc = old|DESC = F1", "DESC = F1", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        const Lines expected = *c.difference ? Lines{"modifier.bin EFFECTIVENESS Keen: the patched modifier.bin still "
                                                     "differs from the release's (" + std::string(c.difference) + ")"}
                                             : Lines{};
        EXPECT_EQ(checkModifierPatch(keenText(c.game), c.patch, keenText(c.release), NotCarriedIndex({})), expected);
        // A not-carried text about the entry explains it.
        EXPECT_EQ(checkModifierPatch(keenText(c.game), c.patch, keenText(c.release),
                                     NotCarriedIndex({"modifier.bin EFFECTIVENESS Keen.DESC: refused"})),
                  Lines{});
    }

    // Entries only one side has, and a second entry of a name, which is compared as Name#2.
    const std::string two = "WEAPON_DEFINITIONS\n  Bow\n    RANGE = 1;\n  END\n  Bow\n    RANGE = 2;\n  END\nEND\n";
    const std::string other = "WEAPON_DEFINITIONS\n  Bow\n    RANGE = 1;\n  END\n  Bow\n    RANGE = 3;\n  END\n"
                              "  Axe\n    RANGE = 1;\n  END\nEND\n";
    EXPECT_EQ(checkModifierPatch(two + "ARMOR_DEFINITIONS\n  Cap\n  END\nEND\n", "", other, NotCarriedIndex({})),
              (Lines{"modifier.bin WEAPON_DEFINITIONS Bow#2: the patched modifier.bin still differs from the release's "
                     "(RANGE 2 against 3)",
                     "modifier.bin WEAPON_DEFINITIONS Axe: the patched modifier.bin still differs from the release's "
                     "(only the release has the entry)",
                     "modifier.bin ARMOR_DEFINITIONS Cap: the patched modifier.bin still differs from the release's "
                     "(only the patched file has the entry)"}));

    // A patch that doesn't apply is the applier's problem, thrown.
    EXPECT_THROW(checkModifierPatch(keenText("WORTH = 1"), "EFFECTIVENESS\n  Nowhere\n    WORTH = 2;\n  END\nEND\n",
                                    keenText("WORTH = 1"), NotCarriedIndex({})),
                 std::runtime_error);
}

// A shape the patch maker writes and the proof refutes: the patch's value goes through the
// applier's value normaliser, which drops the ';' inside the release's value. The run reports it,
// and data_diff.txt says so instead of claiming that the patches apply.
TEST_F(CompareReleaseTest, APatchThatDoesntReproduceTheReleaseIsReported) {
    const auto write = [](const fs::path& path, std::string_view text) {
        nox::writeFile(path, test::encipherTextData(nox::things::TextKind::Modifier, text));
    };
    write(game / "modifier.bin", keenText("DESC = k|WORTH = 1"));
    write(release / "modifier.bin", keenText("DESC = x;y|WORTH = 1"));
    const DataDiff diff = compareReleaseData(release, game, {});
    EXPECT_EQ(diff.modifierPatch,
              std::string(kModifierPatchHeader) + "EFFECTIVENESS\n    Keen\n        DESC = xy;\n    END\nEND\n");
    EXPECT_EQ(diff.applyError, "");
    EXPECT_EQ(diff.errors, (Lines{"modifier.bin EFFECTIVENESS Keen: the patched modifier.bin still differs from the "
                                  "release's (DESC/PRIMARYDESC \"xy\" against \"x;y\")"}));
    EXPECT_EQ(diff.patchMismatches, 1u);
    const std::string text = dataDiffText(diff);
    EXPECT_EQ(text.find("they apply over"), std::string::npos) << text;
    EXPECT_NE(text.find("modifier.patch 1 entries.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  ERROR: applied over the game folder's files, the patches don't give the release's data: 1 "
                        "records still differ (the notes above name them)\n"),
              std::string::npos)
        << text;
}

TEST(NotCarriedIndex, LabelThenSeparator) {
    const NotCarriedIndex index({"thing.bin THNG FooBar: its DRAW (the animation data isn't patched)",
                                 "thing.bin THNG Foo#2: a second type of that name (a patch names the first)",
                                 "thing.bin THNG Bow.SPEED = x: bad", "thing.bin IMAG Pic (changed): only object types",
                                 "modifier.bin EFFECTIVENESS Fire: its place 0 -> 1"});
    const struct {
        const char* label;
        bool explained;
    } cases[] = {
        {"thing.bin THNG Foo", false},     {"thing.bin THNG FooBar", true}, {"thing.bin THNG Foo#2", true},
        {"thing.bin THNG Bow", true},      {"thing.bin IMAG Pic", true},    {"thing.bin THNG Pic", false},
        {"modifier.bin EFFECTIVENESS Fire", true}, {"thing.bin THNG", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(index.explains(c.label), c.explained) << c.label;
}

TEST(MarkNamedRecords, KeyUpToHashLowerCased) {
    DataDiff diff;
    diff.records = {{"thing.bin", "THNG", "Sword", DiffKind::changed, {}, false},
                    {"thing.bin", "THNG", "Sword#2", DiffKind::changed, {}, false},
                    {"thing.bin", "THNG", "Bow", DiffKind::changed, {}, true},
                    {"modifier.bin", "W", "#x", DiffKind::added, {}, false}};
    markNamedRecords(diff, {"sword", ""});
    EXPECT_TRUE(diff.records[0].namedByMaps);
    EXPECT_TRUE(diff.records[1].namedByMaps);
    EXPECT_FALSE(diff.records[2].namedByMaps);
    EXPECT_TRUE(diff.records[3].namedByMaps);
}

} // namespace
} // namespace vd
