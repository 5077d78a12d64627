#include "tests/demo/demo_pack.h"

#include <bit>
#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/text_kind.h"
#include "formats/map/info_sections.h"
#include "formats/map/list_sections.h"
#include "formats/map/object_data.h"
#include "formats/map/wall_sections.h"
#include "formats/script/builtins.h"
#include "tests/support/game_folder.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/global_variants.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/test_pack.h"
#include "tests/support/text_data_writer.h"
#include "tests/support/thing_bin_writer.h"
#include "tools/vardun_conv/driver/source_maps.h"
#include "tools/vardun_conv/rules/function_hash.h"

namespace vd::demo {

namespace fs = std::filesystem;

namespace {

// The map that goes through the passes. SkarlPlayFx is a library routine the rules turn into
// an engine call; SkarlOldTrick one they don't cover yet but list as a known stub;
// SkarlNewTrick one nothing covers. GreetPlayers chooses its wording by the player's language
// (Korean, Russian, English): the converter folds the chain into one text id.
constexpr std::string_view kSkarl01 = R"(int gVisits;
int gGate;
void SkarlPlayFx(int effect, int where)
{
    gVisits = gVisits + effect + where;
}
void SkarlOldTrick(int amount)
{
    gGate = gGate + amount * 2;
}
void SkarlSay(string text)
{
    PrintToAll(text);
}
int SkarlNewTrick(int amount)
{
    gGate = gGate - amount;
    return gGate;
}
int CheckGameKorLanguage()
{
    return 0;
}
int CheckGameRusLanguage()
{
    return 0;
}
void GreetPlayers()
{
    if (CheckGameKorLanguage())
    {
        SkarlSay("바르둔 스카를에 오신 것을 환영합니다");
    }
    else if (CheckGameRusLanguage())
    {
        SkarlSay("Добро пожаловать в Вардун Скарл");
    }
    else
    {
        SkarlSay("Welcome to Vardun Skarl");
    }
}
void EnterHall()
{
    SkarlPlayFx(3, 7);
    PrintToAll("The hall of Vardun Skarl");
    if (gVisits > 10)
    {
        PrintToAll("The gate is open");
    }
}
void MapInitialize()
{
    gVisits = 0;
    GreetPlayers();
    SkarlOldTrick(1);
    if (SkarlNewTrick(2) > 0)
    {
        Print("A way opens");
    }
}
)";

// The plain map: its script stays as it is.
constexpr std::string_view kSkarl02 = R"(int gCount;
void MapInitialize()
{
    gCount = 1;
    PrintToAll("Skarl, the second hall");
}
)";

constexpr std::string_view kSkarl03 = R"(void MapInitialize()
{
    Print("The road back to the village");
}
)";

constexpr std::string_view kStock = R"(void MapInitialize()
{
    Print("The village");
}
)";

// The library routines and the rules for them.
constexpr std::string_view kLibraryNames = "SkarlPlayFx\nSkarlSay\nSkarlOldTrick\nSkarlNewTrick\n";
constexpr std::string_view kLibraryTsv =
    "# routine\tkind\tcall\nSkarlPlayFx\tcall\tVdPlayFx\nSkarlSay\tcall\tVdPrintAll\n";
constexpr std::string_view kMapsTsv =
    "# ordinal\tsource\toutput\tflag\n"
    "1\tSkarl01\tvskarl01\n"
    "2\tSkarl02\tvskarl02\tplain\n"
    "3\tSkarl03\tvskarl03\n"
    "4\tVillage\tvillage\tstock\n";

std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

void writeText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    nox::writeFile(path, bytesOf(text));
}

// A map with an info record, the exits, a polygon entered through a script function when one is
// named, and its script.
// edit changes the compiled script, fault the map around it.
using ScriptEdit = std::function<void(nox::script::ScriptFile&)>;
using MapFault = std::function<void(test::MapBuilder&)>;

