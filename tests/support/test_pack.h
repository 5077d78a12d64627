// A small synthetic map pack with everything a conversion run reads: maps compiled from source
// with the map builder, a game folder with a thing.bin, a rules folder and a mod template.
//
//   vd::test::PackSpec spec;                       // rules for Map01 and Map02, no maps yet
//   spec.maps.push_back({"Map01", kSource, {"Map02"}});
//   vd::test::TestPack pack(spec);
//   vd::RunResult r = vd::runConverter(pack.words(pack.root.path() / "out"), pack.program, {});
//
// Layout under a temporary root (removed with the object):
//   program/rules/           maps.tsv, library.tsv, library_names.txt, game_keys.txt, extra files
//   program/mod/vardun_skarl mode.json, server/main.luau registering the handler names
//   game/thing.bin           the PackSpec's object types
//   maps/<folder>/<name>.map the PackSpec's maps
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "formats/data/thing_db.h"
#include "formats/script/script_file.h"
#include "tests/support/rules_folder.h"

namespace vd::test {

struct PackMapSpec {
    std::string name;               // the file's stem
    std::string script;             // compiled into its ScriptObject section; empty: no section
    std::vector<std::string> exits; // one Exit object per destination
    std::string folder;             // a sub-folder of maps ('/'-separated); empty: maps itself
};

struct PackSpec {
    std::vector<PackMapSpec> maps;
    std::string mapsTsv = "1\tMap01\tout01\n2\tMap02\tout02\n";
    std::string libraryTsv = "Keep\tkeep\n";
    std::string libraryNames = "Keep\n";
    // Further rules files: relative path and text (known_stubs.tsv, source_maps.tsv, ...).
    std::vector<std::pair<std::string, std::string>> ruleFiles;
    // The names the mod template's server script registers with nox.onMapCall.
    std::vector<std::string> handlers = {"VdStub", "VdDead", "VdTodo", "VdHost", "VdDispatch0"};
    nox::things::ThingDb things; // empty: fixtureThingDb()
};

// The script compiled with the default options; throws std::runtime_error with the compiler's
// messages when it doesn't compile.
nox::script::ScriptFile compileScript(std::string_view source);

class TestPack {
public:
    explicit TestPack(const PackSpec& spec, std::string_view tag = "vd_pack");

    // Writes one more map (the maps folder of the pack, or spec.folder below it).
    std::filesystem::path writeMap(const PackMapSpec& spec) const;

    // --game-dir, --out and the maps folder: a run that passes every check.
    std::vector<std::string> words(const std::filesystem::path& out) const;

    TempFolder root;
    std::filesystem::path program, rules, mod, game, maps;
    nox::things::ThingDb things;
};

} // namespace vd::test
