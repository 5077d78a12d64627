// The rules folder's load with a maps.tsv of 10 KB, 100 KB and 1 MB: each row's output is looked
// up among the outputs before it, so the time per byte should stay flat.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/bytes/text.h"
#include "tests/support/rules_folder.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

// Rows "<n>\tMap<n>\tvmap<n>" up to about bytes, every output its own.
std::string mapsTsv(size_t bytes) {
    std::string text = "# ordinal\tsource\toutput\tflag\n";
    for (int n = 1; text.size() < bytes; ++n) text += nox::format("%d\tMap%06d\tvmap%06d\n", n, n, n);
    return text;
}

void BM_LoadRulesMapsTsv(benchmark::State& state) {
    const vd::test::TempFolder folder("vd_bench_rules");
    vd::test::writeMinimalRules(folder);
    const std::string text = mapsTsv(static_cast<size_t>(state.range(0)));
    folder.write("maps.tsv", text);
    size_t rows = 0;
    for (auto _ : state) rows = vd::loadRules(folder.path()).maps.size();
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadRulesMapsTsv)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
