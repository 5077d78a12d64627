/*
 * Checks the text layer under the rules files: reading a file, refusing wrong encodings, splitting
 * it into numbered lines and columns, and reading numbers, paths and output names from those
 * columns. It also covers the lookups on a filled Rules and runs the row parsers of several files
 * to show that they read signs alike. Most inputs are literals in memory; the tests of
 * readTextFile write theirs to a temporary folder first. The UTF-8 length test builds its own
 * table of valid encodings and compares the function with that.
 */
#include "tools/vardun_conv/rules/rules_text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/bytes/text.h"
#include "tests/support/rules_folder.h"
#include "tests/support/utf8_encode.h"
#include "tests/tools/vardun_conv/rules/rules_test_util.h"
#include "tools/vardun_conv/rules/data_rules.h"
#include "tools/vardun_conv/rules/pack_rules.h"
#include "tools/vardun_conv/rules/record_rules.h"
#include "tools/vardun_conv/rules/rules.h"
#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/site_rules.h"

namespace {

using Lines = std::vector<std::pair<std::string, int>>;

// Copies each line out of the view it is handed, so the result can be compared after the text is
// gone.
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
    // The same rows as the plain file, with a byte order mark in front and CRLF ends. Without its
    // mark removed, the first line would not begin with # and would be taken for a row.
    const auto windows = folder.write("windows.tsv", "\xEF\xBB\xBF# c\r\n1\tA\r\n\r\n2\tB\r\n");
    const std::string plainText = vd::readTextFile(plain);
    const std::string windowsText = vd::readTextFile(windows);
    EXPECT_EQ(windowsText.substr(0, 3), "# c");
    // readTextFile drops the mark but leaves each CR in place; the CRs go when the lines are
    // trimmed. The numbers must agree too, so CRLF counts as one line end.
    EXPECT_EQ(linesOf(plainText), linesOf(windowsText));
    EXPECT_EQ(linesOf(plainText), (Lines{{"1\tA", 2}, {"2\tB", 4}}));
}

TEST(RulesText, ReadTextFileKeepsBytesAndNamesAMissingFile) {
    vd::test::TempFolder folder("vd_rules_text");
    // The length of 7 is given because the text holds a zero byte, where a string built from the
    // bare literal would end.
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
    // Tabs survive trimming because they separate columns: losing one at the edge would remove an
    // empty column and shift the rest.
    EXPECT_EQ(vd::trim(" \r\n\tx\t \r\n"), "\tx\t");
    // Only ASCII letters change. The two bytes of the accented capital stay as they are, so
    // lowering can't break a UTF-8 sequence.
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
    // The count is added to what the counter already holds: two of these five lines count, which
    // takes it from 3 to 5.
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
    // All rows are added before any lookup, since the checks compare addresses inside
    // rules.library and another push_back could move the rows.
    add("Foo", true);
    add("FooBar", false);
    add("F", true);
    add("", true);
    // The exact row wins although the Foo prefix stands before it and matches as well.
    EXPECT_EQ(rules.findRoutine("FooBar"), &rules.library[1]);
    // With no exact row, the prefixes Foo, F and the empty one all match, and the first in the
    // list is taken.
    EXPECT_EQ(rules.findRoutine("FooBaz"), &rules.library[0]);
    EXPECT_EQ(rules.findRoutine("Fx"), &rules.library[2]);
    EXPECT_EQ(rules.findRoutine("Other"), &rules.library[3]); // a lone "*" covers every name
    EXPECT_EQ(rules.findRoutine("foobar"), &rules.library[3]); // exact rows match case-sensitively

    vd::Rules shorter;
    // Among prefixes the order of rows decides, not the length: F stands first here, so it takes
    // Foo from the longer prefix. A specific prefix must therefore come before a general one.
    shorter.library = {rules.library[2], rules.library[0]}; // F* then Foo*
    EXPECT_EQ(shorter.findRoutine("Foo")->name, "F");
    EXPECT_EQ(vd::Rules().findRoutine("Foo"), nullptr);
}

