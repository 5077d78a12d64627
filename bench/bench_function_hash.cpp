// functionHash over functions of growing code length: the canonical text is built in one pass,
// so the time per word should stay flat from 1,000 to 100,000 instructions.
#include <benchmark/benchmark.h>

#include "tools/vardun_conv/rules/function_hash.h"

namespace {

// A script whose function 2 repeats PushString, CallScript, PushInt and a cut of arithmetic
// until it holds about `instructions` instructions.
nox::script::ScriptFile makeScript(size_t instructions) {
    nox::script::ScriptFile script;
    script.strings = {"short", "a somewhat longer string constant of the script"};
    script.functions.resize(3);
    script.functions[0].name = script.functions[1].name = "GLOBAL";
    script.functions[2].name = "Work";
    script.functions[2].symbolSizes = {1, 1, 4};
    std::vector<uint32_t>& code = script.functions[2].code;
    for (size_t i = 0; i < instructions; i += 4) {
        const uint32_t words[] = {6, static_cast<uint32_t>(i % 2), 70, 1, 4, static_cast<uint32_t>(i), 7};
        code.insert(code.end(), std::begin(words), std::end(words));
    }
    return script;
}

void BM_FunctionHash(benchmark::State& state) {
    const nox::script::ScriptFile script = makeScript(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vd::functionHash(script, 2));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script.functions[2].code.size() * 4));
}
BENCHMARK(BM_FunctionHash)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
