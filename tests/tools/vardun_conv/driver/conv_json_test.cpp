/*
 * Checks the JSON record written for a converted map and the string quoting beneath it. The
 * quoting is tested byte by byte, then whole records are compared as text, since the order of the
 * keys and the layout are fixed too. A last test, left out on Windows, writes records to disk and
 * has Python parse them, which shows that names made of arbitrary bytes still give valid JSON.
 */
#include "tools/vardun_conv/driver/conv_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

using namespace std::string_literals;

TEST(QuoteJson, EscapesControlBytesAndKeepsOnlyWellFormedUtf8) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Some literals are split in two because a hex escape takes in all the hex digits after it:
    // "\x01d" would be one escape, not a control byte and a "d".
    const std::vector<Case> cases = {
        {"", R"("")"},
        {"a\tb\"c\x01" "d", R"("a\tb\"c\u0001d")"},
        {"\n\r\\\x1f\x7f", R"("\n\r\\\u001f\u007f")"},
        // C1 controls as UTF-8 (U+0080, U+009F) escaped, U+00A0 past them kept.
        {"\xc2\x80\xc2\x9f\xc2\xa0", R"("\u0080\u009f)" "\xc2\xa0\""},
        // The characters that reorder a line: both ranges' ends and the three marks; U+202F kept.
        {"\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c\xe2\x80\xaf",
         R"("\u202a\u202e\u2066\u2069\u200e\u200f\u061c)" "\xe2\x80\xaf\""},
        {"한글 ok", "\"한글 ok\""},
        {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},                  // four bytes
        {"\xff", R"("\u00ff")"},                                        // never a lead byte
        {"a\x80z", R"("a\u0080z")"},                                    // stray continuation
        {"\xc0\x80", R"("\u00c0\u0080")"},                              // overlong NUL
        {"\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},                    // overlong three bytes
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},                    // a surrogate
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},          // above U+10FFFF
        {"\xe2\x82", R"("\u00e2\u0082")"},                              // cut short at the end
        {"\xe2\x82" "A", R"("\u00e2\u0082A")"},                         // cut short by ASCII
        {"\xb0\xa1\xc7\xd1", R"("\u00b0\u00a1\u00c7\u00d1")"},          // code-page Korean
    };
    for (const Case& c : cases) EXPECT_EQ(vd::quoteJson(c.in), c.out) << c.in;
}

// Every key line of the record, in order.
std::vector<std::string> keys(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    // Matches only a quote after exactly two blanks at the start of a line, so top-level keys are
    // found and entries nested deeper are not. A line end inside a name cannot mislead it, since
    // quoteJson writes that as \n.
    while ((at = text.find("\n  \"", at)) != std::string::npos) {
        // Steps over the line end, the two blanks and the quote, to the first letter of the key.
        at += 4;
        out.push_back(text.substr(at, text.find('"', at) - at));
    }
    return out;
}

// With a null round trip the keys checks, checkProblems, gotoFunctions and compileWarnings are
// left out altogether. The others are written even when zero or empty, so a reader can count on
// them.
TEST(ConvJson, APlainMapHasEveryKeyEmptyAndNoRoundTripKeys) {
    const vd::ConversionTally none;
    const std::string text = vd::writeConvJson("Map01", "out01", none, nullptr, 2, {}, {{"Map02", "out02"}});
    const std::vector<std::string> expected = {
        "source", "output", "functions", "libraryFunctions", "reachable", "prologuesRemoved", "keptFunctions",
        "loweredFunctions", "sites", "luauCalls", "dropped", "emptyStubs", "wrappers", "deadStubs", "todoLibrary",
        "todoMemory", "bodies", "creatureProfiles", "luauNames", "dispatchTargets", "languageBranches",
        "languageFallbacks", "languagePartials", "badOffsets", "pastEndFixed", "slipsFixed", "siteRewrites",
        "useScans", "overrides", "overridesRefused", "portraits", "warnings", "exitsRenamed", "exits",
        "exitWarnings", "deadStubNames", "emptyStubNames"};
    EXPECT_EQ(keys(text), expected);
    EXPECT_EQ(text.substr(0, 2), "{\n");
    EXPECT_NE(text.find("\n  \"sites\": {\"stores\": 0, \"reads\": 0, \"incDec\": 0, \"identities\": 0, \"dispatch\": 0, "
                        "\"host\": 0, \"questNames\": 0, \"stringIds\": 0},\n"),
              std::string::npos);
    // Counts by name are an object and stay {} when empty, while plain lists become [].
    EXPECT_NE(text.find("\n  \"luauCalls\": {},\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"todoMemory\": [],\n"), std::string::npos);
    // The number comes from its own argument and not from the list: 2 is written beside a single
    // exit.
    EXPECT_NE(text.find("\n  \"exitsRenamed\": 2,\n  \"exits\": [{\"from\": \"Map02\", \"to\": \"out02\"}],\n"),
              std::string::npos);
    // The last key has no comma after it, and the text ends with a line end.
    EXPECT_TRUE(text.ends_with("\n  \"emptyStubNames\": []\n}\n")) << text;
}

