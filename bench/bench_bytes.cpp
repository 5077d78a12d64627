// Throughput of the byte-level hot paths: the game cipher, the running CRC as the map writer
// feeds it (one step per append), and SHA-256.
#include <benchmark/benchmark.h>

#include <vector>

#include <zlib.h>

#include "formats/bytes/blowfish.h"
#include "formats/bytes/byte_io.h"
#include "formats/bytes/sha256.h"

namespace {

std::vector<uint8_t> sample(size_t n) {
    std::vector<uint8_t> bytes(n);
    // As 131 is odd, i * 131 + 7 passes through all 256 byte values before repeating (7, 138, 13,
    // ...), and a given n yields the same bytes in every run.
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + 7);
    return bytes;
}

void BM_BlowfishDecrypt(benchmark::State& state) {
    // 56 bytes is the longest key Blowfish takes. The cipher is set up here, once, so the loop
    // times deciphering alone.
    const std::vector<uint8_t> key = sample(56);
    const nox::Blowfish bf(key);
    std::vector<uint8_t> data = sample(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // Deciphers in place, so each iteration works on what the last one left and no copy is
        // timed. The sizes below are multiples of Blowfish's 8-byte block.
        bf.decrypt(data);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishDecrypt)->Arg(64 << 10)->Arg(640 << 10)->Arg(6400 << 10);

void BM_BlowfishKeySchedule(benchmark::State& state) {
    const std::vector<uint8_t> key = sample(56);
    // Constructing the cipher is the work measured, so a new one is made in each iteration from a
    // key built outside the loop.
    for (auto _ : state) benchmark::DoNotOptimize(nox::Blowfish(key));
}
BENCHMARK(BM_BlowfishKeySchedule);

// The map CRC's common cut: a u32 field per append.
void BM_CrcChainedU32(benchmark::State& state) {
    const size_t words = static_cast<size_t>(state.range(0)) / 4;
    for (auto _ : state) {
        nox::ByteWriter w;
        w.crcOn = true;
        // Room for the whole output at once keeps buffer regrowth out of the cost per append: 64
        // << 10 bytes make 16,384 appends.
        w.bytes.reserve(words * 4);
        for (size_t i = 0; i < words; ++i) w.putU32(static_cast<uint32_t>(i));
        benchmark::DoNotOptimize(w.crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(words * 4));
}
BENCHMARK(BM_CrcChainedU32)->Arg(64 << 10)->Arg(640 << 10)->Arg(6400 << 10);

// putBytes: one step per byte, the slowest cut.
void BM_CrcChainedPerByte(benchmark::State& state) {
    const std::vector<uint8_t> data = sample(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        nox::ByteWriter w;
        w.crcOn = true;
        w.putBytes(data);
        benchmark::DoNotOptimize(w.crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CrcChainedPerByte)->Arg(64 << 10)->Arg(640 << 10)->Arg(6400 << 10);

void BM_CrcOneStep(benchmark::State& state) {
    const std::vector<uint8_t> data = sample(static_cast<size_t>(state.range(0)));
    // One call over the whole buffer, with no writer: the gap to the chained runs is the price of
    // appending in small cuts.
    for (auto _ : state) benchmark::DoNotOptimize(nox::crc32(0xFFFFFFFF, data));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CrcOneStep)->Arg(64 << 10)->Arg(640 << 10)->Arg(6400 << 10);

// zlib's crc32 over the same buffers, for comparison (it takes the register uncomplemented).
void BM_CrcZlib(benchmark::State& state) {
    const std::vector<uint8_t> data = sample(static_cast<size_t>(state.range(0)));
    // zlib complements the register on entry and on return, so its start value 0 matches the
    // 0xFFFFFFFF of BM_CrcOneStep.
    for (auto _ : state) benchmark::DoNotOptimize(crc32(0L, data.data(), static_cast<uInt>(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CrcZlib)->Arg(64 << 10)->Arg(640 << 10)->Arg(6400 << 10);

void BM_Sha256(benchmark::State& state) {
    const std::vector<uint8_t> data = sample(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        // A digest covers one message, so each iteration starts a new hash, and the final padding
        // in finish is timed too.
        vd::Sha256 h;
        h.update(data);
        benchmark::DoNotOptimize(h.finish());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64 << 10)->Arg(640 << 10)->Arg(6400 << 10);

} // namespace

BENCHMARK_MAIN();
