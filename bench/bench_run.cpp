// The whole conversion run on the synthetic demo pack with 3, 30 and 300 further maps of realistic size
// (about 200 KB, 300 functions and 600 objects each), and its parts measured apart over the same
// maps: the conversion of each map (the round trip included), the round trip alone, the writing
// of the map files, and the run's end (data comparison, stubs list, both reports).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "formats/data/thing_db.h"
#include "tests/demo/demo_pack.h"
#include "tools/vardun_conv/convert/map_conversion.h"
#include "tools/vardun_conv/convert/round_trip.h"
#include "tools/vardun_conv/driver/converter_main.h"
#include "tools/vardun_conv/driver/map_issues.h"
#include "tools/vardun_conv/driver/map_loop.h"
#include "tools/vardun_conv/driver/map_outputs.h"
#include "tools/vardun_conv/driver/run_end.h"
#include "tools/vardun_conv/rules/load_rules.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;

// One demo pack of a given number of bulk maps, made once, with what a run reads from it.
struct Pack {
    fs::path root;
    std::vector<fs::path> mapFiles;
    vd::Rules rules;
    nox::things::ThingDb things;
    // Empty stands for "not converted yet" in converted().
    std::vector<vd::MapResult> results; // filled on first need

    // The command line of a run on this pack, as the words runConverter takes. Only the export
    // folder is the caller's choice; the rest lies below root.
    std::vector<std::string> words(const fs::path& out) const {
        return {"--game-dir", nox::pathToUtf8(root / "game"), "--rules", nox::pathToUtf8(root / "rules"), "--mod",
                nox::pathToUtf8(root / "mod" / "vardun_skarl"), "--out", nox::pathToUtf8(out),
                nox::pathToUtf8(root / "release" / "maps")};
    }
    // Converts the pack's maps at the first call and hands out the same list afterwards. Callers
    // ask for it before their timed loop, so the conversion doesn't count in their time. The
    // reference stays good because the list isn't changed once it is filled.
    const std::vector<vd::MapResult>& converted() {
        if (results.empty()) {
            for (const fs::path& file : mapFiles) results.push_back(vd::convertMap(file, things, rules));
        }
        return results;
    }
};

// Owns the temporary folder of all packs. The one object is a static of packOf, so the folder goes
// away when the process ends normally.
struct Packs {
    fs::path base = fs::temp_directory_path() / "vd_bench_run";
    std::map<int, std::unique_ptr<Pack>> made;
    ~Packs() {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the process.
        std::error_code ignored;
        fs::remove_all(base, ignored);
    }
};

// Gives the pack for this number of bulk maps, building it at the first request. Benchmarks with
// the same argument therefore share one pack, its folder on disk and its converted maps.
Pack& packOf(int maps) {
    static Packs packs;
    // A number not seen before puts an empty pointer into the map, which the next line takes as
    // "still to be made".
    std::unique_ptr<Pack>& pack = packs.made[maps];
    if (pack) return *pack;
    pack = std::make_unique<Pack>();
    pack->root = packs.base / std::to_string(maps);
    // Clears what an earlier process that was stopped early may have left under the same fixed
    // path.
    fs::remove_all(pack->root);
    // The demo's four maps, then the given number of bulk maps (vd_demo_pack --maps N).
    vd::demo::writeDemoPack(pack->root, maps);
    pack->rules = vd::loadRules(pack->root / "rules");
    // The keys are part of the rules, so the rules have to be loaded first; the install comes
    // before thing.bin and the maps are read.
    nox::installGameKeys(*pack->rules.gameKeys);
    pack->rules.releaseDir = pack->root / "release";
    pack->things = nox::things::readThingDb(pack->root / "game" / "thing.bin");
    for (const auto& entry : fs::directory_iterator(pack->root / "release" / "maps")) pack->mapFiles.push_back(entry.path());
    // A directory is listed in no fixed order, so the files are sorted to give each run the same
    // sequence. The game's own Village map is added after the sort and stays last.
    std::sort(pack->mapFiles.begin(), pack->mapFiles.end());
    pack->mapFiles.push_back(pack->root / "game" / "maps" / "Village" / "Village.map");
    return *pack;
}

// Adds the highest memory use of the process as a counter. It is a high-water mark that never
// falls, so the figure for 30 maps also includes whatever ran before in the same process. To see
// one size by itself, run it alone with a benchmark filter.
void peakMemory(benchmark::State& state) {
#ifndef _WIN32
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kilobytes, so dividing by 1024 makes megabytes.
    state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0; // the process so far
#else
    (void)state;
#endif
}

