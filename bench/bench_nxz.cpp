// Throughput and ratio of the .nxz compressor on enciphered map-like inputs (the .nxz holds the
// enciphered map, so repeats survive only as repeated 8-byte cipher blocks) and on random bytes
// (no repeats at all). Sizes 0.1, 1, 2 and 10 MB show the growth is linear.
//
// With VD_NXZ_BENCH_DUMP set to a folder, each map-like input is also written there as
// nxz_input_<bytes>.bin with its stream as nxz_input_<bytes>.nxz, so that other compressors
// can be run on the same bytes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/map/nxz.h"
#include "tests/support/nxz_decoder.h"

namespace {

const std::vector<uint8_t>& mapLikeInput(size_t size) {
    static std::map<size_t, std::vector<uint8_t>> inputs;
    auto it = inputs.find(size);
    if (it != inputs.end()) return it->second;
    std::vector<uint8_t> bytes = vd::test::makeEncipheredMapLike(size, 2026);
    if (const char* dump = std::getenv("VD_NXZ_BENCH_DUMP"); dump != nullptr && *dump != '\0') {
        const std::filesystem::path folder = nox::utf8ToPath(dump);
        const std::string stem = nox::format("nxz_input_%zu", size);
        nox::writeFile(folder / nox::utf8ToPath(stem + ".bin"), bytes);
        nox::writeFile(folder / nox::utf8ToPath(stem + ".nxz"), nox::map::compressNxz(bytes));
    }
    return inputs.emplace(size, std::move(bytes)).first->second;
}

std::vector<uint8_t> randomInput(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint64_t x = 0x243F6A8885A308D3ull;
    for (auto& b : bytes) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        b = static_cast<uint8_t>(x >> 56);
    }
    return bytes;
}

void run(benchmark::State& state, const std::vector<uint8_t>& input) {
    size_t compressed = 0;
    for (auto _ : state) {
        std::vector<uint8_t> out = nox::map::compressNxz(input);
        compressed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
    state.counters["ratio"] = double(compressed) / double(input.size());
}

void BM_CompressNxzMapLike(benchmark::State& state) {
    run(state, mapLikeInput(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_CompressNxzMapLike)->Arg(100000)->Arg(1000000)->Arg(2000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_CompressNxzRandom(benchmark::State& state) {
    run(state, randomInput(static_cast<size_t>(state.range(0))));
}
BENCHMARK(BM_CompressNxzRandom)->Arg(100000)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
