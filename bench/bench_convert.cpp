// The converter's hot paths over growing inputs: decoding and encoding code, the operand tree
// (built, and shared by a look at unchanged code),
// one rewrite pass with many edits, a whole converter run over generated programs, and one over
// a map of set-up calls and item-use scans, one whose stubs take their declared kinds, one over references past a map's tables, and two
// over memory accesses (nested reads and flat stores of the same sizes). Each should grow
// linearly from the smallest input to the largest.
#include <benchmark/benchmark.h>

#include "formats/script/compiler.h"
#include "tests/support/assembler.h"
#include "tests/support/program_generator.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace {

// A script whose function 2 holds about `instructions` instructions: statements of the form
// `v = a + 7;` and, every tenth, `if (a) ...` jumping over the next statement.
nox::script::ScriptFile makeScript(size_t instructions) {
    nox::script::ScriptFile script;
    script.functions.resize(3);
    script.functions[0].name = script.functions[1].name = "GLOBAL";
    script.functions[2].name = "Work";
    script.functions[2].setSymbols({1, 1});
    std::vector<uint32_t>& code = script.functions[2].code;
    size_t count = 0;
    for (size_t s = 0; count < instructions; ++s) {
        if (s % 10 == 0) {
            const uint32_t after = static_cast<uint32_t>(code.size()) + 5 + 10;
            code.insert(code.end(), {0, 0, 1, 21, after});
            count += 2;
        }
        code.insert(code.end(), {2, 0, 0, 0, 0, 1, 4, 7, 7, 22});
        count += 5;
    }
    code.push_back(72);
    return script;
}

nox::script::ScriptFile generated(uint32_t lines) {
    vd::test::ProgramShape shape;
    shape.seed = 11;
    shape.lines = lines;
    return *nox::script::compile(vd::test::generateProgram(shape), {}).script;
}

