// Crafted maps of 10 KB to 10 MB through every map reader, the CRC walk, serializeMap, packMap
// and the converter's road over a map. A map from a pack is outside input, so the time per byte
// must stay flat from the smallest map to the largest (within 2x) whatever the sections' shape:
//   sections  many empty ObjectData sections, a one-entry ObjectTOC after them
//   table     one ObjectTOC of up to 65535 entries with long names, one small ObjectData
//   both      a full table and many empty ObjectData sections, half the bytes each
//   records   one ObjectData of many records of every family (exits, creatures, generators)
// Compare bytes_per_second across the sizes of one shape and operation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/map/editable_map.h"
#include "formats/map/map_crc.h"
#include "formats/map/map_edits.h"
#include "formats/map/map_output.h"
#include "formats/map/section_codecs.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"
#include "tests/support/thing_bin_writer.h"
#include "tools/vardun_conv/convert/map_conversion.h"

namespace {

enum Shape : int64_t { kSections, kTable, kBoth, kRecords };

constexpr size_t kLongNames = 1024;
constexpr int64_t kSweepKb[] = {10, 100, 1000, 10000};

// "L<i>" filled with x to the length (at least 5 for i below 10000).
std::string longName(size_t i, size_t length) {
    std::string name = "L" + std::to_string(i);
    name.resize(std::max(length, name.size()), 'x');
    return name;
}

// Entries of a table stored in about `bytes`, and the length of their names (5 to 255).
size_t tableEntries(size_t bytes) { return std::clamp<size_t>(bytes / 8, 1, 65535); }
size_t tableNameLength(size_t bytes) { return std::clamp<size_t>(bytes / tableEntries(bytes), 8, 258) - 3; }

// The fixture's types, and 1024 types of each name length the sweep's tables use.
const nox::things::ThingDb& things() {
    static const nox::things::ThingDb db = [] {
        nox::things::ThingDb d = vd::test::fixtureThingDb();
        std::set<size_t> lengths;
        for (int64_t kb : kSweepKb) {
            lengths.insert(tableNameLength(size_t(kb) * 1000));
            lengths.insert(tableNameLength(size_t(kb) * 1000 / 2));
        }
        for (size_t length : lengths) {
            for (size_t i = 0; i < kLongNames; ++i) {
                nox::things::ThingType type;
                type.name = longName(i, length);
                type.lines.push_back("CLASS = OBSTACLE");
                d.types.push_back(std::move(type));
            }
        }
        d.reindex();
        return d;
    }();
    return db;
}

const std::vector<uint8_t> kEmptyObjectData = {1, 0, 0, 0}; // version 1, no records

// A table stored in about `bytes`: entries with ids from 1 and names of one length.
nox::map::ObjectTOC tableOf(size_t bytes) {
    nox::map::ObjectTOC toc;
    for (size_t i = 0; i < tableEntries(bytes); ++i) {
        toc.entries.push_back({static_cast<uint16_t>(i + 1), longName(i % kLongNames, tableNameLength(bytes))});
    }
    return toc;
}

// One record of every family the fixture's types cover, repeated to fill `bytes`; the table
// names the types the records use.
void addRecords(vd::test::MapBuilder& map, size_t bytes) {
    vd::test::ObjectBuilder objects(things());
    for (const char* type : {"Bat", "PressurePlate", "Sword", "Gold", "Exit", "WoodenDoor", "Rock1", "NPC", "BatGenerator"}) {
        const uint16_t newest = nox::map::findXferClass(objects.infoOf(type).xferClass).newestVersion;
        objects.place(vd::test::sampleObject(objects, type, newest));
    }
    objects.place(vd::test::placed("Exit", nox::map::ExitXfer{"MapA", 0, 0}, 60));
    nox::map::ObjectData data = objects.objects();
    const std::vector<nox::map::ObjectRecord> one = data.records;
    size_t size = 0;
    for (const nox::map::ObjectRecord& r : one) size += r.data.size() + 16;
    for (size_t total = size; total < bytes; total += size) data.records.insert(data.records.end(), one.begin(), one.end());
    map.add(objects.toc()).add(data);
}

struct Crafted {
    nox::map::MapFile map;
    std::vector<uint8_t> plain;
};

const Crafted& crafted(Shape shape, size_t bytes) {
    static std::map<std::pair<int64_t, size_t>, std::unique_ptr<Crafted>> cache;
    auto& slot = cache[{shape, bytes}];
    if (slot) return *slot;
    constexpr size_t kEmptySectionBytes = 32; // name, padding, length and 4-byte body
    vd::test::MapBuilder map;
    map.add(nox::map::MapInfo{});
    switch (shape) {
    case kSections:
        for (size_t i = 0; i < bytes / kEmptySectionBytes; ++i) map.raw("ObjectData", kEmptyObjectData);
        map.add(nox::map::ObjectTOC{1, {{1, "Rock1"}}});
        break;
    case kTable: {
        map.add(tableOf(bytes));
        vd::test::ObjectBuilder objects(things());
        objects.place(vd::test::placed("Rock1", nox::map::DefaultXfer{}, 60));
        nox::map::ObjectData data = objects.objects();
        map.add(data);
        break;
    }
    case kBoth:
        for (size_t i = 0; i < bytes / 2 / kEmptySectionBytes; ++i) map.raw("ObjectData", kEmptyObjectData);
        map.add(tableOf(bytes / 2));
        break;
    case kRecords:
        addRecords(map, bytes);
        break;
    }
    slot = std::make_unique<Crafted>(Crafted{map.map(), map.plain()});
    return *slot;
}

void registerSweep(benchmark::internal::Benchmark* b) {
    for (int64_t shape : {kSections, kTable, kBoth, kRecords}) {
        for (int64_t kb : kSweepKb) b->Args({shape, kb * 1000});
    }
    b->ArgNames({"shape", "bytes"})->Unit(benchmark::kMillisecond);
}

const Crafted& input(const benchmark::State& state) {
    return crafted(static_cast<Shape>(state.range(0)), static_cast<size_t>(state.range(1)));
}

void perByte(benchmark::State& state, const Crafted& c) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.plain.size()));
    state.counters["map_bytes"] = double(c.plain.size());
}

