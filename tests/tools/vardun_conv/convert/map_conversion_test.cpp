/*
 * Runs convertMap and its helpers on maps built in code and checks the MapResult they give. A test
 * fills a Fixture's rules folder, loads the rules from it, writes a map made by fullMap or a
 * MapBuilder, and converts that file. Rule files therefore have to be written before load().
 * Converted maps then go through expectRoundTripInMap, which compares the script inside the map
 * with the recompiled one. The thing database and the compiled script are built once and shared,
 * so a test that needs a faulty script alters a copy.
 */
#include "tools/vardun_conv/convert/map_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/csf_file.h"
#include "formats/map/info_sections.h"
#include "formats/map/list_sections.h"
#include "formats/map/map_container.h"
#include "formats/map/map_crc.h"
#include "formats/map/map_output.h"
#include "formats/script/builtins.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/rules_folder.h"
#include "tests/support/thing_bin_writer.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/rules/function_hash.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

namespace fs = std::filesystem;
using vd::test::compileSource;

// Built on the first call and then shared by the tests; the const reference keeps one test from
// changing it for the next.
const nox::things::ThingDb& db() {
    static const nox::things::ThingDb things = vd::test::fixtureThingDb();
    return things;
}

// InPoly becomes an engine call of VdInPolygon, MapDesc returns the MapInfo description.
constexpr const char* kSource = R"(int gValue;
int InPoly(int x, int y)
{
    return 0;
}
string MapDesc()
{
    return "";
}
void ThingDbEditChangeSpeed(int type, int speed)
{
}
int Twice(int a)
{
    return a * 2;
}
void OnPress()
{
    gValue = InPoly(1, 2);
}
void MapInitialize()
{
    string s = "Hello World";
    string d = MapDesc();
    ThingDbEditChangeSpeed(3, gValue);
    OnPress();
    gValue = Twice(2);
}
)";

// Ordinal, map name, output name and an optional "plain". An ordinal n owns the text ids n * 10000
// + 1 to n * 10000 + 10000, so 214748 ends at 2147490000, above the int32 maximum of 2147483647,
// and -214749 starts at -2147489999, below the minimum. Their neighbours 214747 and -214748 would
// still fit.
constexpr const char* kMaps = "1\tMap01\tout01\n"
                              "2\tMap02\tout02\n"
                              "3\tPlain01\toutPlain\tplain\n"
                              "4\tBare\toutBare\n"
                              "214748\tHuge\toutHuge\n"
                              "-214749\tLow\toutLow\n";
constexpr const char* kLibrary = "InPoly\tcall\tVdInPolygon\n"
                                 "MapDesc\tmapinfo\tdescription\n";

// The outline is the second polygon's list of point ids. The default closes on its first point,
// which must survive as a repeated point; a caller passes an id that no point has, such as 9, to
// make the polygons unreadable.
nox::map::Polygons polygons(std::vector<uint32_t> outline = {7, 8, 7}) {
    auto point = [](uint32_t id, float x, float y) {
        // Points store their coordinates as the raw bits of a float, so a numeric conversion here
        // would give other places.
        return nox::map::PolygonPoint{id, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y)};
    };
    nox::map::Polygons p;
    // Id 7 appears twice on purpose: the later point at 99, 99 must lose to the first at 1.5, 2.5.
    p.points = {point(7, 1.5f, 2.5f), point(8, 3.0f, -4.0f), point(7, 99.0f, 99.0f)};
    nox::map::Polygon room;
    room.pointIds = {7, 8};
    // This name has to turn up among the map's handlers; the second polygon is given none.
    room.enter = nox::map::ScriptHandler{1, "OnPress", 0};
    nox::map::Polygon second;
    second.pointIds = std::move(outline);
    p.polygons = {room, second};
    return p;
}

nox::map::MapInfo mapInfo() {
    nox::map::MapInfo info;
    // Copied without a terminator of its own, so the text must not be longer than the title field.
    const std::string title = "Vardun One";
    std::copy(title.begin(), title.end(), info.title.begin());
    info.description.fill('d'); // no NUL: the whole field is the text
    info.date.fill('z');
    return info;
}

