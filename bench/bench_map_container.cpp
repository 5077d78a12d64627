// Parsing and writing the map container, and re-encoding the list sections a large map holds
// most of, at 1x, 10x and 100x sizes: all of it must grow linearly.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/map/map_container.h"
#include "formats/map/section_codecs.h"
#include "formats/map/wall_sections.h"
#include "tests/support/map_builder.h"

namespace {

std::vector<uint8_t> containerOf(int64_t sections) {
    vd::test::MapBuilder builder;
    for (int64_t i = 0; i < sections; ++i) builder.raw("Section" + std::to_string(i % 97), std::vector<uint8_t>(61, 0x5A));
    return builder.plain();
}

void BM_ParseContainer(benchmark::State& state) {
    const auto plain = containerOf(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(nox::map::parseMapContainer(plain));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.size()));
}
BENCHMARK(BM_ParseContainer)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_WriteContainer(benchmark::State& state) {
    const auto map = nox::map::parseMapContainer(containerOf(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(nox::map::writeMapContainer(map));
}
BENCHMARK(BM_WriteContainer)->Arg(1000)->Arg(10000)->Arg(100000);

// A floor of n tile pairs, decoded and re-encoded with the running CRC on, as the map CRC does.
void BM_RecodeFloorMap(benchmark::State& state) {
    nox::map::FloorMap floor;
    for (int64_t i = 0; i < state.range(0); ++i) {
        nox::map::FloorTile tile;
        tile.value1 = static_cast<uint16_t>(i);
        tile.edges.resize(1);
        nox::map::TilePair pair;
        pair.x = static_cast<uint8_t>(i % 127);
        pair.y = static_cast<uint8_t>(i / 127 % 127);
        pair.first = tile;
        floor.pairs.push_back(std::move(pair));
    }
    const auto body = vd::test::sectionBody(floor);
    for (auto _ : state) {
        nox::ByteWriter w;
        w.crcOn = true;
        nox::map::recodeSection("FloorMap", body, w);
        benchmark::DoNotOptimize(w.crc);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_RecodeFloorMap)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
