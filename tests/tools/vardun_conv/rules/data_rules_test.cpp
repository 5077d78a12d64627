/*
 * Checks the row parsers of csf.tsv and creatures.tsv, which take one line and its number and add
 * what they read to a vd::Rules. Good rows are parsed into one shared Rules and its lists
 * inspected; bad rows must fail with the file's name, the line number and the reason, and add
 * nothing. Label rows need maps to refer to, so the CSF tests start from rulesWithMaps, while the
 * creature tests start empty.
 */
#include "tools/vardun_conv/rules/data_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/tools/vardun_conv/rules/rules_test_util.h"

namespace {

using vd::test::errorOf;

struct ErrorCase {
    std::string line;
    std::string error;
};

TEST(CsfTsv, RowsLoad) {
    vd::Rules rules = vd::test::rulesWithMaps();
    vd::parseCsfLine(rules, "file\tstrings/nox.csf\tauto", 1);
    // A column past the third is ignored, so this row loads like the first.
    vd::parseCsfLine(rules, "file\tnox.csf\tko\textra", 2);
    vd::parseCsfLine(rules, "label\tmap01\tINTRO*", 3);
    vd::parseCsfLine(rules, "label\tMap02\tCon:Hello", 4);
    ASSERT_EQ(rules.csfFiles.size(), 2u);
    EXPECT_EQ(rules.csfFiles[0].path, "strings/nox.csf");
    EXPECT_EQ(rules.csfFiles[0].language, "auto");
    EXPECT_EQ(rules.csfFiles[1].language, "ko");
    ASSERT_EQ(rules.csfLabels.size(), 2u);
    EXPECT_EQ(rules.csfLabels[0].map, "map01");
    EXPECT_EQ(rules.csfLabels[0].label, "INTRO");
    EXPECT_TRUE(rules.csfLabels[0].prefix);
    EXPECT_FALSE(rules.csfLabels[1].prefix);

    // Letter case doesn't count. INTRO* is stored as "INTRO" with prefix set, so "intro.title"
    // matches but the shorter "intr" doesn't; a label without the star must match to its end,
    // which rules out "con:hello2".
    EXPECT_TRUE(vd::csfRuleMatches("intro", rules.csfLabels[0]));
    EXPECT_TRUE(vd::csfRuleMatches("intro.title", rules.csfLabels[0]));
    EXPECT_FALSE(vd::csfRuleMatches("intr", rules.csfLabels[0]));
    EXPECT_TRUE(vd::csfRuleMatches("con:hello", rules.csfLabels[1]));
    EXPECT_FALSE(vd::csfRuleMatches("con:hello2", rules.csfLabels[1]));
}

TEST(CsfTsv, RowsRefused) {
    const std::string inside = "a file is a path inside the release's folder";
    // An empty or blank column counts as a missing one. Two dots are refused anywhere in a path,
    // even in "a..b.csf", and so are a leading slash of either kind and a drive letter. The
    // language is matched with its letter case, so "EN" fails, and a lone star leaves no label
    // once it is taken off.
    const ErrorCase cases[] = {
        {"file\tnox.csf", "needs a kind (file or label) and two values"},
        {"file\t\ten", "needs a kind (file or label) and two values"},
        {"label\tMap01\t ", "needs a kind (file or label) and two values"},
        {"table\tnox.csf\ten", "unknown kind table"},
        {"file\tnox.csf\tEN", "a file's language is en, ru, ko or auto"},
        {"file\t../x.csf\ten", inside},
        {"file\ta..b.csf\ten", inside},
        {"file\t/abs/x.csf\ten", inside},
        {"file\t\\abs\\x.csf\ten", inside},
        {"file\tC:x.csf\ten", inside},
        {"file\tsub\\..\\..\\x.csf\ten", inside},
        {"label\tMap01\t*", "an empty label"},
        {"label\tMap09\tX", "Map09 isn't in maps.tsv"},
    };
    for (const ErrorCase& c : cases) {
        vd::Rules rules = vd::test::rulesWithMaps();
        EXPECT_EQ(errorOf([&] { vd::parseCsfLine(rules, c.line, 2); }), "csf.tsv line 2: " + c.error) << c.line;
        // A refused row must not leave a half-read entry behind.
        EXPECT_TRUE(rules.csfFiles.empty() && rules.csfLabels.empty());
    }
}

TEST(CreaturesTsv, RowsLoad) {
    vd::Rules rules;
    // Numbers follow C notation: 0x3D is 61, 010 is octal and gives 8, and "7z" gives 7 because
    // reading stops at the first character that isn't a digit. A skip row loses its name.
    vd::parseCreaturesLine(rules, "word\t0x3D\tlast\tint", 1);
    vd::parseCreaturesLine(rules, "word\t5\tspeed\tfloat", 2);
    vd::parseCreaturesLine(rules, "word\t010\tignored\tskip", 3);
    vd::parseCreaturesLine(rules, "function\t0x1234\tOnHit", 4);
    vd::parseCreaturesLine(rules, "voice\t0\tNone", 5);
    vd::parseCreaturesLine(rules, "voice\t7z\tGrunt", 6);
    ASSERT_EQ(rules.creatureWords.size(), 3u);
    EXPECT_EQ(rules.creatureWords[0].word, 61u);
    EXPECT_EQ(rules.creatureWords[0].name, "last");
    EXPECT_EQ(rules.creatureWords[1].way, vd::CreatureWay::Float);
    EXPECT_EQ(rules.creatureWords[2].word, 8u);
    EXPECT_EQ(rules.creatureWords[2].way, vd::CreatureWay::Skip);
    EXPECT_EQ(rules.creatureWords[2].name, "");
    EXPECT_EQ(rules.creatureFunctions, (std::map<uint32_t, std::string>{{0x1234, "OnHit"}}));
    EXPECT_EQ(rules.voices, (std::map<uint32_t, std::string>{{0, "None"}, {7, "Grunt"}}));
}

TEST(CreaturesTsv, WayNumbersAreFixed) {
    const char* names[] = {"int", "float", "status", "damage", "name", "missile", "function", "skip"};
    // Pins the enum's values to 0 to 7 in the order of the names, so reordering the enum fails
    // here.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(static_cast<int>(*vd::creatureWayNamed(names[i])), i) << names[i];
}

TEST(CreaturesTsv, RowsRefused) {
    const std::string way = "a word's way is int, float, status, damage, name, missile, function or skip";
    const std::string once = "a word of the record (0-61), once";
    // The number is checked before the kind, so "bogus" with "x12" is told about its second
    // column. 4294967296 is one more than 32 bits hold. Word 62 is past the last one, 61, and
    // function 0 is refused although voice 0 loads.
    const ErrorCase cases[] = {
        {"word\t1", "needs a kind (word, function or voice) and its values"},
        {"bogus\tx12\tname", "its second column is a number"},
        {"word\t-1\tname\tint", "its second column is a number"},
        {"word\t4294967296\tname\tint", "its second column is a number"},
        {"word\t1\tname", way},
        {"word\t1\tname\tInt", way},
        {"word\t62\tname\tint", once},
        {"word\t5\tagain\tint", once},
        {"function\t0\tNone", "a function's value, once"},
        {"function\t9\tAgain", "a function's value, once"},
        {"voice\t3\tAgain", "a sound set's number, once"},
        {"monster\t1\tx", "unknown kind monster"},
    };
    for (const ErrorCase& c : cases) {
        vd::Rules rules;
        // One row of each kind, so that word 5, function 9 and voice 3 are already taken when the
        // case repeats them.
        vd::parseCreaturesLine(rules, "word\t5\tspeed\tint", 1);
        vd::parseCreaturesLine(rules, "function\t9\tF", 2);
        vd::parseCreaturesLine(rules, "voice\t3\tV", 3);
        EXPECT_EQ(errorOf([&] { vd::parseCreaturesLine(rules, c.line, 4); }), "creatures.tsv line 4: " + c.error) << c.line;
        EXPECT_EQ(rules.creatureWords.size() + rules.creatureFunctions.size() + rules.voices.size(), 3u);
    }
}

TEST(AppendNote, KeepsOrDrops) {
    std::vector<std::string> notes;
    vd::appendNote(&notes, "one");
    // A null list means the caller wants no notes.
    vd::appendNote(nullptr, "dropped");
    vd::appendNote(&notes, "two");
    EXPECT_EQ(notes, (std::vector<std::string>{"one", "two"}));
}

} // namespace
