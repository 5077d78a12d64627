/*
 * Builds a throwaway conversion setup on disk and hands back the command-line words that point at
 * it. The constructor lays out the whole tree under root, choosing the object types early because
 * both thing.bin and the maps are made from them, then writes one map per PackMapSpec through
 * writeMap. Tests can call writeMap again later, since the folders and types it uses stay as
 * members.
 */
#include "tests/support/test_pack.h"

#include <stdexcept>

#include "formats/bytes/text.h"
#include "formats/map/info_sections.h"
#include "formats/map/object_data.h"
#include "formats/script/compiler.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/thing_bin_writer.h"

namespace vd::test {

namespace fs = std::filesystem;

nox::script::ScriptFile compileScript(std::string_view source) {
    nox::script::CompileResult result = nox::script::compile(source, nox::script::CompileOptions{});
    if (!result.script) throw std::runtime_error("test pack script doesn't compile:\n" + result.diagnosticsText("source"));
    return *result.script;
}

TestPack::TestPack(const PackSpec& spec, std::string_view tag) : root(tag) {
    // Has to come before writeThingBinFile below, which enciphers with the installed keys.
    installSyntheticGameKeys();
    // Only the type list decides: a spec with floors or spells but no types still gets the whole
    // fixture.
    things = spec.things.types.empty() ? fixtureThingDb() : spec.things;
    program = root.makeFolder("program");
    rules = root.makeFolder("program/rules");
    root.write("program/rules/maps.tsv", spec.mapsTsv);
    root.write("program/rules/library.tsv", spec.libraryTsv);
    root.write("program/rules/library_names.txt", spec.libraryNames);
    fs::copy_file(testDataDir() / "game_keys.synthetic.txt", rules / "game_keys.txt");
    for (const auto& [relative, text] : spec.ruleFiles) root.write("program/rules/" + relative, text);
    mod = root.makeFolder("program/mod/vardun_skarl");
    root.write("program/mod/vardun_skarl/mode.json", "{}\n");
    std::string handlers = "-- the mod's map calls\n";
    for (const std::string& name : spec.handlers) handlers += "nox.onMapCall(\"" + name + "\", function() end)\n";
    root.write("program/mod/vardun_skarl/server/main.luau", handlers);
    game = root.makeFolder("game");
    writeThingBinFile(game / "thing.bin", things);
    maps = root.makeFolder("maps");
    for (const PackMapSpec& map : spec.maps) writeMap(map);
}

fs::path TestPack::writeMap(const PackMapSpec& spec) const {
    MapBuilder map;
    map.add(nox::map::MapInfo{});
    ObjectBuilder objects(things);
    for (const std::string& to : spec.exits) objects.place(placed("Exit", nox::map::ExitXfer{to, 0, 0}));
    objects.addTo(map);
    if (!spec.script.empty()) map.script(compileScript(spec.script).write());
    const fs::path folder = spec.folder.empty() ? maps : maps / nox::utf8ToPath(spec.folder);
    // An existing folder is no error here, so several maps can share one sub-folder.
    fs::create_directories(folder);
    return map.writeTo(folder / nox::utf8ToPath(spec.name + ".map"));
}

std::vector<std::string> TestPack::words(const fs::path& out) const {
    // The maps folder goes last, as the one word without an option before it.
    return {"--game-dir", nox::pathToUtf8(game), "--out", nox::pathToUtf8(out), nox::pathToUtf8(maps)};
}

} // namespace vd::test