fs::path writeMap(const fs::path& path, std::string_view script, const std::vector<std::string>& exits,
                  const std::string& polygonHandler, const nox::things::ThingDb& things, int sampleObjects = 0,
                  const ScriptEdit& edit = {}, const MapFault& fault = {}) {
    test::MapBuilder map;
    map.add(nox::map::MapInfo{});
    if (fault) fault(map);
    if (!polygonHandler.empty()) {
        nox::map::Polygons polygons;
        const float corners[4][2] = {{100, 100}, {300, 100}, {300, 300}, {100, 300}};
        for (uint32_t i = 0; i < 4; ++i) {
            nox::map::PolygonPoint point;
            point.id = i + 1;
            point.x = std::bit_cast<uint32_t>(corners[i][0]);
            point.y = std::bit_cast<uint32_t>(corners[i][1]);
            polygons.points.push_back(point);
        }
        nox::map::Polygon hall;
        hall.name = "Hall";
        hall.colour = {200, 40, 40};
        hall.pointIds = {1, 2, 3, 4};
        hall.enter.name = polygonHandler;
        polygons.polygons.push_back(hall);
        map.add(polygons);
    }
    test::ObjectBuilder objects(things);
    for (const std::string& to : exits) objects.place(test::placed("Exit", nox::map::ExitXfer{to, 0, 0}));
    // Objects of the kinds a map is full of.
    const char* const kinds[] = {"Rock1", "Bat", "WoodenDoor", "Sword", "Gold", "PressurePlate", "Sign", "LeatherHelm"};
    for (int i = 0; i < sampleObjects; ++i) objects.place(test::sampleObject(objects, kinds[i % 8], 60));
    objects.addTo(map);
    if (!script.empty()) {
        nox::script::ScriptFile compiled = test::compileScript(script);
        if (edit) edit(compiled);
        map.script(compiled.write());
    }
    fs::create_directories(path.parent_path());
    return map.writeTo(path);
}

// The release's object types: the game's, the sword heavier, one more.
nox::things::ThingDb releaseThings() {
    nox::things::ThingDb db = test::fixtureThingDb();
    for (nox::things::ThingType& type : db.types) {
        if (type.name != "Sword") continue;
        for (std::string& line : type.lines) {
            if (line == "WEIGHT = 10") line = "WEIGHT = 14";
        }
    }
    db.types.push_back(test::makeType("SkarlBanner", {"CLASS = IMMOBILE", "SUBCLASS = NONE", "EXTENT = CIRCLE 8"}));
    db.reindex();
    return db;
}

// The release's modifier.bin: the game's with one description changed.
std::string releaseModifier() {
    std::string text(test::kGameModifier);
    const std::string_view from = "SwordDesc";
    text.replace(text.find(from), from.size(), "SkarlSwordDesc");
    return text;
}

// Puts the words before the function's last one (its final Return): no jump target moves, and
// a jump to that Return now runs them first.
void insertBeforeReturn(nox::script::ScriptFile& script, size_t function, std::vector<uint32_t> words) {
    std::vector<uint32_t>& code = script.functions.at(function).code;
    code.insert(code.end() - 1, words.begin(), words.end());
}

} // namespace

const std::vector<std::string>& demoEdits() {
    static const std::vector<std::string> edits = {"string-global",   "string-function", "function-global",
                                                   "function-function", "value-global",  "value-function",
                                                   "two-mapinfo",     "two-walls"};
    return edits;
}

