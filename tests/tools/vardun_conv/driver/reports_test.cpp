/*
 * Checks the texts a conversion run leaves for its reader: the plain report with its warning box,
 * map table, source-map section and summary, the data comparison, and the HTML page. The tests
 * fill a vd::RunReport by hand, mostly from one shared sample, and compare the rendered text with
 * golden files or with exact fragments. Names with control characters or markup are put into the
 * same sample to show that they can't break lines or add elements. The tests of the rendered page
 * need chromium, one of them python3 too, and are built only outside Windows.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "tools/vardun_conv/datadiff/data_diff_text.h"
#include "tools/vardun_conv/driver/report_address.h"
#include "tools/vardun_conv/driver/report_details.h"
#include "tools/vardun_conv/driver/report_html.h"
#include "tools/vardun_conv/driver/report_text.h"

namespace {

namespace fs = std::filesystem;

// The status numbers are 0 for the same as the pack's source, 1 for changed, 2 for new and 3 for
// missing. Sizes keep their defaults, so a test that checks printed sizes sets them itself.
vd::SourceMapStatus row(std::string name, uint8_t status, bool isData = false) {
    vd::SourceMapStatus r;
    r.name = std::move(name);
    r.status = status;
    r.isData = isData;
    return r;
}

vd::MapIssue issue(uint8_t kind, std::string map, std::string function, std::string detail, bool changed = false) {
    vd::MapIssue i;
    i.kind = kind;
    i.map = std::move(map);
    i.function = std::move(function);
    i.detail = std::move(detail);
    i.library = true;
    i.changedSinceList = changed;
    return i;
}

// A run with a bit of everything: every issue kind, errors, notes, known stubs, NEW items, the
// source-map comparison with its data rows, and a release data comparison with patches.
vd::RunReport sampleReport() {
    // Every value is fixed, because the golden files hold the texts of this run byte for byte: a
    // change here means new goldens. Other tests reach in by position, such as maps[0].issues[0],
    // newItems[0] and sourceMaps[1], so the order of the entries counts too.
    vd::RunReport r;
    r.date = "2024-01-02 03:04";
    r.outputFolder = "/export";
    r.modFolder = "/export/mods/vardun_skarl";
    r.gameFolder = "/games/Nox";
    r.mapsFolders = {"/pack/maps", "/pack/extra.map"};
    r.sourceMapsListed = true;
    vd::SourceMapStatus changed = row("Map02", 1);
    changed.size = 2000;
    changed.recordedSize = 1000;
    changed.changedFunctions = {"F1", "F2"};
    changed.removedFunctions = {"Gone"};
    vd::SourceMapStatus thing = row("thing.bin", 1, true);
    thing.size = 1234567;
    thing.recordedSize = 1200000;
    // The maps cover each status once. The two rows with isData set are printed as the reader's
    // own data files, apart from the maps.
    r.sourceMaps = {row("Map01", 0), changed, row("Stray", 2), row("Lost", 3), thing, row("modifier.bin", 0, true)};

    vd::MapReport one;
    one.name = "Map01";
    one.output = "out01";
    one.status = "converted";
    one.functions = 40;
    one.plainFunctions = 30;
    one.deadFunctions = 4;
    one.texts = 12;
    one.sourcePath = "/pack/maps/Map01.map";
    one.overrides = {{"OnDoor", "overrides/Map01/OnDoor.bq"}};
    one.issues = {issue(0, "Map01", "Mem1", "a piece of memory code"), issue(3, "Map01", "Known1", "known one", true),
                  issue(1, "Map01", "OnBell", "overrides/Map01/OnBell.bq: changed")};
    one.exits = {{"Map02", "out02"}};
    one.notes = {"an exit to Elsewhere, not a map of the pack: left as it is"};
    one.conversionNotes = {{"OnPress", "a site left as it is"}};
    vd::MapReport two;
    two.name = "Map02WithALongName";
    two.output = "out02";
    two.status = "FAILED";
    two.failed = true;
    two.sourcePath = "/pack/maps/Map02WithALongName.map";
    two.errors = {"the map could not be written: disk full", "the converted script failed the converter's checks"};
    vd::MapReport stray;
    stray.name = "Stray";
    stray.status = "NOT converted";
    stray.sourcePath = "/pack/maps/Stray.map";
    stray.issues = {issue(2, "Stray", "", "")};
    r.maps = {one, two, stray};
    // The totals are set by hand and aren't sums over r.maps: 12345 converted stands beside three
    // map entries.
    r.converted = 12345;
    r.failed = 1;
    r.notConverted = 1;
    r.knownStubs = 1;
    r.knownChanged = 1;
    r.overridesApplied = 1;
    r.mapsWithKnownStubs = {"Map01"};
    // The first item carries a hash and the second an empty one, which lets the box test check
    // that the hash line is left out.
    r.newItems = {{"Map01", "Mem1", "new map-specific memory code: stubbed out", "새로운 맵 전용 메모리 코드입니다",
                   "0123456789abcdef"},
                  {"Stray", "(the whole map / 맵 전체)", "a NEW map", "새 맵", ""}};
    r.errors = {"Map02WithALongName: the map could not be written: disk full"};
    r.notes = {"Skipped a second map01: \"/b/map01.map\" (the first: \"/pack/maps/Map01.map\") / 같은 이름의 맵을 건너뜀"};
    r.dataDiff.releaseFolder = "/pack";
    r.dataDiff.filesCompared = {"thing.bin"};
    // Sword is a changed record that also stands in thingPatch, NewThing an added one that stands
    // in notCarried, so the comparison has a record of either outcome.
    r.dataDiff.records = {{"thing.bin", "THNG", "Sword", vd::DiffKind::changed, {"- WEIGHT = 5", "+ WEIGHT = 6"}, true},
                          {"thing.bin", "THNG", "NewThing", vd::DiffKind::added, {"+ CLASS = NULL"}, false}};
    r.dataDiff.thingPatch = "THNG Sword\n";
    r.dataDiff.thingPatchCount = 1;
    r.dataDiff.notCarried = {"thing.bin THNG NewThing: not carried"};
    r.dataDiff.errors = {"modifier.bin couldn't be read"};
    return r;
}

std::string readText(const fs::path& path) {
    const std::vector<uint8_t> bytes = nox::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Goldens: REPORT.txt and data_diff.txt of the sample run, byte for byte.
TEST(Reports, TextReportAndDataDiffMatchTheirGoldens) {
    const vd::RunReport r = sampleReport();
    const fs::path dir = vd::test::testDataDir() / "driver";
    // The one path the report joins itself, written with the system's separator.
    std::string text = vd::reportText(r);
    // The golden holds the path with a slash, while joining on Windows gives a backslash. If the
    // report stopped printing this path, find would give npos and replace would throw, so the test
    // fails instead of passing unnoticed.
    const std::string joined = nox::pathToUtf8(r.outputFolder / "REPORT.html");
    text.replace(text.find(joined), joined.size(), "/export/REPORT.html");
    EXPECT_EQ(text, readText(dir / "report.golden.txt"));
    EXPECT_EQ(vd::dataDiffHeader(r) + vd::dataDiffText(r.dataDiff), readText(dir / "data_diff.golden.txt"));
}

TEST(Reports, BoxLinesAndTheBoxShape) {
    struct Case {
        std::string in, out;
    };
    // boxLines appends to what is there, which the leading "x" shows. A final line break adds no
    // empty line, so "a\n" gives one line, but an empty line in the middle is kept as "##  " and a
    // break.
    for (const Case& c : std::vector<Case>{{"", ""}, {"a", "##  a\n"}, {"a\n", "##  a\n"}, {"a\n\nb", "##  a\n##  \n##  b\n"}}) {
        std::string out = "x";
        vd::boxLines(out, c.in);
        EXPECT_EQ(out, "x" + c.out) << c.in;
    }
    vd::RunReport r = sampleReport();
    const std::string box = vd::reportWarningBox(r);
    // The box is framed above and below by two bars of 78 signs each, after one blank line.
    const std::string bar = std::string(78, '#') + "\n";
    EXPECT_TRUE(box.starts_with("\n" + bar + bar + "##\n"));
    EXPECT_TRUE(box.ends_with(bar + bar));
    // The whole-map item has no hash line: three lines, not four.
    EXPECT_TRUE(box.ends_with("##  >> Stray  (the whole map / 맵 전체)\n##       a NEW map\n##       새 맵\n" + bar + bar));
    // Without new items there is no box at all, not an empty frame.
    r.newItems.clear();
    EXPECT_EQ(vd::reportWarningBox(r), "");
}

TEST(Reports, MapTableLinesAreCutBetweenCharactersAndKeepTheirLineEnd) {
    vd::RunReport r;
    vd::MapReport map;
    // The name alone is longer than a table line may be: 600 bytes and a character of three. Two
    // blanks, 508 letters and the line break make 511 bytes, so the cut takes the rest of the name
    // and the status but never the line break.
    map.name = std::string(600, 'a') + "한";
    map.status = "converted";
    r.maps = {map};
    const std::string table = vd::reportMapTable(r);
    const std::string line = table.substr(table.rfind("\n  a") + 1);
    EXPECT_EQ(line, "  " + std::string(508, 'a') + "\n");
    // The limit is in bytes and the last character takes three, so "ab한" is 5 bytes long. At 4 the
    // cut would fall inside that character, which is then dropped whole; at 5 everything fits.
    EXPECT_EQ(vd::cutUtf8("ab한", 4), "ab");
    EXPECT_EQ(vd::cutUtf8("ab한", 5), "ab한");
}

TEST(Reports, SourceMapLines) {
    vd::SourceMapStatus thing = row("thing.bin", 1, true);
    thing.size = 1234567;
    thing.recordedSize = 1200000;
    // The name is padded to ten columns and followed by a blank, the recorded size comes before
    // the present one, and both are grouped by thousands. A data file is sent to the record
    // comparison instead of a review of functions.
    EXPECT_EQ(vd::sourceMapLine(thing, 12), "thing.bin  CHANGED since the pack was made / 팩을 만든 뒤 바뀜 (1,200,000 -> "
                                            "1,234,567 bytes): its records against the game's are in "
                                            "report\\data_diff.txt / 항목별 비교는 report\\data_diff.txt에 있습니다");
    vd::SourceMapStatus unreadable = row("M", 1);
    // A size of -1 stands for a file that couldn't be read, and is printed as a word instead of a
    // number.
    unreadable.size = -1;
    unreadable.recordedSize = 10;
    EXPECT_EQ(vd::sourceMapLine(unreadable, 12),
              "M          CHANGED since the pack was made / 팩을 만든 뒤 바뀜 (10 -> unreadable bytes): review its "
              "functions; anything no rule covers gets the big warning / 이 맵의 함수를 검토하세요");
    EXPECT_EQ(vd::sourceMapLine(row("Lost", 3), 12), "Lost       missing from your folder / 폴더에 없음");
    // The second argument limits how many function names are listed: of 20 names, 12 are printed
    // and the other 8 counted. With kNoLimit the list runs to F19. Equal sizes get a wording of
    // their own, as "5 -> 5" would look like no change.
    vd::SourceMapStatus many = row("Big", 1);
    many.size = many.recordedSize = 5;
    for (int i = 0; i < 20; ++i) many.changedFunctions.push_back("F" + std::to_string(i));
    const std::string limited = vd::sourceMapLine(many, 12);
    EXPECT_TRUE(limited.ends_with("changed / 바뀜: F0, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11 and 8 more")) << limited;
    EXPECT_NE(limited.find("(the same size, 5 bytes, other bytes)"), std::string::npos);
    EXPECT_TRUE(vd::sourceMapLine(many, vd::kNoLimit).ends_with("F18, F19"));

    vd::RunReport r;
    r.sourceMapsListed = true;
    // The rows are given out of order. That same1 comes before Same2 shows that sorting ignores
    // case, since by bytes the capital S would come first.
    r.sourceMaps = {row("b", 1), row("A", 1), row("a", 1), row("Same2", 0), row("same1", 0)};
    const std::string text = vd::reportSourceMaps(r, 12);
    EXPECT_LT(text.find("  A "), text.find("  a "));
    EXPECT_LT(text.find("  a "), text.find("  b "));
    EXPECT_NE(text.find("same as the pack's source / 팩의 원본과 같음: same1, Same2\n"), std::string::npos);
    // The flag decides, not the rows: they are still in r.sourceMaps, yet the section shrinks to
    // its note, and findSourceMap below gives nullptr although a row named A exists.
    r.sourceMapsListed = false;
    EXPECT_EQ(vd::reportSourceMaps(r, 12).substr(0, 25), "(No rules\\source_maps.tsv");
    vd::MapReport map;
    map.name = "A";
    EXPECT_EQ(vd::findSourceMap(r, map), nullptr);
}

// A map, data or function name holding a tab or a line break can't break the source-map
// text's lines: each is printed as the TSV lists write it.
TEST(Reports, SourceMapNamesAreEscapedAsInTheTsvLists) {
    // The number picks the list that gets the functions: 0 changed, 1 added, anything else
    // removed.
    const auto changed = [](std::string name, std::vector<std::string> functions, int list) {
        vd::SourceMapStatus r = row(std::move(name), 1);
        r.size = r.recordedSize = 5;
        (list == 0 ? r.changedFunctions : list == 1 ? r.addedFunctions : r.removedFunctions) = std::move(functions);
        return r;
    };
    const struct {
        const char* where;
        vd::SourceMapStatus row;
        const char* printed;
    } cases[] = {
        {"a NEW map", row("Ma\tp\n1", 2), "  Ma\\tp\\n1   NEW (not in the pack)"},
        {"a missing map", row("Lost\r", 3), "  Lost\\r     missing from your folder"},
        {"the list of same maps", row("Same\n", 0), "same as the pack's source / 팩의 원본과 같음: Same\\n\n"},
        {"a data file", row("thing\n.bin", 2, true), "    thing\\n.bin NEW (not in the pack)"},
        {"a changed function", changed("M", {"F\tx\r", "G"}, 0), "changed / 바뀜: F\\tx\\r, G\n"},
        {"a new function", changed("M", {"\nG"}, 1), "new / 새 함수: \\nG\n"},
        {"a gone function", changed("M", {"H\r\n"}, 2), "gone / 없어짐: H\\r\\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        vd::RunReport r;
        r.sourceMapsListed = true;
        r.sourceMaps = {c.row};
        const std::string text = vd::reportSourceMaps(r, vd::kNoLimit);
        EXPECT_NE(text.find(c.printed), std::string::npos) << text;
        // A line break can't be searched for in the same way, because the text has its own. The
        // count of lines against a plain copy, below, covers it.
        EXPECT_EQ(text.find_first_of("\t\r"), std::string::npos) << text;
        // As many lines as for names without such characters.
        const auto unbreak = [](std::string& name) {
            // Each control character becomes one underscore. The columns may differ from the
            // escaped text, as an escape takes two characters, so only the number of lines is
            // compared.
            std::replace_if(name.begin(), name.end(), [](char ch) { return ch < ' '; }, '_');
        };
        vd::RunReport plain = r;
        vd::SourceMapStatus& p = plain.sourceMaps[0];
        unbreak(p.name);
        for (auto* list : {&p.changedFunctions, &p.addedFunctions, &p.removedFunctions}) {
            std::for_each(list->begin(), list->end(), unbreak);
        }
        const std::string plainText = vd::reportSourceMaps(plain, vd::kNoLimit);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), std::count(plainText.begin(), plainText.end(), '\n'));
    }
}

// Every map and function name the text report (and the log, which prints its box, summary and
// table) shows, and every error, note or detail quoting one, comes out as the TSV lists write it.
// Each name is replaced by one as long once escaped, so the oracle is the golden report with
// the escaped spellings in place of the names: the same lines, the same columns.
TEST(Reports, TheTextReportPrintsNamesAsTheTsvListsWriteThem) {
    // The escaped spelling has the length of the name it stands for: "Map01" and "M\\n01" are both
    // five characters, while the raw "M\n01" is four. A new row has to keep this, or the padding
    // differs from the expected text.
    const struct {
        const char* name;
        const char* raw;
        const char* printed;
    } names[] = {
        {"Map01", "M\n01", "M\\n01"},        {"Map02", "M\r02", "M\\r02"},     {"Stray", "S\tay", "S\\tay"},
        {"Mem1", "\tm1", "\\tm1"},           {"Known1", "\nown1", "\\nown1"}, {"OnBell", "\tBell", "\\tBell"},
        {"OnDoor", "\rDoor", "\\rDoor"},     {"OnPress", "\rPress", "\\rPress"},
    };
    const auto respell = [&](std::string& text, bool printed) {
        for (const auto& n : names) {
            const std::string to = printed ? n.printed : n.raw;
            // The search goes on behind the inserted text, so a replacement is never searched
            // again. Names are found inside longer strings too, which is how paths, errors and
            // Map02WithALongName are respelled.
            for (size_t at = text.find(n.name); at != std::string::npos; at = text.find(n.name, at + to.size())) {
                text.replace(at, std::string_view(n.name).size(), to);
            }
        }
    };
    vd::RunReport r = sampleReport();
    const auto raw = [&](std::string& text) { respell(text, false); };
    // Each field that the text report prints a name from has to be respelled here. One left out
    // would be printed in its plain spelling while the expected text has the escaped one.
    for (vd::MapReport& m : r.maps) {
        for (std::string* text : {&m.name, &m.output}) raw(*text);
        std::string path = nox::pathToUtf8(m.sourcePath);
        raw(path);
        m.sourcePath = nox::utf8ToPath(path);
        for (vd::Note& o : m.overrides) raw(o.function), raw(o.what);
        for (vd::MapIssue& i : m.issues) raw(i.map), raw(i.function), raw(i.detail);
        for (auto& [from, to] : m.exits) raw(from), raw(to);
        std::for_each(m.notes.begin(), m.notes.end(), raw);
        std::for_each(m.errors.begin(), m.errors.end(), raw);
        for (vd::Note& n : m.conversionNotes) raw(n.function), raw(n.what);
    }
    for (vd::SourceMapStatus& s : r.sourceMaps) {
        raw(s.name);
        for (auto* list : {&s.changedFunctions, &s.addedFunctions, &s.removedFunctions}) {
            std::for_each(list->begin(), list->end(), raw);
        }
    }
    for (vd::NewItem& item : r.newItems) raw(item.map), raw(item.function), raw(item.hash);
    std::for_each(r.errors.begin(), r.errors.end(), raw);
    std::for_each(r.notes.begin(), r.notes.end(), raw);

    // The expected text is the report of the untouched sample with the printed spellings put in
    // afterwards, so it depends on the renderer's layout but not on its escaping.
    std::string expected = vd::reportText(sampleReport());
    respell(expected, true);
    EXPECT_EQ(vd::reportText(r), expected);
}

TEST(Reports, TheReportAddressIsAPlainHttpsAddress) {
    const std::string address = vd::kReportAddress;
    EXPECT_TRUE(address.starts_with("https://"));
    // None of these characters may occur, because the expected link below has the address
    // unescaped, both in the href and as the link's text.
    EXPECT_EQ(address.find_first_of("&\"<> \t\n"), std::string::npos);
    // Both occurrences become links, and the text around them is escaped: the "<" right before the
    // second address comes out as "&lt;" and stays outside the link.
    EXPECT_EQ(vd::reportLinkHtml("a " + address + " b <" + address),
              "a <a href=\"" + address + "\">" + address + "</a> b &lt;<a href=\"" + address + "\">" + address + "</a>");
    // The apostrophe and characters beyond ASCII pass through unchanged.
    EXPECT_EQ(vd::htmlEscape("\"&<>'한"), "&quot;&amp;&lt;&gt;'한");
}

#ifndef _WIN32
// The page read by Python's HTML parser, as written and as headless Chromium leaves it: names, functions and errors that try to inject
// elements stay text, and every in-page link finds its target.
TEST(Reports, HtmlKeepsInjectedTextsLiteral) {
    vd::RunReport r = sampleReport();
    // Holds elements, an event handler, both kinds of quotes and an entity that is already
    // escaped. The "&amp;" must be escaped once more, or the reader would see a bare "&".
    const std::string evil = "<script>alert(1)</script><img src=x onerror=alert(2)>\"'&amp;";
    // A different letter goes before the text in each field, so a failing check tells which field
    // let it through.
    r.maps[0].name = "M" + evil;
    r.maps[0].issues[0].function = "F" + evil;
    r.maps[0].overrides[0].function = "O" + evil;
    r.maps[1].errors.push_back("E" + evil);
    r.errors.push_back("R" + evil);
    r.newItems[0].function = "N" + evil;
    r.sourceMaps[1].changedFunctions.push_back("C" + evil);
    r.dataDiff.records[0].lines.push_back("+ D" + evil);
    vd::test::TempFolder folder("vd_html");
    const fs::path page = folder.write("REPORT.html", vd::writeReportHtml(r));
    // Headless Chromium opens the page; its DOM afterwards is what a reader gets.
    const std::string dom = vd::test::commandOutput(
        "chromium --headless --no-sandbox --disable-gpu --dump-dom " +
        vd::test::shellQuote("file://" + vd::test::utf8(page)) + " 2>/dev/null");
    // The browser's error output is thrown away, so a missing or failing chromium shows only as a
    // dump without a body.
    ASSERT_NE(dom.find("</body>"), std::string::npos) << "chromium gave no page";
    const fs::path domFile = folder.write("dom.html", dom);
    // The same text as evil, but as it looks in the checker's JSON output, where the double quote
    // has a backslash before it.
    const std::string literal = "<script>alert(1)</script><img src=x onerror=alert(2)>\\\"'&amp;";
    for (const fs::path& file : {page, domFile}) {
        SCOPED_TRACE(vd::test::utf8(file));
        const std::string parsed = vd::test::commandOutput(
            "python3 " + vd::test::shellQuote(vd::test::utf8(vd::test::oracleDir() / "check_html.py")) + " " +
            vd::test::shellQuote(vd::test::utf8(file)));
        ASSERT_FALSE(parsed.empty());
        // Looks for the tag's name in quotes, as JSON lists it. The injected text has the word
        // between angle brackets and doesn't match.
        EXPECT_EQ(parsed.find("\"script\""), std::string::npos) << parsed;
        EXPECT_EQ(parsed.find("\"img\""), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("\"missing\": []"), std::string::npos) << parsed;
        EXPECT_NE(parsed.find("\"handlers\": []"), std::string::npos) << parsed;
        // The texts come back as they were (json.dumps escapes '"'; '<' stays as it is).
        for (const std::string& text : {"\"F" + literal + "\"", "\"O" + literal + "\"", "\"N" + literal + "\""}) {
            EXPECT_NE(parsed.find(text), std::string::npos) << text;
        }
        // The page puts "problem: " in front of a map's own error, while the run's error in the
        // next check stands by itself.
        EXPECT_NE(parsed.find("\"problem: E" + literal + "\""), std::string::npos);
        EXPECT_NE(parsed.find("\"R" + literal + "\""), std::string::npos);
    }
}
// The summary's preformatted text wraps within a page 1280 px wide, as headless Chromium lays it
// out: a long sentence and a long name without a blank (a path, an escaped name) included. A copy
// of the page measures itself into the body's attributes, which the DOM dump gives back.
TEST(Reports, TheSummaryWrapsWithinThePage) {
    vd::RunReport r = sampleReport();
    std::string sentence;
    for (int i = 0; i < 60; ++i) sentence += "word" + std::to_string(i) + " ";
    // After the 60 words comes a run with no blank in it: 400 letters, three escape characters and
    // 200 more letters. It is far wider than the page, so wrapping at blanks alone would fail the
    // test.
    r.errors.push_back(sentence + std::string(400, 'N') + "\x1b\x1b\x1b" + std::string(200, 'M'));
    std::string page = vd::writeReportHtml(r);
    const size_t end = page.rfind("</body>");
    ASSERT_NE(end, std::string::npos);
    // Placed just before the end of the body, the script runs when the summary has been parsed
    // already. It joins four answers: the text doesn't overflow its block, the block ends within
    // the page, it has a height (so isn't hidden or empty), and the page doesn't scroll sideways.
    page.insert(end, "<script>const p = document.querySelector('pre.summary');"
                     "document.body.setAttribute('data-measured', [p.scrollWidth <= p.clientWidth, "
                     "p.getBoundingClientRect().right <= document.documentElement.clientWidth, "
                     "p.getBoundingClientRect().height > 0, document.documentElement.scrollWidth <= "
                     "document.documentElement.clientWidth].join(' '));</script>");
    vd::test::TempFolder folder("vd_html");
    const fs::path file = folder.write("REPORT.html", page);
    const std::string dom = vd::test::commandOutput(
        "chromium --headless --no-sandbox --disable-gpu --window-size=1280,1024 --dump-dom " +
        vd::test::shellQuote("file://" + vd::test::utf8(file)) + " 2>/dev/null");
    ASSERT_NE(dom.find("</body>"), std::string::npos) << "chromium gave no page";
    EXPECT_NE(dom.find("data-measured=\"true true true true\""), std::string::npos) << dom.substr(0, 2000);
}
#endif

TEST(Reports, HtmlBlocksForRunsWithoutNewItemsOrComparisons) {
    vd::RunReport r;
    r.date = "d";
    // Setting this flag alone leaves the source-map list absent, so the page has the green block
    // for no new code and the note about the missing list side by side.
    r.knownStubsListed = true;
    const std::string page = vd::writeReportHtml(r);
    EXPECT_NE(page.find("<div class=\"ok\">No new custom code"), std::string::npos);
    EXPECT_NE(page.find("<p class=\"small\">(No rules\\source_maps.tsv"), std::string::npos);
    // With no maps in the run nothing follows the last heading, so the end of the page can be
    // compared exactly.
    EXPECT_TRUE(page.ends_with("<h3>Per map / 맵별 상세</h3>\n</body></html>\n"));
    vd::RunReport s = sampleReport();
    const std::string full = vd::writeReportHtml(s);
    EXPECT_NE(full.find("<li class=\"new\"><b>thing.bin</b> (your own data file): CHANGED since the pack was made"),
              std::string::npos);
    // A data file that is unchanged is listed without the "new" class that marks the changed ones.
    EXPECT_NE(full.find("<li><b>modifier.bin</b> (your own data file): same as the pack's source / 팩의 원본과 같음</li>"),
              std::string::npos);
    // The HTML line is the text line with "->" escaped and its line breaks turned into <br>, with
    // the indent kept. With functions named, it says "review these functions", and the empty list
    // of added ones leaves no line.
    EXPECT_NE(full.find("<li class=\"new\"><b>Map02</b>: CHANGED since the pack was made / 팩을 만든 뒤 바뀜 (1,000 -&gt; 2,000 "
                        "bytes): review these functions; anything no rule covers gets the big warning / 다음 함수를 "
                        "검토하세요<br>               changed / 바뀜: F1, F2<br>               gone / 없어짐: Gone</li>"),
              std::string::npos);
    EXPECT_NE(full.find("<h4 id=\"Stray\">Stray: NOT converted</h4>"), std::string::npos);
    // Known1 is the sample's kind 3 issue with changedSinceList set; the flag adds the bold
    // remark.
    EXPECT_NE(full.find("<li><details><summary>known stubs</summary><ul><li><code>Known1</code> (known one) <b>[its code "
                        "changed since the list]</b></li></ul></details></li>\n"),
              std::string::npos);
}

// The maps the mod lacks: in the summary (so on the log, in REPORT.txt and in REPORT.html's
// text) after the errors, each reason on its own line and what to do once per map while it
// stays the same; the copy instruction says the mod lacks them; REPORT.html lists them in a box
// of their own; the counts line of a map not written says so. A run without such maps keeps
// the plain copy instruction.
TEST(Reports, TheMapsTheModLacksComeWithWhatToDo) {
    vd::RunReport r;
    r.date = "d";
    r.modFolder = "/export/mods/vardun_skarl";
    vd::MapReport written;
    written.name = "Map01";
    written.functions = 3;
    written.plainFunctions = 2;
    // Copied before errors or notInMod are set, so lost differs from written only by its name and
    // what follows. The angle brackets in the name show which outputs escape it: the page does,
    // the plain text doesn't.
    vd::MapReport lost = written;
    lost.name = "Map<2>";
    lost.errors = {"the exits could not be renamed (the map isn't written): a", "the game can't load the map (the "
                   "map isn't written): b"};
    // Two reasons share one piece of advice. The summary gives both reasons but prints the advice
    // after the first only.
    lost.notInMod = {{lost.errors[0], "fix it", "고치세요"}, {lost.errors[1], "fix it", "고치세요"}};
    vd::MapReport stray;
    stray.name = "Stray";
    stray.notInMod = {{"a NEW map", "add a row", "행을 추가하세요"}};
    r.maps = {written, lost, stray};
    r.converted = 1; // Map01 is in the mod
    const std::string summary = vd::reportSummary(r);
    EXPECT_NE(summary.find("\nNOT in the mod / 모드에 없는 맵:\n"
                           "  - Map<2>: the exits could not be renamed (the map isn't written): a\n"
                           "      what you can do: fix it\n      할 일: 고치세요\n"
                           "  - Map<2>: the game can't load the map (the map isn't written): b\n"
                           "  - Stray: a NEW map\n      what you can do: add a row\n      할 일: 행을 추가하세요\n\n"),
              std::string::npos)
        << summary;
    // The number counts maps, not reasons: three notInMod entries belong to two maps, and Map<2>
    // is named once.
    EXPECT_NE(summary.find("\n  The mod LACKS 2 of your maps (Map<2>, Stray: NOT in the mod, above)"), std::string::npos);
    EXPECT_NE(summary.find("\n  이 모드에는 맵 2개(Map<2>, Stray)가 없습니다"), std::string::npos);
    // With maps missing, the plain copy line must not appear, as it would read as if the mod were
    // complete.
    EXPECT_EQ(summary.find("\n  Copy the vardun_skarl folder"), std::string::npos);
    const std::string details = vd::reportPerMap(r);
    // Status, output name and source path were never set, which leaves the blanks and the empty
    // brackets. Of the 3 functions 2 are plain and counted as converted.
    EXPECT_NE(details.find("-- Map01:   ()\n   3 functions: 2 converted"), std::string::npos) << details;
    EXPECT_NE(details.find("-- Map<2>:   ()\n   3 functions, NOT in the mod (the map isn't written): 2 converted"),
              std::string::npos);
    const std::string page = vd::writeReportHtml(r);
    EXPECT_NE(page.find("<div class=\"err\"><b>NOT in the mod / 모드에 없는 맵</b><ul><li><b>Map&lt;2&gt;</b>: the exits "
                        "could not be renamed (the map isn't written): a<br>what you can do: fix it<br>할 일: "
                        "고치세요</li>"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("<li>3 functions, NOT in the mod (the map isn't written): 2 converted"), std::string::npos);

    r.maps = {written};
    EXPECT_NE(vd::reportSummary(r).find("\n  Copy the vardun_skarl folder"), std::string::npos);
    // A mod without a map: nothing to copy or play.
    r.converted = 0;
    // Only r.converted has changed since the check before: written is still in r.maps but hasn't
    // failed, and doesn't count as being in the mod by itself.
    EXPECT_EQ(vd::reportSummary(r).find("Copy the vardun_skarl folder"), std::string::npos);
    EXPECT_NE(vd::reportSummary(r).find("\n  It holds none of your maps (the error above): nothing to copy or play yet.\n"),
              std::string::npos);
    // A map written that FAILED its checks is in the mod: named beside the copy instruction, and
    // the mod isn't empty for it.
    vd::MapReport checked = written;
    // The failed flag without any notInMod entry means written but faulty. mapsInMod gives 1 while
    // r.converted is still 0, so code that tells an empty mod from a filled one can't go by
    // r.converted alone.
    checked.failed = true;
    checked.errors = {"the converted script failed the converter's checks"};
    r.maps = {checked};
    EXPECT_EQ(vd::mapsInMod(r), 1u);
    const std::string failedOnly = vd::reportSummary(r);
    EXPECT_EQ(failedOnly.find("It holds none of your maps"), std::string::npos) << failedOnly;
    EXPECT_NE(failedOnly.find("\n  The mod HOLDS 1 map(s) that FAILED (Map01: ERRORS above)"), std::string::npos);
    EXPECT_NE(failedOnly.find("\n  Copy the vardun_skarl folder"), std::string::npos);
    // Back to a run with nothing missing: the heading has to vanish from the summary and the page
    // alike.
    r.maps = {written};
    r.converted = 1;
    EXPECT_EQ(vd::reportSummary(r).find("NOT in the mod"), std::string::npos);
    EXPECT_EQ(vd::writeReportHtml(r).find("NOT in the mod"), std::string::npos);
}

} // namespace
