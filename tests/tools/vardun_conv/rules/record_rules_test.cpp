/*
 * Feeds single rows to the parsers for known_stubs.tsv and source_maps.tsv and checks what they
 * store or refuse. Accepted rows build up in one Rules or SourceMapList, and a later row may add
 * to an earlier entry or replace part of it, so the order of calls in a test matters. Refused rows
 * run inside errorOf, and the text it returns must match the file name, the line number handed in
 * and the reason.
 */
#include "tools/vardun_conv/rules/record_rules.h"

#include <gtest/gtest.h>

#include "tests/tools/vardun_conv/rules/rules_test_util.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace {

using vd::test::errorOf;

// 64 hex digits with capitals among them, so a stored hash equal to toLower(kSha) shows that the
// parser lowers it. Dropping one character leaves 63, which the refusal cases use as a wrong
// length.
const std::string kSha = "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(KnownStubsTsv, RowsCollectHashesPerLowerMapAndExactFunction) {
    vd::Rules rules;
    // A row without a hash still creates the key, with an empty set, so being listed and having
    // hashes are separate facts.
    vd::parseKnownStubsLine(rules, "MAP01\tFoo", 1);
    EXPECT_EQ(rules.knownStubs.at("map01/Foo").size(), 0u);
    vd::parseKnownStubsLine(rules, "map01\tFoo\tlibrary\t00000000000000AA", 2);
    // The hash is the fourth column and is stored in lower case; a fifth column is ignored.
    vd::parseKnownStubsLine(rules, "Map01\tFoo\tmemory\t00000000000000bb\textra", 3);
    // The function's case is kept, so foo becomes a second key beside Foo. A blank hash column
    // adds nothing to its set.
    vd::parseKnownStubsLine(rules, "Map01\tfoo\tmemory\t ", 4);
    ASSERT_EQ(rules.knownStubs.size(), 2u);
    EXPECT_EQ(rules.knownStubs.at("map01/Foo"), (std::set<std::string>{"00000000000000aa", "00000000000000bb"}));
    EXPECT_TRUE(rules.knownStubs.at("map01/foo").empty());
    ASSERT_NE(rules.findKnownStub("Map01", "Foo"), nullptr);

    for (std::string line : {"Map01", "\tFoo", " \tFoo", "Map01\t "}) {
        EXPECT_EQ(errorOf([&] { vd::parseKnownStubsLine(rules, line, 9); }), "known_stubs.tsv line 9: needs map and function")
            << line;
    }
}

TEST(SourceMapsTsv, MapDataAndFunctionRows) {
    vd::SourceMapList list;
    vd::parseSourceMapsLine(list, "Map01\t12abc\t" + kSha, 1);
    // A function row joins the map row already in the list, found without regard to case. It adds
    // no row of its own.
    vd::parseSourceMapsLine(list, "map01\tfunction\tInit\tABCDEF0123456789", 2);
    // The same function again replaces the earlier hash, so Init ends as 1111111111111111.
    vd::parseSourceMapsLine(list, "MAP01\tfunction\tInit\t1111111111111111", 3);
    vd::parseSourceMapsLine(list, "Map01\tfunction\tOther\t2222", 4);
    vd::parseSourceMapsLine(list, "data\tx\t1\t" + kSha, 5);
    vd::parseSourceMapsLine(list, "data\t18446744073709551615\t" + kSha, 6);
    ASSERT_EQ(list.rows.size(), 3u);
    const vd::SourceMap& map = list.rows[0];
    EXPECT_EQ(map.name, "Map01");
    EXPECT_EQ(map.size, 12u);
    EXPECT_EQ(map.sha256, vd::toLower(kSha));
    EXPECT_FALSE(map.data);
    EXPECT_EQ(map.functions, (std::map<std::string, std::string>{{"Init", "1111111111111111"}, {"Other", "2222"}}));
    EXPECT_TRUE(list.rows[1].data);
    EXPECT_EQ(list.rows[1].name, "x");
    EXPECT_EQ(list.rows[1].size, 1u);
    // Three columns beginning "data" make a map row named data.
    EXPECT_FALSE(list.rows[2].data);
    EXPECT_EQ(list.rows[2].name, "data");
    EXPECT_EQ(list.rows[2].size, UINT64_MAX);

    EXPECT_TRUE(vd::sourceMapNamed("MAP01", list.rows[0]));
    // A data row isn't found as a map, even by its exact name.
    EXPECT_FALSE(vd::sourceMapNamed("x", list.rows[1]));
}

TEST(SourceMapsTsv, RowsRefused) {
    const std::string function = "a function row needs its map's row before it, a name and a hash";
    const std::string shape = "needs name, size and SHA-256";
    const struct {
        std::string line;
        std::string error;
    } cases[] = {
        {"Map02\tfunction\tInit\t1111", function},
        {"x\tfunction\tInit\t1111", function}, // only a data row is named x
        {"Map01\tfunction\t \t1111", function},
        {"Map01\tfunction\tInit\t ", function},
        {"Map03\t12", shape},
        {"Map03\t12\t" + kSha.substr(1), shape},
        {"\t12\t" + kSha, shape},
        {"Map03\tabc\t" + kSha, shape},
        {"Map03\t-1\t" + kSha, shape},
        {"Map03\t123456789012345678901\t" + kSha, shape},
        {"data\tx\t1\t" + kSha.substr(1), shape},
        {"data\t\t1\t" + kSha, shape},
    };
    // Each case starts from one map row and one data row, so a function row has a map to join and
    // also a data row it must not join.
    for (const auto& c : cases) {
        vd::SourceMapList list;
        vd::parseSourceMapsLine(list, "Map01\t1\t" + kSha, 1);
        vd::parseSourceMapsLine(list, "data\tx\t1\t" + kSha, 2);
        EXPECT_EQ(errorOf([&] { vd::parseSourceMapsLine(list, c.line, 5); }), "source_maps.tsv line 5: " + c.error) << c.line;
        // A refused row leaves the list as it was: no third row and no half-made function entry.
        EXPECT_EQ(list.rows.size(), 2u);
        EXPECT_TRUE(list.rows[0].functions.empty());
    }
}

} // namespace
