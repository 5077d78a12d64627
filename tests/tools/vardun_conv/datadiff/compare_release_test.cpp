#include "tools/vardun_conv/datadiff/compare_release.h"

#include <algorithm>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/tools/vardun_conv/datadiff/patch_model.h"

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/data/modifier_db.h"
#include "formats/data/text_patch.h"
#include "formats/data/thing_patch.h"
#include "formats/data/thing_patch_apply.h"
#include "tests/support/game_keys_fixture.h"
#include "tools/vardun_conv/datadiff/data_diff_text.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tests/support/text_data_writer.h"
#include "tests/support/rules_folder.h"
#include "tests/support/thing_bin_writer.h"
#include "tests/tools/vardun_conv/datadiff/modifier_oracle.h"

namespace vd {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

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
        if (type.name == "Sword") {
            type.lines.push_back("SPEED = 33");
            // A picture by name, which a patch can't give (it takes a video.bag index).
            type.prettyImage = test::imageNamed("SwordShiny", 7);
        }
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
    EXPECT_EQ(diff.notCarried,
              Lines{"thing.bin THNG Sword.PRETTYIMAGE = SwordShiny: a patch gives an image only by its video.bag index"});
    EXPECT_EQ(diff.errors, Lines{});
    EXPECT_EQ(diff.applyError, "");
}

// The game reads FLAGS names only in their own letter case, and the applier writes a patch's
// FLAGS names as the name table spells them: a FLAGS value in other letters is not carried.
TEST_F(CompareReleaseTest, FlagsInAnotherLetterCaseAreNotCarried) {
    nox::things::ThingDb gameDb = test::fixtureThingDb();
    gameDb.types.push_back(test::makeType("Lamp", {"FLAGS = ENABLED+SHADOW", "SPEED = 1"}));
    gameDb.reindex();
    nox::things::ThingDb releaseDb = gameDb;
    releaseDb.types.back().lines = {"FLAGS = enabled+shadow", "SPEED = 2"};
    releaseDb.reindex();
    ASSERT_NE(gameDb.types.back().computeFlagBits(), releaseDb.types.back().computeFlagBits());
    test::writeThingBinFile(game / "thing.bin", gameDb);
    test::writeThingBinFile(release / "thing.bin", releaseDb);
    const DataDiff diff = compareReleaseData(release, game, {});
    ASSERT_EQ(diff.records.size(), 1u);
    EXPECT_EQ(diff.records[0].lines, (Lines{"- FLAGS = ENABLED+SHADOW", "- SPEED = 1", "+ FLAGS = enabled+shadow", "+ SPEED = 2"}));
    EXPECT_EQ(diff.notCarried, Lines{"thing.bin THNG Lamp.FLAGS = enabled+shadow: the applier writes it as ENABLED+SHADOW, and "
                                     "the game reads FLAGS names only in their own letter case (a patch can't change it so)"});
    EXPECT_NE(diff.thingPatch.find("Lamp\n    SPEED = 2\nEND\n"), std::string::npos) << diff.thingPatch;
    EXPECT_EQ(diff.errors, Lines{});
    EXPECT_EQ(diff.applyError, "");
}

// The game's reader of CLASS and SUBCLASS, written apart from the library: the value of the
// first line whose key (the text before its first '=', the whole line without one, ASCII white
// space trimmed) is the key in any letter case, trimmed; none, an empty value or one whose first
// four letters are NULL in any case give 0; otherwise each trimmed piece between '+' signs sets
// the bit of the name it equals ignoring case. A SUBCLASS name's bit is its place in its own list.
uint32_t readerBits(const std::vector<std::string>& lines, std::string_view key) {
    static const std::map<std::string, int> classBits = {
        {"MISSILE", 0}, {"MONSTER", 1}, {"OBSTACLE", 3}, {"MONSTERGENERATOR", 17}, {"IMMOBILE", 22}, {"FLAG", 28},
        {"PICKUP", 31}};
    static const std::map<std::string, int> subclassBits = {
        {"HELMET", 0}, {"SHIELD", 1}, {"FLAG", 0}, {"QUIVER", 1}, {"SWORD", 8}, {"LONG_SWORD", 9}, {"AXE", 12}};
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    const auto trim = [&](std::string s) {
        while (!s.empty() && space(s.front())) s.erase(s.begin());
        while (!s.empty() && space(s.back())) s.pop_back();
        return s;
    };
    const auto upper = [](std::string s) {
        for (char& c : s) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        return s;
    };
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (upper(trim(line.substr(0, eq))) != key) continue;
        const std::string value = eq == std::string::npos ? "" : trim(line.substr(eq + 1));
        if (value.empty() || upper(value.substr(0, 4)) == "NULL") return 0;
        uint32_t bits = 0;
        std::stringstream pieces(value);
        for (std::string piece; std::getline(pieces, piece, '+');) {
            const auto& names = key == "CLASS" ? classBits : subclassBits;
            if (const auto it = names.find(upper(trim(piece))); it != names.end()) bits |= 1u << it->second;
        }
        return bits;
    }
    return 0;
}

