// The decompiler beside the compiler: generated programs of 1k, 10k and 100k lines decompiled
// (three printings and compiles at most) against one compile of the same source, structured and
// with every function forced to the goto form or the stub; and crafted shapes (sequential
// loops, a switch's cases, goto targets) at x1, x10, x100, whose time per unit must stay flat;
// and programs whose object variable arrays and objects are read as other types, decompiled with
// the compiler's symbol information (and, for arrays joined across types, with wrong types).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/decompile/driver.h"
#include "tests/support/program_generator.h"

namespace {

nox::script::CompileOptions options() {
    nox::script::CompileOptions compileOptions;
    compileOptions.allowObjectVars = true;
    return compileOptions;
}

void compileBench(benchmark::State& state, const std::string& source) {
    for (auto _ : state) benchmark::DoNotOptimize(nox::script::compile(source, options()));
    state.counters["source_bytes"] = static_cast<double>(source.size());
}

std::string generated(std::int64_t lines) {
    vd::test::ProgramShape shape;
    shape.seed = 7;
    shape.lines = static_cast<std::uint32_t>(lines);
    shape.maxDepth = 3;
    shape.objectVars = true;
    return vd::test::generateTaggedProgram(shape).source;
}


void decompileBench(benchmark::State& state, const std::string& source, int level) {
    const nox::script::CompileResult compiled = nox::script::compile(source, options());
    if (!compiled.script) {
        state.SkipWithError("the source didn't compile");
        return;
    }
    const std::vector<int> levels(compiled.script->functions.size(), level);
    for (auto _ : state) {
        const nox::script::DecompileResult result =
            nox::script::decompileAtLevels(*compiled.script, {}, levels);
        if (level < 2 && !result.roundTrips) {
            state.SkipWithError("no round trip");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["source_bytes"] = static_cast<double>(source.size());
}

// Decompiling a generated program of that shape, its lines the benchmark's argument, with its
// own symbol information, or with every object variable's type a string.
void decompileWithSymbolInformation(benchmark::State& state, vd::test::ProgramShape shape,
                                    bool objectVarsAsStrings = false) {
    shape.lines = static_cast<std::uint32_t>(state.range(0));
    shape.maxDepth = 3;
    shape.objectVars = true;
    shape.bitsElementReads = true;
    shape.objectBits = true;
    const std::string source = vd::test::generateTaggedProgram(shape).source;
    const nox::script::CompileResult compiled = nox::script::compile(source, options());
    if (!compiled.script) {
        state.SkipWithError("the source didn't compile");
        return;
    }
    nox::script::CompileInfo info = compiled.info;
    if (objectVarsAsStrings) {
        for (nox::script::SymbolInfo& symbol : info.objectVars) symbol.type = nox::script::typeString;
    }
    nox::script::DecompileOptions decompileOptions;
    decompileOptions.compileInfo = &info;
    for (auto _ : state) {
        const nox::script::DecompileResult result =
            nox::script::decompile(*compiled.script, decompileOptions);
        if (!result.roundTrips) {
            state.SkipWithError("no round trip");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.counters["source_bytes"] = static_cast<double>(source.size());
}

// Object arrays, elements read through __bits and __bitsf. Seed 7 writes "//@raw_object_vars",
// which leaves the hints no element reads to choose among.
void BM_DecompileGeneratedWithSymbolInformation(benchmark::State& state) {
    vd::test::ProgramShape shape;
    shape.seed = 7;
    decompileWithSymbolInformation(state, shape);
}

// The element reads and the hints that choose among their types, in the standard layout, with
// object variables read only through shared code.
void BM_DecompileGeneratedWithSharedObjectReads(benchmark::State& state) {
    vd::test::ProgramShape shape;
    shape.seed = 8;
    shape.sharedObjectReads = true;
    decompileWithSymbolInformation(state, shape);
}

// Object variables read only through pass-through functions, unread shared parameters and
// returns beside a number of another type: the hints go into the joins, and with strings for
// every object variable the joins run again without the hints they refuse.
vd::test::ProgramShape passThroughShape() {
    vd::test::ProgramShape shape;
    shape.seed = 9;
    shape.sharedObjectReads = true;
    shape.passThroughObjectReads = true;
    return shape;
}
void BM_DecompileGeneratedWithPassThroughObjectReads(benchmark::State& state) {
    decompileWithSymbolInformation(state, passThroughShape());
}
void BM_DecompileGeneratedWithObjectVariablesHintedStrings(benchmark::State& state) {
    decompileWithSymbolInformation(state, passThroughShape(), true);
}

// Arrays joined across types through shared code, recursion and loops that carry a variable,
// beside the shared and pass-through reads: every hint goes into the joins; with strings for
// every object variable the clashes refuse them, those of one class alone where leaving them
// out ends the clash.
vd::test::ProgramShape crossTypeShape() {
    vd::test::ProgramShape shape = passThroughShape();
    shape.seed = 10;
    shape.crossTypeJoins = true;
    return shape;
}
void BM_DecompileGeneratedWithCrossTypeJoins(benchmark::State& state) {
    decompileWithSymbolInformation(state, crossTypeShape());
}
void BM_DecompileGeneratedWithCrossTypeJoinsHintedStrings(benchmark::State& state) {
    decompileWithSymbolInformation(state, crossTypeShape(), true);
}
// One compile of the same sources, for the ratio.
void BM_CompileGeneratedWithCrossTypeJoins(benchmark::State& state) {
    vd::test::ProgramShape shape = crossTypeShape();
    shape.lines = static_cast<std::uint32_t>(state.range(0));
    shape.maxDepth = 3;
    shape.objectVars = true;
    shape.bitsElementReads = true;
    shape.objectBits = true;
    compileBench(state, vd::test::generateTaggedProgram(shape).source);
}

void BM_CompileGenerated(benchmark::State& state) { compileBench(state, generated(state.range(0))); }
void BM_DecompileGenerated(benchmark::State& state) { decompileBench(state, generated(state.range(0)), 0); }
void BM_DecompileGeneratedGotoForm(benchmark::State& state) {
    decompileBench(state, generated(state.range(0)), 1);
}
void BM_DecompileGeneratedStubs(benchmark::State& state) {
    decompileBench(state, generated(state.range(0)), 2);
}

// n while loops one after the other.
std::string loops(std::int64_t n) {
    std::string body;
    for (std::int64_t i = 0; i < n; ++i) body += "  while (a > " + std::to_string(i) + ") { a -= 1; }\n";
    return "void f(int a)\n{\n" + body + "}\n";
}

// One switch with n cases, each ending in a break.
std::string cases(std::int64_t n) {
    std::string body = "  switch (a) {\n";
    for (std::int64_t i = 0; i < n; ++i) {
        body += "  case " + std::to_string(i) + ": a = " + std::to_string(i + 1) + "; break;\n";
    }
    return "void f(int a)\n{\n" + body + "  }\n}\n";
}

// n labels, each the target of a __goto_if behind it.
std::string gotoTargets(std::int64_t n) {
    std::string body;
    for (std::int64_t i = 0; i < n; ++i) {
        body += "l" + std::to_string(i) + ":\n  a -= 1;\n  __goto_if(a > " + std::to_string(i) +
                ", l" + std::to_string(i) + ");\n";
    }
    return "void f(int a)\n{\n" + body + "}\n";
}

void BM_CompileLoops(benchmark::State& state) { compileBench(state, loops(state.range(0))); }
void BM_CompileGotoTargets(benchmark::State& state) { compileBench(state, gotoTargets(state.range(0))); }
void BM_DecompileLoops(benchmark::State& state) { decompileBench(state, loops(state.range(0)), 0); }
void BM_DecompileCases(benchmark::State& state) { decompileBench(state, cases(state.range(0)), 0); }
void BM_DecompileGotoTargets(benchmark::State& state) {
    decompileBench(state, gotoTargets(state.range(0)), 0);
}

BENCHMARK(BM_CompileGenerated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGenerated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGeneratedGotoForm)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGeneratedStubs)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGeneratedWithSymbolInformation)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGeneratedWithSharedObjectReads)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGeneratedWithPassThroughObjectReads)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGeneratedWithObjectVariablesHintedStrings)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileGeneratedWithCrossTypeJoins)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGeneratedWithCrossTypeJoins)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGeneratedWithCrossTypeJoinsHintedStrings)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
// The printing alone (validation done once): structuring and text, without the compiles.
void printBench(benchmark::State& state, const std::string& source) {
    const nox::script::CompileResult compiled = nox::script::compile(source, options());
    const nox::script::DecompileOptions decompileOptions;
    nox::script::Decompiler decompiler(*compiled.script, decompileOptions);
    decompiler.validate();
    std::vector<int> level(compiled.script->functions.size(), 0);
    std::vector<std::string> reason(level.size());
    for (auto _ : state) benchmark::DoNotOptimize(decompiler.sourceText(level, reason));
    if (level.back() != 0) state.SkipWithError("the structured form failed");
}

void BM_PrintLoops(benchmark::State& state) { printBench(state, loops(state.range(0))); }
void BM_PrintCases(benchmark::State& state) { printBench(state, cases(state.range(0))); }
void BM_PrintGotoTargets(benchmark::State& state) { printBench(state, gotoTargets(state.range(0))); }

BENCHMARK(BM_PrintLoops)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintCases)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintGotoTargets)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileLoops)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileGotoTargets)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileLoops)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileCases)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompileGotoTargets)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