// A map with exits, a sword with names, MapInfo, Polygons and the script.
vd::test::MapBuilder fullMap(const nox::script::ScriptFile& script, const nox::map::Polygons& p = polygons()) {
    vd::test::MapBuilder map;
    map.add(mapInfo());
    vd::test::ObjectBuilder objects(db());
    // One exit for each outcome: the first two name Map02, with and without suffix and spot, and
    // are renamed; Elsewhere is in no row and gives a warning; ":x" names no map and passes
    // silently.
    for (const char* to : {"Map02.MAP:spot", "map02", "Elsewhere", ":x"})
        objects.place(vd::test::placed("Exit", nox::map::ExitXfer{to, 0, 0}));
    vd::test::PlacedObject sword = vd::test::sampleObject(objects, "Sword", 60);
    // The empty names stand between the filled ones, so a reader that stops at the first empty
    // name would miss IceEdge.
    std::get<nox::map::WeaponXfer>(sword.data).names = {"FireSword", "", "IceEdge", ""};
    objects.place(sword);
    objects.addTo(map);
    map.add(p);
    map.script(script.write());
    return map;
}

// A rules folder and a maps folder for one test. The constructor writes default rule files, and a
// test may replace or add files until it calls load().
struct Fixture {
    Fixture() : rules(""), maps("vd_maps") {
        rules.write("maps.tsv", kMaps);
        rules.write("library.tsv", kLibrary);
        // Keep has neither a function in kSource nor a row in library.tsv. The count of
        // library-named functions in an unlisted map is therefore 2, not 3.
        rules.write("library_names.txt", "InPoly\nMapDesc\nKeep\n");
    }
    vd::Rules load() const { return vd::loadRules(rules.path()); }
    // The name comes without its extension, and its spelling matters: convertMap reports it as the
    // source and looks it up in maps.tsv.
    fs::path write(const std::string& name, const vd::test::MapBuilder& map) const {
        return map.writeTo(maps.path() / (name + ".map"));
    }
    vd::test::TempFolder rules;
    vd::test::TempFolder maps;
};

// Compiled once from kSource. The source has six functions but the compiled script has eight, the
// number the "plain" warning reports, so indices into functions don't follow from counting the
// source.
const nox::script::ScriptFile& script() {
    static const nox::script::ScriptFile s = compileSource(kSource);
    return s;
}

void expectRoundTripInMap(const vd::MapResult& r, bool writeOut = false) {
    ASSERT_TRUE(r.roundTrip && r.conversion) << r.source;
    const vd::CheckResult& c = r.roundTrip->checks;
    EXPECT_TRUE(c.noMemoryBuiltins && c.indicesKept && c.checkClean && c.recompileIdentical)
        << r.source << ": " << (c.checkProblems.empty() ? "" : c.checkProblems.front());
    ASSERT_TRUE(r.roundTrip->recompiled);
    EXPECT_EQ(nox::map::scriptObjectOf(r.map).code, r.roundTrip->recompiled->write());
    if (!writeOut)
        return;
    // Written out as the driver writes it and read back, the map carries the recompiled script.
    vd::test::TempFolder out("vd_out");
    const fs::path written = nox::map::writeMapFolder(out.path(), r.output, nox::map::packMap(nox::map::serializeMap(r.map, db())));
    const nox::map::MapFile back = nox::map::readMapFile(written);
    EXPECT_EQ(nox::map::scriptObjectOf(back).code, r.roundTrip->recompiled->write());
    EXPECT_EQ(nox::map::scriptObjectOf(back).code, r.conversion->script.write());
}

