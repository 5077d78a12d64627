#include "tools/vardun_conv/rules/rules_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/bytes/text.h"
#include "tests/support/rules_folder.h"
#include "tools/vardun_conv/rules/rules.h"
#include "tools/vardun_conv/rules/rules_columns.h"

namespace {

using Lines = std::vector<std::pair<std::string, int>>;

Lines linesOf(std::string_view text) {
    Lines lines;
    vd::forEachLine(text, [&](std::string_view line, int number) { lines.emplace_back(std::string(line), number); });
    return lines;
}

TEST(RulesText, LinesAreTrimmedNumberedAndCommentsSkipped) {
    const Lines lines = linesOf("# head\n  # indented comment\n\n  a\tb  \n\t\nlast");
    const Lines expected = {{"a\tb", 4}, {"\t", 5}, {"last", 6}};
    EXPECT_EQ(lines, expected);
    // A single tab is a row of two empty columns, not a blank line.
    EXPECT_EQ(vd::splitTabs("\t"), (std::vector<std::string_view>{"", ""}));
}

TEST(RulesText, ByteOrderMarkAndCrlfReadLikePlainText) {
    vd::test::TempFolder folder("vd_rules_text");
    const auto plain = folder.write("plain.tsv", "# c\n1\tA\n\n2\tB\n");
    const auto windows = folder.write("windows.tsv", "\xEF\xBB\xBF# c\r\n1\tA\r\n\r\n2\tB\r\n");
    const std::string plainText = vd::readTextFile(plain);
    const std::string windowsText = vd::readTextFile(windows);
    EXPECT_EQ(windowsText.substr(0, 3), "# c");
    EXPECT_EQ(linesOf(plainText), linesOf(windowsText));
    EXPECT_EQ(linesOf(plainText), (Lines{{"1\tA", 2}, {"2\tB", 4}}));
}

TEST(RulesText, ReadTextFileKeepsBytesAndNamesAMissingFile) {
    vd::test::TempFolder folder("vd_rules_text");
    const auto file = folder.write("bytes.txt", std::string("a\r\n\0b\xC3\xA9", 7));
    EXPECT_EQ(vd::readTextFile(file), std::string("a\r\n\0b\xC3\xA9", 7));
    const auto missing = folder.path() / "missing.tsv";
    try {
        vd::readTextFile(missing);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "can't read " + nox::pathToUtf8(missing));
    }
}

TEST(RulesText, SplitTrimLowerAndTheLineError) {
    EXPECT_EQ(vd::splitTabs("a\t\tb"), (std::vector<std::string_view>{"a", "", "b"}));
    EXPECT_EQ(vd::splitTabs("a"), (std::vector<std::string_view>{"a"}));
    EXPECT_EQ(vd::trim(" \r\n\tx\t \r\n"), "\tx\t");
    EXPECT_EQ(vd::toLower("MaP01-\xC3\x89"), "map01-\xC3\x89");
    try {
        vd::rulesLineError("maps.tsv", 12, "bad");
        FAIL() << "returned";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "maps.tsv line 12: bad");
    }
}

TEST(RulesText, CountNewTypeLines) {
    int counter = 3;
    vd::countNewTypeLines("NEW a\n  NEW b\nNEWS c\n#NEW d\nNEW", counter);
    EXPECT_EQ(counter, 5);
}

TEST(RulesLookups, RoutinePrefersExactRowsThenTheFirstPrefix) {
    vd::Rules rules;
    auto add = [&](std::string name, bool prefix) {
        vd::LibraryRule row;
        row.name = std::move(name);
        row.prefix = prefix;
        rules.library.push_back(row);
    };
    add("Foo", true);
    add("FooBar", false);
    add("F", true);
    add("", true);
    EXPECT_EQ(rules.findRoutine("FooBar"), &rules.library[1]);
    EXPECT_EQ(rules.findRoutine("FooBaz"), &rules.library[0]);
    EXPECT_EQ(rules.findRoutine("Fx"), &rules.library[2]);
    EXPECT_EQ(rules.findRoutine("Other"), &rules.library[3]); // a lone "*" covers every name
    EXPECT_EQ(rules.findRoutine("foobar"), &rules.library[3]); // exact rows match case-sensitively

    vd::Rules shorter;
    shorter.library = {rules.library[2], rules.library[0]}; // F* then Foo*
    EXPECT_EQ(shorter.findRoutine("Foo")->name, "F");
    EXPECT_EQ(vd::Rules().findRoutine("Foo"), nullptr);
}