void editDemoPack(const fs::path& folder, std::string_view edit) {
    test::installSyntheticGameKeys();
    const nox::things::ThingDb packThings = releaseThings();
    const fs::path maps = folder / "release" / "maps";
    const size_t dash = edit.find('-');
    const std::string_view what = edit.substr(0, dash);
    const std::string_view where = dash == std::string_view::npos ? "" : edit.substr(dash + 1);
    if (what == "two") {
        // Skarl03, which the game can't load: a second MapInfo, or two walls at one cell.
        const MapFault fault = [&](test::MapBuilder& map) {
            if (where == "mapinfo") map.add(nox::map::MapInfo{});
            else map.add(nox::map::WallMap{.version = 7, .box = {4, 4, 1, 1},
                                           .walls = {{4, 4, 1, 0, 0, 0, 0}, {4, 4, 2, 0, 0, 0, 0}}});
        };
        if (where != "mapinfo" && where != "walls") throw std::runtime_error("no demo edit " + std::string(edit));
        writeMap(maps / "Skarl03.map", kSkarl03, {"Village"}, "", packThings, 0, {}, fault);
        return;
    }
    // Skarl01's script names what it lacks, one past the end of its table, in GLOBAL or in
    // EnterHall (its polygon's handler): a string printed, a function called, a function value
    // given to a timer.
    // "<what>-<where>[@<distance>]": where may also name any function of Skarl01, and the
    // reference stands that far past the end (0: one past the last).
    const size_t at = where.find('@');
    const std::string_view place = where.substr(0, at);
    uint32_t distance = 0;
    if (at != std::string_view::npos) {
        const std::optional<uint32_t> parsed = nox::parseNumber<uint32_t>(std::string(where.substr(at + 1)));
        if (!parsed) throw std::runtime_error("no demo edit " + std::string(edit));
        distance = *parsed;
    }
    const ScriptEdit change = [&](nox::script::ScriptFile& script) {
        const std::optional<size_t> named = script.findFunction(place == "function" ? "EnterHall" : place);
        if (place != "global" && !named) throw std::runtime_error("no demo edit " + std::string(edit));
        const size_t function = place == "global" ? 1 : *named;
        const auto strings = static_cast<uint32_t>(script.strings.size()) + distance;
        const auto functions = static_cast<uint32_t>(script.functions.size()) + distance;
        const uint32_t printToAll = *nox::script::findBuiltin("PrintToAll");
        const uint32_t secondTimer = *nox::script::findBuiltin("SecondTimer");
        if (what == "string") insertBeforeReturn(script, function, {6, strings, 69, printToAll});
        else if (what == "function") insertBeforeReturn(script, function, {70, functions});
        else if (what == "value") insertBeforeReturn(script, function, {4, 1, 4, functions, 69, secondTimer});
        else throw std::runtime_error("no demo edit " + std::string(edit));
    };
    writeMap(maps / "Skarl01.map", kSkarl01, {"Skarl02"}, "EnterHall", packThings, 0, change);
}

std::vector<std::string> writeGlobalVariants(const fs::path& folder, const std::vector<std::string>& variants) {
    test::installSyntheticGameKeys();
    const nox::things::ThingDb packThings = releaseThings();
    const fs::path maps = folder / "release" / "maps";
    std::vector<uint8_t> rows = nox::readFile(folder / "rules" / "maps.tsv");
    std::vector<std::string> names;
    for (size_t i = 0; i < variants.size(); ++i) {
        const std::string name = nox::format("SkarlG%03zu", i + 1);
        const std::string& variant = variants[i];
        writeMap(maps / (name + ".map"), kSkarl01, {"Skarl02"}, "EnterHall", packThings, 0,
                 [&](nox::script::ScriptFile& script) { test::applyGlobalVariant(script, variant); });
        const std::string row = nox::format("%zu\t%s\tvskarlg%03zu\n", 1000 + i + 1, name.c_str(), i + 1);
        rows.insert(rows.end(), row.begin(), row.end());
        names.push_back(name);
    }
    nox::writeFile(folder / "rules" / "maps.tsv", rows);
    return names;
}

std::string bulkMapScript(int index) {
    std::string script = "int gState;\nint gTurns;\n";
    const int functions = 300;
    for (int f = 0; f < functions; ++f) {
        script += nox::format("int Step%d(int a, int b)\n{\n    int c;\n    c = a * %d + b;\n", f, f + 3);
        script += nox::format("    if (c > %d)\n    {\n        gState = gState + c;\n", 50 + f);
        script += nox::format("        PrintToAll(\"Bulk %d: step %d\");\n    }\n", index, f);
        script += "    else\n    {\n        gTurns = gTurns + 1;\n    }\n";
        if (f > 0) script += nox::format("    c = c + Step%d(b, a);\n", f - 1);
        script += "    return c;\n}\n";
    }
    script += "void MapInitialize()\n{\n    gState = 0;\n";
    script += nox::format("    Step%d(1, 2);\n    SkarlPlayFx(1, 2);\n}\n", functions - 1);
    script += "void SkarlPlayFx(int effect, int where)\n{\n    gState = gState + effect + where;\n}\n";
    return script;
}

