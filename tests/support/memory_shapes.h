// Random memory-access shapes for the memory lowering's property check (a test and a fuzz
// target): a script whose function 2 reaches random globals and locals through the raw memory
// builtins and the pack's memory routines, over random symbol tables drawn from the bytes. Most
// accesses name a word inside a variable and an element inside it (a constant, or local 0, which
// holds a small number the function sets first), so that the lowering can resolve them; now and
// then a word is any word of the block, or an element lies one before or one past its variable.
// The check converts the script and runs both scripts in the test-only interpreter: every
// function must pass the code check and the two must leave the same variables whenever the
// original's elements stay inside their variables.
#pragma once

#include <algorithm>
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
    const char* names[] = {"GLOBAL", "GLOBAL", "F", "MapInitialize", "UOperatorGetValueint",
                           "UOperatorAfterPlus", "GetMemory", "UOperatorVOffsetToPtrint",
                           "UOperatorBeforePlus", "UOperatorBeforeMinus", "UOperatorAfterMinus"};
    constexpr uint32_t kRead = 4, kGetMemory = 6, kAddress = 7;
    constexpr uint32_t kIncrements[] = {5, 8, 9, 10};
    script.functions.resize(std::size(names));
    for (size_t f = 0; f < std::size(names); ++f)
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
    for (size_t f = 4; f < std::size(names); ++f) {
        script.functions[f].argumentCount = f == kGetMemory ? 1 : 3;
        script.functions[f].resultFlag = 1;
        script.functions[f].setSymbols(std::vector<uint32_t>(script.functions[f].argumentCount, 1));
        script.functions[f].code = {4, 0, 71, 72};
    }
    script.functions[3].code = {70, 2, 72};
    // The computed index: local 0 holds it from the start, and only words drawn as any word of
    // the block (below) change it.
    const uint32_t indexValue = next() % 3;
    std::vector<uint32_t>& code = script.functions[2].code;
    code = {4, 0x4B4E494C, 2, 0, own, 4, 2, 22, 2, 0, 0, 4, indexValue, 22};

    // The variables an access may name: (global, first word, size). Reads may name local 0 as
    // well; neither kind names F's own-block variable, whose value the memory routines use.
    struct Variable {
        bool global;
        uint32_t offset, size;
    };
    std::vector<Variable> written, read;
    for (size_t f = 1; f <= 2; ++f) {
        const nox::script::Function& table = script.functions[f];
        for (size_t i = 0; i < table.symbolSizes.size(); ++i) {
            if (table.symbolSizes[i] == 0 || (f == 2 && i == own))
                continue;
            const Variable v{f == 1, table.symbolOffsets[i], table.symbolSizes[i]};
            read.push_back(v);
            if (f == 1 || i != 0)
                written.push_back(v);
        }
    }
    const uint32_t globalWords = script.functions[1].localsSize + 2;
    const uint32_t localWords = script.functions[2].localsSize + 2;
    // Block, word and index pushed in the order of the callee: a builtin's first parameter
    // first, a routine's last.
    auto address = [&](bool routine, bool write) {
        const std::vector<Variable>& pool = write ? written : read;
        const uint32_t mode = next() % 64;
        bool global = false;
        uint32_t word = 0;
        std::vector<uint32_t> index;
        if (mode == 63 || pool.empty()) {
            // Any word of the block (or two past it), mostly element 0; now and then -1, 1, 2,
            // or the index local.
            global = next() % 2 == 0;
            word = next() % (global ? globalWords : localWords);
            const uint32_t choice = next() % 8;
            const int32_t constant = choice < 4 ? 0 : choice == 4 ? -1 : static_cast<int32_t>(choice) - 4;
            index = choice == 7 ? std::vector<uint32_t>{0, 0, 0}
                                : std::vector<uint32_t>{4, static_cast<uint32_t>(constant)};
        } else {
            const Variable& v = pool[next() % pool.size()];
            global = v.global;
            const uint32_t choice = next() % 64;
            uint32_t relative = next() % v.size;
            int32_t element = static_cast<int32_t>(next() % v.size);
            if (choice < 20 && v.size > 1 && v.size > indexValue) {
                // The element is the index local's value: the word lies that far before the end.
                relative %= v.size - indexValue;
                index = {0, 0, 0};
            } else {
                if (choice == 63)
                    element = next() % 2 == 0 ? -1 : static_cast<int32_t>(v.size);
                index = {4, static_cast<uint32_t>(element - static_cast<int32_t>(relative))};
            }
            word = v.offset + relative;
        }
        std::vector<uint32_t> block = global ? std::vector<uint32_t>{4, 1} : std::vector<uint32_t>{0, 0, own};
        std::vector<uint32_t> out = routine ? index : block;
        out.insert(out.end(), {4, word});
        const std::vector<uint32_t>& last = routine ? block : index;
        out.insert(out.end(), last.begin(), last.end());
        return out;
    };
    // An address through builtin 211 or the address routine.
    auto pointer = [&](bool write) {
        const bool routine = next() % 4 == 0;
        std::vector<uint32_t> out = address(routine, write);
        if (routine)
            out.insert(out.end(), {70, kAddress});
        else
            out.insert(out.end(), {69, 211});
        return out;
    };
    for (uint32_t n = 1 + next() % 7; n > 0; --n) {
        const uint32_t kind = next() % 4;
        std::vector<uint32_t> target = pointer(true);
        code.insert(code.end(), target.begin(), target.end());
        std::vector<uint32_t> source;
        if (kind == 0) {
            source = {4, next()};
        } else if (kind == 1) {
            source = address(true, false);
            source.insert(source.end(), {70, kRead});
        } else if (kind == 2) {
            source = address(true, true);
            source.insert(source.end(), {70, kIncrements[next() % 4]});
        } else {
            source = pointer(false);
            source.insert(source.end(), {70, kGetMemory});
        }
        code.insert(code.end(), source.begin(), source.end());
        code.insert(code.end(), {69, 212});
    }
    code.push_back(72);
    return script;
}

// An empty text when the converted script passes the code check and, unless F (function 2)
// became a stub, agrees with the original in the interpreter (a run the original can't finish, or
// whose elements leave their variables, proves nothing and passes); else the problem. compared,
// when given, is set when the two runs were compared and F stores through an address at least
// once: an F that does nothing is no evidence.
inline std::string checkMemoryLowering(const nox::script::ScriptFile& script, bool* compared = nullptr) {
    if (compared)
        *compared = false;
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
    if (compared) {
        std::string error;
        const std::optional<Code> code = decodeCode(script.functions[2], error);
        *compared = code && std::any_of(code->ins.begin(), code->ins.end(), [](const Ins& ins) {
                        return ins.opcode == op::CallBuiltin && ins.argument == 212;
                    });
    }
    std::string problems;
    for (const std::string& line : compareVariables(before, after, skip))
        problems += line + "\n";
    return problems;
}

// checkMemoryLowering over the script the bytes give.
inline std::string checkMemoryShapes(std::span<const uint8_t> bytes, bool* compared = nullptr) {
    return checkMemoryLowering(memoryShapesScript(bytes), compared);
}

} // namespace vd::test