TEST(RulesLookups, MapsIgnoreCaseAndKnownStubsOnlyTheMap) {
    vd::Rules rules;
    rules.maps.push_back({1, "Map01", "a", false, false});
    rules.maps.push_back({2, "MAP01", "b", false, false});
    ASSERT_NE(rules.findMap("map01"), nullptr);
    EXPECT_EQ(rules.findMap("map01")->output, "a");
    EXPECT_EQ(rules.findMap("Map02"), nullptr);
    rules.knownStubs["map01/Foo"] = {"0123456789abcdef"};
    ASSERT_NE(rules.findKnownStub("MAP01", "Foo"), nullptr);
    EXPECT_EQ(rules.findKnownStub("MAP01", "Foo")->count("0123456789abcdef"), 1u);
    EXPECT_EQ(rules.findKnownStub("MAP01", "foo"), nullptr);
}

TEST(RulesColumns, LeadingNumbersAreRangeCheckedInFixedWidths) {
    using vd::detail::readLeadingNumber;
    EXPECT_EQ(readLeadingNumber<int32_t>("12abc"), 12);
    EXPECT_EQ(readLeadingNumber<int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(readLeadingNumber<int32_t>("+2147483647"), INT32_MAX);
    EXPECT_EQ(readLeadingNumber<int32_t>("2147483648"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<int32_t>("-2147483649"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<int32_t>("abc"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<int32_t>("-"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<int32_t>(""), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("4294967295"), UINT32_MAX);
    EXPECT_EQ(readLeadingNumber<uint32_t>("4294967296"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("-1"), std::nullopt); // not wrapped to 4294967295
    EXPECT_EQ(readLeadingNumber<uint32_t>("+1"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint64_t>("18446744073709551615x"), UINT64_MAX);
    EXPECT_EQ(readLeadingNumber<uint64_t>("184467440737095516150"), std::nullopt);
    // Base taken from the text.
    EXPECT_EQ(readLeadingNumber<uint32_t>("0x3D", 0), 61u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("0X3dz", 0), 61u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("017", 0), 15u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("09", 0), 0u); // octal 0, then the 9 is ignored
    EXPECT_EQ(readLeadingNumber<uint32_t>("0xg", 0), 0u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("x12", 0), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("0xFFFFFFFF", 0), UINT32_MAX);
    EXPECT_EQ(readLeadingNumber<uint32_t>("0x100000000", 0), std::nullopt);
}

TEST(RulesColumns, PathsInsideTheirFolder) {
    for (std::string_view good : {"a.bq", "sub/a.bq", "sub\\a.bq", "a..b.csf", "./a", ".x"}) {
        EXPECT_TRUE(vd::detail::isPathInside(good)) << good;
    }
    for (std::string_view bad : std::initializer_list<std::string_view>{"", "/etc/passwd", "\\x", "..", "../x", "a/../../x", "a\\..\\x", "a/..", "C:x",
                                 "c:\\x", "a\nb", std::string_view("a\0b", 3)}) {
        EXPECT_FALSE(vd::detail::isPathInside(bad)) << bad;
    }
}

TEST(RulesColumns, PlainFileNames) {
    for (std::string_view good : {"out01", "Map 2", "a.b", "CONSOLE", "com10", "lpt", "NULx", ".hidden"}) {
        EXPECT_TRUE(vd::detail::isPlainFileName(good)) << good;
    }
    for (std::string_view bad : {"", ".", "..", "a/b", "a\\b", "C:x", "a?", "a*", "a\"b", "a<b", "a|b", "a.", "a ",
                                 "a\tb", "CON", "con.map", "Nul", "COM1", "lpt9.txt", "AUX .x", "COM\xC2\xB9", "CONIN$"}) {
        EXPECT_FALSE(vd::detail::isPlainFileName(bad)) << bad;
    }
}

} // namespace