void BM_ParseContainer(benchmark::State& state) {
    const Crafted& c = input(state);
    for (auto _ : state) benchmark::DoNotOptimize(nox::map::parseMapContainer(c.plain));
    perByte(state, c);
}
BENCHMARK(BM_ParseContainer)->Apply(registerSweep);

// Every section through its own reader and writer (ObjectData's framing through its own).
void BM_SectionCodecs(benchmark::State& state) {
    const Crafted& c = input(state);
    for (auto _ : state) {
        nox::ByteWriter w;
        for (const nox::map::MapSection& section : c.map.sections) nox::map::recodeSection(section.name, section.bytes, w);
        benchmark::DoNotOptimize(w.bytes.data());
    }
    perByte(state, c);
}
BENCHMARK(BM_SectionCodecs)->Apply(registerSweep);

void BM_MapCrc(benchmark::State& state) {
    const Crafted& c = input(state);
    for (auto _ : state) benchmark::DoNotOptimize(nox::map::computeMapCrc(c.map, things()));
    perByte(state, c);
}
BENCHMARK(BM_MapCrc)->Apply(registerSweep);

void BM_SerializeMap(benchmark::State& state) {
    const Crafted& c = input(state);
    for (auto _ : state) benchmark::DoNotOptimize(nox::map::serializeMap(c.map, things()));
    perByte(state, c);
}
BENCHMARK(BM_SerializeMap)->Apply(registerSweep);

void BM_PackMap(benchmark::State& state) {
    vd::test::installSyntheticGameKeys();
    const Crafted& c = input(state);
    const std::vector<uint8_t> plain = nox::map::serializeMap(c.map, things());
    for (auto _ : state) benchmark::DoNotOptimize(nox::map::packMap(std::vector<uint8_t>(plain)));
    perByte(state, c);
}
BENCHMARK(BM_PackMap)->Apply(registerSweep);

// The shapes with many ObjectData sections are refused ("section ObjectData appears twice").
void BM_LoadEditableMap(benchmark::State& state) {
    const Crafted& c = input(state);
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(nox::map::loadEditableMap(c.map, things()).objects.size());
        } catch (const nox::FormatError&) {
        }
    }
    perByte(state, c);
}
BENCHMARK(BM_LoadEditableMap)->Apply(registerSweep);

// The copy of the map each rename works on is timed too.
void BM_RenameExits(benchmark::State& state) {
    const Crafted& c = input(state);
    const nox::map::ExitRename rename = [](std::string_view name) { return std::string(name) + "01"; };
    for (auto _ : state) {
        nox::map::MapFile map = c.map;
        benchmark::DoNotOptimize(nox::map::renameExits(map, things(), rename));
    }
    perByte(state, c);
}
BENCHMARK(BM_RenameExits)->Apply(registerSweep);

// The converter's road over the map file (read and deciphered, exits renamed, the editable model
// loaded; the crafted maps hold no script), as the driver calls it before writing the map.
void BM_ConvertMap(benchmark::State& state) {
    vd::test::installSyntheticGameKeys();
    const Crafted& c = input(state);
    // A folder of its own, so that runs side by side don't remove each other's map.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("vd-bench-map-readers-" + std::to_string(std::random_device{}())) / "Bench.map";
    std::filesystem::create_directories(path.parent_path());
    nox::writeFile(path, vd::test::encipherMap(c.plain));
    vd::Rules rules;
    rules.maps = {{1, "Bench", "outBench", false, false}};
    for (auto _ : state) benchmark::DoNotOptimize(vd::convertMap(path, things(), rules).exitsRenamed);
    std::filesystem::remove_all(path.parent_path());
    perByte(state, c);
}
BENCHMARK(BM_ConvertMap)->Apply(registerSweep);

} // namespace

BENCHMARK_MAIN();
