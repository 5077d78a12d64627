// The window's log line assembler over a converter's output: 50k, 500k and 5M lines. A block
// of 50,000 lines as the driver prints them (map lines, progress messages that begin with a
// lone CR, an ERRORS block, blank lines) is cut into the pieces the worker hands over and fed
// 1, 10 or 100 times; the figure is lines per second, which stays flat when the work is linear.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/gui/log_lines.h"

namespace {

constexpr size_t kBlockLines = 50000;

std::vector<std::string> blockPieces() {
    std::string text;
    for (size_t i = 0; i < kBlockLines; ++i) {
        switch (i % 10) {
        case 0: text += nox::format("\r  [%2zu/%2zu] %-24s", i, kBlockLines, "Skarl_progress"); [[fallthrough]];
        case 1: text += nox::format("  Skarl%05zu  converted  functions 120, texts 33\r\n", i); break;
        case 2: text += "ERRORS (2):\n"; break;
        case 3: text += "  - Skarl00012: the round trip FAILED at function 7\n"; break;
        case 4: text += "\n"; break;
        case 5: text += "##  >> Skarl01  SkarlNewTrick\n"; break;
        case 6: text += "오류: 맵을 읽을 수 없습니다 / map NOT converted\n"; break;
        default: text += nox::format("    note %zu: the map's exit renamed to a stock map\n", i); break;
        }
    }
    // The worker's texts reach the window in batches of a few kilobytes.
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += 4096) pieces.push_back(text.substr(at, 4096));
    return pieces;
}

void BM_LogAssembler(benchmark::State& state) {
    static const std::vector<std::string> pieces = blockPieces();
    const auto repeats = static_cast<size_t>(state.range(0));
    size_t lines = 0;
    size_t errors = 0;
    for (auto _ : state) {
        vd::gui::LogAssembler log;
        for (size_t r = 0; r < repeats; ++r)
            for (const std::string& piece : pieces)
                log.feed(piece, [&](std::string_view line, bool error) {
                    lines += line.empty() ? 0 : 1;
                    errors += error ? 1 : 0;
                });
        benchmark::DoNotOptimize(lines);
        benchmark::DoNotOptimize(errors);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * repeats * kBlockLines));
    state.SetLabel(nox::format("%zu lines", repeats * kBlockLines));
}

} // namespace

BENCHMARK(BM_LogAssembler)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
