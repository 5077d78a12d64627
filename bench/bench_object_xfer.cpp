// Decoding and re-encoding object records field by field, as the map CRC does for every object
// of a map, and building the inventory tree, at 1x, 10x and 100x as many records: all of it
// must grow linearly.
#include <benchmark/benchmark.h>

#include "formats/map/object_inventory.h"
#include "formats/map/object_xfer.h"
#include "tests/support/object_builder.h"
#include "tests/support/thing_bin_writer.h"

namespace {

const nox::things::ThingDb& things() {
    static const nox::things::ThingDb db = vd::test::fixtureThingDb();
    return db;
}

// Records of every class, repeated up to count records.
struct Section {
    std::vector<nox::map::ObjectRecord> records;
    nox::map::XferInfoLookup lookup;
};

Section sectionOf(int64_t count) {
    static vd::test::ObjectBuilder objects(things());
    if (objects.objects().records.empty()) vd::test::placeEveryXferClass(objects);
    Section s;
    const auto& all = objects.objects().records;
    for (int64_t i = 0; i < count; ++i) s.records.push_back(all[static_cast<size_t>(i) % all.size()]);
    s.lookup = objects.lookup();
    return s;
}

void BM_ReencodeRecords(benchmark::State& state) {
    const Section s = sectionOf(state.range(0));
    int64_t bytes = 0;
    for (const auto& r : s.records) bytes += static_cast<int64_t>(r.data.size());
    for (auto _ : state) {
        nox::ByteWriter w;
        w.crcOn = true;
        for (const auto& r : s.records) nox::map::writeObjectRecordData(w, r, {}, s.lookup);
        benchmark::DoNotOptimize(w.crc);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReencodeRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_InventoryTree(benchmark::State& state) {
    // Owners carrying one item each, carrying one more: three levels over the whole list.
    std::vector<nox::map::ObjectXfer> objects(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < objects.size(); ++i) objects[i].header.details->inventoryCount = (i % 3 == 2) ? 0 : 1;
    if (!objects.empty()) objects.back().header.details->inventoryCount = 0;
    for (auto _ : state) benchmark::DoNotOptimize(nox::map::buildInventoryTree(objects));
}
BENCHMARK(BM_InventoryTree)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