TEST(ConvertMap, AListedMapEndToEnd) {
    Fixture f;
    const vd::Rules rules = f.load();
    // The file is MAP01 while the row says Map01: the lookup ignores case, and the source keeps
    // the file's spelling.
    const vd::MapResult r = vd::convertMap(f.write("MAP01", fullMap(script())), db(), rules);
    EXPECT_EQ(r.source, "MAP01");
    EXPECT_EQ(r.output, "out01");
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_TRUE(r.converted);
    EXPECT_FALSE(r.keptPlain || r.unlisted);
    EXPECT_EQ(r.exitsRenamed, 2u);
    EXPECT_TRUE(r.exitsError.empty()) << r.exitsError;
    EXPECT_EQ(r.renamedExits, (std::vector<vd::ExitRename>{{"Map02.MAP:spot", "out02.MAP:spot"}, {"map02", "out02"}}));
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"an exit to Elsewhere, not a map of the pack: left as it is"}));
    // Names are gathered in lower case, both from objects (FireSword becomes firesword) and from
    // the script's strings (Hello World).
    for (const char* name : {"exit", "sword", "firesword", "iceedge", "hello world"})
        EXPECT_TRUE(r.names.contains(name)) << name;
    // OnSample is listed although kSource has no such function: handlers are the names the map's
    // data gives, whether or not the script defines them.
    EXPECT_EQ(r.handlers, (std::vector<std::string>{"OnPress", "OnSample"})); // the polygon's, the sword's
    // The constant 3 is shown as it is, while gValue is known only at run time and becomes a
    // question mark.
    EXPECT_EQ(r.thingDbEdits, (std::vector<std::string>{"MapInitialize: ThingDbEditChangeSpeed(3, ?)"}));
    ASSERT_TRUE(r.inputScript);
    // The input script is the one from before the conversion, so it must still equal what was put
    // into the map.
    EXPECT_EQ(r.inputScript->write(), script().write());
    // The first point of id 7 gives its place; the polygon list follows the section.
    EXPECT_EQ(r.polygons, (std::vector<std::vector<float>>{{1.5f, 2.5f, 3.0f, -4.0f}, {1.5f, 2.5f, 3.0f, -4.0f, 1.5f, 2.5f}}));
    ASSERT_TRUE(r.conversion);
    EXPECT_TRUE(r.conversion->tally.luauNames.contains("VdInPolygon"));
    // The whole 512-byte description, not a cut 64-byte field.
    const auto& strings = r.conversion->script.strings;
    EXPECT_NE(std::find(strings.begin(), strings.end(), std::string(512, 'd')), strings.end());
    expectRoundTripInMap(r, true);
}

// A string the script names and lacks stays missing after the conversion, where the decompiler
// refuses the whole script: the map keeps the script it had (not the empty source's compile)
// and the refusal is the map's rebuild error.
TEST(ConvertMap, AConvertedScriptTheDecompilerRefusesIsNotPutIntoTheMap) {
    Fixture f;
    const vd::Rules rules = f.load();
    nox::script::ScriptFile lacking = script();
    std::vector<uint32_t>& onPress = lacking.functions[*lacking.findFunction("OnPress")].code;
    const uint32_t printToAll = *nox::script::findBuiltin("PrintToAll");
    // With N strings the valid indices are 0 to N - 1, so the index strings.size() names a string
    // the script lacks. The words go in before the last one, which keeps the function's ending in
    // place.
    onPress.insert(onPress.end() - 1, {6, static_cast<uint32_t>(lacking.strings.size()), 69, printToAll});
    const vd::test::MapBuilder map = fullMap(lacking);
    const vd::MapResult r = vd::convertMap(f.write("MAP01", map), db(), rules);
    EXPECT_TRUE(r.error.empty()) << r.error;
    ASSERT_TRUE(r.roundTrip);
    EXPECT_FALSE(r.roundTrip->refusal.empty());
    EXPECT_EQ(r.rebuildError, r.roundTrip->refusal);
    EXPECT_EQ(r.roundTrip->checks.checkProblems.front(), "decompile: " + r.rebuildError);
    // The map must hold the script it was given, down to the missing string.
    EXPECT_EQ(nox::map::scriptObjectOf(r.map).code, lacking.write());

    // Without the fault the round trip's script goes in, and there is no rebuild error.
    const vd::MapResult sound = vd::convertMap(f.write("MAP01", fullMap(script())), db(), rules);
    EXPECT_TRUE(sound.rebuildError.empty());
    EXPECT_TRUE(sound.roundTrip && sound.roundTrip->refusal.empty());
}

