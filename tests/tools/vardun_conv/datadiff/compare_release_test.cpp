#include "tools/vardun_conv/datadiff/compare_release.h"

#include <gtest/gtest.h>

#include "formats/bytes/files.h"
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
