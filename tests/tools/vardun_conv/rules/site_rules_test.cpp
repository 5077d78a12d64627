/*
 * Checks how one line of sites.tsv becomes a SiteRule: the third column picks the rewrite, and the
 * rewrite decides which columns must follow and which fields they fill. The accepted rows are
 * parsed into one Rules that already lists Map01 and Map02, since a row's map must be known. Each
 * refused row gets fresh Rules and must leave no site behind.
 */
#include "tools/vardun_conv/rules/site_rules.h"

#include <gtest/gtest.h>

#include "tests/tools/vardun_conv/rules/rules_test_util.h"

namespace {

using vd::test::errorOf;

// Returns a reference into rules.sites, which the next parsed row may move. Each block below
// therefore finishes with its row before another is parsed.
const vd::SiteRule& parsed(vd::Rules& rules, const std::string& line) {
    vd::parseSitesLine(rules, line, 1);
    return rules.sites.back();
}

TEST(SitesTsv, EveryRewriteLoads) {
    vd::Rules rules = vd::test::rulesWithMaps();
    {
        // The map is matched without regard to case but stored as the row writes it. Columns this
        // rewrite doesn't use are ignored.
        const auto& row = parsed(rules, "map01\tOnDeath\tdeathSelf\textra\tcolumns");
        EXPECT_EQ(row.map, "map01");
        EXPECT_EQ(row.function, "OnDeath");
        EXPECT_EQ(row.kind, vd::SiteKind::DeathSelf);
    }
    {
        // The star is accepted as a map although the map list has no such row.
        const auto& row = parsed(rules, "*\tF\tdropCreate\tGold");
        EXPECT_EQ(row.kind, vd::SiteKind::DropCreate);
        EXPECT_EQ(row.routine, "Gold");
    }
    {
        // Numbers here are read from the front of their column, so 2x gives 2. The two values may
        // be negative; the parameter may not.
        const auto& row = parsed(rules, "Map01\tF\tbranchArg\tSay\t2x\t-1\t+7");
        EXPECT_EQ(row.kind, vd::SiteKind::BranchArg);
        EXPECT_EQ(row.routine, "Say");
        EXPECT_EQ(row.number, 2u);
        EXPECT_EQ(row.englishValue, -1);
        EXPECT_EQ(row.otherValue, 7);
    }
    {
        // Spaces outside the quotes are trimmed away and those inside are kept, so an empty text
        // and a single space stay different.
        const auto& row = parsed(rules, "Map01\tF\tstringArg\tSay\t1\t \"\"\t\" \"");
        EXPECT_EQ(row.kind, vd::SiteKind::StringArg);
        EXPECT_EQ(row.number, 1u);
        EXPECT_EQ(row.mapText, "");
        EXPECT_EQ(row.newText, " ");
    }
    {
        // Only the outer pair of quotes is removed; a quote in between belongs to the text and
        // needs no escape.
        const auto& row = parsed(rules, "Map01\tF\tstringArg\tSay\t0\t\"a\"b\"\t\"x\"");
        EXPECT_EQ(row.mapText, "a\"b");
        EXPECT_EQ(row.newText, "x");
    }
    {
        const auto& row = parsed(rules, "Map01\tF\tcompareStore\tg007");
        EXPECT_EQ(row.kind, vd::SiteKind::CompareStore);
        EXPECT_EQ(row.number, 7u);
    }
    {
        const auto& row = parsed(rules, "Map01\tF\thostOther\tnote");
        EXPECT_EQ(row.kind, vd::SiteKind::HostOther);
        EXPECT_EQ(row.extra, "note");
        // The extra column is optional and stays empty without it. This call adds a row, so the
        // reference above must not be used after it.
        EXPECT_EQ(parsed(rules, "Map01\tF\thostOther").extra, "");
    }
    {
        const auto& row = parsed(rules, "Map01\tF\thostUser\tUse\tmore");
        EXPECT_EQ(row.kind, vd::SiteKind::HostUser);
        EXPECT_EQ(row.routine, "Use");
        EXPECT_EQ(row.extra, "more");
    }
    // Seven rewrites, with stringArg and hostOther parsed twice each, make nine rows.
    EXPECT_EQ(rules.sites.size(), 9u);
}

// The names stand in the order of their numbers, so an enumerator moved or inserted among them
// makes this fail.
TEST(SitesTsv, KindNumbersAreFixed) {
    const char* names[] = {"deathSelf", "dropCreate", "branchArg", "stringArg", "compareStore", "hostOther", "hostUser"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(static_cast<int>(*vd::siteKindNamed(names[i])), i) << names[i];
}

TEST(SitesTsv, RowsRefused) {
    const std::string branchNames = "branchArg names the routine, its parameter, the English branch's value and the others'";
    // Out-of-range numbers get this message too: 2147483648 is one too many for a signed 32-bit
    // value, 4294967296 for the unsigned parameter.
    const std::string branchNumbers = "branchArg's parameter and values are numbers";
    const std::string stringNames = "stringArg names the routine, its parameter, the map's text and the text it becomes";
    // A single quote mark is refused as well, since it can't be both the opening and the closing
    // one.
    const std::string quotes = "stringArg's texts are in double quotes (a space in them counts)";
    // Stricter than the other number columns: after a small g there must be digits to the end, so
    // g1a is refused where branchArg takes 2x.
    const std::string global = "compareStore names the global as g<n>";
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"Map01\tF", "needs map, function and rewrite"},
        {"Map01\tF\tDropCreate\tGold", "unknown rewrite DropCreate"},
        {"Map01\tF\tdropCreate", "dropCreate names the thing type"},
        {"Map01\tF\tdropCreate\t ", "dropCreate names the thing type"},
        {"Map01\tF\tbranchArg\tSay\t1\t2", branchNames},
        {"Map01\tF\tbranchArg\t\t1\t2\t3", branchNames},
        {"Map01\tF\tbranchArg\tSay\t1\ten\t3", branchNumbers},
        {"Map01\tF\tbranchArg\tSay\t-1\t2\t3", branchNumbers},
        {"Map01\tF\tbranchArg\tSay\t1\t2147483648\t3", branchNumbers},
        {"Map01\tF\tbranchArg\tSay\t4294967296\t2\t3", branchNumbers},
        {"Map01\tF\tstringArg\tSay\t1\t\"a\"", stringNames},
        {"Map01\tF\tstringArg\tSay\tx\t\"a\"\t\"b\"", "stringArg's parameter is a number"},
        {"Map01\tF\tstringArg\tSay\t-1\t\"a\"\t\"b\"", "stringArg's parameter is a number"},
        {"Map01\tF\tstringArg\tSay\t1\t\"a\t\"b\"", quotes},
        {"Map01\tF\tstringArg\tSay\t1\t\"\t\"b\"", quotes},
        {"Map01\tF\tstringArg\tSay\t1\ta\t\"b\"", quotes},
        {"Map01\tF\tstringArg\tSay\t1\t\"\"\t\"\"", "stringArg's two texts are the same"},
        {"Map01\tF\tcompareStore", global},
        {"Map01\tF\tcompareStore\tG12", global},
        {"Map01\tF\tcompareStore\tg", global},
        {"Map01\tF\tcompareStore\tg1a", global},
        {"Map01\tF\tcompareStore\tg4294967296", global},
        {"Map01\tF\thostUser", "hostUser names the use function"},
        {"Map09\tF\tdeathSelf", "Map09 isn't in maps.tsv"},
        // The rewrite's own fault comes before the map's.
        {"Map09\tF\tdropCreate", "dropCreate names the thing type"},
    };
    for (const auto& c : cases) {
        // Fresh rules for each case, so an empty site list afterwards shows that this very row
        // added nothing before it failed.
        vd::Rules rules = vd::test::rulesWithMaps();
        EXPECT_EQ(errorOf([&] { vd::parseSitesLine(rules, c.line, 3); }), "sites.tsv line 3: " + c.error) << c.line;
        EXPECT_TRUE(rules.sites.empty());
    }
}

} // namespace
