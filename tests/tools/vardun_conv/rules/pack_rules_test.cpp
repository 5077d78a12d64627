/*
 * Checks the line parsers for three tab-separated rule files: maps, library and needs. Each parser
 * takes one line and its number, and either adds a row to the list or rules it was given or fails
 * with the file, the line number and a reason. The tests come in pairs of accepted and refused
 * lines, and the refused ones also check that no row was added. Maps get a further test for output
 * names that differ as text but are one file on Windows.
 */
#include "tools/vardun_conv/rules/pack_rules.h"

#include <gtest/gtest.h>

#include "formats/bytes/text.h"
#include "tests/tools/vardun_conv/rules/rules_test_util.h"

namespace {

using vd::test::errorOf;

// The loops below add the prefix and pass 7 as the line number, so a case holds only the reason.
struct ErrorCase {
    std::string line;
    std::string error; // after "<file> line 7: "
};

TEST(MapsTsv, RowsLoad) {
    // Rows collect in a MapList, where the parser finds clashes with earlier outputs; findMap
    // works on Rules, hence the copy below.
    vd::MapList list;
    // Letters after the digits are dropped: 12abc is ordinal 12.
    vd::parseMapsLine(list, "12abc\tMap01\tout01", 1);
    // Columns past the fourth are ignored.
    vd::parseMapsLine(list, "-3\tMap02\tout02\tstock\textra", 2);
    vd::parseMapsLine(list, "+4\tMap03\tout03\tplain", 3);
    // A fourth column of spaces alone counts as empty and sets neither flag.
    vd::parseMapsLine(list, "5\tMap04\tout04\t  ", 4);
    vd::parseMapsLine(list, "6\tMap01\tout05", 5); // a source listed again is kept
    vd::Rules rules;
    rules.maps = list.rows;
    ASSERT_EQ(rules.maps.size(), 5u);
    EXPECT_EQ(rules.maps[0].ordinal, 12);
    EXPECT_EQ(rules.maps[0].source, "Map01");
    EXPECT_EQ(rules.maps[0].output, "out01");
    EXPECT_FALSE(rules.maps[0].stock || rules.maps[0].plain);
    EXPECT_EQ(rules.maps[1].ordinal, -3);
    EXPECT_TRUE(rules.maps[1].stock);
    EXPECT_FALSE(rules.maps[1].plain);
    EXPECT_TRUE(rules.maps[2].plain);
    EXPECT_FALSE(rules.maps[3].stock || rules.maps[3].plain);
    // The lookup ignores letter case, and of the two rows with source Map01 it gives the first.
    EXPECT_EQ(rules.findMap("MAP01"), &rules.maps[0]);
}

TEST(MapsTsv, RowsRefused) {
    // 99999999999 is all digits but too large for a 32-bit int, and gets the same message as text.
    // The word in the fourth column must match in its exact case, while outputs are compared
    // without regard to case, both with each other and with the converter's own keys.
    const ErrorCase cases[] = {
        {"1\tMap01", "needs ordinal, source and output"},
        {"1\tMap01\tout\tStock", "the fourth column is \"stock\", \"plain\" or nothing"},
        {"abc\tMap01\tout", "the ordinal is a number"},
        {"99999999999\tMap01\tout", "the ordinal is a number"},
        // Output names become file names in the export folder.
        {"1\tMap01\t", "the output is one plain file name (no folder, reserved character or device name)"},
        {"1\tMap01\t../evil", "the output is one plain file name (no folder, reserved character or device name)"},
        {"1\tMap01\tsub\\x", "the output is one plain file name (no folder, reserved character or device name)"},
        {"1\tMap01\tC:x", "the output is one plain file name (no folder, reserved character or device name)"},
        {"1\tMap01\tnul", "the output is one plain file name (no folder, reserved character or device name)"},
        {"1\tMap01\tout.", "the output is one plain file name (no folder, reserved character or device name)"},
        {"1\tMap09\ttaken", "the output taken is already line 1's (Map00)"},
        {"1\tMap09\tTaken", "the output Taken and line 1's taken (Map00) are one file on Windows, which ignores letter "
                             "case in file names"},
        {"1\tMap09\tOUT05", "the output OUT05 and line 6's out05 (Map05) are one file on Windows, which ignores letter "
                             "case in file names"},
        {"1\tMap09\tkeys", "the output keys is the name of the converter's own server/text/keys.luau (in any letter "
                            "case): give the map another"},
        {"1\tMap09\tKEYS", "the output KEYS is the name of the converter's own server/text/keys.luau (in any letter "
                            "case): give the map another"},
    };
    for (const ErrorCase& c : cases) {
        vd::MapList list;
        vd::parseMapsLine(list, "0\tMap00\ttaken", 1);
        for (int i = 1; i <= 9; ++i) vd::parseMapsLine(list, nox::format("%d\tMap%02d\tout%02d", i, i, i), i + 1);
        EXPECT_EQ(errorOf([&] { vd::parseMapsLine(list, c.line, 7); }), "maps.tsv line 7: " + c.error) << c.line;
        // A refused line must leave the count at the ten rows set up above.
        EXPECT_EQ(list.rows.size(), 10u) << c.line;
    }
}

// Two outputs Windows takes as one file, whatever the letters' script; names that only look alike
// stay two.
TEST(MapsTsv, OutputsThatAreOneFileOnWindows) {
    // Names are given as UTF-8 bytes. Some literals are split in two because a hex escape takes in
    // every hex digit that follows: without the split, the e after \x9f would become part of the
    // number.
    const struct {
        const char* first;
        const char* second;
        bool refused;
    } cases[] = {
        {"caf\xc3\xa9", "CAF\xc3\x89", true},                        // café CAFÉ
        {"\xce\xbf\xce\xb4\xcf\x8c\xcf\x83", "\xce\x9f\xce\x94\xce\x8c\xce\xa3", true}, // οδόσ ΟΔΌΣ
        {"\xce\xbf\xce\xb4\xcf\x8c\xcf\x82", "\xce\x9f\xce\x94\xce\x8c\xce\xa3", false}, // οδός: Windows keeps final sigma
        {"\xd0\xba\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0", "\xd0\x9a\xd0\x90\xd0\xa0\xd0\xa2\xd0\x90", true}, // карта КАРТА
        {"stra\xc3\x9f" "e", "STRASSE", false},                       // ß has no one-letter upper case
        {"\xe2\x84\xaa" "elvin", "kelvin", false},                    // the Kelvin sign is not K
        {"caf\xc3\xa9", "cafe\xcc\x81", false},                       // precomposed and decomposed é
    };
    for (const auto& c : cases) {
        vd::MapList list;
        vd::parseMapsLine(list, std::string("201\tExtraA\t") + c.first, 4);
        const std::string error = errorOf([&] { vd::parseMapsLine(list, std::string("202\tExtraB\t") + c.second, 5); });
        // The message repeats both names in their own spelling and gives the earlier row's line
        // and source. An empty string means both rows were taken.
        EXPECT_EQ(error, c.refused ? std::string("maps.tsv line 5: the output ") + c.second + " and line 4's " + c.first +
                                         " (ExtraA) are one file on Windows, which ignores letter case in file names"
                                   : "")
            << c.second;
    }
}

TEST(LibraryTsv, RowsLoad) {
    vd::Rules rules;
    // The trailing star is cut off the name and recorded in prefix.
    vd::parseLibraryLine(rules, "Foo*\tlower", 1);
    // A keep row loads with further columns present, and its target stays empty.
    vd::parseLibraryLine(rules, "Keep\tkeep\tignored\tcolumns", 2);
    // A trailing comma adds no value, so this list has two. A colon with nothing after it, as in
    // the next row, gives none.
    vd::parseLibraryLine(rules, "Say\tcall\tVdFoo:1,-2,", 3);
    vd::parseLibraryLine(rules, "Say\tcall\tVdBar:", 4);
    vd::parseLibraryLine(rules, "Body\tbody\tsub/body.bq\t0123456789abcdef", 5);
    // A blank hash column is the same as no hash.
    vd::parseLibraryLine(rules, "Body2\tbody\tbody.bq\t ", 6);
    vd::parseLibraryLine(rules, "Info\tmapinfo\tcopyright", 7);
    vd::parseLibraryLine(rules, "X\tmemory", 8);
    ASSERT_EQ(rules.library.size(), 8u);
    EXPECT_EQ(rules.library[0].name, "Foo");
    EXPECT_TRUE(rules.library[0].prefix);
    EXPECT_EQ(rules.library[0].kind, vd::LibraryKind::Lower);
    EXPECT_EQ(rules.library[1].kind, vd::LibraryKind::Keep);
    EXPECT_TRUE(rules.library[1].target.empty());
    EXPECT_EQ(rules.library[2].kind, vd::LibraryKind::Call);
    EXPECT_EQ(rules.library[2].target, "VdFoo");
    EXPECT_EQ(rules.library[2].values, (std::vector<int>{1, -2}));
    EXPECT_EQ(rules.library[3].target, "VdBar");
    EXPECT_TRUE(rules.library[3].values.empty());
    EXPECT_EQ(rules.library[4].target, "sub/body.bq");
    EXPECT_EQ(rules.library[4].hash, "0123456789abcdef");
    EXPECT_EQ(rules.library[5].hash, "");
    EXPECT_EQ(rules.library[6].kind, vd::LibraryKind::MapInfo);
    EXPECT_EQ(rules.library[6].target, "copyright");
    EXPECT_EQ(rules.library[7].kind, vd::LibraryKind::Memory);
}

TEST(LibraryTsv, KindNumbersAreFixed) {
    // The position in this list is the expected enum number, so reordering the kinds breaks the
    // test even if every name still resolves: keep must stay 2 and mapinfo 8.
    const char* names[] = {"lower", "identity", "keep", "call", "drop", "dispatch", "memory", "body", "mapinfo"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(static_cast<int>(*vd::libraryKindNamed(names[i])), i) << names[i];
    // Kind names are case sensitive.
    EXPECT_FALSE(vd::libraryKindNamed("Keep"));
}

TEST(LibraryTsv, RowsRefused) {
    const std::string kMapInfoFields =
        "a mapinfo's field is title, description, version, author, email, author2, email2, copyright or date";
    const std::string hashText = "a body's hash is the function's 16 hex digits (vardun_conv --hashes --function)";
    // The bad hashes fail in turn by capital letters, by having 15 digits and by a g. An empty
    // value between commas is refused although a trailing comma is allowed, and 2147483648 is one
    // more than a 32-bit int holds. Backslashes count as separators too, so sub\..\..\x is seen to
    // climb out of the folder.
    const ErrorCase cases[] = {
        {"Foo", "needs name and kind"},
        {"Foo\tKeep", "unknown kind Keep"},
        {"Foo*\tbody\tfoo.bq", "a body names one function and its source's file"},
        {"Foo\tbody", "a body names one function and its source's file"},
        {"Foo\tbody\t ", "a body names one function and its source's file"},
        {"Foo\tbody\tfoo.bq\t0123456789ABCDEF", hashText},
        {"Foo\tbody\tfoo.bq\t0123456789abcde", hashText},
        {"Foo\tbody\tfoo.bq\t0123456789abcdeg", hashText},
        {"Foo*\tmapinfo\tfield", "a mapinfo names one function and a field"},
        {"Foo\tmapinfo", "a mapinfo names one function and a field"},
        // The fields a MapInfo has, by their names, exactly.
        {"Foo\tmapinfo\ttilte", kMapInfoFields},
        {"Foo\tmapinfo\tTitle", kMapInfoFields},
        {"Foo\tmapinfo\tversionText", kMapInfoFields},
        {"Foo\tcall\t ", "a call needs its target"},
        {"Foo\tcall", "a call needs its target"},
        {"Foo\tcall\tHostFoo", "a call's target is named Vd<Name>"},
        {"Foo\tcall\tV", "a call's target is named Vd<Name>"},
        {"Foo\tcall\tVdFoo:1,,2", "a call's values are numbers"},
        {"Foo\tcall\tVdFoo:x", "a call's values are numbers"},
        {"Foo\tcall\tVdFoo:2147483648", "a call's values are numbers"},
        // Body files are read from the bodies folder and must stay in it.
        {"Foo\tbody\t../secret.txt", "a body's file is a path inside the bodies folder"},
        {"Foo\tbody\tsub\\..\\..\\x", "a body's file is a path inside the bodies folder"},
        {"Foo\tbody\t/etc/passwd", "a body's file is a path inside the bodies folder"},
        {"Foo\tbody\tC:\\x.bq", "a body's file is a path inside the bodies folder"},
    };
    for (const ErrorCase& c : cases) {
        // Fresh rules for each case, so a row wrongly kept is blamed on the line that left it.
        vd::Rules rules;
        EXPECT_EQ(errorOf([&] { vd::parseLibraryLine(rules, c.line, 7); }), "library.tsv line 7: " + c.error) << c.line;
        EXPECT_TRUE(rules.library.empty()) << c.line;
    }
}

TEST(LibraryTsv, SeveralRowsOfOneNameAllLoad) {
    vd::Rules rules;
    vd::parseLibraryLine(rules, "Foo\tkeep", 1);
    vd::parseLibraryLine(rules, "Foo\tdrop", 2);
    ASSERT_EQ(rules.library.size(), 2u);
    // The lookup gives the row added first; the later one is kept but does not replace it.
    EXPECT_EQ(rules.findRoutine("Foo"), &rules.library[0]);
}

TEST(NeedsTsv, RowsLoadAndRefuse) {
    // Rows are keyed by name here, so a second VdSay is an error, not a further row as in the
    // library.
    vd::Rules rules;
    vd::parseNeedsLine(rules, "VdSay\tG12\tinterim\tfor now", 1);
    // The last column may be empty, but its tab must be there: the first refused case below has no
    // fourth column and fails.
    vd::parseNeedsLine(rules, "VdAsk\tGx\tmissing\t", 2);
    ASSERT_EQ(rules.needs.size(), 2u);
    EXPECT_EQ(rules.needs.at("VdSay").gap, "G12");
    EXPECT_TRUE(rules.needs.at("VdSay").interim);
    EXPECT_EQ(rules.needs.at("VdSay").why, "for now");
    EXPECT_FALSE(rules.needs.at("VdAsk").interim);
    EXPECT_EQ(rules.needs.at("VdAsk").why, "");

    const std::string shape = "Vd<Name>, G<n>, missing or interim";
    const ErrorCase cases[] = {
        {"VdSay\tG1\tmissing", "needs name, gap, missing or interim, and why"},
        {"Say\tG1\tmissing\t", shape},
        {"V\tG1\tmissing\t", shape},
        {"VdSay\t\tmissing\t", shape},
        {"VdSay\tg1\tmissing\t", shape},
        {"VdSay\tG1\tMissing\t", shape},
        {"VdSay\tG1\tinterim\tagain", "VdSay twice"},
    };
    for (const ErrorCase& c : cases) {
        // The copy already holds VdSay, which the last case needs for its clash, and keeps the
        // cases apart from each other.
        vd::Rules copy = rules;
        EXPECT_EQ(errorOf([&] { vd::parseNeedsLine(copy, c.line, 7); }), "needs.tsv line 7: " + c.error) << c.line;
        EXPECT_EQ(copy.needs.size(), 2u);
    }
}

} // namespace
