// The decompiler up to printing: validation (decoding, types, names, string order) and the goto
// form of every function, beside the compile of the same generated source; and crafted scripts
// that stress the string order (many functions without strings) and one long function with a
// jump target every 10 words. Time must grow about linearly with the input.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/opcodes.h"
#include "tests/support/program_generator.h"

namespace {

using nox::script::Opcode;
using nox::script::toWord;

std::string source(std::int64_t lines) {
    vd::test::ProgramShape shape;
    shape.seed = 7;
    shape.lines = static_cast<std::uint32_t>(lines);
    shape.maxDepth = 3;
    return vd::test::generateProgram(shape);
}

// Validation and the goto form of every function; false when the script was refused.
bool validateAndFlatten(const nox::script::ScriptFile& script) {
    const nox::script::DecompileOptions options;
    nox::script::Decompiler decompiler(script, options);
    try {
        decompiler.validate();
        for (std::size_t f = 1; f < script.functions.size(); ++f) {
            decompiler.currentFunction = f;
            std::vector<nox::script::Statement> statements;
            decompiler.flatStatements(statements);
            benchmark::DoNotOptimize(statements);
        }
    } catch (const nox::script::Failure&) {
        return false;
    }
    return true;
}

void run(benchmark::State& state, const nox::script::ScriptFile& script) {
    for (auto _ : state) {
        if (!validateAndFlatten(script)) {
            state.SkipWithError("the script was refused");
            break;
        }
    }
}

void BM_ValidateGenerated(benchmark::State& state) {
    const std::string text = source(state.range(0));
    nox::script::CompileResult compiled = nox::script::compile(text, {});
    if (!compiled.script) {
        state.SkipWithError("the generated source didn't compile");
        return;
    }
    run(state, *compiled.script);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// The compile of the same source, for comparison.
void BM_CompileGenerated(benchmark::State& state) {
    const std::string text = source(state.range(0));
    for (auto _ : state) {
        nox::script::CompileResult compiled = nox::script::compile(text, {});
        benchmark::DoNotOptimize(compiled);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

nox::script::ScriptFile globalsOnly() {
    nox::script::ScriptFile script;
    nox::script::Function layout;
    layout.name = "GLOBAL";
    layout.setSymbols({0});
    layout.code = {toWord(Opcode::Return)};
    nox::script::Function globals = layout;
    globals.setSymbols({1, 1, 1, 1});
    script.functions = {layout, globals};
    return script;
}

// n functions; every tenth pushes one string, the others none.
void BM_ValidateManyFunctions(benchmark::State& state) {
    nox::script::ScriptFile script = globalsOnly();
    const auto count = static_cast<std::size_t>(state.range(0));
    for (std::size_t k = 0; k < count; ++k) {
        nox::script::Function f;
        f.name = "f" + std::to_string(k);
        f.code = {toWord(Opcode::Return)};
        if (k % 10 == 9) {
            // Strings in reverse order of the functions: prototypes and a real sort.
            const auto number = static_cast<std::uint32_t>((count - k) / 10);
            f.code = {toWord(Opcode::PushString), number, toWord(Opcode::Return)};
        }
        script.functions.push_back(std::move(f));
    }
    script.strings.assign(count / 10 + 1, "s");
    run(state, script);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One function of about n words: blocks of 10 words (a store and a JumpIf to the next block).
void BM_ValidateLongFunction(benchmark::State& state) {
    nox::script::ScriptFile script = globalsOnly();
    nox::script::Function f;
    f.name = "Long";
    f.setSymbols({1});
    const auto blocks = static_cast<std::uint32_t>(state.range(0) / 10);
    for (std::uint32_t k = 0; k < blocks; ++k) {
        f.code.insert(f.code.end(), {toWord(Opcode::LoadVarPtr), 0, 0, toWord(Opcode::PushInt), k,
                                     toWord(Opcode::StoreInt), toWord(Opcode::PushInt), 1,
                                     toWord(Opcode::JumpIf), (k + 1) * 10});
    }
    f.code.push_back(toWord(Opcode::Return));
    script.functions.push_back(std::move(f));
    run(state, script);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_ValidateGenerated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompileGenerated)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateManyFunctions)->Arg(1000)->Arg(10000)->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidateLongFunction)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
