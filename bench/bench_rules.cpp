// The rules folder's load with a maps.tsv of 10 KB to 10 MB, and sites.tsv and csf.tsv growing
// beside it: each row's output is looked up among the outputs before it, and each sites or
// label row's map among the maps, so the time per byte should stay flat.
#include <benchmark/benchmark.h>

#include <string>

#include "formats/bytes/text.h"
#include "tests/support/rules_folder.h"
#include "tools/vardun_conv/rules/load_rules.h"

namespace {

// Rows "<n>\tMap<n>\tvmap<n>" up to about bytes, every output its own; rows counts them.
std::string mapsTsv(size_t bytes, int& rows) {
    std::string text = "# ordinal\tsource\toutput\tflag\n";
    for (rows = 0; text.size() < bytes;) {
        ++rows;
        text += nox::format("%d\tMap%06d\tvmap%06d\n", rows, rows, rows);
    }
    return text;
}

// Rows of the table up to about bytes, each naming a map of the list, from its end backwards
// (in another letter case, as a user may write it), so that a search row by row goes far.
template <class Row>
std::string tableNamingMaps(size_t bytes, int maps, Row row) {
    std::string text = "# a table that names maps\n";
    for (int n = 0; text.size() < bytes; ++n) text += row(maps - n % maps, n);
    return text;
}

void loadWithTable(benchmark::State& state, const char* name, bool sites) {
    const vd::test::TempFolder folder("vd_bench_rules");
    vd::test::writeMinimalRules(folder);
    const auto bytes = static_cast<size_t>(state.range(0));
    int maps = 0;
    const std::string list = mapsTsv(bytes, maps);
    folder.write("maps.tsv", list);
    size_t total = list.size();
    if (name != nullptr) {
        const std::string table = tableNamingMaps(bytes, maps, [&](int map, int n) {
            return sites ? nox::format("MAP%06d\tF%d\tdeathSelf\n", map, n) : nox::format("label\tmap%06d\tL%d\n", map, n);
        });
        folder.write(name, table);
        total += table.size();
    }
    size_t rows = 0;
    for (auto _ : state) {
        const vd::Rules rules = vd::loadRules(folder.path());
        rows = rules.maps.size() + rules.sites.size() + rules.csfLabels.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

void BM_LoadRulesMapsTsv(benchmark::State& state) { loadWithTable(state, nullptr, false); }
void BM_LoadRulesSitesTsv(benchmark::State& state) { loadWithTable(state, "sites.tsv", true); }
void BM_LoadRulesCsfTsv(benchmark::State& state) { loadWithTable(state, "csf.tsv", false); }

#define VD_SWEEP(bm) BENCHMARK(bm)->Arg(10 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond)
VD_SWEEP(BM_LoadRulesMapsTsv);
VD_SWEEP(BM_LoadRulesSitesTsv);
VD_SWEEP(BM_LoadRulesCsfTsv);

} // namespace

BENCHMARK_MAIN();
