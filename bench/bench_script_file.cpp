// Reading and writing a compiled script, and the hashed look-up of functions by name. The
// smallest input is a script of about 1 MB; the larger ones are 10 and 100 times that.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/bytes/text.h"
#include "formats/script/opcodes.h"
#include "formats/script/script_file.h"

namespace {

using nox::script::Function;
using nox::script::Opcode;
using nox::script::ScriptFile;

// About 1 KB per function: 4 symbols, 240 code words, and one string per function.
ScriptFile sampleScript(size_t functionCount) {
    // The result depends on the count alone, so reading, writing, checking and look-up are
    // measured on equal scripts.
    ScriptFile script;
    for (size_t i = 0; i < functionCount; ++i) {
        Function f;
        f.name = nox::format("Function%zu", i);
        f.argumentCount = 1;
        f.symbolSizes = {1, 1, 4, 1};
        // Each offset is the sum of the sizes before it: 0, 1, 1 + 1 = 2, 2 + 4 = 6. The last
        // symbol has size 1, so the locals end at 7. A change of the sizes has to be carried
        // through to all three lines.
        f.symbolOffsets = {0, 1, 2, 6};
        f.localsSize = 7;
        // One round adds 3 + 2 + 1 + 2 = 8 words, so 30 rounds give exactly 240. With four bytes
        // to a word that is 960 bytes of code, close to the 1 KB per function.
        while (f.code.size() < 240) {
            f.code.insert(f.code.end(), {nox::script::toWord(Opcode::LoadVarInt), 0, 1,
                                         nox::script::toWord(Opcode::PushInt), static_cast<uint32_t>(i),
                                         nox::script::toWord(Opcode::IntAdd),
                                         nox::script::toWord(Opcode::CallScript), static_cast<uint32_t>(i)});
        }
        script.functions.push_back(std::move(f));
        script.strings.push_back(nox::format("text of function %zu", i));
    }
    // The functions were pushed straight into the vector, so the name index has to be built
    // afterwards, once the list is complete.
    script.rebuildIndex();
    return script;
}

void BM_ReadScriptFile(benchmark::State& state) {
    // The script is built and written once, outside the loop, so only the reading is timed.
    const std::vector<uint8_t> bytes = sampleScript(static_cast<size_t>(state.range(0))).write();
    for (auto _ : state) benchmark::DoNotOptimize(nox::script::readScriptFile(bytes));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadScriptFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteScriptFile(benchmark::State& state) {
    const ScriptFile script = sampleScript(static_cast<size_t>(state.range(0)));
    size_t size = 0;
    for (auto _ : state) {
        std::vector<uint8_t> bytes = script.write();
        // The size is kept because the buffer is gone after the pass. Each pass writes the same
        // script, so the last size holds for all of them.
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_WriteScriptFile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CheckFunctionCode(benchmark::State& state) {
    const ScriptFile script = sampleScript(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        for (size_t i = 0; i < script.functions.size(); ++i) {
            benchmark::DoNotOptimize(nox::script::checkFunctionCode(script, i));
        }
    }
    // An item is one function, so a steady rate of items per second from 1,000 to 100,000
    // functions means linear growth.
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CheckFunctionCode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One look-up per function: constant time each while the index is current.
void BM_FindFunction(benchmark::State& state) {
    const ScriptFile script = sampleScript(static_cast<size_t>(state.range(0)));
    // Copies of the names, so that a look-up is asked with a string other than the one stored in
    // the function.
    std::vector<std::string> names;
    for (const Function& f : script.functions) names.push_back(f.name);
    for (auto _ : state) {
        for (const std::string& name : names) benchmark::DoNotOptimize(script.findFunction(name));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
// The time shown is for a whole pass of one look-up per function; the cost of a single one is read
// from the items per second.
BENCHMARK(BM_FindFunction)->Arg(1000)->Arg(10000)->Arg(100000);

} // namespace

BENCHMARK_MAIN();
