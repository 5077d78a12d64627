// The memory lowering and its neighbours over growing inputs: lowerPass over one function with
// as many accesses as globals, the prologue pass and the profile search over many functions, and
// a whole converter run over a synthetic map with every shape they handle (beside the same run
// over a generated program of about the same number of instructions).
#include <benchmark/benchmark.h>

#include "formats/script/compiler.h"
#include "tests/support/assembler.h"
#include "tests/support/program_generator.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace {

// Every generated prologue starts by pushing this value. shapesScript spells the same number out
// in its assembly text, so the two must change together.
constexpr uint32_t kMark = 0x4B4E494C;

// Function 2 stores into global i and reads global i + 1 through the memory routines, for every
// global i; function 3 is the read routine.
nox::script::ScriptFile accessScript(size_t globals) {
    // The code words are written by hand: 4 pushes the integer that follows it, 69 calls the
    // builtin and 70 the script function whose number follows, 71 returns a value and 72 ends the
    // function.
    nox::script::ScriptFile script;
    script.functions.resize(4);
    script.functions[0].name = script.functions[1].name = "GLOBAL";
    // Each global is one cell wide, so a global's index is also its offset.
    script.functions[1].setSymbols(std::vector<uint32_t>(globals, 1));
    script.functions[2].name = "Work";
    script.functions[2].setSymbols({1});
    script.functions[3].name = "UOperatorGetValueint";
    script.functions[3].argumentCount = 3;
    script.functions[3].resultFlag = 1;
    script.functions[3].setSymbols({1, 1, 1});
    // A stub body that pushes 0 and returns it. It is never run here; the calls in function 2 only
    // need a target with this name and signature.
    script.functions[3].code = {4, 0, 71, 72};
    std::vector<uint32_t>& code = script.functions[2].code;
    for (uint32_t i = 0; i < globals; ++i) {
        // First half of a store: the operands 1, i, 0 and builtin 211 select global i. The value
        // and builtin 212 follow below.
        code.insert(code.end(), {4, 1, 4, i, 4, 0, 69, 211});
        // Even i stores the constant i, odd i stores what function 3 reads from the next global,
        // so both kinds of value alternate. The modulo keeps the last read in range: with 1000
        // globals, i = 999 reads global 0.
        if (i % 2 == 0)
            code.insert(code.end(), {4, i, 69, 212});
        else
            code.insert(code.end(), {4, 0, 4, static_cast<uint32_t>((i + 1) % globals), 4, 1, 70, 3, 69, 212});
    }
    code.push_back(72);
    return script;
}

