// Whole conversion runs through runConverter over synthetic packs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/map/info_sections.h"
#include "formats/map/wall_sections.h"
#include "tests/support/map_builder.h"
#include "tests/support/nxz_decoder.h"
#include "tests/support/object_builder.h"
#include "tests/support/test_pack.h"
#include "tests/support/thing_bin_writer.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "tools/vardun_conv/driver/source_maps.h"
#include "tools/vardun_conv/rules/function_hash.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

namespace fs = std::filesystem;
using vd::test::utf8;

constexpr const char* kScript = R"(int gValue;
void OnPress()
{
    gValue = 1;
}
void MapInitialize()
{
    OnPress();
}
)";

// Helper is a library routine that no rule covers: it is stubbed, a NEW item.
constexpr const char* kHelperScript = R"(int Helper(int a)
{
    return a + 1;
}
void MapInitialize()
{
    Helper(2);
}
)";

// The pack's script library as library_names.txt lists it (Keep, Helper and 20 routines) and a
// script defining the 20 routines: a map built on the library.
struct PackLibrary {
    std::string names = "Keep\nHelper\n";
    std::string script;
};

PackLibrary packLibrary() {
    PackLibrary library;
    for (int i = 0; i < 20; ++i) {
        library.names += "Lib" + std::to_string(i) + "\n";
        library.script += "void Lib" + std::to_string(i) + "()\n{\n}\n";
    }
    library.script += "void MapInitialize()\n{\n}\n";
    return library;
}

std::string readText(const fs::path& path) {
    const std::vector<uint8_t> bytes = nox::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

#ifndef _WIN32
std::vector<fs::path> filesBelow(const fs::path& root, std::string_view extension) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == extension) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}
#endif

vd::test::PackSpec packSpec() {
    vd::test::PackSpec spec;
    spec.mapsTsv = "1\tMap01\tout01\n2\tMap02\tout02\n3\tBare\toutBare\n";
    spec.libraryNames = "Keep\nHelper\n";
    spec.maps = {{"Map01", kScript, {"Map02", "Elsewhere"}, ""},
                 {"Map02", kScript, {"Map01:spot"}, ""},
                 {"Bare", "", {}, ""},
                 {"Stray", kScript, {}, ""},
                 {"out01", kScript, {}, "old"},
                 {"MAP01", kScript, {}, "sub"}};
    return spec;
}

