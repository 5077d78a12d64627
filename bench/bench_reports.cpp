// The run's reports: REPORT.txt and REPORT.html for 10, 100 and 1,000 maps with 200 issues
// each (bytes/s of output, linear in the maps), and one map's conversion record.
#include <benchmark/benchmark.h>

#include <string>

#include "tools/vardun_conv/driver/conv_json.h"
#include "tools/vardun_conv/driver/report_html.h"
#include "tools/vardun_conv/driver/report_text.h"

namespace {

// Builds the same report for the same number of maps. Each map has 200 issues, 40 of each kind
// from 0 to 4, and the kinds 0 to 2 also add a new item: 120 per map, so 1,000 maps give 200,000
// issues and 120,000 new items.
vd::RunReport reportOf(int maps) {
    vd::RunReport r;
    r.date = "2024-01-02 03:04";
    r.outputFolder = "/export";
    r.sourceMapsListed = true;
    for (int m = 0; m < maps; ++m) {
        vd::MapReport row;
        row.name = "Map" + std::to_string(m);
        row.output = "out" + std::to_string(m);
        row.status = "converted";
        row.functions = 400;
        row.plainFunctions = 300;
        row.sourcePath = "/pack/maps/" + row.name + ".map";
        for (int i = 0; i < 200; ++i) {
            vd::MapIssue issue;
            issue.kind = static_cast<uint8_t>(i % 5);
            issue.map = row.name;
            // The name holds <, > and &, which have a meaning of their own in HTML, so the page
            // writer is measured on text that isn't plain.
            issue.function = "Function<" + std::to_string(i) + ">&Co";
            issue.detail = "a library routine no rule covers";
            row.issues.push_back(issue);
            if (issue.kind <= 2) r.newItems.push_back({row.name, issue.function, "reason", "이유", "0123456789abcdef"});
        }
        // Each map leads to the next one; the last map's exit names a map that has no row in the
        // report.
        row.exits = {{"Map" + std::to_string(m + 1), "out" + std::to_string(m + 1)}};
        r.maps.push_back(std::move(row));
        vd::SourceMapStatus source;
        // The row was moved into the report above, so its name has to be read from there and no
        // longer from row.
        source.name = r.maps.back().name;
        // The status cycles through 0 to 3, so that from four maps on each of these values occurs.
        source.status = static_cast<uint8_t>(m % 4);
        r.sourceMaps.push_back(source);
    }
    return r;
}

void BM_ReportText(benchmark::State& state) {
    const vd::RunReport r = reportOf(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = vd::reportText(r);
        // The sizes add up over the passes, so the total below needs no factor for the iterations.
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReportText)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ReportHtml(benchmark::State& state) {
    const vd::RunReport r = reportOf(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string page = vd::writeReportHtml(r);
        bytes += page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ReportHtml)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ConvJson(benchmark::State& state) {
    vd::ConversionTally t;
    const auto n = static_cast<int>(state.range(0));
    for (int i = 0; i < n; ++i) {
        // A tab, double quotes and a Korean letter in each name: JSON needs the first two escaped,
        // and the third takes several bytes in UTF-8.
        const std::string name = "Function_" + std::to_string(i) + "\t\"한\"";
        t.wrappers.push_back(name);
        t.deadStubs.push_back(name);
        // Byte 0x01 is a control character and 0xff can't occur in valid UTF-8, so each warning
        // brings the writer both of these odd cases.
        t.warnings.push_back({name, "a site left as it is: \x01 odd bytes \xff"});
        t.luauNames[name] = static_cast<uint64_t>(i);
    }
    size_t bytes = 0;
    for (auto _ : state) {
        // Only the tally grows with the argument; the other values stay small and fixed, so the
        // time follows the n entries of each list.
        const std::string text = vd::writeConvJson("Map01", "out01", t, nullptr, 3, {"w"}, {{"a", "b"}});
        bytes += text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ConvJson)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
