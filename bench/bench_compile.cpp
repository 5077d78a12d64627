// The whole compile (lexer, parser, code generation, code check and read-back) of generated
// programs of 1k, 10k and 100k lines: time per byte must stay flat as the source grows.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "formats/script/compiler.h"
#include "tests/support/program_generator.h"

namespace {

std::string source(std::int64_t lines) {
    vd::test::ProgramShape shape;
    shape.seed = 7;
    shape.lines = static_cast<std::uint32_t>(lines);
    shape.maxDepth = 3;
    return vd::test::generateProgram(shape);
}

void compileBench(benchmark::State& state, bool checks) {
    const std::string text = source(state.range(0));
    nox::script::CompileOptions options;
    options.checks = checks;
    for (auto _ : state) {
        nox::script::CompileResult result = nox::script::compile(text, options);
        if (!result.script) {
            state.SkipWithError("the generated source didn't compile");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.counters["source_bytes"] = static_cast<double>(text.size());
}

void BM_Compile(benchmark::State& state) { compileBench(state, false); }
void BM_CompileWithChecks(benchmark::State& state) { compileBench(state, true); }

BENCHMARK(BM_Compile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileWithChecks)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
