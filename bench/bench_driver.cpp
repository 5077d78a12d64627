// The driver's file work, each beside the standard tool that does the same job on the same
// files: the source-map comparison (100 to 10,000 maps of 1 KB, every one hashed), the map
// listing against find(1), fileSha256 against sha256sum(1) and the handler scan against
// grep -rF. The trees are made once per size under the temporary folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tests/support/rules_folder.h"
#include "tools/vardun_conv/driver/handler_check.h"
#include "tools/vardun_conv/driver/map_inputs.h"
#include "tools/vardun_conv/driver/source_maps.h"

namespace {

namespace fs = std::filesystem;
using vd::test::TempFolder;

std::vector<uint8_t> randomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// One tree per (kind, size), kept for the whole run.
template <class Make>
const TempFolder& tree(const std::string& kind, int64_t size, Make make) {
    static std::map<std::string, std::unique_ptr<TempFolder>> trees;
    auto& slot = trees[kind + std::to_string(size)];
    if (!slot) {
        slot = std::make_unique<TempFolder>("vd_bench_" + kind);
        make(*slot);
    }
    return *slot;
}

void runTool(benchmark::State& state, const std::string& command) {
    for (auto _ : state) {
        if (std::system((command + " > /dev/null").c_str()) != 0) state.SkipWithError(command.c_str());
    }
}

struct SourceMapsInput {
    std::vector<fs::path> maps;
    std::vector<vd::SourceMap> rows;
};

const SourceMapsInput& sourceMaps(int64_t count) {
    static std::map<int64_t, SourceMapsInput> inputs;
    SourceMapsInput& input = inputs[count];
    if (!input.maps.empty()) return input;
    const TempFolder& folder = tree("sources", count, [](const TempFolder&) {});
    for (int64_t i = 0; i < count; ++i) {
        const fs::path file = folder.path() / ("Map" + std::to_string(i) + ".map");
        nox::writeFile(file, randomBytes(1024, static_cast<uint32_t>(i)));
        input.maps.push_back(file);
        vd::SourceMap row;
        row.name = "map" + std::to_string(count - 1 - i); // the list in another order
        input.rows.push_back(row);
    }
    for (int64_t i = 0; i < count; ++i) {
        vd::SourceMap& row = input.rows[static_cast<size_t>(count - 1 - i)];
        row.size = 1024;
        row.sha256 = vd::fileSha256(input.maps[static_cast<size_t>(i)]);
    }
    return input;
}

void BM_MatchSourceMaps(benchmark::State& state) {
    const SourceMapsInput& input = sourceMaps(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(vd::matchSourceMaps(input.maps, input.rows, {}));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MatchSourceMaps)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

// count entries, a third of them .map files, in folders of 100 entries, three levels deep.
const TempFolder& listingTree(int64_t count) {
    return tree("list", count, [count](const TempFolder& folder) {
        for (int64_t i = 0; i < count; ++i) {
            const std::string dir = "d" + std::to_string(i / 10000) + "/e" + std::to_string(i / 100);
            if (i % 100 == 0) folder.makeFolder(dir);
            const char* extension = i % 3 == 0 ? ".map" : (i % 3 == 1 ? ".MAP.bak" : ".txt");
            nox::writeFile(folder.path() / nox::utf8ToPath(dir + "/f" + std::to_string(i) + extension), {});
        }
    });
}

void BM_ListMapFiles(benchmark::State& state) {
    const TempFolder& folder = listingTree(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(vd::listMapFiles(folder.path(), {}, {}, nullptr));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListMapFiles)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindMapFiles(benchmark::State& state) {
    const TempFolder& folder = listingTree(state.range(0));
    runTool(state, "find '" + nox::pathToUtf8(folder.path()) + "' -type f -iname '*.map' | LC_ALL=C sort");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FindMapFiles)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

const fs::path& bigFile() {
    const TempFolder& folder = tree("sha", 0, [](const TempFolder& f) {
        nox::writeFile(f.path() / "big.bin", randomBytes(256u << 20, 1));
    });
    static const fs::path path = folder.path() / "big.bin";
    return path;
}

void BM_FileSha256(benchmark::State& state) {
    const fs::path& file = bigFile();
    for (auto _ : state) benchmark::DoNotOptimize(vd::fileSha256(file));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_FileSha256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sum(benchmark::State& state) {
    const fs::path& file = bigFile();
    runTool(state, "sha256sum '" + nox::pathToUtf8(file) + "'");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

// megabytes of Luau in files of 1 MB below server, a registration every 40 lines or so.
const TempFolder& luauTree(int64_t megabytes) {
    return tree("luau", megabytes, [megabytes](const TempFolder& folder) {
        std::string text;
        for (int line = 0; text.size() < (1u << 20); ++line) {
            text += line % 40 == 0 ? "nox.onMapCall(\"Vd" + std::to_string(line) + "\", function(a, b) -- x\n"
                                   : "    local value = a + b * " + std::to_string(line) + " -- a comment\n";
        }
        for (int64_t i = 0; i < megabytes; ++i) {
            folder.write("mod/server/s" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".luau", text);
        }
    });
}

void BM_ScanMapCallHandlers(benchmark::State& state) {
    const TempFolder& folder = luauTree(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(vd::scanMapCallHandlers(folder.path() / "mod"));
    state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_ScanMapCallHandlers)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// megabytes of Luau that keeps the lexer busy: a level-3 long comment full of near closings
// ("]==" and "]=]"), then strings full of escapes, then a registration.
void BM_CollectMapCallHandlersBrackets(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    std::string text = "--[===[";
    while (text.size() < size / 2) text += "]== ]=] ]==]x ";
    text += "]===]\n";
    while (text.size() < size) text += "s = 'a\\'b\\\\c\\z  d' .. \"e\\\"f\" --[[ c ]]\n";
    text += "nox.onMapCall('VdEnd', f)\n";
    for (auto _ : state) {
        std::set<std::string> names;
        vd::collectMapCallHandlers(text, names);
        if (names.size() != 1) state.SkipWithError("the registration was not found");
        benchmark::DoNotOptimize(names);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CollectMapCallHandlersBrackets)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepHandlers(benchmark::State& state) {
    const TempFolder& folder = luauTree(state.range(0));
    // -c: grep reads every file whole (its output to /dev/null would let it stop at a match).
    runTool(state, "grep -rFc 'nox.onMapCall(\"' '" + nox::pathToUtf8(folder.path() / "mod/server") + "'");
    state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_GrepHandlers)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
