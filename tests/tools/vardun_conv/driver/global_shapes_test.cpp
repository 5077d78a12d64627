// GLOBAL shapes through the whole program (the demo pack's Skarl01 with statements added to
// its GLOBAL): each map is in the mod with every function of its converted script and that
// function's code, or nothing of it is there and the report lists it with its reason.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "formats/data/thing_db.h"
#include "formats/map/map_container.h"
#include "formats/script/script_file.h"
#include "tests/demo/demo_pack.h"
#include "tests/tools/vardun_conv/driver/driver_test_util.h"
#include "tools/vardun_conv/convert/map_conversion.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

namespace fs = std::filesystem;
using vd::test::utf8;

std::string readText(const fs::path& path) {
    const std::vector<uint8_t> bytes = nox::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(GlobalShapes, AMapIsInTheModWithEveryFunctionAndItsCodeOrNotAtAll) {
    // What the user is told to do, by what the failure is.
    constexpr const char* kRebuild = "the converter can't rebuild this map's script whole yet";
    constexpr const char* kLacks = "fix the map's script (it names a string, function or variable that it lacks)";
    constexpr const char* kTrick = "uses a memory trick or code that the converter can't turn into the mod's code yet";
    struct Case {
        const char* variant;
        bool inMod;
        const char* reason; // what the report's line of a map not in the mod holds
        const char* advice = ""; // what its advice line holds
    };
    const Case cases[] = {
        {"s", true, ""},  // an initialiser
        {"st", true, ""}, // two
        {"c", true, ""},  // a set-up call, moved to MapInitialize
        {"b", true, ""},  // a builtin's
        {"v", true, ""},  // a timer given a function constant
        {"sc", true, ""},
        // A function value that isn't a constant makes MapInitialize a stub: it moves all the
        // same (GLOBAL's source can't hold it), and the map is in the mod as before.
        {"w", true, ""},
        {"cw", true, ""},
        {"-c", false, "GLOBAL's code isn't only initialisers", kRebuild}, // set-up calls and no MapInitialize
        {"-w", false, "GLOBAL's code isn't only initialisers", kRebuild},
        {"j", false, "GLOBAL's code isn't only initialisers", kRebuild},  // a jump
        {"jc", false, "GLOBAL's code isn't only initialisers", kRebuild}, // a jump and a set-up call
        {"ss", false, "a global initialised twice", kRebuild},
        {"l", false, "GLOBAL's code isn't only initialisers", kRebuild}, // a store no initialiser makes
        {"f", false, "doesn't come back whole from its source", kRebuild}, // an int global made float
        {"m", false, "no builtin 211", kTrick},                            // a memory trick left in
        {"mx", false, "no builtin 211", kTrick},                           // the first fault counts
        {"k", false, "GLOBAL: a variable's global flag that isn't 0 or 1", kTrick},                  // a global flag of 2
        {"x", false, "GLOBAL: a call to function 12", kLacks},             // a function it lacks
        {"y", false, "GLOBAL: no string", kLacks},                         // a string it lacks
        {"z", false, "MapInitialize doesn't come back whole from its source", kRebuild}, // a function value it lacks
    };
    vd::test::TempFolder root{"vd_global_shapes"};
    const fs::path pack = root.path() / "pack";
    vd::demo::writeDemoPack(pack);
    std::vector<std::string> variants;
    for (const Case& c : cases) variants.push_back(c.variant);
    const std::vector<std::string> names = vd::demo::writeGlobalVariants(pack, variants);
    const fs::path out = root.path() / "out";
    const vd::test::LoggedRun run = vd::test::runLogged(
        {"--game-dir", utf8(pack / "game"), "--rules", utf8(pack / "rules"), "--mod", utf8(pack / "mod" / "vardun_skarl"),
         "--out", utf8(out), utf8(pack / "release" / "maps")},
        root.makeFolder("program"));
    EXPECT_EQ(run.result.exitCode, 1) << run.log;
    const std::string report = readText(out / "REPORT.txt");

    // The oracle: the converted script of the same map, made in this process.
    const vd::Rules rules = vd::loadRules(pack / "rules");
    ASSERT_TRUE(rules.gameKeys);
    nox::installGameKeys(*rules.gameKeys);
    const nox::things::ThingDb things = nox::things::readThingDb(pack / "game" / "thing.bin");
    const fs::path mod = out / "mods" / "vardun_skarl";
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::string(c.variant) + " (" + names[i] + ")");
        const std::string output = nox::format("vskarlg%03zu", i + 1);
        const vd::MapResult converted = vd::convertMap(pack / "release" / "maps" / (names[i] + ".map"), things, rules);
        ASSERT_TRUE(converted.conversion);
        const fs::path written = mod / "maps" / output / (output + ".map");
        if (!c.inMod) {
            for (const fs::path& file : {mod / "maps" / output, mod / "server" / "text" / (output + ".luau"),
                                         mod / "server" / "names" / (output + ".luau")})
                EXPECT_FALSE(fs::exists(file)) << file;
            const std::string line = "  - " + names[i] + ": the converted script can't be rebuilt whole (the map isn't written): ";
            const size_t at = report.find(line, report.find("NOT in the mod / "));
            ASSERT_NE(at, std::string::npos) << report;
            const size_t end = report.find('\n', at);
            EXPECT_NE(report.substr(at, end - at).find(c.reason), std::string::npos) << report.substr(at, end - at);
            // The advice line below it fits what the failure is.
            const std::string advice = report.substr(end + 1, report.find('\n', end + 1) - end - 1);
            EXPECT_TRUE(advice.starts_with("      ")) << advice;
            EXPECT_NE(advice.find(c.advice), std::string::npos) << advice;
            continue;
        }
        ASSERT_TRUE(fs::exists(written));
        const nox::script::ScriptFile script =
            nox::script::readScriptFile(nox::map::scriptObjectOf(nox::map::readMapFile(written)).code);
        const nox::script::ScriptFile& expected = converted.conversion->script;
        ASSERT_EQ(script.functions.size(), expected.functions.size());
        for (size_t f = 0; f < expected.functions.size(); ++f) {
            EXPECT_EQ(script.functions[f].name, expected.functions[f].name);
            EXPECT_EQ(script.functions[f].code, expected.functions[f].code) << expected.functions[f].name;
        }
        EXPECT_EQ(report.find("  - " + names[i] + ": the converted script can't"), std::string::npos);
    }
}

} // namespace