// One case for each way a map can go: unlisted, kept plain, without a script, refused, or
// converted with warnings. The order of the expected warnings counts, since they are compared by
// position.
TEST(ConvertMap, EveryRoadOfAMap) {
    Fixture f;
    const vd::Rules rules = f.load();
    nox::script::ScriptFile tricks = script();
    std::vector<uint32_t>& onPress = tricks.functions[*tricks.findFunction("OnPress")].code;
    // Put at the very start, where an instruction begins; further in, the two words could land
    // among another instruction's operands.
    onPress.insert(onPress.begin(), {69, 211}); // CallBuiltin 211
    // The points have the ids 7 and 8, so the outline's 9 can't be resolved.
    nox::map::Polygons gaps = polygons({8, 9});
    struct Case {
        const char* what;
        std::string name;
        vd::test::MapBuilder map;
        std::string error;
        bool converted, keptPlain, unlisted;
        std::vector<std::string> warnings; // each a prefix of the result's warning at its place
        std::string modelError = {};       // the editable model's refusal: the map isn't written
    };
    std::vector<Case> cases;
    cases.push_back({"unlisted", "Stray", fullMap(script()), "Stray isn't in maps.tsv", false, false, true, {}});
    // The builder is a placeholder: the loop writes a file that isn't a map under this name. No
    // exception is expected, because an unlisted name becomes an error in the result even when its
    // file can't be read.
    cases.push_back({"unlisted, unreadable", "Broken", vd::test::MapBuilder(), "Broken isn't in maps.tsv", false,
                     false, true, {}});
    cases.push_back({"plain", "Plain01", fullMap(script()), "", false, true, false,
                     {"an exit to Elsewhere", "the script kept as it is (maps.tsv: plain), 8 functions"}});
    // The exit warning is expected along with the error, so the exits are handled even when the
    // script is then refused. The name plain01 also has to find the row Plain01.
    cases.push_back({"plain with memory tricks", "plain01", fullMap(tricks),
                     "\"plain\" in maps.tsv, but its script uses memory tricks", false, false, false,
                     {"an exit to Elsewhere"}});
    // Having no script, or one without functions, is no error: the map is simply neither converted
    // nor kept plain.
    cases.push_back({"no script", "Bare", vd::test::MapBuilder().add(mapInfo()), "", false, false, false, {}});
    cases.push_back({"a script without functions", "Bare", vd::test::MapBuilder().script({}), "", false, false, false, {}});
    cases.push_back({"text ids above 32 bits", "Huge", fullMap(script()),
                     "the text ids of maps.tsv ordinal 214748 (2147480001 to 2147490000) don't fit in 32 bits",
                     false, false, false, {"an exit to Elsewhere"}});
    cases.push_back({"text ids below 32 bits", "Low", fullMap(script()),
                     "the text ids of maps.tsv ordinal -214749 (-2147489999 to -2147480000) don't fit in 32 bits",
                     false, false, false, {"an exit to Elsewhere"}});
    // The second MapInfo makes the handlers unreadable, yet the script is still converted, with
    // every function taken as reachable. The model's refusal is reported apart from the error,
    // which stays empty.
    cases.push_back({"handlers unreadable", "Bare",
                     vd::test::MapBuilder().add(mapInfo()).add(mapInfo()).script(script().write()), "", true, false, false,
                     {"the map's handlers couldn't be read (section MapInfo appears twice): every map "
                      "function counts as reachable",
                      "its polygons couldn't be read (it has no Polygons section)"},
                     "section MapInfo appears twice"});
    // The bytes 4, 0 are a two-byte little-endian version number, 4. The reader has then consumed
    // both, hence offset 2 in the message.
    cases.push_back({"MapInfo unreadable", "Bare", vd::test::MapBuilder().raw("MapInfo", {4, 0}).script(script().write()),
                     "", true, false, false,
                     {"the map's MapInfo couldn't be read (MapInfo: unsupported version 4",
                      "the map's handlers couldn't be read (MapInfo: unsupported version 4",
                      "its polygons couldn't be read (it has no Polygons section)"},
                     "MapInfo: unsupported version 4 at offset 2"});
    // This map is given no MapInfo either, but a single warning is expected: a missing MapInfo
    // passes silently, a missing Polygons section doesn't.
    cases.push_back({"no Polygons", "Bare", vd::test::MapBuilder().add(nox::map::ObjectData{1, {}}).script(script().write()),
                     "", true, false, false,
                     {"its polygons couldn't be read (it has no Polygons section): VdInPolygon finds none"}});
    cases.push_back({"a point it hasn't", "Map01", fullMap(script(), gaps), "", true, false, false,
                     {"an exit to Elsewhere",
                      "its polygons couldn't be read (a polygon names point 9, which it hasn't): VdInPolygon finds none"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = c.name == "Broken" ? f.maps.write("Broken.map", "not a map") : f.write(c.name, c.map);
        const vd::MapResult r = vd::convertMap(path, db(), rules);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.modelError, c.modelError);
        EXPECT_EQ(r.converted, c.converted);
        EXPECT_EQ(r.keptPlain, c.keptPlain);
        EXPECT_EQ(r.unlisted, c.unlisted);
        // The loop below indexes the result by the expected count, so the sizes must agree first.
        // A mismatch ends the whole test, and later cases don't run.
        ASSERT_EQ(r.warnings.size(), c.warnings.size()) << (r.warnings.empty() ? "" : r.warnings.back());
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_TRUE(r.warnings[i].starts_with(c.warnings[i])) << r.warnings[i];
        if (c.converted)
            expectRoundTripInMap(r);
        if (!c.converted && !c.keptPlain) {
            EXPECT_FALSE(r.conversion);
        }
        if (c.keptPlain) {
            ASSERT_TRUE(r.inputScript);
            EXPECT_EQ(nox::map::scriptObjectOf(r.map).code, script().write()) << "the plain script stays";
        }
    }
    // Unlisted maps count their library-named functions.
    EXPECT_EQ(vd::convertMap(f.write("Stray", fullMap(script())), db(), rules).libraryNamed, 2u);
    // A map that can't be read has no functions to count, so the result is 0 and nothing is
    // thrown.
    EXPECT_EQ(vd::convertMap(f.maps.write("Broken.map", "x"), db(), rules).libraryNamed, 0u);
    // A listed map that can't be read, or whose script can't, leaves the function naming the file.
    EXPECT_THROW(vd::convertMap(f.maps.write("Map02.map", "not a map"), db(), rules), std::runtime_error);
    // The container is sound here and just its script is cut short, so the failure comes from
    // reading the script. The message must start with the map's path, or a run over many maps
    // wouldn't show which one failed.
    const fs::path badScript = f.write("Map02", vd::test::MapBuilder().script({'S', 'C', 'R'}));
    try {
        vd::convertMap(badScript, db(), rules);
        ADD_FAILURE() << "a script that can't be read";
    } catch (const nox::FormatError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with(nox::pathToUtf8(badScript) + ": ")) << e.what();
    }
}