TEST(RulesLookups, MapsIgnoreCaseAndKnownStubsOnlyTheMap) {
    vd::Rules rules;
    // Two rows that differ only in case both match a lookup; the first one added is returned,
    // hence output a.
    rules.maps.push_back({1, "Map01", "a", false, false});
    rules.maps.push_back({2, "MAP01", "b", false, false});
    ASSERT_NE(rules.findMap("map01"), nullptr);
    EXPECT_EQ(rules.findMap("map01")->output, "a");
    EXPECT_EQ(rules.findMap("Map02"), nullptr);
    // The key is stored with the map's name in lower case and the function as written.
    // findKnownStub lowers only the map it is given, so a key stored with capitals in the map
    // would not be found.
    rules.knownStubs["map01/Foo"] = {"0123456789abcdef"};
    ASSERT_NE(rules.findKnownStub("MAP01", "Foo"), nullptr);
    EXPECT_EQ(rules.findKnownStub("MAP01", "Foo")->count("0123456789abcdef"), 1u);
    EXPECT_EQ(rules.findKnownStub("MAP01", "foo"), nullptr);
}

TEST(RulesColumns, LeadingNumbersAreRangeCheckedInFixedWidths) {
    using vd::detail::readLeadingNumber;
    // Reading stops at the first character that isn't a digit, and what follows is ignored. A
    // column that must be a number and nothing else needs its own check.
    EXPECT_EQ(readLeadingNumber<int32_t>("12abc"), 12);
    EXPECT_EQ(readLeadingNumber<int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(readLeadingNumber<int32_t>("+2147483647"), INT32_MAX);
    // One past the limit gives no value, rather than a clamped or wrapped one.
    EXPECT_EQ(readLeadingNumber<int32_t>("2147483648"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<int32_t>("-2147483649"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<int32_t>("abc"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<int32_t>("-"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<int32_t>(""), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("4294967295"), UINT32_MAX);
    EXPECT_EQ(readLeadingNumber<uint32_t>("4294967296"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("-1"), std::nullopt); // not wrapped to 4294967295
    // For an unsigned type the minus sign itself is refused, whatever number follows it.
    EXPECT_EQ(readLeadingNumber<uint32_t>("-0"), std::nullopt);
    // The standard conversions' optional sign: a '+' before the digits, in every type.
    EXPECT_EQ(readLeadingNumber<uint32_t>("+1"), 1u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("+4294967295"), UINT32_MAX);
    EXPECT_EQ(readLeadingNumber<uint32_t>("+4294967296"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint64_t>("+3128 bytes"), 3128u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("+"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("++1"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("+-1"), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>(" +1"), std::nullopt); // columns are trimmed before
    EXPECT_EQ(readLeadingNumber<uint64_t>("18446744073709551615x"), UINT64_MAX);
    // The largest 64-bit value with one more digit: the overflow must be noticed while the digits
    // are being added up.
    EXPECT_EQ(readLeadingNumber<uint64_t>("184467440737095516150"), std::nullopt);
    // Base taken from the text.
    EXPECT_EQ(readLeadingNumber<uint32_t>("0x3D", 0), 61u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("0X3dz", 0), 61u);
    // With base 0 a leading 0 means octal: 1 * 8 + 7 = 15.
    EXPECT_EQ(readLeadingNumber<uint32_t>("017", 0), 15u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("09", 0), 0u); // octal 0, then the 9 is ignored
    // No hex digit follows the x, so the number is just the 0 before it, not a failure.
    EXPECT_EQ(readLeadingNumber<uint32_t>("0xg", 0), 0u);
    EXPECT_EQ(readLeadingNumber<uint32_t>("x12", 0), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("0xFFFFFFFF", 0), UINT32_MAX);
    EXPECT_EQ(readLeadingNumber<uint32_t>("0x100000000", 0), std::nullopt);
    EXPECT_EQ(readLeadingNumber<uint32_t>("+0x3D", 0), 61u); // the sign, then the base's prefix
    EXPECT_EQ(readLeadingNumber<uint32_t>("+017", 0), 15u);
    // A sign counts only at the very front. After the prefix it ends the number, which leaves the
    // 0.
    EXPECT_EQ(readLeadingNumber<uint32_t>("0x+3D", 0), 0u);
}

// The rows of every file with a number column, written once with a '+' before each number and
// once without: both read the same.
TEST(RulesColumns, APlusBeforeANumberReadsInEveryNumberColumn) {
    // Parses the line as written and again without its plus signs, requires rowOf to give the same
    // for both, and returns that value so the caller can check it against the expected number.
    // Comparing the two alone would miss an error that both share.
    const auto bothWays = [](const std::string& plus, auto parse, auto rowOf) {
        std::string bare = plus;
        // Removes every plus in the line, so a row passed here can't hold one that belongs to its
        // text.
        for (size_t at; (at = bare.find('+')) != std::string::npos;) bare.erase(at, 1);
        const auto withPlus = rowOf(parse(plus));
        EXPECT_EQ(withPlus, rowOf(parse(bare))) << plus;
        return withPlus;
    };
    // Turns a parser that fills a Rules into a function from a line to a fresh Rules, the shape
    // bothWays calls. Map01 is put in first because the sites rows below name it, and a map that
    // isn't listed is refused.
    const auto rules = [](auto parser) {
        return [parser](const std::string& line) {
            vd::Rules rules;
            rules.maps.push_back({1, "Map01", "out01", false, false});
            parser(rules, line, 1);
            return rules;
        };
    };
    const auto mapsRow = [](const std::string& line) {
        vd::MapList list;
        vd::parseMapsLine(list, line, 1);
        return list.rows.back().ordinal;
    };
    // Only the form with the sign is parsed here; the expected 7 stands in for the second reading.
    EXPECT_EQ(mapsRow("+7\tMap07\tout07"), 7);
    const auto call = bothWays("Say\tcall\tVdSay:+1,-2,+3", rules(vd::parseLibraryLine),
                               [](const vd::Rules& r) { return r.library.back().values; });
    EXPECT_EQ(call, (std::vector<int>{1, -2, 3}));
    // The parameter and the two values are widened to int64_t so that one vector can hold them all
    // without changing a value.
    const auto branch = bothWays("Map01\tF\tbranchArg\tSay\t+3\t+2\t7", rules(vd::parseSitesLine), [](const vd::Rules& r) {
        const vd::SiteRule& row = r.sites.back();
        return std::vector<int64_t>{row.number, row.englishValue, row.otherValue};
    });
    EXPECT_EQ(branch, (std::vector<int64_t>{3, 2, 7}));
    const auto text = bothWays("Map01\tF\tstringArg\tSay\t+1\t\"a\"\t\"b\"", rules(vd::parseSitesLine),
                               [](const vd::Rules& r) { return r.sites.back().number; });
    EXPECT_EQ(text, 1u);
    // The word's number may be decimal or hex, and the sign comes before the 0x.
    for (const char* line : {"word\t+5\tN\tint", "word\t+0x5\tN\tint"}) {
        EXPECT_EQ(bothWays(line, rules(vd::parseCreaturesLine), [](const vd::Rules& r) { return r.creatureWords.back().word; }), 5u);
    }
    // The whole map is compared, so the row must add this one entry and no other.
    EXPECT_EQ(bothWays("function\t+4198400\tMonsterDie", rules(vd::parseCreaturesLine),
                       [](const vd::Rules& r) { return r.creatureFunctions; }),
              (std::map<uint32_t, std::string>{{4198400, "MonsterDie"}}));
    EXPECT_EQ(bothWays("voice\t+12\tBat", rules(vd::parseCreaturesLine), [](const vd::Rules& r) { return r.voices; }),
              (std::map<uint32_t, std::string>{{12, "Bat"}}));
    const auto sourceSize = [](const std::string& line) {
        vd::SourceMapList list;
        vd::parseSourceMapsLine(list, line, 1);
        return list;
    };
    // Source map rows need 64 hex digits as their hash; with fewer the row would be refused before
    // its size could be checked.
    const std::string sha(64, 'a');
    EXPECT_EQ(bothWays("Map01\t+3128\t" + sha, sourceSize, [](const vd::SourceMapList& l) { return l.rows.back().size; }), 3128u);
    EXPECT_EQ(bothWays("data\tthing.bin\t+77\t" + sha, sourceSize, [](const vd::SourceMapList& l) { return l.rows.back().size; }),
              77u);
    // A '-' where no number below 0 is meant stays refused; g<n> is g and digits only.
    vd::Rules refused = rules([](vd::Rules&, std::string_view, int) {})("");
    EXPECT_EQ(vd::test::errorOf([&] { vd::parseCreaturesLine(refused, "word\t-5\tN\tint", 3); }),
              "creatures.tsv line 3: its second column is a number");
    // The parameter is the column at fault. The two values after it may be below 0.
    EXPECT_EQ(vd::test::errorOf([&] { vd::parseSitesLine(refused, "Map01\tF\tbranchArg\tSay\t-3\t2\t7", 3); }),
              "sites.tsv line 3: branchArg's parameter and values are numbers");
    EXPECT_EQ(vd::test::errorOf([&] { vd::parseSitesLine(refused, "Map01\tF\tcompareStore\tg+4", 3); }),
              "sites.tsv line 3: compareStore names the global as g<n>");
}

// UTF-16 code units as the bytes an editor saves, little- or big-endian.
std::string utf16Bytes(std::u16string_view units, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : units) {
        // For the mark U+FEFF low is 0xFF and high is 0xFE, so little-endian writes FF FE and
        // big-endian FE FF.
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Writes each code point as four bytes, lowest byte first or highest first.
std::string utf32Bytes(const std::u32string& text, bool bigEndian) {
    std::string bytes;
    for (const char32_t unit : text) {
        // k is the place in the output. For U+C9C0 big-endian the shifts run 24, 16, 8, 0 and give
        // 00 00 C9 C0; little-endian runs them the other way.
        for (int k = 0; k < 4; ++k) bytes += static_cast<char>(unit >> (8 * (bigEndian ? 3 - k : k)) & 0xFF);
    }
    return bytes;
}

TEST(RulesText, AFileInAnotherEncodingIsRefusedByNameBeforeItIsRead) {
    // A wrong encoding is refused for the file as a whole, without a line number. The refusals for
    // a zero byte, a CR or bad UTF-8 name the line.
    const std::string utf16 = "maps.tsv: saved as UTF-16; rules files are UTF-8 (save it as UTF-8)";
    const std::string utf32 = "maps.tsv: saved as UTF-32; rules files are UTF-8 (save it as UTF-8)";
    const std::string zero = "maps.tsv line 2: holds a zero byte, which no text holds; rules files are UTF-8 text";
    const auto crInside = [](const char* line) {
        return "maps.tsv line " + std::string(line) + ": " + std::string(vd::kCrInsideLineText);
    };
    const std::string notUtf8 = "maps.tsv line 3: not UTF-8 text; rules files are UTF-8";
    const std::u16string text = u"# ordinal\tsource\n1\tSkarl01\tvskarl01\n";
    const struct {
        const char* what;
        std::string bytes;
        std::string table, source; // the refusal of each kind, "" for none
    } cases[] = {
        {"UTF-16 LE with its mark", utf16Bytes(u"\uFEFF" + text, false), utf16, utf16},
        {"UTF-16 BE with its mark", utf16Bytes(u"\uFEFF" + text, true), utf16, utf16},
        {"UTF-16 LE without a mark", utf16Bytes(text, false), utf16, utf16},
        {"UTF-16 BE without a mark", utf16Bytes(text, true), utf16, utf16},
        {"a mark alone", "\xFF\xFE", utf16, utf16},
        {"one zero byte late in the file", "1\tA\ta\n2\tB\tb" + std::string(1, '\0') + "\n", zero, zero},
        {"UTF-32 LE with its mark", utf32Bytes(U"\uFEFF# a\n1\tA\ta\n", false), utf32, utf32},
        {"UTF-32 BE with its mark", utf32Bytes(U"\uFEFF# a\n1\tA\ta\n", true), utf32, utf32},
        {"UTF-32 LE without a mark", utf32Bytes(U"# a\n1\tA\t\uC9C0\uB3C4\n", false), utf32, utf32},
        {"UTF-32 BE without a mark", utf32Bytes(U"# a\n1\tA\t\uC9C0\uB3C4\n", true), utf32, utf32},
        // Line ends: a CR inside a line is refused at its line, in a table as in a source; CRs
        // at a line's ends are line ends.
        {"CR line ends", "# a\r1\tA\ta\r2\tB\tb\r", crInside("1"), crInside("1")},
        {"one CR inside after LF lines", "1\tA\ta\n2\tB\tb\r3\tC\tc\n", crInside("2"), crInside("2")},
        {"a CR at the very end", "1\tA\ta\r\n2\tB\tb\r", "", ""},
        {"CRLF line ends", "1\tA\ta\r\n2\tB\tb\r\n", "", ""},
        // Windows-1252 and Windows-1251 bytes, and forms the standard refuses, at line 3.
        {"Latin-1", "# c\n1\tA\ta\n2\tCaf\xE9\tb\n", notUtf8, ""},
        {"Cyrillic in 1251", "# c\r\n\r\n# \xC2\xE0\xF0\xE4\xF3\xED\r\n", notUtf8, ""},
        {"an overlong form", "a\nb\n\xC0\xAF\n", notUtf8, ""},
        {"an encoded surrogate", "a\nb\n\xED\xA0\x80\n", notUtf8, ""},
        {"a form cut at the end", "a\nb\nc\xE2\x82", notUtf8, ""},
        {"UTF-8 of every length", "# \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\n1\tA\ta\n", "", ""},
        {"a UTF-8 mark inside the text", "1\tA\ta\n\xEF\xBB\xBF" "2\tB\tb\n", "", ""},
        {"empty", "", "", ""},
    };
    for (const auto& c : cases) {
        // Both kinds refuse UTF-16, UTF-32, zero bytes and a CR inside a line. They part on bytes
        // that aren't UTF-8: a table is refused and a source is let through.
        EXPECT_EQ(vd::test::errorOf([&] { vd::checkRulesText("maps.tsv", c.bytes, vd::RulesText::Table); }), c.table)
            << c.what;
        EXPECT_EQ(vd::test::errorOf([&] { vd::checkRulesText("maps.tsv", c.bytes, vd::RulesText::Source); }), c.source)
            << c.what;
        // The table's lines are not looked at when it is refused.
        int rows = 0;
        const std::string error =
            vd::test::errorOf([&] { vd::forEachTableLine("maps.tsv", c.bytes, [&](std::string_view, int) { ++rows; }); });
        EXPECT_EQ(error, c.table) << c.what;
        // Rows are checked only after a refusal, because an accepted file may rightly have none,
        // as the empty one does.
        if (!error.empty()) {
            EXPECT_EQ(rows, 0) << c.what;
        }
    }
}

// UTF-8 as the Unicode standard defines it: each scalar value (U+0000 to U+10FFFF without the
// surrogates) in its one shortest form. Every sequence of one to three bytes, and the four-byte
// ones around the limits, against the set of encodings of the scalar values.
TEST(RulesText, Utf8LengthKnowsExactlyTheEncodingsOfScalarValues) {
    const auto encode = vd::test::utf8Of;
    // The encodings of one, two and three bytes, by their bytes' value.
    std::vector<bool> one(1 << 8), two(1 << 16), three(1 << 24);
    // Fills the three tables from the encoder, so the expected answers don't come from the
    // function under test. Surrogates are skipped and their would-be encodings stay marked as
    // invalid.
    for (uint32_t point = 0; point < 0x10000; ++point) {
        if (point >= 0xD800 && point <= 0xDFFF) continue;
        uint32_t value = 0;
        // The bytes are joined with the first one highest: U+00E9 encodes as C3 A9 and sets
        // two[0xC3A9].
        for (const char c : encode(point)) value = value << 8 | static_cast<unsigned char>(c);
        (point < 0x80 ? one : point < 0x800 ? two : three)[value] = true;
    }
    // Whether the first length bytes of b split into encodings (UTF-8 is prefix-free: one way at most).
    const auto whole = [&](const uint8_t* b, size_t length) -> bool {
        // Whether the n bytes from i on are exactly one encoding. The callers keep i + n within
        // the buffer.
        const auto at = [&](size_t i, size_t n) -> bool {
            uint32_t value = 0;
            for (size_t k = 0; k < n; ++k) value = value << 8 | b[i + k];
            return n == 1 ? one[value] : n == 2 ? two[value] : three[value];
        };
        // reach[i] says that the first i bytes split into whole encodings; the empty start always
        // does. For 41 C3 A9, 41 sets reach[1], then C3 A9 sets reach[3], and reach[2] stays
        // false.
        bool reach[4] = {true, false, false, false}; // length is at most 3
        for (size_t i = 0; i < length; ++i) {
            for (size_t n = 1; n <= 3 && reach[i] && i + n <= length; ++n) {
                if (at(i, n)) reach[i + n] = true;
            }
        }
        return reach[length];
    };
    size_t failures = 0;
    // Runs through all 2^24 values of three bytes, but stops after five failures so that a broken
    // function doesn't flood the log.
    for (uint32_t value = 0; value < (1u << 24) && failures < 5; ++value) {
        const uint8_t b[3] = {static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        // The expected answer is the longest start that splits cleanly. For 41 C3 41 only length 1
        // does, since C3 needs a following byte from 80 to BF, so 1 is expected.
        size_t expected = 0;
        for (size_t length = 1; length <= 3; ++length) {
            if (whole(b, length)) expected = length;
        }
        const std::string_view text(reinterpret_cast<const char*>(b), 3);
        if (nox::utf8Length(text) != expected) {
            ADD_FAILURE() << std::hex << value << ": " << nox::utf8Length(text) << " for " << expected;
            ++failures;
        }
    }
    // Samples the four-byte range. The step is odd, so the low bits keep changing from one point
    // to the next.
    for (uint32_t point = 0x10000; point <= 0x10FFFF; point += 0xFF) {
        EXPECT_EQ(nox::utf8Length(encode(point)), 4u) << std::hex << point;
    }
    // The steps above end at U+10FFF0, so the last valid point needs its own check.
    EXPECT_EQ(nox::utf8Length(encode(0x10FFFF)), 4u);
    EXPECT_EQ(nox::utf8Length("\xF4\x90\x80\x80"), 0u); // U+110000
    EXPECT_EQ(nox::utf8Length("\xF0\x8F\xBF\xBF"), 0u); // U+FFFF in four bytes
    EXPECT_EQ(nox::utf8Length("\xF5\x80\x80\x80"), 0u);
    // A broken end doesn't spoil what comes before it: the two letters still count.
    EXPECT_EQ(nox::utf8Length("ab\xF0\x9F\x98"), 2u);    // a four-byte form cut short
    // The literal is split because a hex escape takes in every hex digit that follows, and c is
    // one.
    EXPECT_EQ(nox::utf8Length("ab\xF0\x9F\x98\x80" "c"), 7u);
}

TEST(RulesColumns, PathsInsideTheirFolder) {
    // Two dots inside a name, as in a..b.csf, are not a step to the parent folder.
    for (std::string_view good : {"a.bq", "sub/a.bq", "sub\\a.bq", "a..b.csf", "./a", ".x"}) {
        EXPECT_TRUE(vd::detail::isPathInside(good)) << good;
    }
    // The list's type is spelled out because it mixes literals with a string_view, from which no
    // single type can be deduced. That last entry carries its length so the zero byte stays in it.
    for (std::string_view bad : std::initializer_list<std::string_view>{"", "/etc/passwd", "\\x", "..", "../x", "a/../../x", "a\\..\\x", "a/..", "C:x",
                                 "c:\\x", "a\nb", std::string_view("a\0b", 3)}) {
        // Both slashes separate folders here on every platform. A step to the parent is refused
        // even in a/.., which would not climb above the folder.
        EXPECT_FALSE(vd::detail::isPathInside(bad)) << bad;
    }
}

// An output is a plain file name and not the converter's own keys file's, in any case.
TEST(RulesColumns, MapOutputNames) {
    // Names close to the reserved one are allowed: only keys as the entire name is refused.
    for (std::string_view good : {"out01", "Map 2", "a.b", "keys2", "key", "keys.x", "Caf\xc3\xa9"}) {
        EXPECT_TRUE(vd::isMapOutputName(good)) << good;
    }
    // A trailing dot and CON are refused as Windows treats both specially: it drops the dot and
    // keeps the name for a device.
    for (std::string_view bad : {"", "a/b", "a?", "a.", "CON", "keys", "KEYS", "Keys", "kEyS"}) {
        EXPECT_FALSE(vd::isMapOutputName(bad)) << bad;
    }
}

} // namespace