void BM_WholeRun(benchmark::State& state) {
    Pack& pack = packOf(static_cast<int>(state.range(0)));
    const std::vector<std::string> words = pack.words(pack.root / "export");
    for (auto _ : state) {
        const vd::RunResult result = vd::runConverter(words, pack.root, {});
        // The demo pack is expected to end with this code. Any other marks the benchmark as
        // failed, so that a run that broke off early doesn't pass for a fast one.
        if (result.exitCode != 3) state.SkipWithError("the demo run did not end with exit code 3");
    }
    // The number of maps really converted, which is larger than the argument because the demo's
    // own maps come on top.
    state.counters["maps"] = static_cast<double>(pack.mapFiles.size());
    peakMemory(state);
}
// Wall-clock time also counts waiting for files and work on other threads, which the main thread's
// CPU time would miss. One iteration is enough, as a pass goes over the whole pack.
BENCHMARK(BM_WholeRun)->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_ConvertMaps(benchmark::State& state) {
    Pack& pack = packOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Each result is dropped before the next map, so the pass never holds more than one of
        // them, unlike Pack::converted().
        for (const fs::path& file : pack.mapFiles) benchmark::DoNotOptimize(vd::convertMap(file, pack.things, pack.rules));
    }
}
BENCHMARK(BM_ConvertMaps)->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RoundTrip(benchmark::State& state) {
    Pack& pack = packOf(static_cast<int>(state.range(0)));
    const std::vector<vd::MapResult>& results = pack.converted();
    for (auto _ : state) {
        for (const vd::MapResult& result : results) {
            // The check needs both the script read and the script converted; a result lacking
            // either is passed over, since both are dereferenced below.
            if (!result.conversion || !result.inputScript) continue;
            benchmark::DoNotOptimize(vd::roundTripCheck(*result.inputScript, result.conversion->script, result.handlers));
        }
    }
}
BENCHMARK(BM_RoundTrip)->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

vd::ModLayout layoutIn(const fs::path& folder) {
    const fs::path mod = folder / "mods" / "vardun_skarl";
    // The values go in by position, so their order has to follow the fields of ModLayout. The open
    // folder isn't among the parameters; BM_WriteMaps sets that pointer itself.
    return {mod / "maps", folder / "report", mod / "server" / "text", mod / "server" / "names", {}, {}, folder};
}

// The folder at the path, made when missing, held open as a run holds its export.
nox::Folder openFolder(const fs::path& folder) {
    // A folder that exists already is no error here, so a second call for the same path works as
    // well.
    fs::create_directories(folder);
    return nox::Folder::open(folder);
}

void BM_WriteMaps(benchmark::State& state) {
    Pack& pack = packOf(static_cast<int>(state.range(0)));
    const std::vector<vd::MapResult>& results = pack.converted();
    const nox::Folder written = openFolder(pack.root / "written");
    vd::ModLayout layout = layoutIn(written.path());
    // The layout only points to the open folder, so written has to outlive it; both live until the
    // function returns.
    layout.folder = &written;
    for (auto _ : state) {
        // Each pass begins with fresh outputs, shared by all maps of that pass, so nothing
        // recorded in one pass reaches the next.
        vd::RunOutputs outputs(pack.things);
        for (const vd::MapResult& result : results) benchmark::DoNotOptimize(vd::writeMapOutputs(result, pack.things, layout, outputs));
    }
}
BENCHMARK(BM_WriteMaps)->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RunEnd(benchmark::State& state) {
    Pack& pack = packOf(static_cast<int>(state.range(0)));
    const std::vector<vd::MapResult>& results = pack.converted();
    const fs::path folder = pack.root / "ended";
    const nox::Folder ended = openFolder(folder);
    vd::Options options;
    options.gameDir = pack.root / "game";
    options.mapsFolders = {pack.root / "release" / "maps"};
    const std::set<std::string> missing;
    for (auto _ : state) {
        // Building the run's state isn't part of what is measured. It is built again for each
        // pass, since finishRun is given the run itself to work on.
        state.PauseTiming();
        vd::RunKeeping run;
        run.report.outputFolder = folder;
        run.report.modFolder = folder / "mods" / "vardun_skarl";
        run.report.gameFolder = options.gameDir;
        run.report.mapsFolders = options.mapsFolders;
        run.releaseFolder = pack.root / "release";
        run.exportFolder = &ended;
        run.stubsText = std::string(vd::kStubsListHeader);
        // Stands in for the loop over the maps: it records each converted map and its row, so that
        // finishRun finds the state a run would have gathered by then.
        for (const vd::MapResult& result : results) {
            vd::MapReport row;
            row.name = result.source;
            row.output = result.output;
            row.issues = vd::mapIssues(result, pack.rules);
            // The row has to be complete before this call and is moved into the report only after
            // it.
            vd::recordConvertedMap(run, row, result, "", {});
            run.report.maps.push_back(std::move(row));
        }
        vd::RunResult outcome;
        // The sink points to outcome, which therefore has to be declared outside the call and stay
        // alive until finishRun returns.
        const vd::Sink sink{nullptr, &outcome};
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            vd::finishRun(run, options, pack.rules, pack.things, missing, pack.root / "mod" / "vardun_skarl", sink));
    }
}
BENCHMARK(BM_RunEnd)->Arg(3)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