TEST(ConvertMap, OverridesAppliedAndRefusedThenRetried) {
    // Every override below carries the hash of the map's real Twice. The refusals thus come from
    // the override's signature or its body, not from a hash that doesn't match.
    const std::string twiceHash = vd::functionHash(script(), *script().findFunction("Twice"));
    const std::string hashLine = "// vd-original-hash: " + twiceHash + "\n";
    struct Case {
        const char* what;
        std::string override;
        std::vector<vd::Note> applied;
        std::vector<vd::RefusalWhy> refused;
        std::string detail; // the refusal's detail begins so
    };
    const std::vector<Case> cases = {
        {"applied", hashLine + "int Twice(int a)\n{\n    return a + a;\n}\n",
         {{"Twice", "overrides/Map01/Twice.bq"}}, {}, ""},
        {"doesn't fit: retried without it", hashLine + "int Twice(int a, int b)\n{\n    return a;\n}\n", {},
         {vd::RefusalWhy::DoesntFit},
         "Twice takes 2 arguments and returns a value; the map's takes 1 argument and returns a value"},
        {"doesn't compile: retried without it", hashLine + "int Twice(int a)\n{\n    return nothing;\n}\n", {},
         {vd::RefusalWhy::DoesntFit}, "an override doesn't compile:\n  overrides/Map01/Twice.bq:4:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.rules.write("overrides/Map01/Twice.bq", c.override);
        const vd::Rules rules = f.load();
        const vd::MapResult r = vd::convertMap(f.write("Map01", fullMap(script())), db(), rules);
        ASSERT_TRUE(r.conversion);
        EXPECT_EQ(r.conversion->tally.overrides, c.applied);
        ASSERT_EQ(r.conversion->tally.overridesRefused.size(), c.refused.size());
        for (const vd::Refusal& refusal : r.conversion->tally.overridesRefused) {
            // The size check above guards front(): the loop body runs only when the result has
            // refusals, and then the case has as many.
            EXPECT_EQ(refusal.why, c.refused.front());
            EXPECT_TRUE(refusal.detail.starts_with(c.detail)) << refusal.detail;
        }
        // A refused override must not cost the map its conversion, so the full check applies to
        // the retried result as well.
        expectRoundTripInMap(r);
    }
}

TEST(ConvertMap, EveryMapInfoFieldARowMayNameReturnsThatField) {
    // The nine texts of a MapInfo record, each its own, under the names the rules give them.
    nox::map::MapInfo info;
    // Copies the bytes with no terminator and no length check, so each text must fit its field.
    const auto put = [](auto& field, std::string_view text) { std::copy(text.begin(), text.end(), field.begin()); };
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"title", "the title"},   {"description", "the description"}, {"version", "1.2"},
        {"author", "an author"},  {"email", "a@example.org"},          {"author2", "a second author"},
        {"email2", "b@example.org"}, {"copyright", "(c) its makers"},  {"date", "2026-01-02"}};
    put(info.title, fields[0].second);
    put(info.description, fields[1].second);
    put(info.versionText, fields[2].second);
    put(info.author, fields[3].second);
    put(info.email, fields[4].second);
    put(info.author2, fields[5].second);
    put(info.email2, fields[6].second);
    put(info.copyright, fields[7].second);
    put(info.date, fields[8].second);
    std::string source, library, names, calls;
    for (size_t i = 0; i < fields.size(); ++i) {
        source += nox::format("string Info%zu()\n{\n    return \"\";\n}\n", i);
        library += nox::format("Info%zu\tmapinfo\t%s\n", i, fields[i].first.c_str());
        names += nox::format("Info%zu\n", i);
        calls += nox::format("    PrintToAll(Info%zu());\n", i);
    }
    source += "void MapInitialize()\n{\n" + calls + "}\n";
    Fixture f;
    // Replaces the fixture's default rows, so this has to come before load().
    f.rules.write("library.tsv", library);
    f.rules.write("library_names.txt", names);
    vd::test::MapBuilder map;
    map.add(info);
    map.script(compileSource(source).write());
    const vd::MapResult r = vd::convertMap(f.write("Map01", map), db(), f.load());
    ASSERT_TRUE(r.roundTrip && r.conversion) << r.error;
    // One replaced body for each field; a row that was skipped would show here before the texts
    // are compared.
    EXPECT_EQ(r.conversion->tally.bodies.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        const std::string body = nox::format("string Info%zu()\n{\n    return \"%s\";\n}\n", i, fields[i].second.c_str());
        EXPECT_NE(r.roundTrip->source.find(body), std::string::npos) << fields[i].first << "\n" << r.roundTrip->source;
    }
}

