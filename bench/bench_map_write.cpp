// The map writer's hot paths: serializeMap (the CRC walk over every section and object record)
// and loadEditableMap on maps up to a full floor, about 16k walls and 5000 objects; and the .nxz
// compressor on enciphered map-like bytes (MB/s, and the compressed size in per cent).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>

#include "formats/map/editable_map.h"
#include "formats/map/map_crc.h"
#include "formats/map/map_output.h"
#include "formats/map/nxz.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/map_builder.h"
#include "tests/support/nxz_decoder.h"
#include "tests/support/object_builder.h"
#include "tests/support/thing_bin_writer.h"

namespace {

const nox::things::ThingDb& things() {
    static const nox::things::ThingDb db = vd::test::fixtureThingDb();
    return db;
}

// scale 100: every floor cell but one, 16000 walls, 5000 objects; smaller scales take that
// share of each.
const nox::map::MapFile& largeMap(int scale) {
    static std::map<int, std::unique_ptr<nox::map::MapFile>> cache;
    auto& slot = cache[scale];
    if (slot) return *slot;
    vd::test::MapBuilder builder;
    nox::map::WallMap walls;
    const size_t wallCount = 160 * size_t(scale);
    for (size_t i = 0; i < wallCount; ++i) walls.walls.push_back({uint8_t(i % 250), uint8_t(i / 250), 1, 2, 3, 4, 5});
    builder.add(walls);
    nox::map::FloorMap floor;
    const size_t cells = 16383 * size_t(scale) / 100;
    for (size_t i = 0; i < cells; ++i) {
        nox::map::FloorTile tile{uint8_t(i % 7), uint16_t(i % 300), 1, 2, {}};
        if (i % 5 == 0) tile.edges.push_back({1, 2, 3, 4});
        floor.pairs.push_back({uint8_t(i % 128), uint8_t(i / 128), tile, i % 3 ? std::nullopt : std::optional(tile)});
    }
    builder.add(floor);
    vd::test::ObjectBuilder objects(things());
    const char* types[] = {"Bat", "PressurePlate", "Sword", "Gold", "Exit", "WoodenDoor", "Rock1", "NPC"};
    for (size_t i = 0; i < 50 * size_t(scale); ++i) {
        objects.place(vd::test::sampleObject(objects, types[i % std::size(types)], 60));
    }
    objects.addTo(builder);
    slot = std::make_unique<nox::map::MapFile>(builder.map());
    return *slot;
}

void BM_SerializeMap(benchmark::State& state) {
    const nox::map::MapFile& map = largeMap(int(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> out = nox::map::serializeMap(map, things());
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["map_bytes"] = double(bytes);
}
BENCHMARK(BM_SerializeMap)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_LoadEditableMap(benchmark::State& state) {
    const nox::map::MapFile& map = largeMap(int(state.range(0)));
    for (auto _ : state) {
        const nox::map::EditableMap model = nox::map::loadEditableMap(map, things());
        benchmark::DoNotOptimize(model.objects.size());
    }
    state.counters["objects"] = double(50 * state.range(0));
}
BENCHMARK(BM_LoadEditableMap)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_CompressNxz(benchmark::State& state) {
    vd::test::installSyntheticGameKeys();
    const std::vector<uint8_t> input = vd::test::makeEncipheredMapLike(size_t(state.range(0)), 7);
    size_t packed = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> out = nox::map::compressNxz(input);
        packed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    state.counters["size_percent"] = 100.0 * double(packed) / double(input.size());
}
BENCHMARK(BM_CompressNxz)->Arg(20000)->Arg(100000)->Arg(200000)->Arg(500000)->Arg(1000000)->Arg(2000000)
    ->Unit(benchmark::kMillisecond);

// Writing the .map/.nxz pair of a packed map (scale 75: about 1 MB) over an existing pair, with every flush to
// the disk: the replacement steps' share of a map's write.
void BM_WriteMapFolder(benchmark::State& state) {
    vd::test::installSyntheticGameKeys();
    const nox::map::MapFiles files = nox::map::packMap(nox::map::serializeMap(largeMap(int(state.range(0))), things()));
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vd-bench-map-write";
    std::filesystem::remove_all(dir);
    for (auto _ : state) nox::map::writeMapFolder(dir, "Bench", files);
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(files.map.size() + files.nxz.size()));
}
BENCHMARK(BM_WriteMapFolder)->Arg(75)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
