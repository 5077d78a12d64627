// Random memory-access shapes for the memory lowering's property check (a test and a fuzz
// target): a script whose function 2 reaches random globals and locals through the raw memory
// builtins and the pack's memory routines, with block, word and index constants drawn from the
// bytes over random symbol tables. The check converts it and runs both scripts in the test-only
// interpreter: every function must pass the code check and the two must leave the same variables
// whenever the original's elements stay inside their variables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "formats/script/opcodes.h"
#include "formats/script/script_file.h"
#include "tests/support/script_machine.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd::test {

inline nox::script::ScriptFile memoryShapesScript(std::span<const uint8_t> bytes) {
    size_t at = 0;
    auto next = [&]() -> uint32_t { return at < bytes.size() ? bytes[at++] : 0u; };
    nox::script::ScriptFile script;
    script.functions.resize(7);
    const char* names[] = {"GLOBAL", "GLOBAL", "F", "MapInitialize", "UOperatorGetValueint",
                           "UOperatorAfterPlus", "GetMemory"};
    for (size_t f = 0; f < 7; ++f)
        script.functions[f].name = names[f];
    std::vector<uint32_t> globals(1 + next() % 10);
    for (uint32_t& size : globals)
        size = next() % 5;
    script.functions[1].setSymbols(globals);
    std::vector<uint32_t> locals(1 + next() % 5);
    for (uint32_t& size : locals)
        size = next() % 4;
    // Local 0 gives the computed indices: a word of its own, not one it shares with the next.
    locals[0] = 1 + locals[0] % 3;
    const uint32_t own = static_cast<uint32_t>(locals.size());
    locals.push_back(1);
    script.functions[2].setSymbols(locals);
    for (size_t f = 4; f < 7; ++f) {
        script.functions[f].argumentCount = f == 6 ? 1 : 3;
        script.functions[f].resultFlag = 1;
        script.functions[f].setSymbols(std::vector<uint32_t>(script.functions[f].argumentCount, 1));
        script.functions[f].code = {4, 0, 71, 72};
    }
    script.functions[3].code = {70, 2, 72};
    std::vector<uint32_t>& code = script.functions[2].code;
    code = {4, 0x4B4E494C, 2, 0, own, 4, 2, 22};
    const uint32_t globalWords = script.functions[1].localsSize + 2;
    const uint32_t localWords = script.functions[2].localsSize + 2;
    // Block, word and index pushed in the order of the callee: a builtin's first parameter
    // first, a routine's last.
    auto address = [&](bool routine) {
        const bool global = next() % 2 == 0;
        const uint32_t word = next() % (global ? globalWords : localWords);
        const uint32_t choice = next() % 8;
        std::vector<uint32_t> block = global ? std::vector<uint32_t>{4, 1} : std::vector<uint32_t>{0, 0, own};
        // Mostly element 0; now and then -1, 1, 2, or an index read from local 0 (which holds 0
        // until an access through word 0 changes it).
        const int32_t constant = choice < 4 ? 0 : choice == 4 ? -1 : static_cast<int32_t>(choice) - 4;
        std::vector<uint32_t> index = choice == 7 ? std::vector<uint32_t>{0, 0, 0}
                                                  : std::vector<uint32_t>{4, static_cast<uint32_t>(constant)};
        std::vector<uint32_t> out = routine ? index : block;
        out.insert(out.end(), {4, word});
        const std::vector<uint32_t>& last = routine ? block : index;
        out.insert(out.end(), last.begin(), last.end());
        return out;
    };
    for (uint32_t n = next() % 8; n > 0; --n) {
        const uint32_t kind = next() % 4;
        std::vector<uint32_t> target = address(false);
        code.insert(code.end(), target.begin(), target.end());
        code.insert(code.end(), {69, 211});
        std::vector<uint32_t> source;
        if (kind == 0) {
            source = {4, next()};
        } else if (kind == 1 || kind == 2) {
            source = address(true);
            source.insert(source.end(), {70, kind == 1 ? 4u : 5u});
        } else {
            source = address(false);
            source.insert(source.end(), {69, 211, 70, 6});
        }
        code.insert(code.end(), source.begin(), source.end());
        code.insert(code.end(), {69, 212});
    }
    code.push_back(72);
    return script;
}

// An empty text when the converted script passes the code check and, unless F became a stub,
// agrees with the original in the interpreter (a run the original can't finish, or whose elements
// leave their variables, proves nothing and passes); else the problem. compared, when given, is
// set when the two runs were compared.
inline std::string checkMemoryShapes(std::span<const uint8_t> bytes, bool* compared = nullptr) {
    const nox::script::ScriptFile script = memoryShapesScript(bytes);
    Rules rules;
    MapContext context;
    ScriptConversion conversion;
    applyConverter(rules, conversion, script, context, 1);
    const nox::script::ScriptFile& out = conversion.script;
    for (size_t f = 0; f < out.functions.size(); ++f)
        if (std::optional<std::string> problem = nox::script::checkFunctionCode(out, f))
            return *problem;
    // Code the lowering couldn't clear became a to-do stub: nothing to run. A grown array's new
    // element was the next symbol's word in the original, and values flow between the two there:
    // no variable-by-variable comparison holds (the growth has a test of its own).
    if (conversion.tally.stubNames.count(2) || !conversion.tally.pastEndFixed.empty())
        return "";
    // The lowering keeps an element computed at run time as it is: it promises the function's
    // meaning for elements inside their variables, and a run whose elements leave them (an
    // index local that an earlier increment changed, say) proves nothing.
    ScriptMachine before(script, 8);
    ScriptMachine after(out, 8);
    before.elementsInVariables = true;
    after.elementsInVariables = true;
    try {
        before.call(size_t{3});
    } catch (const MachineError&) {
        return "";
    }
    try {
        after.call(size_t{3});
    } catch (const MachineError& e) {
        return std::string("the converted script stops: ") + e.what();
    }
    const std::set<std::pair<size_t, uint32_t>> skip{
        {2, static_cast<uint32_t>(script.functions[2].symbolSizes.size() - 1)}};
    if (compared)
        *compared = true;
    std::string problems;
    for (const std::string& line : compareVariables(before, after, skip))
        problems += line + "\n";
    return problems;
}

} // namespace vd::test