TEST(ConvertMap, TheMapsTextsFromTheReleaseStringTables) {
    Fixture f;
    // The row's spelling differs from the disk on purpose: Strings\Vardun.csf must find
    // strings/vardun.csf, map01 must match Map01, and the star must take in Vardun:Intro.
    f.rules.write("csf.tsv", "file\tStrings\\Vardun.csf\ten\nlabel\tmap01\tVardun:*\n");
    // The map lies three folders below the table's folder.
    const fs::path mapPath = f.maps.makeFolder("release/a/b/c") / "Map01.map";
    fullMap(script()).writeTo(mapPath);
    nox::CsfFile table;
    table.version = 3;
    table.addLabel("Vardun:Intro", u"Welcome");
    nox::writeFile(f.maps.makeFolder("release/strings") / "vardun.csf", table.write());
    const vd::MapResult r = vd::convertMap(mapPath, db(), f.load());
    EXPECT_EQ(r.texts, (std::vector<vd::ReleaseText>{{"Vardun:Intro", "", "", "Welcome"}}));
    EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(), "csf: Strings\\Vardun.csf (en): 1 texts"), r.warnings.end());

    // One folder further down, and with no file rows, the tables are out of reach.
    Fixture g;
    // The label row alone gives the map a text to look for but no table to find it in, so the
    // result is a warning and no texts.
    g.rules.write("csf.tsv", "label\tMap01\tVardun:Intro\n");
    const vd::MapResult none = vd::convertMap(g.write("Map01", fullMap(script())), db(), g.load());
    EXPECT_TRUE(none.texts.empty());
    EXPECT_NE(std::find(none.warnings.begin(), none.warnings.end(),
                        "csf: none of csf.tsv's string tables is in a folder above the map: its texts left out"),
              none.warnings.end());
}