TEST(ConversionRun, APackConvertsIntoAnExportEveryReaderAccepts) {
    const vd::test::TestPack pack(packSpec());
    const fs::path out = pack.root.path() / "out";
    const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
    const vd::RunResult& r = run.result;
    EXPECT_EQ(r.exitCode, 0u) << run.log;
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors.front());
    EXPECT_EQ(r.converted, 3u);
    EXPECT_EQ(r.skipped, 2u);
    EXPECT_EQ(r.notConverted + r.failed + r.knownStubs, 0u);
    EXPECT_EQ(r.outputFolder, out);

    const std::string report = readText(out / "REPORT.txt");
    EXPECT_TRUE(report.starts_with("\xEF\xBB\xBFVardun Skarl -> Orvane: conversion report ("));
    for (const char* line : {"\n  Bare       -> outBare    converted (no script)",
                             "\n  Map01      -> out01      converted ",
                             "\n  Map02      -> out02      converted ",
                             "\n  Stray      ->            skipped ",
                             "\n  out01      ->            skipped ",
                             "\n   skipped: already a converted map (an output of this tool)\n",
                             "\n   skipped: not a Vardun Skarl map (not in rules/maps.tsv, and without the pack's script "
                             "library)\n",
                             "\nSkipped a second MAP01: \"", "\n   exit: Map01:spot -> out01:spot\n",
                             "\n   note: an exit to Elsewhere, not a map of the pack: left as it is\n"}) {
        EXPECT_NE(report.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(report.find("\n  MAP01 "), std::string::npos);
    EXPECT_EQ(readText(out / "report" / "stubs.tsv"),
              "# map\tfunction\tkind\thash: this export's VdTodo stubs (known_stubs.tsv's form)\n");
    EXPECT_FALSE(fs::exists(out / "report" / "data_diff.txt"));

    // Each .nxz holds the .map's size and, decoded, its bytes.
    const fs::path mapsOut = out / "mods" / "vardun_skarl" / "maps";
    for (const char* name : {"out01", "out02", "outBare"}) {
        const std::vector<uint8_t> map = nox::readFile(mapsOut / name / (std::string(name) + ".map"));
        const std::vector<uint8_t> nxz = nox::readFile(mapsOut / name / (std::string(name) + ".nxz"));
        ASSERT_GE(nxz.size(), 4u);
        EXPECT_EQ(nox::ByteReader(nxz, "nxz").readU32(), map.size()) << name;
        EXPECT_EQ(vd::test::decodeNxz(std::span<const uint8_t>(nxz).subspan(4)).bytes, map) << name;
    }
    EXPECT_FALSE(fs::exists(mapsOut / "old"));

#ifndef _WIN32
    // Every record parses as strict JSON; every Luau file loads in Lua.
    const std::vector<fs::path> records = filesBelow(out / "report", ".json");
    ASSERT_EQ(records.size(), 3u);
    std::string command = "python3 " + vd::test::shellQuote(utf8(vd::test::oracleDir() / "check_json.py"));
    for (const fs::path& file : records) command += " " + vd::test::shellQuote(utf8(file));
    EXPECT_EQ(vd::test::commandOutput(command),
              "[\"Map01\", \"out01\"]\n[\"Map02\", \"out02\"]\n[\"Bare\", \"outBare\"]\n");
    std::vector<fs::path> luau = filesBelow(out / "mods" / "vardun_skarl" / "server", ".luau");
    std::erase(luau, out / "mods" / "vardun_skarl" / "server" / "main.luau"); // the template's own
    EXPECT_EQ(luau.size(), 5u); // two names files, keys.luau and two texts files (Bare has no script)
    for (const fs::path& file : luau) {
        const std::string check = vd::test::commandOutput(
            "lua5.4 " + vd::test::shellQuote(utf8(vd::test::oracleDir() / "dump_table.lua")) + " " +
            vd::test::shellQuote(utf8(file)) + " >/dev/null 2>&1 && echo loaded");
        EXPECT_EQ(check, "loaded\n") << file;
    }
    const std::string page = vd::test::commandOutput(
        "python3 " + vd::test::shellQuote(utf8(vd::test::oracleDir() / "check_html.py")) + " " +
        vd::test::shellQuote(utf8(out / "REPORT.html")));
    EXPECT_NE(page.find("\"missing\": []"), std::string::npos) << page;
    EXPECT_NE(page.find("Map01 \\u2192 out01: converted"), std::string::npos) << page;
#endif
}

TEST(ConversionRun, ExitCodesByOutcome) {
    struct Case {
        const char* what;
        std::function<void(vd::test::PackSpec&)> change;
        uint32_t exitCode;
        uint64_t converted, failed, notConverted, knownStubs;
        size_t newItems;
        std::string firstError;
    };
    const PackLibrary library = packLibrary();
    const nox::script::ScriptFile helper = vd::test::compileScript(kHelperScript);
    const std::string helperHash = vd::functionHash(helper, *helper.findFunction("Helper"));
    const std::vector<Case> cases = {
        {"a stubbed library routine", [](vd::test::PackSpec& s) { s.maps[1].script = kHelperScript; }, 3, 2, 0, 0, 0, 1,
         ""},
        {"a known stub",
         [&](vd::test::PackSpec& s) {
             s.maps[1].script = kHelperScript;
             s.ruleFiles.push_back({"known_stubs.tsv", "Map02\tHelper\tlibrary\t" + helperHash + "\n"});
         },
         0, 2, 0, 0, 1, 0, ""},
        {"an unlisted map built on the pack's library",
         [&](vd::test::PackSpec& s) {
             s.libraryNames = library.names;
             s.maps.push_back({"Big", library.script, {}, ""});
         },
         3, 2, 0, 1, 0, 1, ""},
        {"a map that can't be read", [](vd::test::PackSpec& s) { s.maps[1].name = "Broken"; }, 1, 1, 1, 0, 0, 0,
         "Map02: "},
        {"a stock map found nowhere", [](vd::test::PackSpec& s) { s.mapsTsv += "3\tStock\toutStock\tstock\n"; }, 1, 2,
         0, 0, 0, 0, "Stock is missing: "},
        // A mod without a map is no success, whatever became of each map.
        {"a maps.tsv without a row", [](vd::test::PackSpec& s) { s.mapsTsv = "# ordinal\tsource\toutput\n"; }, 1, 0, 0, 0,
         0, 0, "no map is in the mod: rules/maps.tsv has no row, so every map given was skipped / "},
        {"only earlier outputs of the tool",
         [](vd::test::PackSpec& s) {
             s.maps[0].name = "out01";
             s.maps[1].name = "out02";
         },
         1, 0, 0, 0, 0, 0, "no map is in the mod: of the 2 maps given, 0 failed, 0 were not converted and 2 were skipped"},
        {"only a NEW map", [&](vd::test::PackSpec& s) {
             s.libraryNames = library.names;
             s.maps = {{"Big", library.script, {}, ""}};
         },
         1, 0, 0, 1, 0, 1, "no map is in the mod: of the 1 maps given, 0 failed, 1 were not converted and 0 were skipped"},
        {"every map failed", [](vd::test::PackSpec& s) { s.maps = {{"Broken", kScript, {}, ""}}; }, 1, 0, 1, 0, 0, 0,
         "Map02: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vd::test::PackSpec spec;
        spec.libraryNames = "Keep\nHelper\n";
        spec.maps = {{"Map01", kScript, {}, ""}, {"Map02", kScript, {}, ""}};
        c.change(spec);
        const vd::test::TestPack pack(spec);
        if (spec.maps.size() == 1 && spec.maps[0].name == "Broken") {
            fs::remove(pack.maps / "Broken.map");
            pack.root.write("maps/Map02.map", "not a map at all");
        } else if (spec.maps.size() > 1 && spec.maps[1].name == "Broken") {
            // Map02's file holds no map: its conversion throws, Map01 is still converted.
            fs::remove(pack.maps / "Broken.map");
            pack.root.write("maps/Map02.map", "not a map at all");
        }
        const fs::path out = pack.root.path() / "out";
        const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
        const vd::RunResult& r = run.result;
        EXPECT_EQ(r.exitCode, c.exitCode) << run.log;
        EXPECT_EQ(r.converted, c.converted);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.notConverted, c.notConverted);
        EXPECT_EQ(r.knownStubs, c.knownStubs);
        EXPECT_EQ(r.newItems.size(), c.newItems);
        if (c.firstError.empty()) {
            EXPECT_TRUE(r.errors.empty()) << r.errors.front();
        } else {
            ASSERT_FALSE(r.errors.empty());
            EXPECT_TRUE(r.errors.front().starts_with(c.firstError)) << r.errors.front();
        }
        // Said on the log and in the report, where the copy instruction gives way to it.
        const bool empty = c.converted == 0;
        EXPECT_EQ(run.log.find("no map is in the mod: ") != std::string::npos, empty) << run.log;
        EXPECT_EQ(run.log.find("opy the vardun_skarl folder") == std::string::npos, empty);
        EXPECT_EQ(readText(out / "REPORT.txt").find("nothing to copy or play yet") != std::string::npos, empty);
        // The run-wide files are written whatever happened to the maps.
        for (const char* file : {"REPORT.txt", "REPORT.html", "report/stubs.tsv"}) {
            EXPECT_TRUE(fs::is_regular_file(out / file)) << file;
        }
    }
}

// A maps.tsv whose only row is a stock one: the game's own map goes into the mod, but none of the
// pack's, so the run is no success.
TEST(ConversionRun, AModWithOnlyTheGamesStockMapHoldsNoMapOfThePack) {
    vd::test::PackSpec spec;
    spec.maps = {{"Map01", kScript, {}, ""}};
    spec.mapsTsv = "3\tStock\toutStock\tstock\n";
    const vd::test::TestPack pack(spec);
    fs::create_directories(pack.game / "maps" / "Stock");
    fs::copy_file(pack.maps / "Map01.map", pack.game / "maps" / "Stock" / "Stock.map");
    const fs::path out = pack.root.path() / "out";
    const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
    const vd::RunResult& r = run.result;
    EXPECT_EQ(r.exitCode, 1u) << run.log;
    EXPECT_EQ(r.converted, 1u) << run.log; // the stock map
    EXPECT_TRUE(fs::exists(out / "mods" / "vardun_skarl" / "maps" / "outStock" / "outStock.map"));
    const bool said = std::any_of(r.errors.begin(), r.errors.end(), [](const std::string& e) {
        return e.starts_with("no map is in the mod: of the 2 maps given, 0 failed, 0 were not converted and 1 were "
                             "skipped, 1 the game's own (stock rows)");
    });
    EXPECT_TRUE(said) << run.log;
    EXPECT_NE(readText(out / "REPORT.txt").find("nothing to copy or play yet"), std::string::npos);
}

TEST(ConversionRun, TheExportsStubListNamesEachStub) {
    vd::test::PackSpec spec;
    spec.libraryNames = "Keep\nHelper\n";
    spec.maps = {{"Map02", kHelperScript, {}, ""}};
    const vd::test::TestPack pack(spec);
    const fs::path out = pack.root.path() / "out";
    const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
    ASSERT_EQ(run.result.exitCode, 3u) << run.log;
    const nox::script::ScriptFile helper = vd::test::compileScript(kHelperScript);
    const std::string hash = vd::functionHash(helper, *helper.findFunction("Helper"));
    EXPECT_EQ(readText(out / "report" / "stubs.tsv"),
              "# map\tfunction\tkind\thash: this export's VdTodo stubs (known_stubs.tsv's form)\nMap02\tHelper\tlibrary\t" +
                  hash + "\n");
    EXPECT_NE(run.log.find("!! 1 NEW item(s): see the WARNING above"), std::string::npos);
    ASSERT_EQ(run.result.newItems.size(), 1u);
    EXPECT_EQ(run.result.newItems[0].function, "Helper");
}

// A map named "#Hash" (a maps.tsv row like any other) can't head a stubs.tsv row, where '#'
// first makes a comment: its stubs are left out of the list with one note that says why and how
// many, and the map is in the mod as every other; the run is no error for it.
TEST(ConversionRun, AStubListThatCantHoldANameLeavesItOutWithANote) {
    vd::test::PackSpec spec;
    spec.libraryNames = "Keep\nHelper\n";
    spec.mapsTsv = "1\t#Hash\tout01\n2\tMap02\tout02\n";
    spec.maps = {{"#Hash", kHelperScript, {}, ""}, {"Map02", kHelperScript, {}, ""}};
    const vd::test::TestPack pack(spec);
    const fs::path out = pack.root.path() / "out";
    const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
    const vd::RunResult& r = run.result;
    EXPECT_EQ(r.exitCode, 3u) << run.log; // the two NEW stubs, no error
    EXPECT_TRUE(r.errors.empty()) << run.log;
    EXPECT_EQ(r.converted, 2u) << run.log;
    EXPECT_TRUE(fs::exists(out / "mods" / "vardun_skarl" / "maps" / "out01" / "out01.map"));
    const std::string stubs = readText(out / "report" / "stubs.tsv");
    EXPECT_EQ(stubs.find("#Hash"), std::string::npos) << stubs;
    EXPECT_NE(stubs.find("\nMap02\tHelper\tlibrary\t"), std::string::npos) << stubs;
    const std::string note = "report/stubs.tsv: can't list the map name \"#Hash\" in a stub list (known_stubs.tsv's "
                             "form): it begins with #, which makes its row a comment (1 stub left out of the list)";
    const std::string report = readText(out / "REPORT.txt");
    EXPECT_NE(report.find(note), std::string::npos) << report;
    EXPECT_EQ(report.find(note), report.rfind(note)) << report;
    // What the list holds, the rules loader reads back.
    vd::test::TempFolder rules("vd_stubs_back");
    vd::test::writeMinimalRules(rules);
    rules.write("known_stubs.tsv", stubs);
    const vd::Rules back = vd::loadRules(rules.path());
    ASSERT_EQ(back.knownStubs.size(), 1u);
    EXPECT_EQ(back.knownStubs.begin()->first, "map02/Helper");
}

// A map the game can't load is one the editable model refuses: it is the map's error, with the
// model's reason in the user's words, on the log, in both reports and the summary (exit code 1);
// nothing of it is in the mod, the summary names it with what to do and says the mod lacks it,
// and each reason stands once (exits failed for the model's own reason give one line); the other
// map still converts.
TEST(ConversionRun, AMapTheGameCantLoadIsAnErrorAndIsNotWritten) {
    const nox::things::ThingDb things = vd::test::fixtureThingDb();
    const std::vector<uint8_t> code = vd::test::compileScript(kScript).write();
    // The pack's own sections around each fault: MapInfo, the object sections, the script.
    const auto mapWith = [&](const std::function<void(vd::test::MapBuilder&, vd::test::ObjectBuilder&)>& fault) {
        vd::test::MapBuilder map;
        map.add(nox::map::MapInfo{});
        vd::test::ObjectBuilder objects(things);
        objects.place(vd::test::placed("Exit", nox::map::ExitXfer{"Map01", 0, 0}));
        fault(map, objects);
        map.script(code);
        return map;
    };
    struct Case {
        const char* what;
        vd::test::MapBuilder map;
        std::string reason;
    };
    const Case cases[] = {
        {"two MapInfo sections",
         mapWith([](vd::test::MapBuilder& map, vd::test::ObjectBuilder& objects) {
             objects.addTo(map);
             map.add(nox::map::MapInfo{});
         }),
         "section MapInfo appears twice"},
        {"two walls at one cell",
         mapWith([](vd::test::MapBuilder& map, vd::test::ObjectBuilder& objects) {
             map.add(nox::map::WallMap{.version = 7, .box = {4, 4, 1, 1}, .walls = {{4, 4, 1, 0, 0, 0, 0}, {4, 4, 2, 0, 0, 0, 0}}});
             objects.addTo(map);
         }),
         "two walls at one cell"},
        {"an inventory past the last record",
         mapWith([](vd::test::MapBuilder& map, vd::test::ObjectBuilder& objects) {
             vd::test::PlacedObject chest = vd::test::placed("Rock1", nox::map::DefaultXfer{});
             chest.inventory.push_back(vd::test::placed("Gold", nox::map::GoldXfer{100}));
             objects.place(chest);
             nox::map::ObjectData data = objects.objects();
             data.records.pop_back(); // the Gold the Rock1's inventory count still counts
             map.add(objects.toc()).add(data);
         }),
         "ObjectData: inventory count runs past the last object"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vd::test::PackSpec spec;
        spec.maps = {{"Map01", kScript, {"Map02"}, ""}};
        const vd::test::TestPack pack(spec);
        c.map.writeTo(pack.maps / "Map02.map");
        const fs::path out = pack.root.path() / "out";
        const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
        const vd::RunResult& r = run.result;
        const std::string error = "the game can't load the map (the map isn't written): " + c.reason;
        EXPECT_EQ(r.exitCode, 1u) << run.log;
        EXPECT_EQ(r.errors, std::vector<std::string>{"Map02: " + error});
        EXPECT_EQ(r.converted, 1u);
        EXPECT_EQ(r.failed, 1u);
        // The log's summary and REPORT.txt list the run's error; the map table says FAILED.
        for (const std::string& text : {run.log, readText(out / "REPORT.txt")}) {
            EXPECT_NE(text.find("\n  - Map02: " + error + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find("\n  Map02      -> out02      FAILED"), std::string::npos) << text;
        }
        const std::string report = readText(out / "REPORT.txt");
        EXPECT_NE(report.find("\n   problem: " + error + "\n"), std::string::npos);
        EXPECT_EQ(report.find("\n   problem: "), report.rfind("\n   problem: ")) << report; // one reason, once
        EXPECT_NE(report.find("\n   4 functions, NOT in the mod (the map isn't written): 2 converted"), std::string::npos);
        // The summary, on the log and in REPORT.txt: the map with its reason and what to do, the
        // copy instruction saying the mod lacks it.
        for (const std::string& text : {run.log, report}) {
            EXPECT_NE(text.find("\nNOT in the mod / 모드에 없는 맵:\n  - Map02: " + error +
                                "\n      what you can do: fix the map in the map editor"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("\n  The mod LACKS 1 of your maps (Map02: NOT in the mod, above)"), std::string::npos);
            EXPECT_EQ(text.find("  Copy the vardun_skarl folder"), std::string::npos);
        }
        const std::string record = readText(out / "report" / "out02.conv.json");
        EXPECT_NE(record.find(", \"" + error + "\"],\n"), std::string::npos) << record;
        EXPECT_EQ(record.find(c.reason + "\""), record.rfind(c.reason + "\"")) << record;
        const fs::path modOut = out / "mods" / "vardun_skarl";
        const fs::path mapsOut = modOut / "maps";
        EXPECT_FALSE(fs::exists(mapsOut / "out02"));
        EXPECT_FALSE(fs::exists(modOut / "server" / "text" / "out02.luau"));
        EXPECT_FALSE(fs::exists(modOut / "server" / "names" / "out02.luau"));
        EXPECT_TRUE(fs::is_regular_file(modOut / "server" / "names" / "out01.luau"));
        EXPECT_TRUE(fs::is_regular_file(mapsOut / "out01" / "out01.map"));
        EXPECT_TRUE(fs::is_regular_file(mapsOut / "out01" / "out01.nxz"));
#ifndef _WIN32
        const std::string page = vd::test::commandOutput(
            "python3 " + vd::test::shellQuote(utf8(vd::test::oracleDir() / "check_html.py")) + " " +
            vd::test::shellQuote(utf8(out / "REPORT.html")));
        EXPECT_NE(page.find("\"Map02: " + error + "\""), std::string::npos) << page;
        EXPECT_NE(page.find("\"problem: " + error + "\""), std::string::npos) << page;
        EXPECT_NE(page.find("\"Map02: " + error + "what you can do: fix the map"), std::string::npos) << page;
#endif
    }
}

// What the user is told to do follows the kind of the failure carried with the map's result,
// whatever its words: a maps.tsv row at fault (text ids that don't fit in 32 bits) asks for the
// row to be fixed.
TEST(ConversionRun, TheAdviceForARulesFaultNamesTheRow) {
    vd::test::PackSpec spec;
    spec.mapsTsv = "1\tMap01\tout01\n300000\tMap02\tout02\n";
    spec.maps = {{"Map01", kScript, {"Map02"}, ""}, {"Map02", kScript, {"Map01"}, ""}};
    const vd::test::TestPack pack(spec);
    const fs::path out = pack.root.path() / "out";
    const vd::test::LoggedRun run = vd::test::runLogged(pack.words(out), pack.program);
    EXPECT_EQ(run.result.exitCode, 1) << run.log;
    for (const std::string& text : {run.log, readText(out / "REPORT.txt")}) {
        EXPECT_NE(text.find("\nNOT in the mod / 모드에 없는 맵:\n  - Map02: the text ids of maps.tsv ordinal 300000 "),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("don't fit in 32 bits\n      what you can do: fix the map's row in rules/maps.tsv (a rule)"),
                  std::string::npos)
            << text;
    }
    EXPECT_FALSE(fs::exists(out / "mods" / "vardun_skarl" / "maps" / "out02"));
}

#ifndef _WIN32
// A map whose file name holds a line feed, a carriage return and a tab (Windows names can't) is
// named on whole lines of the log and REPORT.txt, as the TSV lists write it: each text is the one
// a run over a plain name as long as the escaped one prints, with the escaped name in its place.
// The map is NEW (built on the library), has a second of its name in a sub-folder and is compared
// with the pack's source maps, so it shows in the progress, the comparison, the big warning, the
// notes, the map table and the per-map details.
TEST(ConversionRun, AMapNameWithLineBreaksOrATabIsPrintedAsTheTsvListsWriteIt) {
    const PackLibrary library = packLibrary();
    struct Texts {
        std::string log, report;
    };
    const auto run = [&](const std::string& name, const std::string& second) {
        vd::test::PackSpec spec;
        spec.libraryNames = library.names;
        spec.maps = {{"Map01", kHelperScript, {}, ""}, {name, library.script, {}, ""}, {second, kScript, {}, "sub"}};
        const vd::test::TestPack pack(spec);
        pack.root.write("program/rules/source_maps.tsv", vd::writeSourcesList({pack.maps / "Map01.map"}, "", {}));
        const fs::path out = pack.root.path() / "out";
        const vd::test::LoggedRun logged = vd::test::runLogged(pack.words(out), pack.program);
        EXPECT_EQ(logged.result.exitCode, 3u) << logged.log;
        EXPECT_EQ(logged.result.newItems.size(), 2u);
        // The run's own folder and date aside.
        const auto common = [&](std::string text) {
            const std::string root = utf8(pack.root.path());
            for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at)) {
                text.replace(at, root.size(), "<root>");
            }
            return std::regex_replace(text, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"), "<date>");
        };
        return Texts{common(logged.log), common(readText(out / "REPORT.txt"))};
    };
    Texts expected = run("Odd_n_r_tMap", "ODD_n_r_tMAP");
    for (std::string* text : {&expected.log, &expected.report}) {
        for (const auto& [plain, printed] : {std::pair{"Odd_n_r_tMap", "Odd\\n\\r\\tMap"},
                                             std::pair{"ODD_n_r_tMAP", "ODD\\n\\r\\tMAP"}}) {
            for (size_t at = text->find(plain); at != std::string::npos; at = text->find(plain, at)) {
                text->replace(at, std::string_view(plain).size(), printed);
            }
        }
    }
    for (const char* line : {"] Odd\\n\\r\\tMap ", "\n  Odd\\n\\r\\tMap NEW (not in the pack)",
                             "\n##  >> Odd\\n\\r\\tMap  (the whole map", "\nSkipped a second ODD\\n\\r\\tMAP: \"",
                             "\n  Odd\\n\\r\\tMap ->            NOT converted "}) {
        EXPECT_NE(expected.log.find(line), std::string::npos) << line;
    }
    EXPECT_NE(expected.report.find("\n-- Odd\\n\\r\\tMap: NOT converted  (<root>/maps/Odd\\n\\r\\tMap.map)\n"),
              std::string::npos);

    const Texts odd = run("Odd\n\r\tMap", "ODD\n\r\tMAP");
    EXPECT_EQ(odd.log, expected.log);
    EXPECT_EQ(odd.report, expected.report);
}
#endif

} // namespace
