// Names from a pack and from the command line that hold control bytes and bytes that are not
// UTF-8, through each place a run quotes one: the console shows each escaped, the same in every
// place, and REPORT.txt and REPORT.html are valid UTF-8 holding the same escaped text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/map/info_sections.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/test_pack.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"

namespace {

namespace fs = std::filesystem;
using vd::test::utf8;

#ifndef _WIN32
constexpr const char* kScript = "void MapInitialize()\n{\n}\n";

// Every C0 byte but zero (a file name can't hold it) and '/', ESC ] 0 ; ... BEL (sets a
// terminal's title), DEL, C1 controls as UTF-8 and as lone bytes, and bytes that are not UTF-8.
std::string hostileName(const std::string& tag) {
    std::string name = tag + "\x1b]0;pwned\x07";
    for (int c = 1; c < 0x20; ++c) name += static_cast<char>(c);
    name += "\x7f\xC2\x80\xC2\x9B\x9B\xFF\xFE\xC0\xAF\xED\xA0\x80";
    return name;
}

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
    }
    EXPECT_EQ(nox::utf8Length(text), text.size());
}

TEST(ShownNames, HostileNamesReachNoTerminalRawAndEveryReportIsUtf8) {
    const std::string mapName = hostileName("M");      // an unlisted map's file name
    const std::string section = hostileName("S");      // a section the model refuses
    const std::string exitTo = hostileName("X");       // an exit's destination
    const std::string folder = hostileName("F");       // the folder of a map the reader refuses
    const std::string outName = hostileName("O");      // --out

    vd::test::PackSpec spec;
    spec.mapsTsv = "1\tMap01\tout01\n2\tMap02\tout02\n3\tMap03\tout03\n";
    spec.maps = {{"Map01", kScript, {exitTo}, ""}, {mapName, kScript, {}, ""}};
    const vd::test::TestPack pack(spec);
    // Map02: the pack's sections and one more the game doesn't know.
    vd::test::MapBuilder map02;
    map02.add(nox::map::MapInfo{});
    vd::test::ObjectBuilder(pack.things).addTo(map02);
    map02.raw(section, {1, 2, 3});
    map02.script(vd::test::compileScript(kScript).write());
    map02.writeTo(pack.maps / "Map02.map");
    // Map03: a file the reader refuses, in a folder of its own.
    fs::create_directories(pack.maps / nox::utf8ToPath(folder));
    nox::writeFile(pack.maps / nox::utf8ToPath(folder) / "Map03.map", std::vector<uint8_t>(13, 7));

    const fs::path out = pack.root.path() / nox::utf8ToPath(outName);
    const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
    ASSERT_TRUE(fs::is_regular_file(out / "REPORT.txt")) << run.log;
    const std::string reportTxt = readText(out / "REPORT.txt");
    const std::string reportHtml = readText(out / "REPORT.html");
    expectHarmless(run.log, "the console");
    expectHarmless(reportTxt, "REPORT.txt");
    expectHarmless(reportHtml, "REPORT.html");
    EXPECT_EQ(utf8Problem(out / "REPORT.txt"), "");
    EXPECT_EQ(utf8Problem(out / "REPORT.html"), "");
    // conv.json keeps its strict JSON, the exit's note in it as its own escapes give it.
    const fs::path json = out / "report" / "out01.conv.json";
    EXPECT_EQ(vd::test::commandOutput("python3 -c 'import json, sys; json.load(open(sys.argv[1], encoding=\"utf-8\"))' " +
                                      vd::test::shellQuote(utf8(json)) + " 2>&1"),
              "");
    EXPECT_NE(readText(json).find("an exit to X\\u001b]0;pwned\\u0007"), std::string::npos) << readText(json);

    // Each name reads the same, escaped, on the console and in both reports.
    // (The exit left as it is is a note of its map: in the reports, not in the console's summary.)
    struct Place {
        const char* what;
        std::string name;
        bool onConsole;
    };
    const Place places[] = {{"the map's file name", mapName, true},
                            {"the model's refusal", section, true},
                            {"the exit renaming", exitTo, false},
                            {"the reader's error", folder, true},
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