// The map name is replaced while the suffix and spot stay as written: MAP02.map becomes out02.map.
// A target without a map name, such as ":only" or ".map", is left alone silently. In "Map02.mapx"
// the ending isn't .map, so it counts as an unknown map and gives a warning.
TEST(ExitRenamer, Destinations) {
    vd::Rules rules;
    rules.maps = {{1, "Map02", "out02", false, false}};
    const struct {
        std::string target;
        std::optional<std::string> renamed;
        bool warned;
    } cases[] = {
        {"Map02.MAP:spot", "out02.MAP:spot", false},
        {"map02", "out02", false},
        {"MAP02.map", "out02.map", false},
        {"Map02:", "out02:", false},
        {":only", std::nullopt, false},
        {".map", std::nullopt, false},
        {"Map03", std::nullopt, true},
        {"Map02.mapx", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // A new result for each case keeps the counts at 0 or 1. The renamer records into it when
        // called, so the result has to outlive the renamer.
        vd::MapResult result;
        const nox::map::ExitRename rename = vd::exitRenamer(rules, result);
        EXPECT_EQ(rename(c.target), c.renamed) << c.target;
        EXPECT_EQ(result.renamedExits.size(), c.renamed ? 1u : 0u) << c.target;
        EXPECT_EQ(result.warnings.size(), c.warned ? 1u : 0u) << c.target;
    }
}

TEST(MapConversionHelpers, FixedTextTakesTheFieldsOwnSize) {
    // With no NUL in the field, the text must stop at the field's 512 bytes.
    std::array<uint8_t, 512> full;
    full.fill('a');
    EXPECT_EQ(vd::fixedText(full).size(), 512u);
    // The x after the NUL is left over and must not show up in the text.
    std::array<uint8_t, 16> cut{'v', '1', 0, 'x'};
    EXPECT_EQ(vd::fixedText(cut), "v1");
    EXPECT_EQ(vd::fixedText(std::span<const uint8_t>()), "");
    EXPECT_TRUE(vd::sameNameNoCase("MAP01", {"map01", "x", false}));
    // A longer name that merely begins the same must not match.
    EXPECT_FALSE(vd::sameNameNoCase("Map01", {"Map011", "x", false}));
    EXPECT_FALSE(vd::callsUnknownBuiltin(script()));
    nox::script::ScriptFile odd = script();
    // No builtin has the number 5000. As the first words of the function, the pair is sure to be
    // read as an instruction.
    odd.functions[2].code.insert(odd.functions[2].code.begin(), {69, 5000});
    EXPECT_TRUE(vd::callsUnknownBuiltin(odd));
}

} // namespace
