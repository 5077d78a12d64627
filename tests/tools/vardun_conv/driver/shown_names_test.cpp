// Names from a pack and from the command line that hold control bytes, bytes that are not UTF-8
// and characters that reorder a line, through each place a run quotes one: the console shows
// each escaped, the same in every place, every text file of the export is valid UTF-8 with none
// of them raw, and conv.json is strict JSON giving the same text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tests/support/hostile_pack.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

namespace fs = std::filesystem;
using vd::test::utf8;

#ifndef _WIN32
std::string readText(const fs::path& path) {
    const std::vector<uint8_t> bytes = nox::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// Python's strict UTF-8 decoder as the judge of a file; empty when it decodes.
std::string utf8Problem(const fs::path& file) {
    return vd::test::commandOutput("python3 -c 'import sys; open(sys.argv[1], encoding=\"utf-8\", errors=\"strict\").read()' " +
                                   vd::test::shellQuote(utf8(file)) + " 2>&1");
}

// The bytes a terminal would act on: any control byte but the program's own line ends, DEL,
// and the C1 controls as UTF-8; and whether the whole text is UTF-8.
void expectHarmless(const std::string& text, const std::string& where) {
    SCOPED_TRACE(where);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) EXPECT_TRUE(c == '\n' || c == '\r' || c == '\t') << "byte " << int{c} << " at " << i;
        EXPECT_NE(c, 0x7F) << "at " << i;
        if (c == 0xC2 && i + 1 < text.size()) EXPECT_GE(static_cast<unsigned char>(text[i + 1]), 0xA0) << "at " << i;
        // U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069 as UTF-8.
        const auto at = [&](size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0; };
        EXPECT_FALSE(c == 0xD8 && at(1) == 0x9C) << "U+061C at " << i;
        EXPECT_FALSE(c == 0xE2 && at(1) == 0x80 && (at(2) == 0x8E || at(2) == 0x8F || (at(2) >= 0xAA && at(2) <= 0xAE)))
            << "a mark or an embedding at " << i;
        EXPECT_FALSE(c == 0xE2 && at(1) == 0x81 && at(2) >= 0xA6 && at(2) <= 0xA9) << "an isolate at " << i;
    }
    EXPECT_EQ(nox::utf8Length(text), text.size());
}

TEST(ShownNames, HostileNamesReachNoTerminalRawAndEveryReportIsUtf8) {
    const vd::test::HostilePack hostile;
    const std::string outName = vd::test::hostileName("O"); // --out
    const fs::path out = hostile.pack.root.path() / nox::utf8ToPath(outName);
    const vd::test::LoggedRun run = vd::test::runLogged(hostile.words(out), hostile.pack.program);
    ASSERT_TRUE(fs::is_regular_file(out / "REPORT.txt")) << run.log;
    const std::string reportTxt = readText(out / "REPORT.txt");
    const std::string reportHtml = readText(out / "REPORT.html");
    expectHarmless(run.log, "the console");
    expectHarmless(reportTxt, "REPORT.txt");
    expectHarmless(reportHtml, "REPORT.html");
    EXPECT_EQ(utf8Problem(out / "REPORT.txt"), "");
    EXPECT_EQ(utf8Problem(out / "REPORT.html"), "");
    // Every text file of the export, report/ included, byte by byte.
    std::vector<std::string> scanned;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(out)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = utf8(entry.path().lexically_relative(out));
        const fs::path extension = entry.path().extension();
        // stubs.tsv is a list for the rules folder: its names stand as the loader reads them back,
        // so its own tests read it back rather than scan it as shown text.
        if (extension == ".map" || extension == ".nxz" || extension == ".png" || name == "report/stubs.tsv") continue;
        scanned.push_back(name);
        expectHarmless(readText(entry.path()), name);
    }
    for (const char* file : {"vardun_conv_export.txt", "report/data_diff.txt", "report/out01.conv.json",
                             "report/out02.conv.json", "report/out04.conv.json", "report/out04.compile.txt"}) {
        EXPECT_NE(std::find(scanned.begin(), scanned.end(), file), scanned.end()) << file;
    }
    // conv.json keeps its strict JSON, the exit's note in it as its own escapes give it.
    for (const char* output : {"out01", "out02", "out04"}) {
        const fs::path json = out / "report" / (std::string(output) + ".conv.json");
        EXPECT_EQ(vd::test::commandOutput("python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' " +
                                          vd::test::shellQuote(utf8(json)) + " 2>&1"),
                  "")
            << output;
    }
    const std::string json = readText(out / "report" / "out01.conv.json");
    EXPECT_NE(json.find("an exit to X\\u001b]0;pwned\\u0007"), std::string::npos) << json;
    EXPECT_NE(json.find("\\u007f\\u0080\\u009b\\u009b\\u00ff"), std::string::npos) << json;
    EXPECT_NE(json.find("\\u202eRLO\\u2066FSI\\u061cALM\\u200fRLM"), std::string::npos) << json;
    // The compiler's message quoting the function, and the release's value, shown as everywhere.
    EXPECT_NE(readText(out / "report" / "out04.compile.txt").find("the function " + nox::shownText(hostile.function)),
              std::string::npos);
    EXPECT_NE(readText(out / "report" / "data_diff.txt").find("+ DURABILITY = " + nox::shownText(hostile.value)),
              std::string::npos);
    EXPECT_NE(reportHtml.find("+ DURABILITY = " + nox::shownText(hostile.value)), std::string::npos);

    // Each name reads the same, escaped, on the console and in both reports.
    // (The exit left as it is is a note of its map: in the reports, not in the console's summary.)
    struct Place {
        const char* what;
        std::string name;
        bool onConsole;
    };
    const Place places[] = {{"the map's file name", hostile.mapName, true},
                            {"the model's refusal", hostile.section, true},
                            {"the exit renaming", hostile.exitTo, false},
                            {"the reader's error", hostile.folder, true},
                            {"--out", outName, true}};
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        const std::string shown = nox::shownText(place.name);
        EXPECT_EQ(shown.find('\x1b'), std::string::npos);
        EXPECT_NE(shown.find("\\x1b]0;pwned\\x07\\x01"), std::string::npos) << shown;
        if (place.onConsole) EXPECT_NE(run.log.find(shown), std::string::npos) << run.log;
        EXPECT_NE(reportTxt.find(shown), std::string::npos) << reportTxt;
        EXPECT_NE(reportHtml.find(shown), std::string::npos) << reportHtml;
    }
}
#endif

} // namespace