// Shapes of CLASS and SUBCLASS lines through the whole comparison, judged by the reader above:
// the patched type reads as the release's bits, or the type has a record and a not-carried text
// about the key.
TEST_F(CompareReleaseTest, ClassAndSubclassComparedAsTheGameReadsThem) {
    const struct {
        Lines game, release;
    } shapes[] = {
        {{"CLASS = NULL+MONSTER"}, {"CLASS = MONSTER+NULL"}},
        {{"CLASS = MONSTER+NULL"}, {"CLASS = NULL+MONSTER"}},
        {{"SUBCLASS = NULL+SWORD"}, {"SUBCLASS = SWORD+NULL"}},
        {{"SUBCLASS = SWORD+NULL"}, {"SUBCLASS = NULL+SWORD"}},
        {{"CLASS = MONSTER", "CLASS = IMMOBILE"}, {"CLASS = IMMOBILE"}},
        {{"CLASS = IMMOBILE"}, {"CLASS = MONSTER", "CLASS = IMMOBILE"}},
        {{"SUBCLASS = SWORD", "SUBCLASS = AXE"}, {"SUBCLASS = AXE"}},
        {{"class = MONSTER", "CLASS = IMMOBILE"}, {"CLASS = IMMOBILE"}},
        {{"CLASS = MONSTER", "Class = NULL"}, {"CLASS = NULL", "CLASS = MONSTER"}},
        {{"CLASS = MONSTER"}, {"CLASS = null+MONSTER"}},
        {{"CLASS = MONSTER"}, {"CLASS = Nullish+MONSTER"}},
        {{"CLASS = MONSTER"}, {"CLASS = NUL+MONSTER"}},
        {{"CLASS = MONSTER + IMMOBILE"}, {"CLASS = immobile+monster"}},
        {{"CLASS = MONSTER"}, {"CLASS = MONSTER + IMMOBILE"}},
        {{"CLASS = MONSTER"}, {"CLASS = MONSTER\t+\tIMMOBILE"}},
        {{"CLASS = MONSTER"}, {"CLASS = MONSTER+FOO"}},
        {{"CLASS = MONSTER"}, {"CLASS = IMMOBILE+FOO"}},
        {{"CLASS = MONSTER"}, {"CLASS = IMMOBILE++MONSTER"}},
        {{"CLASS = MONSTER"}, {"CLASS = ++MONSTER+"}},
        {{"CLASS = MONSTER", "SPEED = 1"}, {"SPEED = 1"}},
        {{"SPEED = 1"}, {"CLASS = MONSTER", "SPEED = 1"}},
        {{"CLASS = MONSTER"}, {"CLASS"}},
        {{"CLASS = MONSTER"}, {"CLASS ="}},
        {{"CLASS = NULL"}, {"CLASS"}},
        {{"CLASS = MONSTER"}, {"class = immobile"}},
        {{"CLASS = MONSTERGENERATOR"}, {"CLASS = MONSTER"}},
        {{"SUBCLASS = SHIELD"}, {"SUBCLASS = QUIVER"}},
        {{"SUBCLASS = HELMET+SWORD"}, {"SUBCLASS = SWORD"}},
        {{"SUBCLASS = NULL"}, {"SUBCLASS = null+SWORD"}},
        {{"SUBCLASS = FLAG"}, {"SUBCLASS = LONG_SWORD+flag"}},
        {{"CLASS = NULL+MONSTER", "SUBCLASS = SWORD"}, {"CLASS = MONSTER", "SUBCLASS = NULL+SWORD", "SUBCLASS = AXE"}},
        {{"CLASS = MISSILE+PICKUP+OBSTACLE+FLAG"}, {"CLASS = FLAG+OBSTACLE+PICKUP+MISSILE"}},
        // A zero byte after the key: the game reads no SUBCLASS there.
        {{"SUBCLASS = SWORD"}, {std::string("SUBCLASS\0= SWORD", 16)}},
        {{"SUBCLASS = #NULL+SWORD"}, {std::string("SUBCLASS\0= SWORD+NULL", 21)}},
    };
    int carried = 0;
    int named = 0;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.game.front() + " -> " + shape.release.front());
        nox::things::ThingDb gameDb = test::fixtureThingDb();
        gameDb.types.push_back(test::makeType("Shape", shape.game));
        gameDb.reindex();
        nox::things::ThingDb releaseDb = gameDb;
        releaseDb.types.back().lines = shape.release;
        releaseDb.reindex();
        test::writeThingBinFile(game / "thing.bin", gameDb);
        test::writeThingBinFile(release / "thing.bin", releaseDb);
        const DataDiff diff = compareReleaseData(release, game, {});
        EXPECT_EQ(diff.errors, Lines{});
        EXPECT_EQ(diff.applyError, "");

        // The patch applied over the game's types as the data set loader applies it.
        nox::things::ThingDb patched = gameDb;
        std::vector<std::string> problems;
        const auto applied = nox::things::applyThingPatch(patched, nox::things::parseThingPatch(diff.thingPatch, &problems), true);
        EXPECT_EQ(problems, Lines{});
        EXPECT_EQ(applied.problems, Lines{});
        const bool recorded = std::any_of(diff.records.begin(), diff.records.end(), [](const DiffRecord& r) { return r.key == "Shape"; });
        for (const char* key : {"CLASS", "SUBCLASS"}) {
            if (readerBits(patched.types.back().lines, key) == readerBits(shape.release, key)) {
                carried += readerBits(shape.game, key) != readerBits(shape.release, key) ? 1 : 0;
                continue;
            }
            const bool notCarried = std::any_of(diff.notCarried.begin(), diff.notCarried.end(), [&](const std::string& text) {
                return text.starts_with("thing.bin THNG Shape." + std::string(key));
            });
            EXPECT_TRUE(recorded && notCarried) << key << "\n" << diff.thingPatch;
            ++named;
        }
    }
    // Every difference the game reads is carried: a patch can always state the bits.
    EXPECT_EQ(named, 0);
    EXPECT_GE(carried, 20);
}

// Type names holding '#': one named as another's second type is neither paired with it nor
// hidden, and the first type of such a name is patched under its name.
TEST_F(CompareReleaseTest, ThingBinTypeNamesHoldingHash) {
    nox::things::ThingDb gameDb = test::fixtureThingDb();
    gameDb.types.push_back(test::makeType("Bolt", {"SPEED = 1"}));
    gameDb.types.push_back(test::makeType("Bolt", {"SPEED = 2"}));
    gameDb.types.push_back(test::makeType("Arc#1", {"SPEED = 1"}));
    gameDb.reindex();
    nox::things::ThingDb releaseDb = gameDb;
    releaseDb.types[releaseDb.types.size() - 2].name = "Bolt#2";
    releaseDb.types.back().lines = {"SPEED = 4"};
    releaseDb.reindex();
    test::writeThingBinFile(game / "thing.bin", gameDb);
    test::writeThingBinFile(release / "thing.bin", releaseDb);
    const DataDiff diff = compareReleaseData(release, game, {});
    EXPECT_EQ(diff.notCarried,
              (Lines{"thing.bin THNG Bolt#2#1: a new type, with no type it's made like (NEW <Name> LIKE <Type>)",
                     "thing.bin THNG Bolt#2: gone from the release (no patch removes a type)"}));
    EXPECT_EQ(diff.thingPatchCount, 1u);
    EXPECT_NE(diff.thingPatch.find("Arc#1\n    SPEED = 4\nEND\n"), std::string::npos) << diff.thingPatch;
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

    // Without a release folder the rules' patch alone is applied over the game's modifier.bin; one
    // that doesn't apply is refused by name, and no patch is left.
    const DataDiff rulesOnly = compareReleaseData({}, game, "WEAPON_DEFINITIONS\n  Nowhere\n    DURABILITY = 3;\n  END\nEND\n");
    EXPECT_EQ(rulesOnly.modifierPatchCount, 0u);
    EXPECT_EQ(rulesOnly.applyError, "");
    EXPECT_EQ(rulesOnly.modifierPatch, "");
    EXPECT_EQ(rulesOnly.errors,
              Lines{"the rules' modifiers.patch can't be joined to the comparison's modifier.patch: the joined patch "
                    "doesn't apply over the game folder's files (modifier.patch: WEAPON_DEFINITIONS/Nowhere: modifier.bin "
                    "has no such record (a mod adds one with NEW Nowhere LIKE <record>))"});
    EXPECT_EQ(dataDiffText(rulesOnly), "");

    // A text the game's reader refuses ends that file's comparison.
    write(release / "MODIFIER.bin", "NOT_A_SECTION\nEND\n");
    const DataDiff refused = compareReleaseData(release, game, {});
    EXPECT_EQ(refused.filesCompared, Lines{});
    ASSERT_EQ(refused.errors.size(), 1u);
    EXPECT_EQ(refused.errors[0].rfind("modifier.bin couldn't be compared: modifier.bin line 1", 0), 0u) << refused.errors[0];
}

