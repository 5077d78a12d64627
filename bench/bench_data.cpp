// thing.bin loading, object-type look-ups and image decoding.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/bytes/game_keys.h"
#include "formats/data/image_decoder.h"
#include "formats/data/thing_db.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/image_encoder.h"
#include "tests/support/thing_bin_writer.h"

namespace {

using namespace nox::things;

// A database shaped like the game's: about fifteen lines per type, one image record per two
// types, and the fixture's other records.
ThingDb syntheticDb(int typeCount) {
    // The fixture's records come first, so the database holds typeCount types on top of the
    // fixture's own.
    ThingDb db = vd::test::fixtureThingDb();
    for (int i = 0; i < typeCount; ++i) {
        const std::string n = std::to_string(i);
        ThingType t = vd::test::typicalType(i);
        db.types.push_back(std::move(t));
        // Even i only: 1000 types bring 500 images, named Image0, Image2 and so on up to Image998.
        if (i % 2 == 0) {
            ImageRecord img;
            img.name = "Image" + n;
            img.image = vd::test::imageIndex(10000 + i);
            db.images.push_back(std::move(img));
        }
    }
    // The records were pushed straight into the vectors, so one reindex follows the last of them;
    // a push after this point would need another.
    db.reindex();
    return db;
}

void BM_LoadThingBin(benchmark::State& state) {
    // The synthetic keys have to be in place before the file is enciphered, and the loader needs
    // the same ones to read it back.
    vd::test::installSyntheticGameKeys();
    const std::vector<uint8_t> file = vd::test::encipherThingBin(vd::test::encodeThingBin(syntheticDb(int(state.range(0)))));
    for (auto _ : state) {
        // The database lives for one iteration, so freeing its records is timed along with loading
        // them. The input is already in memory, which leaves disk reads out.
        ThingDb db = loadThingDb(file, false);
        benchmark::DoNotOptimize(db.types.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
    state.counters["file_bytes"] = double(file.size());
}
BENCHMARK(BM_LoadThingBin)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The deciphering alone, for comparison with the whole load.
void BM_DecipherThingBin(benchmark::State& state) {
    vd::test::installSyntheticGameKeys();
    const std::vector<uint8_t> file = vd::test::encipherThingBin(vd::test::encodeThingBin(syntheticDb(int(state.range(0)))));
    const nox::Blowfish cipher = nox::gameCipherFor(nox::GameFileKind::Thing);
    for (auto _ : state) {
        // decrypt overwrites its input, so each iteration takes a new copy of the enciphered file.
        // That copy is part of the measured time.
        std::vector<uint8_t> bytes = file;
        cipher.decrypt(bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_DecipherThingBin)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TypeByName(benchmark::State& state) {
    const ThingDb db = syntheticDb(int(state.range(0)));
    std::vector<std::string> names;
    // Takes every seventh name, at least 143 of them for 1000 types, so that the look-ups spread
    // over the whole table. The one name added after the loop exercises a miss once a round.
    for (size_t i = 0; i < db.types.size(); i += 7) names.push_back(db.types[i].name);
    names.push_back("NoSuchType");
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.typeByName(names[k]));
        if (++k == names.size()) k = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TypeByName)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_SpellById(benchmark::State& state) {
    const ThingDb db = vd::test::fixtureThingDb();
    uint32_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.spellById(id));
        // Steps through ids 0 to 139 and starts again, whether or not the fixture has a spell for
        // each.
        id = (id + 1) % 140;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SpellById);

// Square pictures of side range(1): 10^4, 10^5 and 10^6 pixels.
void BM_DecodeImage(benchmark::State& state) {
    const auto type = static_cast<uint8_t>(state.range(0));
    const int side = int(state.range(1));
    const std::vector<uint8_t> data = vd::test::encodeImage(vd::test::makeTestPicture(type, side, side, 7));
    for (auto _ : state) {
        nox::DecodedImage img = nox::decodeImage(data, type);
        benchmark::DoNotOptimize(img.pixels.data());
    }
    // Bytes are counted as encoded, so this rate depends on how well a type packs its picture; the
    // pixel rate below allows types to be compared.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
    // The value is per iteration, and the flag multiplies it by the iterations and divides by the
    // time: side 100 counts 10,000 pixels a pass.
    state.counters["pixels/s"] = benchmark::Counter(double(side) * side, benchmark::Counter::kIsIterationInvariantRate);
}
// Three types at three sides give nine runs. Types 0 and 1 are each run at side 46 only, which is
// 2,116 pixels.
BENCHMARK(BM_DecodeImage)
    ->ArgsProduct({{2, 3, 8}, {100, 316, 1000}})
    ->Args({0, 46})
    ->Args({1, 46});

} // namespace

BENCHMARK_MAIN();
