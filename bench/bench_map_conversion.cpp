// The map converter's own stages over growing inputs: Luau literals, the round-trip check beside
// the compile of the same source, a whole map conversion of 500 functions with and without
// overrides (and the round trip's share of it), and polygon outlines of growing point counts.
#include <benchmark/benchmark.h>

#include <bit>
#include <filesystem>
#include <string>

#include "formats/map/list_sections.h"
#include "formats/script/compiler.h"
#include "tests/support/map_builder.h"
#include "tests/support/program_generator.h"
#include "tools/vardun_conv/convert/luau_literals.h"
#include "tools/vardun_conv/convert/map_conversion.h"
#include "tools/vardun_conv/convert/round_trip.h"
#include "tools/vardun_conv/rules/function_hash.h"

namespace {

namespace fs = std::filesystem;

// The text is built once to exactly 1 MiB before timing starts. It mixes plain ASCII with a
// three-byte UTF-8 character, and every 17th position holds a raw byte instead, so the quoting
// meets control bytes, quotes and broken UTF-8 sequences as well as plain runs.
void BM_QuoteLuau(benchmark::State& state) {
    std::string text;
    // Since 17 and 256 share no factor, the positions 0, 17, 34 and so on run through all 256 byte
    // values every 4352 characters, NUL first. The index i % 15 stops at the last byte of the
    // three-byte character, so the literal's closing space is never taken.
    for (size_t i = 0; text.size() < (1u << 20); ++i)
        text += i % 17 == 0 ? static_cast<char>(i % 256) : "Vardun text \xed\x95\x9c "[i % 15];
    for (auto _ : state)
        benchmark::DoNotOptimize(vd::quoteLuau(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_QuoteLuau);

// The seed is fixed so that BM_RoundTripCheck and BM_CompileSameSource ask for the same program at
// each size; changing it for one alone would make their ratio meaningless.
std::string program(int64_t lines) {
    vd::test::ProgramShape shape;
    shape.seed = 5;
    shape.lines = static_cast<uint32_t>(lines);
    return vd::test::generateProgram(shape);
}

void BM_RoundTripCheck(benchmark::State& state) {
    // Compiling stays outside the loop, so only the check is timed. The dereference relies on
    // program() giving source that compiles.
    const nox::script::ScriptFile script = *nox::script::compile(program(state.range(0)), {}).script;
    for (auto _ : state)
        benchmark::DoNotOptimize(vd::roundTripCheck(script, script, {}));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RoundTripCheck)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The compile of the same source, for the round trip's ratio.
void BM_CompileSameSource(benchmark::State& state) {
    const std::string source = program(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(nox::script::compile(source, {}));
    // Items are requested source lines, as in BM_RoundTripCheck, so the two rates can be divided
    // directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompileSameSource)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 500 functions of 40 additions each (about 100k instructions), all called from MapInitialize.
std::string bigMapSource() {
    // The constants depend on both k and f, so the bodies differ: F1 adds 1 to 40 and returns a +
    // 820, while F0 adds 0 to 39 and returns a + 780.
    std::string s = "int g;\n";
    for (int f = 0; f < 500; ++f) {
        s += "int F" + std::to_string(f) + "(int a)\n{\n    int b = a;\n";
        for (int k = 0; k < 40; ++k)
            s += "    b = b + " + std::to_string(k + f) + ";\n";
        s += "    return b;\n}\n";
    }
    s += "void MapInitialize()\n{\n";
    for (int f = 0; f < 500; ++f)
        s += "    g = F" + std::to_string(f) + "(g);\n";
    return s + "}\n";
}

// Holds the large map on disk together with the script it was written from, so that hashes taken
// from the script belong to the functions in the file.
struct BigMap {
    BigMap() : folder(fs::temp_directory_path() / "vd_bench_map_conversion") {
        fs::create_directories(folder);
        script = *nox::script::compile(bigMapSource(), {}).script;
        path = vd::test::MapBuilder().script(script.write()).writeTo(folder / "Big01.map");
        rules.maps = {{1, "Big01", "big01", false, false}};
    }
    // Ten overrides, of F0 to F9, each recording its function's hash.
    vd::Rules withOverrides() const {
        // Works on a copy, because the shared BigMap must keep its plain rules for the runs
        // without overrides.
        vd::Rules r = rules;
        for (int f = 0; f < 10; ++f) {
            const std::string name = "F" + std::to_string(f);
            vd::Override o;
            o.map = "Big01";
            o.function = name;
            o.file = "overrides/Big01/" + name + ".bq";
            o.recordedHash = vd::functionHash(script, *script.findFunction(name));
            // The replacement keeps the name and signature, since MapInitialize still calls it as
            // g = F0(g).
            o.source = "int " + name + "(int a)\n{\n    return a + 1;\n}\n";
            r.overrides.push_back(o);
        }
        return r;
    }
    fs::path folder;
    fs::path path;
    nox::script::ScriptFile script;
    vd::Rules rules;
};

// Built on the first call and shared afterwards, so callers fetch it before their timed loops.
const BigMap& bigMap() {
    static const BigMap map;
    return map;
}

void BM_ConvertMap(benchmark::State& state) {
    const BigMap& big = bigMap();
    const vd::Rules rules = state.range(0) ? big.withOverrides() : big.rules;
    const nox::things::ThingDb things;
    for (auto _ : state) {
        vd::MapResult r = vd::convertMap(big.path, things, rules);
        if (!r.roundTrip || !r.roundTrip->checks.recompileIdentical)
            state.SkipWithError("the round trip failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(state.range(0) ? "10 overrides" : "no overrides");
}
BENCHMARK(BM_ConvertMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The round trip's share of BM_ConvertMap.
void BM_ConvertMapRoundTrip(benchmark::State& state) {
    // One untimed conversion supplies the check's three arguments. It uses the rules without
    // overrides, so the figure compares with BM_ConvertMap/0.
    const BigMap& big = bigMap();
    const vd::MapResult r = vd::convertMap(big.path, nox::things::ThingDb{}, big.rules);
    for (auto _ : state)
        benchmark::DoNotOptimize(vd::roundTripCheck(*r.inputScript, r.conversion->script, r.handlers));
}
BENCHMARK(BM_ConvertMapRoundTrip)->Unit(benchmark::kMillisecond);

// A small map whose one polygon has n points, read because the script calls VdInPolygon.
void BM_ConvertMapPolygons(benchmark::State& state) {
    const auto n = static_cast<uint32_t>(state.range(0));
    nox::map::Polygons polygons;
    nox::map::Polygon outline;
    for (uint32_t i = 0; i < n; ++i) {
        // Coordinates are stored as the bit patterns of floats: with n = 1000, point 0 holds 0 and
        // 1000. The outline lists the ids backwards, from 999 to 0.
        polygons.points.push_back({i, std::bit_cast<uint32_t>(float(i)), std::bit_cast<uint32_t>(float(n - i))});
        outline.pointIds.push_back(n - 1 - i);
        // An outline is closed at 65535 ids, so n = 100000 gives two, of 65535 and 34465 ids; the
        // smaller sizes give one.
        if (outline.pointIds.size() == 65535) {
            polygons.polygons.push_back(outline);
            outline.pointIds.clear();
        }
    }
    polygons.polygons.push_back(outline);
    // Calling bigMap() also makes sure that the folder exists, as its constructor creates it.
    const fs::path folder = bigMap().folder;
    const nox::script::ScriptFile script =
        *nox::script::compile("int In(int x, int y)\n{\n    return 0;\n}\nvoid MapInitialize()\n{\n    In(1, 2);\n}\n", {})
             .script;
    const fs::path path = vd::test::MapBuilder().add(polygons).script(script.write()).writeTo(folder / "Poly01.map");
    vd::Rules rules;
    rules.maps = {{1, "Poly01", "poly01", false, false}};
    // The script itself only calls In; these rules tie that name to VdInPolygon, without which the
    // polygons would have no reason to be read.
    rules.libraryNames = {"In"};
    vd::LibraryRule row;
    row.name = "In";
    row.kind = vd::LibraryKind::Call;
    row.target = "VdInPolygon";
    rules.library = {row};
    const nox::things::ThingDb things;
    for (auto _ : state) {
        vd::MapResult r = vd::convertMap(path, things, rules);
        if (r.polygons.empty())
            state.SkipWithError("no polygons read");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConvertMapPolygons)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