// The rules' text joined to the comparison's patch, through the whole comparison: the patched
// file must read as the release's with the rules' text applied over it, as the applier model
// applies both (not the library's applier), and each part's refusals stay its own.
TEST_F(CompareReleaseTest, TheRulesTextJoinedMeansTheReleaseWithTheRulesOverIt) {
    const auto write = [](const fs::path& path, std::string_view text) {
        nox::writeFile(path, test::encipherTextData(nox::things::TextKind::Modifier, text));
    };
    const std::string zetaGame = "WEAPON_DEFINITIONS\n  Sword\n    DESC = a;\n  END\n  Zeta\n    DESC = z;\n    FOO = 1;\n  END\nEND\n";
    const std::string zetaRelease = "WEAPON_DEFINITIONS\n  Sword\n    DESC = b;\n  END\n  Zeta\n    DESC = z;\n  END\nEND\n";
    const std::string alphaGame = "ENCHANTMENT\n  Alpha\n    DESC = F1;\n    ALLOWED_ARMOR = ALL_ARMOR;\n  END\nEND\n";
    const std::string alphaRelease = "ENCHANTMENT\n  Alpha\n    DESC = F1;\n  END\nEND\n";
    // The rules' text as long as the comparison's own patch less its header: the whole (the
    // removal left to the rules) is then exactly as long as the comparison's own.
    std::string alphaRules = "ENCHANTMENT\n  Alpha\n    ALLOWED_ARMOR = ALL_ARMOR;\n  END\nEND\n";
    const size_t ownBody = std::string("ENCHANTMENT\n    Alpha\n        -ALLOWED_ARMOR = ;\n    END\nEND\n").size();
    alphaRules.insert(alphaRules.find('\n'), ownBody - alphaRules.size(), ' ');
    const std::string bom = "\xEF\xBB\xBF";
    // Two effect lines of one function: the game reads the later line's number.
    const std::string effectGame = "ENCHANTMENT\n  Zeta\n    ATTACKEFFECT = FireEffect 1;\n    DISENGAGEEFFECT = FireEffect 2;\n"
                                   "  END\n  Other\n    ATTACKEFFECT = StunEffect 3;\n    WORTH = 1;\n  END\nEND\n";
    const std::string effectRelease = "ENCHANTMENT\n  Zeta\n    DISENGAGEEFFECT = FireEffect 2;\n"
                                      "  END\n  Other\n    ATTACKEFFECT = StunEffect 3;\n    WORTH = 2;\n  END\nEND\n";
    const std::string effectAloneGame =
        "ENCHANTMENT\n  Zeta\n    ATTACKEFFECT = FireEffect 1;\n    DISENGAGEEFFECT = FireEffect 2;\n  END\nEND\n";
    const std::string effectAloneRelease = "ENCHANTMENT\n  Zeta\n    DISENGAGEEFFECT = FireEffect 2;\n  END\nEND\n";
    // DESC and PRIMARYDESC give one description: the later line's.
    const std::string descGame =
        "MATERIAL\n  Zeta\n    DESC = a;\n    PRIMARYDESC = b;\n  END\n  Other\n    DESC = c;\n  END\nEND\n";
    const std::string descRelease = "MATERIAL\n  Zeta\n    PRIMARYDESC = b;\n  END\n  Other\n    DESC = c;\n  END\nEND\n";
    const struct {
        const char* name;
        std::string game;
        std::string release;
        std::string rules;
        Lines errors = {};   // of the whole comparison
        bool applies = true; // the whole applies (else the rules' text alone doesn't either)
        bool aloneApplies = false; // the rules' text alone applies where the whole refuses it
    } cases[] = {
        {"a new entry made like one whose key the release drops copies the release's entry", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  NEW Xtra LIKE Zeta\n    DESC = x;\n  END\nEND\n"},
        {"a new entry made like it that sets the key", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  NEW Xtra LIKE Zeta\n    FOO = 2;\n  END\nEND\n"},
        {"a new entry made like it that removes the key", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  NEW Xtra LIKE Zeta\n    -FOO = ;\n  END\nEND\n"},
        {"the rules remove the key too", zetaGame, zetaRelease, "WEAPON_DEFINITIONS\n  Zeta\n    -FOO = ;\n  END\nEND"},
        {"the rules set the key", zetaGame, zetaRelease, "WEAPON_DEFINITIONS\n  Zeta\n    FOO = 3;\n  END\nEND\n"},
        {"the rules set the key in another entry", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  Sword\n    FOO = 3;\n  END\nEND\n"},
        {"the whole as long as the comparison's own patch", alphaGame, alphaRelease, alphaRules},
        {"a rules text that leaves its section open", zetaGame, "WEAPON_DEFINITIONS\n  Sword\n    DESC = a;\n  END\n  Zeta\n    DESC = y;\n    FOO = 1;\n  END\nEND\n",
         "WEAPON_DEFINITIONS\nSword\nDESC = c\nEND\nWORTH = 4;\nEND\n",
         {"the rules' modifiers.patch leaves the section WEAPON_DEFINITIONS open (a ';' missing before line 4?)"}},
        {"a rules text that leaves a record open", zetaGame, zetaRelease, "WEAPON_DEFINITIONS\n  Sword\n    DESC = c;\n",
         {"the rules' modifiers.patch leaves the record Sword of the section WEAPON_DEFINITIONS open (no END closes it; it "
          "begins on line 2)"}},
        {"a byte-order mark, dropped once", zetaGame, zetaRelease, bom + "WEAPON_DEFINITIONS\n  Zeta\n    FOO = 3;\n  END\nEND\n"},
        {"two byte-order marks: the second is read as part of the line, and the text is refused", zetaGame, zetaRelease,
         bom + bom + "WEAPON_DEFINITIONS\n  Zeta\n    FOO = 3;\n  END\nEND\n",
         {"the rules' modifiers.patch can't be joined to the comparison's modifier.patch: modifier.bin line 1: unknown "
          "section"}},
        {"a new entry named again sets the key the release drops", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  NEW Xtra LIKE Zeta\n  END\nEND\nWEAPON_DEFINITIONS\n  Xtra\n    FOO = 9;\n  END\nEND\n"},
        {"a new entry named again removes the key the release drops", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  NEW Xtra LIKE Zeta\n  END\n  Xtra\n    -FOO = ;\n  END\nEND\n"},
        {"a chain of new entries", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  NEW X1 LIKE Zeta\n    DESC = one;\n  END\n  NEW X2 LIKE X1\n    FOO = 4;\n  END\n"
         "  X1\n    -DESC = ;\n  END\nEND\n"},
        {"one entry in several blocks: set, then removed", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  Zeta\n    FOO = 3;\n  END\nEND\nWEAPON_DEFINITIONS\n  Zeta\n    -FOO = ;\n  END\nEND\n"},
        {"an effect set again where the release drops it is read from its own line", effectGame, effectRelease,
         "ENCHANTMENT\n  Zeta\n    ATTACKEFFECT = FireEffect 1;\n  END\nEND\n"},
        {"DESC set again beside PRIMARYDESC is read from its own line", descGame, descRelease,
         "MATERIAL\n  Zeta\n    DESC = a;\n  END\nEND\n"},
        {"an effect set again that no other entry has can't take its place, and is refused", effectAloneGame,
         effectAloneRelease, "ENCHANTMENT\n  Zeta\n    ATTACKEFFECT = FireEffect 1;\n  END\nEND\n",
         {"the rules' modifiers.patch can't be joined to the comparison's modifier.patch: the rules' ENCHANTMENT Zeta, its "
          "ATTACKEFFECT: modifier.bin ENCHANTMENT Zeta as "
          "the rules' text leaves it: modifier.bin ENCHANTMENT Zeta.ATTACKEFFECT: lines that the game reads into one field "
          "stand in another order in the release's entry (a patch's line sets a line in its place, and the later line wins)"},
         true, true},
        {"an effect set again in an entry and in a new copy of it, which no other entry has, is made entry by entry",
         effectAloneGame, effectAloneRelease,
         "ENCHANTMENT\n  NEW Xtra LIKE Zeta\n    ATTACKEFFECT = FireEffect 1;\n  END\n  Zeta\n    ATTACKEFFECT = FireEffect 1;\n"
         "  END\nEND\n"},
        {"a record line that names no record the rules' text can be joined to", zetaGame, zetaRelease,
         "WEAPON_DEFINITIONS\n  Nowhere\n    FOO = 3;\n  END\nEND\n",
         {"the rules' modifiers.patch can't be joined to the comparison's modifier.patch: WEAPON_DEFINITIONS/Nowhere: "
          "modifier.bin has no such record (a mod adds one with NEW Nowhere LIKE <record>)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(game / "modifier.bin", c.game);
        write(release / "modifier.bin", c.release);
        const DataDiff own = compareReleaseData(release, game, {});
        ASSERT_EQ(own.applyError, "");
        ASSERT_EQ(own.errors, Lines{});
        const DataDiff alone = compareReleaseData({}, game, c.rules);
        EXPECT_EQ(alone.applyError.empty() && alone.errors.empty(), (c.applies && c.errors.empty()) || c.aloneApplies)
            << alone.applyError;
        const DataDiff diff = compareReleaseData(release, game, c.rules);
        EXPECT_EQ(diff.errors, c.errors);
        EXPECT_EQ(diff.applyError.empty(), c.applies) << diff.applyError;
        if (!c.applies) continue;

        // The meaning: the release's file with the rules' text applied over it (a text refused
        // for what it leaves open: the release's file).
        std::optional<test::ModelFile> meaning = test::modelRead(c.release, false);
        ASSERT_TRUE(meaning.has_value());
        if (c.errors.empty()) {
            const auto rules = test::modelRead(c.rules, true);
            ASSERT_TRUE(rules.has_value());
            test::modelApply(*meaning, *rules, true);
        } else {
            EXPECT_EQ(diff.modifierPatch, own.modifierPatch);
        }
        std::optional<test::ModelFile> patched = test::modelRead(c.game, false);
        const auto whole = test::modelRead(diff.modifierPatch, true);
        ASSERT_TRUE(patched.has_value() && whole.has_value()) << diff.modifierPatch;
        EXPECT_EQ(test::modelApply(*patched, *whole), Lines{}) << diff.modifierPatch;
        EXPECT_EQ(test::modelKeys(*patched), test::modelKeys(*meaning)) << diff.modifierPatch;
        EXPECT_EQ(test::modelFieldDifferences(*patched, *meaning), Lines{}) << diff.modifierPatch;
    }
}

// Entries whose lines the comparison's own statements can't give one by one (two lines of one key,
// lines of different values, a line that goes before a line of the same field, a key in two
// letter cases), each made like by a NEW record and named itself by the rules, where a rules line
// sets a key the release took from the whole family (so that the join is made entry by entry):
// the whole joins, applies without a problem, and reads field by field as the meaning. The meaning
// and the patched file come from the applier model (the game's file, the comparison's patch, the
// rules' text over it leniently), never from the join's own reading.
TEST_F(CompareReleaseTest, RulesOverEntriesOfSharedOrRepeatedLinesJoinByTheirMeaning) {
    const auto write = [](const fs::path& path, std::string_view text) {
        nox::writeFile(path, test::encipherTextData(nox::things::TextKind::Modifier, text));
    };
    const struct {
        const char* name;
        std::string game;
        std::string release;
        std::string block; // the lines of the rules' block, for Theta and for a NEW record made like it
    } shapes[] = {
        {"two lines of one key, the release dropping both",
         "WEAPON_DEFINITIONS\n  Sword\n    DESC = s;\n  END\n  Theta\n    EFFECTIVENESS = COLOR1;\n    EFFECTIVENESS = COLOR2;\n"
         "    DESC = t;\n  END\nEND\n",
         "WEAPON_DEFINITIONS\n  Sword\n    DESC = s;\n  END\n  Theta\n    DESC = t;\n  END\nEND\n",
         "    EFFECTIVENESS = COLOR1;\n"},
        {"two lines of different values",
         "WEAPON_DEFINITIONS\n  Sword\n    DESC = s;\n  END\n  Theta\n    RANGE = 1;\n    RANGE = 2;\n    DURABILITY = 5;\n"
         "  END\nEND\n",
         "WEAPON_DEFINITIONS\n  Sword\n    DESC = s;\n  END\n  Theta\n    RANGE = 1;\n    RANGE = 2;\n  END\nEND\n",
         "    RANGE = 7;\n    DURABILITY = 6;\n"},
        {"a line that goes before a line of the same field",
         "MATERIAL\n  Other\n    DESC = o;\n  END\n  Theta\n    PRIMARYDESC = p;\n    WORTH = 1;\n    IDENTIFYDESC = i;\n"
         "  END\nEND\n",
         "MATERIAL\n  Other\n    DESC = o;\n  END\n  Theta\n    PRIMARYDESC = p;\n    WORTH = 2;\n  END\nEND\n",
         "    -PRIMARYDESC = ;\n    DESC = x;\n    PRIMARYDESC = y;\n    IDENTIFYDESC = j;\n"},
        {"a line that goes before a line of the same field, the other kept",
         "MATERIAL\n  Other\n    PRIMARYDESC = o;\n    DESC = q;\n  END\n  Theta\n    PRIMARYDESC = p;\n    WORTH = 1;\n"
         "    IDENTIFYDESC = i;\n  END\nEND\n",
         "MATERIAL\n  Other\n    PRIMARYDESC = o;\n    DESC = q;\n  END\n  Theta\n    PRIMARYDESC = p;\n    WORTH = 2;\n"
         "  END\nEND\n",
         "    -PRIMARYDESC = ;\n    PRIMARYDESC = y;\n    DESC = x;\n    IDENTIFYDESC = j;\n"},
        {"an effect function's line moved after another of the function",
         "ENCHANTMENT\n  Other\n    ATTACKEFFECT = StunEffect 3;\n  END\n  Theta\n    ATTACKEFFECT = FireEffect 1;\n"
         "    DISENGAGEEFFECT = FireEffect 2;\n    WORTH = 4;\n  END\nEND\n",
         "ENCHANTMENT\n  Other\n    ATTACKEFFECT = StunEffect 3;\n  END\n  Theta\n    ATTACKEFFECT = FireEffect 1;\n"
         "    DISENGAGEEFFECT = FireEffect 2;\n  END\nEND\n",
         "    -ATTACKEFFECT = ;\n    ATTACKEFFECT = FireEffect 5;\n    WORTH = 6;\n"},
        {"an effect function's line set again where the release drops its key from every other entry",
         "ENCHANTMENT\n  Other\n    ATTACKEFFECT = StunEffect 1;\n    WORTH = 2;\n  END\n  Theta\n"
         "    ATTACKEFFECT = FireEffect 3;\n    ENGAGEEFFECT = Foo 5;\n  END\nEND\n",
         "ENCHANTMENT\n  Other\n    WORTH = 2;\n  END\n  Theta\n    ENGAGEEFFECT = Foo 5;\n  END\nEND\n",
         "    ATTACKEFFECT = Foo 6;\n"},
        {"a key in two letter cases, the exact one last",
         "WEAPON_DEFINITIONS\n  Sword\n    DESC = s;\n  END\n  Theta\n    Desc = u;\n    DESC = t;\n    FOO = 2;\n  END\nEND\n",
         "WEAPON_DEFINITIONS\n  Sword\n    DESC = s;\n  END\n  Theta\n    Desc = u;\n    DESC = t;\n  END\nEND\n",
         "    DESC = x;\n    FOO = 3;\n"},
        {"a key in two letter cases, the other one last",
         "WEAPON_DEFINITIONS\n  Sword\n    DESC = s;\n  END\n  Theta\n    DESC = t;\n    Desc = u;\n    FOO = 2;\n  END\nEND\n",
         "WEAPON_DEFINITIONS\n  Sword\n    DESC = s;\n  END\n  Theta\n    DESC = t;\n    Desc = u;\n  END\nEND\n",
         "    DESC = x;\n    FOO = 3;\n"},
    };
    for (const auto& shape : shapes) {
        const std::string section = shape.game.substr(0, shape.game.find('\n'));
        for (const std::string& record : {std::string("NEW Rho LIKE Theta"), std::string("Theta")}) {
            SCOPED_TRACE(std::string(shape.name) + ", " + record);
            const std::string rules = section + "\n  " + record + "\n" + shape.block + "  END\nEND\n";
            write(game / "modifier.bin", shape.game);
            write(release / "modifier.bin", shape.release);
            const DataDiff own = compareReleaseData(release, game, {});
            ASSERT_EQ(own.applyError, "");
            ASSERT_EQ(own.errors, Lines{});
            const DataDiff diff = compareReleaseData(release, game, rules);
            EXPECT_EQ(diff.errors, Lines{}) << diff.modifierPatch;
            EXPECT_EQ(diff.applyError, "");
            EXPECT_EQ(diff.patchMismatches, 0u);

            std::optional<test::ModelFile> meaning = test::modelRead(shape.game, false);
            std::optional<test::ModelFile> patched = meaning;
            const auto ownPatch = test::modelRead(own.modifierPatch, true);
            const auto rulesPatch = test::modelRead(rules, true);
            const auto whole = test::modelRead(diff.modifierPatch, true);
            ASSERT_TRUE(meaning && ownPatch && rulesPatch && whole) << diff.modifierPatch;
            EXPECT_EQ(test::modelApply(*meaning, *ownPatch), Lines{});
            test::modelApply(*meaning, *rulesPatch, true);
            EXPECT_EQ(test::modelApply(*patched, *whole), Lines{}) << diff.modifierPatch;
            EXPECT_EQ(test::modelFieldDifferences(*patched, *meaning), Lines{}) << diff.modifierPatch;
        }
    }
}

// Where no patch gives what the rules' text means, the refusal names the entry and the key as
// the rules' text writes them: a key no entry of the family has (the applier sets none), beside a
// key in another letter case than the game's entry (which the game passes over, and a patch need
// not write).
TEST_F(CompareReleaseTest, ARulesTextNoPatchStatesIsRefusedByItsEntryAndKey) {
    const auto write = [](const fs::path& path, std::string_view text) {
        nox::writeFile(path, test::encipherTextData(nox::things::TextKind::Modifier, text));
    };
    write(game / "modifier.bin",
          "ENCHANTMENT\n  Zeta\n    ATTACKEFFECT = FireEffect 1;\n    DISENGAGEEFFECT = FireEffect 2;\n  END\nEND\n");
    write(release / "modifier.bin", "ENCHANTMENT\n  Zeta\n    DISENGAGEEFFECT = FireEffect 2;\n  END\nEND\n");
    const DataDiff own = compareReleaseData(release, game, {});
    const DataDiff diff = compareReleaseData(
        release, game, "ENCHANTMENT\n  Zeta\n    WORTH = 1;\n  END\n  Zeta\n    attackeffect = FireEffect 1;\n  END\nEND\n");
    ASSERT_EQ(diff.errors.size(), 1u);
    EXPECT_TRUE(diff.errors[0].starts_with("the rules' modifiers.patch can't be joined to the comparison's modifier.patch: "
                                           "the rules' ENCHANTMENT Zeta, its WORTH: modifier.bin ENCHANTMENT Zeta as the rules' "
                                           "text leaves it: modifier.bin ENCHANTMENT Zeta.WORTH: a key no entry of the "
                                           "game's file has in this section"))
        << diff.errors[0];
    EXPECT_EQ(diff.modifierPatch, own.modifierPatch);
}

// A release that changes thing.bin alone leaves the comparison no modifier patch: a rules text
// that doesn't apply over the game's modifier.bin is then refused by name, and the release's
// thing.patch is still carried; one that applies is the whole modifier patch.
TEST_F(CompareReleaseTest, ARulesTextThatDoesntApplyCostsNoChangeOfTheRelease) {
    nox::things::ThingDb things = test::fixtureThingDb();
    test::writeThingBinFile(game / "thing.bin", things);
    things.types.front().lines.push_back("SPEED = 7");
    test::writeThingBinFile(release / "thing.bin", things);
    const std::string text = "WEAPON_DEFINITIONS\n  Zeta\n    DESC = a;\n    RANGE = 1;\n  END\nEND\n";
    for (const fs::path& folder : {game, release}) {
        nox::writeFile(folder / "modifier.bin", test::encipherTextData(nox::things::TextKind::Modifier, text));
    }
    const DataDiff own = compareReleaseData(release, game, {});
    ASSERT_EQ(own.applyError, "");
    ASSERT_EQ(own.errors, Lines{});
    ASSERT_NE(own.thingPatch, "");
    ASSERT_EQ(own.modifierPatch, "");
    const struct {
        const char* rules;
        bool joins;
    } cases[] = {
        {"WEAPON_DEFINITIONS\n  NEW Xtra LIKE Nope\n  END\nEND\n", false},   // made like an entry the game lacks
        {"WEAPON_DEFINITIONS\n  Nope\n    RANGE = 3;\n  END\nEND\n", false},  // sets a key of an entry the game lacks
        {"WEAPON_DEFINITIONS\n  Zeta\n    -DAMAGE = ;\n  END\nEND\n", false}, // removes a key Zeta lacks
        {"WEAPON_DEFINITIONS\n  Zeta\n    RANGE = 3;\n  END\nEND\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rules);
        const DataDiff diff = compareReleaseData(release, game, c.rules);
        EXPECT_EQ(diff.applyError, "");
        EXPECT_EQ(diff.thingPatch, own.thingPatch);
        EXPECT_EQ(diff.patchMismatches, 0u);
        if (c.joins) {
            EXPECT_EQ(diff.errors, Lines{});
            EXPECT_EQ(diff.modifierPatch, c.rules);
        } else {
            ASSERT_EQ(diff.errors.size(), 1u);
            EXPECT_TRUE(diff.errors[0].starts_with("the rules' modifiers.patch can't be joined to the comparison's "
                                                   "modifier.patch: the joined patch doesn't apply over the game "
                                                   "folder's files ("))
                << diff.errors[0];
            EXPECT_EQ(diff.modifierPatch, "");
            EXPECT_EQ(diff.modifierPatchCount, own.modifierPatchCount);
        }
    }
    // A text of no records adds nothing and is no fault.
    const DataDiff none = compareReleaseData(release, game, "# nothing to add yet\n");
    EXPECT_EQ(none.applyError, "");
    EXPECT_EQ(none.errors, Lines{});
    EXPECT_EQ(none.thingPatch, own.thingPatch);
    EXPECT_EQ(none.modifierPatch, "");
}

// Values as the game reads them: a zero byte at a value's end is part of it (only white space is
// trimmed), so MONSTER followed by one names no class.
TEST_F(CompareReleaseTest, AZeroByteAtAValuesEndIsPartOfIt) {
    nox::things::ThingDb gameDb = test::fixtureThingDb();
    gameDb.types.push_back(test::makeType("Ogre", {"CLASS = MONSTER", "SUBCLASS = SWORD\0"s, "SPEED = 1"}));
    gameDb.reindex();
    nox::things::ThingDb releaseDb = gameDb;
    releaseDb.types.back().lines = {"CLASS = MONSTER\0"s, "SUBCLASS = SWORD", "SPEED = 1"};
    releaseDb.reindex();
    ASSERT_EQ(releaseDb.types.back().computeClassBits(), 0u);
    ASSERT_NE(releaseDb.types.back().computeSubclassBits(), gameDb.types.back().computeSubclassBits());
    test::writeThingBinFile(game / "thing.bin", gameDb);
    test::writeThingBinFile(release / "thing.bin", releaseDb);
    const DataDiff diff = compareReleaseData(release, game, {});
    EXPECT_EQ(diff.errors, Lines{});
    EXPECT_EQ(diff.applyError, "");
    ASSERT_EQ(diff.records.size(), 1u);
    EXPECT_EQ(diff.records[0].key, "Ogre");
    // Each key is carried, with a value of the release's bits, or named as not carried.
    for (const char* key : {"CLASS", "SUBCLASS"}) {
        const bool named = std::any_of(diff.notCarried.begin(), diff.notCarried.end(), [&](const std::string& t) {
            return t.starts_with("thing.bin THNG Ogre." + std::string(key) + " ");
        });
        EXPECT_TRUE(named || diff.thingPatch.find("    " + std::string(key) + " = ") != std::string::npos) << key << diff.thingPatch;
    }
}

// A rules text that can't be joined is refused by name and the comparison's patch stands: one left
// open (the refusal names the line whose ';' is missing, also for a statement over two lines) and
// one the patch reader refuses. An empty patch gives the rules' text as it stands.
TEST(WithRulesModifierPatch, ARulesTextLeftOpenOrUnreadableIsNotJoined) {
    const ApplierKeys none;
    const MadePatches made;
    const std::string patch = std::string(kModifierPatchHeader) + "WEAPON_DEFINITIONS\n    Zeta\n        -FOO = ;\n    END\nEND\n";
    const auto join = [&](std::string_view own, std::string_view rules) {
        return withRulesModifierPatch(none, std::string(), own, made, rules);
    };
    for (const std::string open : {"WEAPON_DEFINITIONS\n  Zeta\n    DESC = c;\n  END\n", "WEAPON_DEFINITIONS\n  Zeta\n    DESC = c\n",
                                   "WEAPON_DEFINITIONS\n  Zeta\n    DESC = c # ;\n  END\nEND\n"}) {
        const JoinedModifierPatch joined = join(patch, open);
        EXPECT_EQ(joined.text, patch);
        EXPECT_EQ(joined.refusal, rulesTextLeftOpen(open));
        EXPECT_NE(joined.refusal, "");
    }
    const std::pair<std::string, std::string> missing[] = {
        {"WEAPON_DEFINITIONS\n  Zeta\n    DESC = c # ;\n  END\nEND\n", "4"},
        {"WEAPON_DEFINITIONS\n  Zeta\n    DESC = c\n      d\n\n  END\nEND\n", "5"},
        {"WEAPON_DEFINITIONS\n  Zeta\n    DESC = c\n      d", "5"},
    };
    for (const auto& [text, line] : missing) {
        EXPECT_EQ(rulesTextLeftOpen(text), "the rules' modifiers.patch leaves the record Zeta of the section WEAPON_DEFINITIONS "
                                           "open (a ';' missing before line " + line + "?)");
    }
    const JoinedModifierPatch unread = join(patch, "NOT A SECTION\n");
    EXPECT_EQ(unread.text, patch);
    EXPECT_EQ(unread.refusal, "the rules' modifiers.patch can't be joined to the comparison's modifier.patch: modifier.bin line "
                              "1: unknown section");
    // Alone, a text is the whole as it stands (the reader drops the mark); a text of no records
    // (a section without one, comments, blank lines) leaves the patch as it is, empty too.
    EXPECT_EQ(join("", "\xEF\xBB\xBF" "WEAPON_DEFINITIONS\n  Zeta\n    DESC = c;\n  END\nEND").text,
              "\xEF\xBB\xBF" "WEAPON_DEFINITIONS\n  Zeta\n    DESC = c;\n  END\nEND");
    for (const char* none : {"WEAPON_DEFINITIONS\nEND", "\xEF\xBB\xBF" "WEAPON_DEFINITIONS\nEND", "# nothing yet\n", "\n"}) {
        EXPECT_EQ(join("", none).text, "") << none;
        EXPECT_EQ(join("", none).refusal, "") << none;
    }
    EXPECT_EQ(join(patch, "\xEF\xBB\xBF" "WEAPON_DEFINITIONS\nEND\n").text, patch);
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

// The issue's shapes of one key in one entry, through the whole comparison. Every case also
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
        const char* key;        // a key whose text explains the difference
    } cases[] = {
        {"Desc = old|DESC = F1", "DESC = F1", header + "        -Desc = ;\n" + footer,
         "DESC/PRIMARYDESC \"\" against \"F1\"", "PRIMARYDESC"},
        {"DESC = F1|Desc = old", "DESC = F2|Desc = old", header + "        DESC = F2;\n" + footer,
         "DESC/PRIMARYDESC \"F1\" against \"F2\"", "DESC"},
        {"ATTACKEFFECT = StunEffect 1|ATTACKEFFECT = FireEffect 2",
         "ATTACKEFFECT = FireEffect 3|ATTACKEFFECT = FireEffect 3", header + "        ATTACKEFFECT = FireEffect 3;\n" + footer,
         "the EFFECT functions {FireEffect 3, StunEffect 1} against {FireEffect 3}", "ATTACKEFFECT"},
        {"WORTH = 1|ALLOWED_POSITION = PRIMARY", "WORTH = 5|ALLOWED_POSITION = SECONDARY",
         header + "        WORTH = 5;\n" + footer, "ALLOWED_POSITION 1 against 2", "ALLOWED_POSITION"},
        {"ATTACKEFFECT = StunEffect 1", "ATTACKEFFECT = StunEffect 4",
         header + "        ATTACKEFFECT = StunEffect 4;\n" + footer, "", ""},
        // The text differs, the game reads the same.
        {"DESC = a|DESC = b", "DESC = c|DESC = c", header + "        DESC = c;\n" + footer, "", ""},
        {"Desc = old|DESC = F1", "DESC = F1", "", "", ""},
    };
    using Kind = NotCarriedScope::Kind;
    const std::string label = "modifier.bin EFFECTIVENESS Keen";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        const Lines expected = *c.difference ? Lines{label + ": the patched modifier.bin still differs from the "
                                                             "release's (" + std::string(c.difference) + ")"}
                                             : Lines{};
        const auto check = [&](std::vector<NotCarriedScope> scopes) {
            return checkModifierPatch(keenText(c.game), c.patch, keenText(c.release), NotCarriedIndex(scopes));
        };
        EXPECT_EQ(check({}), expected);
        // A text about the whole entry explains it; one about another key, or about another entry
        // whose label begins with this one, or about its number, doesn't.
        EXPECT_EQ(check({{label, Kind::record, {}}}), Lines{});
        EXPECT_EQ(check({{label, Kind::keys, {"WORTH"}},
                         {label + " (old)", Kind::record, {}},
                         {label, Kind::keys, {"Desc"}},
                         {label, Kind::number, {}}}),
                  expected);
        // A text about the key the game reads the field from explains the field.
        if (*c.key) {
            EXPECT_EQ(check({{label, Kind::keys, {c.key}}}), Lines{});
        }
    }
    // The id, which a patch can't change, is explained by a text about the entry's number.
    const std::string twoSections = "EFFECTIVENESS\n  A\n    WORTH = 1;\n  END\nEND\nMATERIAL\n  M\n    WORTH = 1;\n  END\nEND\n";
    const std::string swapped = "MATERIAL\n  M\n    WORTH = 1;\n  END\nEND\nEFFECTIVENESS\n  A\n    WORTH = 1;\n  END\nEND\n";
    EXPECT_EQ(checkModifierPatch(twoSections, "", swapped,
                                 NotCarriedIndex({{"modifier.bin MATERIAL M", Kind::number, {}},
                                                  {"modifier.bin EFFECTIVENESS A", Kind::keys, {"WORTH"}}})),
              Lines{"modifier.bin EFFECTIVENESS A: the patched modifier.bin still differs from the release's (the id 0 "
                    "against 1)"});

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

// A value holding ';', which the applier's value normaliser would drop, is not carried, and the
// report says so beside its claim that the patches apply.
TEST_F(CompareReleaseTest, AValueAPatchCantStateIsReportedNotCarried) {
    const auto write = [](const fs::path& path, std::string_view text) {
        nox::writeFile(path, test::encipherTextData(nox::things::TextKind::Modifier, text));
    };
    write(game / "modifier.bin", keenText("DESC = k|WORTH = 1"));
    write(release / "modifier.bin", keenText("DESC = x;y|WORTH = 2"));
    const DataDiff diff = compareReleaseData(release, game, {});
    EXPECT_EQ(diff.modifierPatch,
              std::string(kModifierPatchHeader) + "EFFECTIVENESS\n    Keen\n        WORTH = 2;\n    END\nEND\n");
    EXPECT_EQ(diff.applyError, "");
    EXPECT_EQ(diff.errors, Lines{});
    EXPECT_EQ(diff.patchMismatches, 0u);
    const std::string text = dataDiffText(diff);
    EXPECT_NE(text.find("modifier.patch 1 entries; they apply over the game folder's files.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  NOT carried: modifier.bin EFFECTIVENESS Keen.DESC = x;y: a patch can't state it"),
              std::string::npos)
        << text;
}

// Shapes of a release's modifier.bin through the whole comparison: each is carried, or named as
// not carried, so that the report's "they apply" holds. The applier and the game's reader judge
// it (modifier_oracle.h).
TEST_F(CompareReleaseTest, ModifierShapesAreCarriedOrNamed) {
    const std::string cantState = ": a patch can't state it (read back through the patch's reader and the applier, it "
                                  "gives the game something else)";
    const std::string order = ": lines that the game reads into one field stand in another order in the release's "
                              "entry (a patch's line sets a line in its place, and the later line wins)";
    const std::string spans = ": the game's entry writes the key over more than one line, which the applier reads as "
                              "another key (a patch's line can't address it)";
    const struct {
        const char* name;
        std::string game;
        std::string release;
        Lines notCarried;
        const char* patch; // after the header; not checked when null
    } cases[] = {
        // Removing A's only DESC first would leave the family no DESC for B's line.
        {"a key moved to a later entry", "EFFECTIVENESS\n A\n WORTH = 1;\n DESC = x;\n END\n B\n WORTH = 1;\n END\nEND\n",
         "EFFECTIVENESS\n A\n WORTH = 1;\n END\n B\n WORTH = 1;\n DESC = x;\n END\nEND\n", {},
         "EFFECTIVENESS\n    B\n        DESC = x;\n    END\nEND\nEFFECTIVENESS\n    A\n        -DESC = ;\n    END\nEND\n"},
        {"a key moved to another section of the family",
         "EFFECTIVENESS\n A\n DESC = x;\n WORTH = 1;\n END\nEND\nMATERIAL\n M\n WORTH = 1;\n END\nEND\n",
         "EFFECTIVENESS\n A\n WORTH = 1;\n END\nEND\nMATERIAL\n M\n WORTH = 1;\n DESC = y;\n END\nEND\n", {}, nullptr},
        {"a name that begins with another's", "EFFECTIVENESS\n Fire\n DESC = F1;\n END\n Fire (old)\n DESC = F0;\n END\nEND\n",
         "EFFECTIVENESS\n Fire\n DESC = F1;b;\n END\nEND\n",
         {"modifier.bin EFFECTIVENESS Fire.DESC = F1;b" + cantState,
          "modifier.bin EFFECTIVENESS Fire (old): gone from the release (no patch removes an entry)"},
         ""},
        {"a text about one key beside another changed key",
         "EFFECTIVENESS\n Fire\n DESC = F1;\n WORTH = 1;\n WORTH = 1;\n END\nEND\n",
         "EFFECTIVENESS\n Fire\n DESC = F1;b;\n WORTH = 2;\n WORTH = 3;\n END\nEND\n",
         {"modifier.bin EFFECTIVENESS Fire.DESC = F1;b" + cantState,
          "modifier.bin EFFECTIVENESS Fire.WORTH: lines of different values (a patch's line sets every line of its key)"},
         ""},
        // The patch's reader takes " #" as a comment, which would swallow the next statement.
        {"a value holding a blank and '#'", "WEAPON_DEFINITIONS\n Bow\n DESC = a;\n RANGE = 1;\n END\nEND\n",
         "WEAPON_DEFINITIONS\n Bow\n DESC = a #1;\n RANGE = 2;\n END\nEND\n",
         {"modifier.bin WEAPON_DEFINITIONS Bow.DESC = a #1" + cantState},
         "WEAPON_DEFINITIONS\n    Bow\n        RANGE = 2;\n    END\nEND\n"},
        {"a name a patch can't state", "WEAPON_DEFINITIONS\n NEW Bow LIKE Axe\n RANGE = 1;\n END\nEND\n",
         "WEAPON_DEFINITIONS\n NEW Bow LIKE Axe\n RANGE = 2;\n END\nEND\n",
         {"modifier.bin WEAPON_DEFINITIONS NEW Bow LIKE Axe: a patch can't state its name (read back through the patch's reader "
          "and the applier, it gives the game something else)"},
         ""},
        // A patch sets a line in its place: the game's order of lines read into one field stays.
        {"an EFFECT line set to a function a later line names",
         "EFFECTIVENESS\n A\n ATTACKEFFECT = Foo 3;\n DEFENDEFFECT = StunEffect 0;\n END\nEND\n",
         "EFFECTIVENESS\n A\n DEFENDEFFECT = StunEffect 0;\n ATTACKEFFECT = StunEffect 3;\n END\nEND\n",
         {"modifier.bin EFFECTIVENESS A.ATTACKEFFECT" + order}, nullptr},
        // An effect function's number is its last line's: a text about a key whose lines name
        // another function doesn't explain it.
        {"one function's EFFECT lines in another order, beside another function's refused key",
         "EFFECTIVENESS\n Fire\n ATTACKEFFECT = StunEffect 1;\n ENGAGEEFFECT = FireEffect 1;\n"
         " DISENGAGEEFFECT = FireEffect 2;\n END\nEND\n",
         "EFFECTIVENESS\n Fire\n ATTACKEFFECT = StunEffect 1;\n ATTACKEFFECT = StunEffect 2;\n"
         " DISENGAGEEFFECT = FireEffect 2;\n ENGAGEEFFECT = FireEffect 1;\n END\nEND\n",
         {"modifier.bin EFFECTIVENESS Fire.ATTACKEFFECT: lines of different values (a patch's line sets every line of "
          "its key)",
          "modifier.bin EFFECTIVENESS Fire.DISENGAGEEFFECT" + order},
         ""},
        {"one function's EFFECT lines in another order, another function's line first",
         "EFFECTIVENESS\n Fire\n ATTACKEFFECT = StunEffect 1;\n ENGAGEEFFECT = FireEffect 1;\n"
         " DISENGAGEEFFECT = FireEffect 2;\n END\nEND\n",
         "EFFECTIVENESS\n Fire\n ATTACKEFFECT = StunEffect 1;\n DISENGAGEEFFECT = FireEffect 2;\n"
         " ENGAGEEFFECT = FireEffect 1;\n END\nEND\n",
         {"modifier.bin EFFECTIVENESS Fire.DISENGAGEEFFECT" + order}, ""},
        {"DESC and PRIMARYDESC in another order, and nothing else",
         "EFFECTIVENESS\n A\n DESC = a;\n PRIMARYDESC = b;\n END\nEND\n",
         "EFFECTIVENESS\n A\n PRIMARYDESC = b;\n DESC = a;\n END\nEND\n", {"modifier.bin EFFECTIVENESS A.DESC" + order},
         ""},
        {"an entry added to an earlier section", "EFFECTIVENESS\n E\n WORTH = 1;\n END\nEND\nMATERIAL\n M\n WORTH = 1;\n END\nEND\n",
         "EFFECTIVENESS\n E\n WORTH = 1;\n END\n N\n WORTH = 1;\n END\nEND\nMATERIAL\n M\n WORTH = 1;\n END\nEND\n",
         {"modifier.bin EFFECTIVENESS N: a new entry, with no entry it's made like (NEW <Name> LIKE <Entry>)",
          "modifier.bin MATERIAL M: its id 1 -> 2 (a modifier's id is its place among the entries of the three modifier "
          "sections)"},
         ""},
        {"two sections swapped", "EFFECTIVENESS\n E\n WORTH = 1;\n END\nEND\nMATERIAL\n M\n WORTH = 1;\n END\nEND\n",
         "MATERIAL\n M\n WORTH = 1;\n END\nEND\nEFFECTIVENESS\n E\n WORTH = 1;\n END\nEND\n",
         {"modifier.bin MATERIAL M: its id 1 -> 0 (a modifier's id is its place among the entries of the three modifier "
          "sections)",
          "modifier.bin EFFECTIVENESS E: its id 0 -> 1 (a modifier's id is its place among the entries of the three "
          "modifier sections)"},
         ""},
        // Names holding '#': keys stay apart from the keys of a repeated name.
        {"an entry renamed to another's key", "WEAPON_DEFINITIONS\n Bow\n RANGE = 1;\n END\n Fire\n RANGE = 1;\n END\n"
         " Fire\n RANGE = 2;\n END\nEND\n",
         "WEAPON_DEFINITIONS\n Bow\n RANGE = 2;\n END\n Fire\n RANGE = 1;\n END\n Fire#2\n RANGE = 2;\n END\nEND\n",
         {"modifier.bin WEAPON_DEFINITIONS Fire#2#1: a new entry, with no entry it's made like (NEW <Name> LIKE "
          "<Entry>)",
          "modifier.bin WEAPON_DEFINITIONS Fire#2: gone from the release (no patch removes an entry)"},
         "WEAPON_DEFINITIONS\n    Bow\n        RANGE = 2;\n    END\nEND\n"},
        {"a name holding '#' before two of another name",
         "WEAPON_DEFINITIONS\n Fire#2\n RANGE = 1;\n END\n Fire\n RANGE = 5;\n END\n Fire\n RANGE = 2;\n END\nEND\n",
         "WEAPON_DEFINITIONS\n Fire#2\n RANGE = 3;\n END\n Fire\n RANGE = 6;\n END\n Fire\n RANGE = 1;\n END\nEND\n",
         {"modifier.bin WEAPON_DEFINITIONS Fire#2: a second entry of that name (a patch names the first)"},
         "WEAPON_DEFINITIONS\n    Fire#2\n        RANGE = 3;\n    END\n    Fire\n        RANGE = 6;\n    END\nEND\n"},
        // Lines read as the game's reader reads them: CR and zero bytes trimmed at both ends.
        {"lines that end LF CR", "EFFECTIVENESS\n\r A\n\r WORTH = 1;\n\r DESC = a;\n\r END\n\rEND\n\r",
         "EFFECTIVENESS\n\r A\n\r WORTH = 2;\n\r DESC = a;\n\r END\n\rEND\n\r", {},
         "EFFECTIVENESS\n    A\n        WORTH = 2;\n    END\nEND\n"},
        {"a stray CR before an END", "EFFECTIVENESS\n A\n WORTH = 1;\n END\n B\n WORTH = 1;\n END\nEND\n",
         "EFFECTIVENESS\n A\n WORTH = 2;\n\r END\n B\n WORTH = 3;\n END\nEND\n", {},
         "EFFECTIVENESS\n    A\n        WORTH = 2;\n    END\n    B\n        WORTH = 3;\n    END\nEND\n"},
        {"zero bytes at a line's start and end", "WEAPON_DEFINITIONS\n Bow\n \0\0RANGE = 1;\0\n END\nEND\n"s,
         "WEAPON_DEFINITIONS\n Bow\n \0\0RANGE = 2;\0\n\0\0 END\nEND\n"s, {},
         "WEAPON_DEFINITIONS\n    Bow\n        RANGE = 2;\n    END\nEND\n"},
        // The applier reads a key written over two lines with its line break, the game's reader
        // with a blank: a patch's line can't address it, and the entry's other changes still go.
        {"a key over two lines", "WEAPON_DEFINITIONS\n Bow\n eta\n DURABILITY = 2;\n RANGE = 1;\n END\nEND\n",
         "WEAPON_DEFINITIONS\n Bow\n eta\n DURABILITY = 1;\n RANGE = 2;\n END\nEND\n",
         {"modifier.bin WEAPON_DEFINITIONS Bow.eta DURABILITY" + spans},
         "WEAPON_DEFINITIONS\n    Bow\n        RANGE = 2;\n    END\nEND\n"},
        {"a key over two lines dropped", "WEAPON_DEFINITIONS\n Bow\n DESC\n = a;\n RANGE = 1;\n END\nEND\n",
         "WEAPON_DEFINITIONS\n Bow\n RANGE = 2;\n END\nEND\n", {"modifier.bin WEAPON_DEFINITIONS Bow.DESC" + spans},
         "WEAPON_DEFINITIONS\n    Bow\n        RANGE = 2;\n    END\nEND\n"},
        {"a key over two lines the game has on one line elsewhere",
         "WEAPON_DEFINITIONS\n Bow\n DURABILITY = 1;\n END\n Axe\n RANGE = 1;\n END\nEND\n",
         "WEAPON_DEFINITIONS\n Bow\n DURABILITY = 1;\n END\n Axe\n RANGE = 1;\n DURABILITY\n = 4;\n END\nEND\n", {},
         "WEAPON_DEFINITIONS\n    Axe\n        DURABILITY = 4;\n    END\nEND\n"},
        // A blank before '#' starts a comment in a patch, so that name can't be stated.
        {"a name holding a blank and '#'", "EFFECTIVENESS\n Fire #1\n WORTH = 1;\n END\nEND\n",
         "EFFECTIVENESS\n Fire #1\n WORTH = 2;\n END\nEND\n",
         {"modifier.bin EFFECTIVENESS Fire #1#1: a patch can't state its name (read back through the patch's reader "
          "and the applier, it gives the game something else)"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        nox::writeFile(game / "modifier.bin", test::encipherTextData(nox::things::TextKind::Modifier, c.game));
        nox::writeFile(release / "modifier.bin", test::encipherTextData(nox::things::TextKind::Modifier, c.release));
        const DataDiff diff = compareReleaseData(release, game, {});
        EXPECT_EQ(diff.applyError, "");
        EXPECT_EQ(diff.errors, Lines{});
        EXPECT_EQ(diff.notCarried, c.notCarried);
        if (c.patch) {
            EXPECT_EQ(diff.modifierPatch, *c.patch ? std::string(kModifierPatchHeader) + c.patch : "");
        }
        EXPECT_EQ(test::unexplainedDifferences(c.game, diff.modifierPatch, c.release, diff.notCarried), Lines{})
            << diff.modifierPatch;
    }
}

// A text explains only the record it was made for, though another record's label begins with
// that one and a separator.
TEST(NotCarriedIndex, ExplainsOnlyItsRecordAndScope) {
    using Kind = NotCarriedScope::Kind;
    const NotCarriedIndex index({{"thing.bin THNG FooBar", Kind::record, {}},
                                 {"thing.bin THNG Bow", Kind::keys, {"SPEED", "Speed"}},
                                 {"thing.bin THNG Bow", Kind::number, {}},
                                 {"modifier.bin EFFECTIVENESS Fire (old)", Kind::record, {}},
                                 {"modifier.bin EFFECTIVENESS Fire.DESC", Kind::keys, {"WORTH"}}});
    const struct {
        const char* label;
        bool record, number, speed, speedAnyCase;
    } cases[] = {
        {"thing.bin THNG Foo", false, false, false, false},
        {"thing.bin THNG FooBar", true, true, true, true},
        {"thing.bin THNG Bow", false, true, true, true},
        {"modifier.bin EFFECTIVENESS Fire", false, false, false, false},
        {"modifier.bin EFFECTIVENESS Fire (old)", true, true, true, true},
        {"", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(index.explainsRecord(c.label), c.record);
        EXPECT_EQ(index.explainsNumber(c.label), c.number);
        EXPECT_EQ(index.explainsKey(c.label, "SPEED"), c.speed);
        EXPECT_EQ(index.explainsKey(c.label, "speed", true), c.speedAnyCase);
    }
    EXPECT_FALSE(index.explainsKey("thing.bin THNG Bow", "speed"));
    EXPECT_FALSE(index.explainsKey("modifier.bin EFFECTIVENESS Fire", "WORTH"));
    EXPECT_TRUE(index.explainsKey("modifier.bin EFFECTIVENESS Fire.DESC", "WORTH"));
}

TEST(MarkNamedRecords, NameOfTheKeyLowerCased) {
    DataDiff diff;
    diff.records = {{"thing.bin", "THNG", "Sword", DiffKind::changed, {}, false},
                    {"thing.bin", "THNG", "Sword#2", DiffKind::changed, {}, false},
                    {"thing.bin", "THNG", "Bow", DiffKind::changed, {}, true},
                    {"modifier.bin", "W", "Fire#2#1", DiffKind::added, {}, false},
                    {"modifier.bin", "W", "Fire#2", DiffKind::added, {}, true}};
    markNamedRecords(diff, {"sword", "fire#2"});
    EXPECT_TRUE(diff.records[0].namedByMaps);
    EXPECT_TRUE(diff.records[1].namedByMaps);
    EXPECT_FALSE(diff.records[2].namedByMaps);
    EXPECT_TRUE(diff.records[3].namedByMaps);
    EXPECT_FALSE(diff.records[4].namedByMaps);
}

} // namespace
} // namespace vd