// One converter run over the script an iteration; the items are the benchmark's argument.
void convertEach(benchmark::State& state, const vd::Rules& rules, const nox::script::ScriptFile& script,
                 vd::MapContext& context) {
    for (auto _ : state) {
        vd::ScriptConversion conversion;
        benchmark::DoNotOptimize(vd::applyConverter(rules, conversion, script, context, 1));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DecodeEncode(benchmark::State& state) {
    const nox::script::ScriptFile script = makeScript(static_cast<size_t>(state.range(0)));
    std::string error;
    size_t instructions = 0;
    for (auto _ : state) {
        std::optional<vd::Code> code = vd::decodeCode(script.functions[2], error);
        instructions = code->ins.size();
        benchmark::DoNotOptimize(vd::encodeCode(*code));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(instructions));
}
BENCHMARK(BM_DecodeEncode)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_BuildTree(benchmark::State& state) {
    const nox::script::ScriptFile script = makeScript(static_cast<size_t>(state.range(0)));
    std::string error;
    const vd::Code code = *vd::decodeCode(script.functions[2], error);
    vd::FunctionView view;
    view.script = &script;
    view.function = 2;
    view.sizes = &script.functions[2].symbolSizes;
    view.globalSizes = &script.functions[1].symbolSizes;
    for (auto _ : state)
        benchmark::DoNotOptimize(vd::buildTree(code, view));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(code.ins.size()));
}
BENCHMARK(BM_BuildTree)->Arg(1000)->Arg(10000)->Arg(100000);

// A pass's look at a function whose code is as the last look saw it: the code compared with
// that state's, the tree shared (against BM_BuildTree, which builds it).
void BM_TreeOfUnchanged(benchmark::State& state) {
    const nox::script::ScriptFile script = makeScript(static_cast<size_t>(state.range(0)));
    vd::Rules rules;
    vd::MapContext context;
    vd::Converter converter(script, rules, context);
    converter.setUp();
    benchmark::DoNotOptimize(converter.treeOf(2).nodes.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(converter.treeOf(2).nodes.data());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(converter.codes[2].ins.size()));
}
BENCHMARK(BM_TreeOfUnchanged)->Arg(1000)->Arg(10000)->Arg(100000);

// One rewrite with as many edits as statements (every PushInt 7 becomes PushInt 8): one pass
// that splices them all, then a pass that finds nothing.
void BM_RewritePass(benchmark::State& state) {
    const size_t edits = static_cast<size_t>(state.range(0));
    const nox::script::ScriptFile script = makeScript(edits * 5);
    vd::Rules rules;
    vd::MapContext context;
    vd::Converter converter(script, rules, context);
    converter.setUp();
    const vd::Code original = converter.codes[2];
    auto bump = [](vd::Code& code, const vd::Tree&, int k) -> std::optional<std::vector<vd::Ins>> {
        const vd::Ins& ins = code.ins[static_cast<size_t>(k)];
        if (ins.opcode != vd::op::PushInt || ins.argument != 7)
            return std::nullopt;
        return std::vector<vd::Ins>{code.make(vd::op::PushInt, 8)};
    };
    size_t made = 0;
    for (auto _ : state) {
        state.PauseTiming();
        converter.codes[2] = original;
        state.ResumeTiming();
        made = converter.rewrite(2, bump);
    }
    state.counters["edits"] = static_cast<double>(made);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(made));
}
BENCHMARK(BM_RewritePass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ApplyConverter(benchmark::State& state) {
    const nox::script::ScriptFile script = generated(static_cast<uint32_t>(state.range(0)));
    vd::Rules rules;
    vd::MapContext context;
    context.handlersUnreadable = true; // every function is reached and kept
    convertEach(state, rules, script, context);
}
BENCHMARK(BM_ApplyConverter)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The generated programs again with every third function a library routine no row covers: its
// stub's default takes the kind the map's source declared (the decompiler's types of the whole
// script), and every returning stub asks for it.
void BM_ApplyConverterTypedStubs(benchmark::State& state) {
    const nox::script::ScriptFile script = generated(static_cast<uint32_t>(state.range(0)));
    vd::Rules rules;
    for (size_t f = 2; f < script.functions.size(); f += 3)
        rules.libraryNames.insert(script.functions[f].name);
    vd::MapContext context;
    context.handlersUnreadable = true;
    convertEach(state, rules, script, context);
}
BENCHMARK(BM_ApplyConverterTypedStubs)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A map of n set-up calls in GLOBAL, moved to MapInitialize, and n / 10 item-use scans, each
// handing its own use function (which calls a to-do stub) to items of its own type.
void BM_ApplyConverterSetUpAndScans(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const size_t scans = n / 10;
    std::string text = "func GLOBAL\n    Return\nfunc GLOBAL symbols=1\n";
    for (size_t i = 0; i < n; ++i)
        text += "    PushInt " + std::to_string(i) + "\n    CallScript Setup\n";
    text += "    Return\nfunc Setup args=1 symbols=1\n    Return\nfunc Lib\n    Return\n"
            "func OnUse args=2 symbols=1,1\n    Return\nfunc ThingId result=1 args=1 symbols=1\n    PushInt 0\n"
            "    Return0\n    Return\n";
    const size_t firstUse = 6;
    for (size_t i = 0; i < scans; ++i)
        text += "func Use" + std::to_string(i) + "\n    CallScript Lib\n    Return\n";
    std::string init = "func MapInitialize\n";
    for (size_t i = 0; i < scans; ++i) {
        text += "func Scan" + std::to_string(i) +
                " symbols=1\n    LoadVarPtr 0 0\n    PushInt 0\n    CallBuiltin GetLastItem\n    StoreInt\n"
                "    LoadVarInt 0 0\n    CallScript ThingId\n    PushInt " + std::to_string(1000 + i) +
                "\n    IntEq\n    JumpIfNot end\n    PushInt " + std::to_string(firstUse + i) +
                "\n    LoadVarInt 0 0\n    CallScript OnUse\nend:\n    Return\n";
        init += "    CallScript Scan" + std::to_string(i) + "\n";
    }
    const nox::script::ScriptFile script = vd::test::assembleScript(text + init + "    Return\n");
    vd::Rules rules;
    rules.libraryNames = {"Lib", "OnUse", "ThingId"};
    for (const char* name : {"OnUse", "ThingId"}) {
        vd::LibraryRule row;
        row.name = name;
        row.kind = vd::LibraryKind::Call;
        row.target = name == std::string("OnUse") ? "VdOnUse" : "VdThingId";
        rules.library.push_back(row);
    }
    vd::MapContext context;
    convertEach(state, rules, script, context);
}
BENCHMARK(BM_ApplyConverterSetUpAndScans)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A map of n statements naming strings, functions and function values past the ends of its
// tables, n / 2 in GLOBAL (where they stay) and n / 2 in a map function, between sound ones that
// call a dispatcher and GetHost: every one is written back past the converted tables' ends.
void BM_ApplyConverterAbsentReferences(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    // Functions: the two GLOBALs, Dispatcher, Work, MapInitialize; one string.
    const std::string missing[] = {"    PushString 1\n    CallBuiltin PrintToAll\n", "    CallScript 5\n",
                                   "    PushInt 1\n    PushInt 6\n    CallBuiltin SecondTimer\n",
                                   "    CallScript 7\n"};
    const std::string sound = "    PushInt 3\n    CallScript Dispatcher\n    CallBuiltin GetHost\n";
    std::string global, work;
    for (size_t i = 0; i < n; ++i)
        (i % 2 == 0 ? global : work) += missing[i % 4] + sound;
    const nox::script::ScriptFile script = vd::test::assembleScript(
        "string \"s\"\nfunc GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1\n" + global +
        "    Return\nfunc Dispatcher args=1 symbols=1\n    Return\nfunc Work\n" + work +
        "    Return\nfunc MapInitialize\n    CallScript Work\n    Return\n");
    vd::Rules rules;
    rules.libraryNames = {"Dispatcher"};
    vd::LibraryRule row;
    row.name = "Dispatcher";
    row.kind = vd::LibraryKind::Dispatch;
    rules.library.push_back(row);
    vd::MapContext context;
    convertEach(state, rules, script, context);
}
BENCHMARK(BM_ApplyConverterAbsentReferences)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A map whose function Work holds about `bytes` bytes of code in statements of one shape, and
// the read routine UOperatorGetValueint. Globals: g (word 0) and arr[16] (words 1-16).
nox::script::ScriptFile memoryMap(size_t bytes, const std::vector<uint32_t>& statement) {
    nox::script::ScriptFile script;
    script.functions.resize(4);
    script.functions[0].name = script.functions[1].name = "GLOBAL";
    script.functions[1].setSymbols({1, 16});
    script.functions[2].name = "Work";
    script.functions[3].name = "UOperatorGetValueint";
    script.functions[3].argumentCount = 3;
    script.functions[3].resultFlag = 1;
    script.functions[3].setSymbols({1, 1, 1});
    script.functions[3].code = {4, 0, 71, 72};
    std::vector<uint32_t>& code = script.functions[2].code;
    while (code.size() * 4 < bytes)
        code.insert(code.end(), statement.begin(), statement.end());
    code.push_back(72);
    script.rebuildIndex();
    return script;
}

// One converter run an iteration over the memory map of the first argument's bytes.
void convertMemoryMap(benchmark::State& state, const std::vector<uint32_t>& statement) {
    const nox::script::ScriptFile script = memoryMap(static_cast<size_t>(state.range(0)), statement);
    vd::Rules rules;
    vd::MapContext context;
    context.handlersUnreadable = true;
    convertEach(state, rules, script, context);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Nested reads: g = arr[arr[...arr[0]...]], as many reads deep as the second argument, each
// read one call of UOperatorGetValueint on the globals whose index is the read inside it. Every
// read is lowered.
void BM_ApplyConverterNestedReads(benchmark::State& state) {
    std::vector<uint32_t> statement = {2, 1, 0, 4, 0}; // LoadVarPtr g, PushInt 0 (the innermost index)
    for (int64_t level = 0; level < state.range(1); ++level)
        statement.insert(statement.end(), {4, 1, 4, 1, 70, 3}); // PushInt word 1, PushInt 1 (globals), the call
    statement.push_back(22);                                   // StoreInt
    convertMemoryMap(state, statement);
}
BENCHMARK(BM_ApplyConverterNestedReads)
    ->Args({100 << 10, 100})
    ->Args({1 << 20, 100})
    ->Args({10 << 20, 100})
    ->Args({1 << 20, 10})
    ->Args({1 << 20, 1000})
    ->Unit(benchmark::kMillisecond);

// Flat stores of the same sizes: builtin 212 through builtin 211's address of g, each lowered
// to g = 7 in the first pass.
void BM_ApplyConverterFlatStores(benchmark::State& state) {
    convertMemoryMap(state, {4, 1, 4, 0, 4, 0, 69, 211, 4, 7, 69, 212});
}
BENCHMARK(BM_ApplyConverterFlatStores)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