// Times lowerPass alone on function 2. The converter is built and prepared once, outside the loop,
// and only what the pass changes is put back between iterations.
void BM_LowerPass(benchmark::State& state) {
    const size_t accesses = static_cast<size_t>(state.range(0));
    const nox::script::ScriptFile script = accessScript(accesses);
    vd::Rules rules;
    vd::MapContext context;
    vd::Converter converter(script, rules, context);
    converter.setUp();
    converter.variableUses();
    // lowerPass rewrites the code in place, so a copy taken after the preparation is the starting
    // point of every iteration.
    const vd::Code original = converter.codes[2];
    size_t edits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Without this restore, the second iteration would time a pass over code that is already
        // lowered. The store count is reset with it, since it would otherwise add up over the
        // iterations.
        converter.codes[2] = original;
        converter.tally.stores = 0;
        state.ResumeTiming();
        edits = converter.lowerPass(2);
    }
    // The script holds one store per global, so the last iteration must have counted exactly that
    // many. A pass that gave up early would otherwise look fast.
    if (converter.tally.stores != accesses)
        state.SkipWithError("not every access was lowered");
    state.counters["edits"] = static_cast<double>(edits);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(accesses));
}
BENCHMARK(BM_LowerPass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Functions 2.. of one argument, each with a prologue and the start of a profile that a store of
// a computed value ends.
nox::script::ScriptFile profileLikeScript(size_t functions) {
    nox::script::ScriptFile script;
    // Three more than asked for: two GLOBAL functions in front and UnitToPtr at the end. For 1000
    // functions the measured ones are 2 to 1001 and UnitToPtr is 1002.
    script.functions.resize(functions + 3);
    script.functions[0].name = script.functions[1].name = "GLOBAL";
    script.functions[1].setSymbols({1});
    nox::script::Function& unitToPtr = script.functions[functions + 2];
    unitToPtr.name = "UnitToPtr";
    unitToPtr.argumentCount = 1;
    unitToPtr.resultFlag = 1;
    unitToPtr.setSymbols({1});
    unitToPtr.code = {4, 0, 71, 72};
    const uint32_t callee = static_cast<uint32_t>(functions + 2);
    for (size_t f = 2; f < functions + 2; ++f) {
        nox::script::Function& fn = script.functions[f];
        fn.name = "W" + std::to_string(f) + "SubProcess";
        fn.argumentCount = 1;
        fn.setSymbols({1, 1, 1});
        // The first line is the prologue: push kMark, take the address of variable 1, push the
        // function's own index, store. The second line stores UnitToPtr of the argument through
        // builtins 211 and 212, and the third stores the bare argument with the same operands.
        fn.code = {4, kMark, 2, 0, 1, 4, static_cast<uint32_t>(f), 22,
                   0, 0, 1, 4, 2, 4, 0, 69, 211, 0, 0, 0, 70, callee, 69, 212,
                   0, 0, 1, 4, 2, 4, 0, 69, 211, 0, 0, 0, 69, 212, 72};
    }
    return script;
}

// One creature word is enough for the profile search to have something to look for; the other
// rules stay at their defaults.
vd::Rules profileRules() {
    vd::Rules rules;
    rules.creatureWords = {{0, "NAME", vd::CreatureWay::Name}};
    return rules;
}

// Times the prologue pass over a whole script. The pass consumes the prologues it finds, so each
// iteration gets a new converter, built while the clock is stopped.
void BM_ProloguePass(benchmark::State& state) {
    const size_t functions = static_cast<size_t>(state.range(0));
    const nox::script::ScriptFile script = profileLikeScript(functions);
    vd::Rules rules;
    vd::MapContext context;
    for (auto _ : state) {
        state.PauseTiming();
        vd::Converter converter(script, rules, context);
        converter.setUp();
        state.ResumeTiming();
        for (size_t f = 0; f < script.functions.size(); ++f)
            if (converter.decoded.has(f))
                converter.prologuePass(f);
        // Only the W functions carry a prologue, so the count must equal `functions` and not the
        // script's full size, which is three larger.
        if (converter.tally.prologuesRemoved != functions)
            state.SkipWithError("not every prologue was removed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(functions));
}
BENCHMARK(BM_ProloguePass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Times findProfiles alone. Reachability and the prologue pass come first, with the clock stopped,
// so that the search sees the code in the state those steps leave it.
void BM_FindProfiles(benchmark::State& state) {
    const size_t functions = static_cast<size_t>(state.range(0));
    const nox::script::ScriptFile script = profileLikeScript(functions);
    const vd::Rules rules = profileRules();
    vd::MapContext context;
    context.handlersUnreadable = true;
    for (auto _ : state) {
        state.PauseTiming();
        vd::Converter converter(script, rules, context);
        converter.setUp();
        converter.computeReachability();
        for (size_t f = 0; f < script.functions.size(); ++f)
            if (converter.decoded.has(f))
                converter.prologuePass(f);
        state.ResumeTiming();
        converter.findProfiles();
        // Each W function must be refused with exactly one warning. The tally belongs to the whole
        // converter, so a new warning from any of the untimed steps would break this check too.
        if (converter.tally.warnings.size() != functions)
            state.SkipWithError("not every function was refused");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(functions));
}
BENCHMARK(BM_FindProfiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A map script of `functions` functions, each with a prologue, stores and reads through the
// memory routines, an increment, a quest key, a string id and an item-use scan, all called from
// MapInitialize.
nox::script::ScriptFile shapesScript(size_t functions) {
    // The fixed functions take indices 0 to 7, with UseA at 6 and MapInitialize at 7. Adding one
    // to the text below moves this number, the indices called from MapInitialize and the literal 6
    // passed to OnUse.
    const size_t first = 8; // GLOBAL, GLOBAL, the routines, MapInitialize
    std::string text = "func GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1,1,1,8,1\n    Return\n"
                       "func UOperatorGetValueint result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
                       "func UOperatorBeforePlus result=1 args=3 symbols=1,1,1\n    PushInt 0\n    Return0\n    Return\n"
                       "func OnUse args=2 symbols=1,1\n    Return\n"
                       "func ThingId result=1 args=1 symbols=1\n    PushInt 0\n    Return0\n    Return\n"
                       "func UseA\n    Return\nfunc MapInitialize\n";
    // MapInitialize calls every generated function by index, which keeps all of them reachable.
    for (size_t f = first; f < first + functions; ++f)
        text += "    CallScript " + std::to_string(f) + "\n";
    text += "    Return\n";
    for (size_t f = first; f < first + functions; ++f) {
        const std::string own = "    LoadVarInt 0 2\n";
        // The same prologue as in profileLikeScript, but on variable 2, because variable 1 is a
        // four-cell array here.
        text += "func W" + std::to_string(f) + " symbols=1,4,1\n    PushInt 0x4B4E494C\n    LoadVarPtr 0 2\n    PushInt " +
                std::to_string(f) + "\n    StoreInt\n";
        // Each round makes two stores: a value read by UOperatorGetValueint goes to a global, then
        // the constant k goes to offset 1 + k from the function's own variable, so offsets 1 to 4.
        for (int k = 0; k < 4; ++k) {
            text += "    PushInt 1\n    PushInt " + std::to_string(6 + k) + "\n    PushInt " + std::to_string(k) +
                    "\n    CallBuiltin 211\n    PushInt 0\n    PushInt 4\n    PushInt 1\n"
                    "    CallScript UOperatorGetValueint\n    CallBuiltin 212\n";
            text += own + "    PushInt " + std::to_string(1 + k) + "\n    PushInt 0\n    CallBuiltin 211\n    PushInt " +
                    std::to_string(k) + "\n    CallBuiltin 212\n";
        }
        text += "    PushInt 0\n    PushInt 0\n" + own + "    CallScript UOperatorBeforePlus\n";
        // The quest key's prefix must match the source name of the map rule in
        // BM_ApplyConverterShapes. The scan after it keeps the item in variable 0, compares its
        // ThingId with 1234 and, on a match, hands function 6 (UseA) to OnUse.
        text += "    PushInt 1\n    PushString \"Vardun01:Gate\"\n    CallBuiltin SetQuestStatus\n"
                "    PushString \"door\"\n    CallBuiltin ObjectOn\n"
                "    LoadVarPtr 0 0\n    PushInt 0\n    CallBuiltin GetLastItem\n    StoreInt\n"
                "    LoadVarInt 0 0\n    CallScript ThingId\n    PushInt 1234\n    IntEq\n    JumpIfNot end\n"
                "    PushInt 6\n    LoadVarInt 0 0\n    CallScript OnUse\nend:\n    Return\n";
    }
    return vd::test::assembleScript(text);
}

// Counts decoded instructions, not code words: a push and its operand are one. A function that
// does not decode adds nothing, and its error text is dropped.
size_t instructionCount(const nox::script::ScriptFile& script) {
    size_t count = 0;
    for (const nox::script::Function& f : script.functions) {
        std::string error;
        if (std::optional<vd::Code> code = vd::decodeCode(f, error))
            count += code->ins.size();
    }
    return count;
}

// Shared by both whole-run benchmarks, so their rates are directly comparable. The rate is per
// instruction of the input script, whatever the size of the converted one.
void runConverter(benchmark::State& state, const nox::script::ScriptFile& script, const vd::Rules& rules) {
    vd::MapContext context;
    context.handlersUnreadable = true;
    for (auto _ : state) {
        // A new result object for every run, so that no iteration starts with the output of the
        // one before.
        vd::ScriptConversion conversion;
        benchmark::DoNotOptimize(vd::applyConverter(rules, conversion, script, context, 1));
    }
    const size_t instructions = instructionCount(script);
    state.counters["instructions"] = static_cast<double>(instructions);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(instructions));
}

void BM_ApplyConverterShapes(benchmark::State& state) {
    vd::Rules rules;
    vd::MapRule row;
    row.source = "Vardun01";
    row.output = "VS_Map01";
    rules.maps = {row};
    // All four routines are named as library functions, but only OnUse and ThingId get a
    // replacement rule below.
    rules.libraryNames = {"OnUse", "ThingId", "UOperatorGetValueint", "UOperatorBeforePlus"};
    vd::LibraryRule onUse{"OnUse", false, vd::LibraryKind::Call, "", "VdOnUse", {}, ""};
    vd::LibraryRule thingId{"ThingId", false, vd::LibraryKind::Call, "", "VdThingId", {}, ""};
    rules.library = {onUse, thingId};
    runConverter(state, shapesScript(static_cast<size_t>(state.range(0))), rules);
}
// About 125 instructions per function: 8, 80 and 800 functions.
BENCHMARK(BM_ApplyConverterShapes)->Arg(8)->Arg(80)->Arg(800)->Unit(benchmark::kMillisecond);

// The same run over generated programs (no memory shapes) of about as many instructions.
void BM_ApplyConverterGenerated(benchmark::State& state) {
    // The fixed seed gives the same program on every run, so timings can be compared. The size is
    // set in source lines; the instructions counter shows what they compile to.
    vd::test::ProgramShape shape;
    shape.seed = 11;
    shape.lines = static_cast<uint32_t>(state.range(0));
    // The generated source has to compile, as the script is taken straight out of the result.
    const nox::script::ScriptFile script = *nox::script::compile(vd::test::generateProgram(shape), {}).script;
    runConverter(state, script, vd::Rules{});
}
BENCHMARK(BM_ApplyConverterGenerated)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