void writeDemoPack(const fs::path& folder, int extraMaps) {
    test::installSyntheticGameKeys();
    const nox::things::ThingDb gameThings = test::fixtureThingDb();

    // The game folder.
    const fs::path game = folder / "game";
    fs::create_directories(game);
    test::writeThingBinFile(game / "thing.bin", gameThings);
    nox::writeFile(game / "modifier.bin", test::encipherTextData(nox::things::TextKind::Modifier, test::kGameModifier));
    const fs::path village = writeMap(game / "maps" / "Village" / "Village.map", kStock, {}, "", gameThings);

    // The release: its own data files and the pack's maps.
    const fs::path release = folder / "release";
    fs::create_directories(release);
    const nox::things::ThingDb packThings = releaseThings();
    test::writeThingBinFile(release / "thing.bin", packThings);
    nox::writeFile(release / "modifier.bin", test::encipherTextData(nox::things::TextKind::Modifier, releaseModifier()));
    const fs::path maps = release / "maps";
    const fs::path skarl01 = writeMap(maps / "Skarl01.map", kSkarl01, {"Skarl02"}, "EnterHall", packThings);
    const std::vector<fs::path> shipped = {
        skarl01, writeMap(maps / "Skarl02.map", kSkarl02, {"Skarl03"}, "", packThings),
        writeMap(maps / "Skarl03.map", kSkarl03, {"Village"}, "", packThings)};
    std::string mapsTsv(kMapsTsv);
    for (int i = 1; i <= extraMaps; ++i) {
        const std::string name = nox::format("Bulk%03d", i);
        writeMap(maps / (name + ".map"), bulkMapScript(i), {"Skarl01"}, "", packThings, 600);
        mapsTsv += nox::format("%d\t%s\tvbulk%03d\n", 100 + i, name.c_str(), i);
    }

    // The rules.
    const fs::path rules = folder / "rules";
    writeText(rules / "maps.tsv", mapsTsv);
    writeText(rules / "library.tsv", kLibraryTsv);
    writeText(rules / "library_names.txt", kLibraryNames);
    writeText(rules / "needs.tsv",
              "# call\tgap\tstate\twhy\nVdPlayFx\tG1\tinterim\tthe effect plays as a sound until the engine has it\n");
    for (const char* name : {"sites.tsv", "csf.tsv", "creatures.tsv"}) {
        writeText(rules / name, "# nothing in the demo pack needs this file's rows\n");
    }
    nox::writeFile(rules / "game_keys.txt", nox::readFile(test::testDataDir() / "game_keys.synthetic.txt"));
    const std::map<std::string, std::string> hashes = readMapFunctionHashes(skarl01);
    writeText(rules / "known_stubs.tsv", "# map\tfunction\tkind\thash\nSkarl01\tSkarlOldTrick\tlibrary\t" +
                                             hashes.at("SkarlOldTrick") + "\n");
    // The maps the rules were made from: the pack's three, the stock map Skarl03's exit leads to
    // (a run converts it from the game folder), and the release's data files.
    std::vector<fs::path> sources = shipped;
    sources.push_back(village);
    writeText(rules / "source_maps.tsv", writeSourcesList(sources, "the synthetic demo pack", releaseDataFiles(release)));
    // An entry the rules' makers add by hand to what the release's modifier.bin gives.
    writeText(rules / "modifiers.patch", "ARMOR_DEFINITIONS\n    Helm\n        DESC = SkarlHelmDesc;\n    END\nEND\n");

    // The mod template: its handlers serve the engine calls the converted maps make.
    const fs::path mod = folder / "mod" / "vardun_skarl";
    writeText(mod / "mode.json", "{\n  \"name\": \"vardun_skarl\",\n  \"title\": \"Vardun Skarl (demo)\"\n}\n");
    std::string handlers = "-- The demo's map calls: each one logs what the converted maps ask.\n";
    for (const char* name : {"VdStub", "VdDead", "VdTodo", "VdHost", "VdDispatch0", "VdPlayFx", "VdPrintAll"}) {
        handlers += nox::format("nox.onMapCall(\"%s\", function(...) print(\"%s\", ...) end)\n", name, name);
    }
    writeText(mod / "server" / "main.luau", handlers);
}

} // namespace vd::demo
