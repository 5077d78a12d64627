// The peak memory of a whole console run that converts one crafted map, per byte of the map,
// for maps of 1 MB to 30 MB of one shape each: a floor that repeats one cell's empty pair,
// many walls, many object records, deep inventories (chains of bags), many monster generators;
// and one run over all five shapes at 10 MB, whose peak must be that of its largest map.
// Each run is a process of its own (the console program, VD_BENCH_CONSOLE when set, else the
// one built beside this benchmark); its peak resident size is peak_MB and, divided by the map's
// size, bytes_per_map_byte.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "formats/bytes/text.h"
#include "formats/map/info_sections.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/test_pack.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kScript = "void MapInitialize()\n{\n}\n";
constexpr const char* kShapeNames[] = {"floor pairs", "walls", "records", "deep inventories", "generators"};

void putU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// WallMap's and FloorMap's header: version, then the box (x, y, width, height).
std::vector<uint8_t> gridHeader(uint16_t version) {
    std::vector<uint8_t> out;
    putU16(out, version);
    for (uint32_t v : {1u, 1u, 1u, 1u}) {
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
    }
    return out;
}

// A map of about the given size: MapInfo, the shape's sections, the script.
fs::path writeShapeMap(const vd::test::TestPack& pack, const fs::path& path, int shape, size_t bytes) {
    vd::test::MapBuilder map;
    map.add(nox::map::MapInfo{});
    vd::test::ObjectBuilder objects(pack.things);
    if (shape == 0) {
        std::vector<uint8_t> body = gridHeader(4);
        while (body.size() < bytes) putU16(body, 0x0101); // cell (1, 1), no tile: kept every time
        putU16(body, 0xFFFF);
        map.raw("FloorMap", std::move(body));
    } else if (shape == 1) {
        std::vector<uint8_t> body = gridHeader(7);
        for (uint32_t i = 0; body.size() < bytes; ++i) {
            const uint8_t wall[7] = {static_cast<uint8_t>(i % 255), static_cast<uint8_t>(i / 255), 1, 0, 0, 0, 0};
            body.insert(body.end(), wall, wall + 7);
        }
        body.push_back(0xFF);
        map.raw("WallMap", std::move(body));
    }
    if (shape >= 2) {
        const char* type = shape == 4 ? "BatGenerator" : "Rock1";
        const vd::test::PlacedObject one = vd::test::sampleObject(objects, type, 60);
        const size_t size = objects.record(one).data.size() + 16;
        if (shape == 3) {
            // Chains of 200 bags, each holding the next.
            vd::test::PlacedObject chain = vd::test::sampleObject(objects, "Gold", 60);
            for (int depth = 0; depth < 200; ++depth) {
                vd::test::PlacedObject bag = vd::test::sampleObject(objects, "Quiver", 60);
                bag.inventory = {std::move(chain)};
                chain = std::move(bag);
            }
            const size_t chainSize = 201 * size;
            for (size_t done = 0; done < bytes; done += chainSize) objects.place(chain);
        } else {
            for (size_t done = 0; done < bytes; done += size) objects.place(one);
        }
    }
    objects.addTo(map);
    map.script(vd::test::compileScript(kScript).write());
    return map.writeTo(path);
}

std::string consoleProgram() {
    if (const char* given = std::getenv("VD_BENCH_CONSOLE")) return given;
    return VD_CONSOLE_PROGRAM;
}

// The console program over the maps folder; its peak resident size in bytes (0 when it could
// not run).
double runPeak(const vd::test::TestPack& pack, const fs::path& maps) {
#ifndef _WIN32
    const fs::path out = pack.root.path() / "out";
    std::vector<std::string> words = {consoleProgram(), "--game-dir", nox::pathToUtf8(pack.game), "--rules",
                                      nox::pathToUtf8(pack.rules), "--mod", nox::pathToUtf8(pack.mod), "--out",
                                      nox::pathToUtf8(out), nox::pathToUtf8(maps)};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) return 0;
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
#else
    (void)pack;
    (void)maps;
    return 0;
#endif
}

vd::test::TestPack& pack() {
    static std::unique_ptr<vd::test::TestPack> made = [] {
        vd::test::PackSpec spec;
        spec.mapsTsv = "1\tMap01\tout01\n2\tMap02\tout02\n3\tMap03\tout03\n4\tMap04\tout04\n5\tMap05\tout05\n";
        return std::make_unique<vd::test::TestPack>(spec, "vd_bench_map_memory");
    }();
    return *made;
}

void BM_MapMemory(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(state.range(1)) << 20;
    vd::test::TestPack& p = pack();
    const fs::path maps = p.root.path() / "one";
    fs::remove_all(maps);
    fs::create_directories(maps);
    const size_t mapSize = fs::file_size(writeShapeMap(p, maps / "Map01.map", shape, bytes));
    state.SetLabel(kShapeNames[shape]);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double peak = runPeak(p, maps);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (peak == 0) state.SkipWithError("the console program did not run");
        state.counters["map_MB"] = static_cast<double>(mapSize) / (1 << 20);
        state.counters["peak_MB"] = peak / (1 << 20);
        state.counters["bytes_per_map_byte"] = peak / static_cast<double>(mapSize);
    }
}
BENCHMARK(BM_MapMemory)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {1, 3, 10, 30}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

// Every shape at 10 MB in one run: its peak against the largest map's.
void BM_MapMemoryOneRun(benchmark::State& state) {
    vd::test::TestPack& p = pack();
    const fs::path maps = p.root.path() / "all";
    fs::remove_all(maps);
    fs::create_directories(maps);
    size_t largest = 0;
    for (int shape = 0; shape < 5; ++shape) {
        const fs::path file = maps / ("Map0" + std::to_string(shape + 1) + ".map");
        largest = std::max<size_t>(largest, fs::file_size(writeShapeMap(p, file, shape, size_t{10} << 20)));
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double peak = runPeak(p, maps);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (peak == 0) state.SkipWithError("the console program did not run");
        state.counters["peak_MB"] = peak / (1 << 20);
        state.counters["bytes_per_largest_map_byte"] = peak / static_cast<double>(largest);
    }
}
BENCHMARK(BM_MapMemoryOneRun)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