TEST(ConvJson, ListsCountsAndTheRoundTripKeys) {
    vd::ConversionTally t;
    t.functions = 7;
    // Given as b, A but expected as A, b: names come out in byte order, capitals first, whatever
    // order they were put in.
    t.luauCalls = {{"b", 2}, {"A", 1}};
    t.warnings = {{"OnPress", "odd"}};
    // The second reason is a number that has no word. It must come out as "unknown" and still
    // leave a complete entry.
    t.overridesRefused = {{"F", "overrides/m/F.bq", vd::RefusalWhy::NoFunction, "gone"},
                          {"G", "g.bq", static_cast<vd::RefusalWhy>(9), "?"}};
    // One list feeds two keys: its size goes under deadStubs and the names under deadStubNames.
    t.deadStubs = {"D1", "D2"};
    vd::RoundTrip trip;
    // Only this check is set, so a flag written under a neighbour's key would show.
    trip.checks.indicesKept = true;
    trip.checks.checkProblems = {"p"};
    trip.gotoFunctions = 3;
    // Compile warnings are written as their count, 2, while checkProblems keeps its texts.
    trip.compileWarnings = {"w1", "w2"};
    const std::string text = vd::writeConvJson("m", "o", t, &trip, 0, {"x"}, {});
    EXPECT_NE(text.find("\n  \"luauCalls\": {\"A\": 1, \"b\": 2},\n"), std::string::npos);
    EXPECT_NE(text.find("\n  \"warnings\": [\n    {\"function\": \"OnPress\", \"what\": \"odd\"}\n  ],\n"),
              std::string::npos);
    EXPECT_NE(text.find("\"why\": \"noFunction\""), std::string::npos);
    EXPECT_NE(text.find("\"why\": \"unknown\""), std::string::npos);
    EXPECT_NE(text.find("\n  \"exitWarnings\": [\"x\"],\n  \"checks\": {\"noMemoryBuiltins\": false, \"indicesKept\": "
                        "true, \"checkClean\": false, \"recompileIdentical\": false},\n  \"checkProblems\": [\"p\"],\n  "
                        "\"gotoFunctions\": 3,\n  \"compileWarnings\": 2,\n  \"deadStubNames\": [\"D1\", \"D2\"],\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n  \"deadStubs\": 2,\n"), std::string::npos);
}

#ifndef _WIN32
// Python's json module, reading the bytes as strict UTF-8, accepts every record and reads the
// names back: well-formed UTF-8 as its characters (the escaped controls and reordering marks
// too), other high bytes as Latin-1.
TEST(ConvJson, PythonParsesRecordsWithAnyBytesStrictly) {
    vd::test::TempFolder folder("vd_json");
    const std::vector<std::pair<std::string, std::string>> names = {
        {"tab\there", R"("tab\there")"},
        {"q\"uote", R"("q\"uote")"},
        {"ctl\x01\x7f", R"("ctl\u0001\u007f")"},
        {"c1\xc2\x85\xc2\x9b", R"("c1\u0085\u009b")"},
        {"rlo\xe2\x80\xae" "x\xe2\x81\xa6\xd8\x9c", R"("rlo\u202ex\u2066\u061c")"},
        {"한", R"("\ud55c")"},
        {"bad\xff\xc0\x80\xed\xa0\x80", R"("bad\u00ff\u00c0\u0080\u00ed\u00a0\u0080")"},
    };
    // All records go to a single run of the script. The paths are added in the same order as the
    // expected lines, so the two outputs match line by line.
    std::string command = "python3 " + vd::test::shellQuote(vd::test::utf8(vd::test::oracleDir() / "check_json.py"));
    std::string expected;
    for (size_t i = 0; i < names.size(); ++i) {
        vd::ConversionTally t;
        // The same name goes into several fields, as a value and as a key, because each place that
        // writes a name has to quote it.
        t.todoLibrary = {names[i].first};
        t.warnings = {{names[i].first, names[i].first}};
        t.luauNames = {{names[i].first, 1}};
        t.portraits.push_back(vd::Portrait{"portraits/" + names[i].first, names[i].first});
        const std::string text = vd::writeConvJson(names[i].first, "out", t, nullptr, 0, {names[i].first},
                                                   {{names[i].first, names[i].first}});
        // No byte a terminal or a line's display acts on stands raw: DEL, C1, the reordering marks.
        for (const char* raw : {"\x7f", "\xc2\x85", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa6", "\xd8\x9c"})
            EXPECT_EQ(text.find(raw), std::string::npos) << text;
        const auto path = folder.write("r" + std::to_string(i) + ".conv.json", text);
        command += " " + vd::test::shellQuote(vd::test::utf8(path));
        // One line for each record, holding the source name and the output name.
        expected += "[" + names[i].second + ", \"out\"]\n";
    }
    EXPECT_EQ(vd::test::commandOutput(command), expected);
}
#endif

} // namespace
