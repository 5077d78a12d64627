/*
 * Turns the converter's decoded code back into script words and completes the output script with
 * the helper functions VdStub, VdDispatch0 and VdHost. writeBack encodes one function at a time
 * and notes each string the input lacked by word position in absentStrings, because the final
 * string table isn't known yet. addRuntimeFunctions then appends the helpers, grows arrays,
 * renumbers the string constants and patches the noted words. It has to run once and after the
 * last writeBack, since it rewrites string numbers inside the written words. Both count functions
 * through hostIndex and hostCalled, so these must be settled before the first writeBack.
 */
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "formats/script/compile_records.h"
#include "formats/script/compiler.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

// The source calls builtins and no script function, so its compiled code holds no function index
// that would have to be moved into the output script. Its string constant does have to be moved,
// which addRuntimeFunctions does.
constexpr std::string_view kHostSource = "int VdHost()\n"
                                         "{\n"
                                         "    int h;\n"
                                         "    h = GetHost();\n"
                                         "    if (h) {\n"
                                         "        return h;\n"
                                         "    }\n"
                                         "    return LuauCallReturn(\"VdHost\");\n"
                                         "}\n";

// Each argument is declared as a one-word variable and no other locals exist. Offsets are left to
// the computeSymbolOffsets loop in addRuntimeFunctions, which runs once the function has been
// appended.
script::Function makeFunction(std::string name, uint32_t arguments, uint32_t result, const Code& code) {
    script::Function f;
    f.name = std::move(name);
    f.argumentCount = arguments;
    f.resultFlag = result;
    f.setSymbols(std::vector<uint32_t>(arguments, 1));
    f.code = encodeCode(code);
    return f;
}

} // namespace

// Gives the output's final function count even before the helpers are appended: with hostIndex 102
// it is 103 when VdHost is called and 102 when it isn't.
size_t Converter::convertedFunctionCount() const { return static_cast<size_t>(hostIndex) + (hostCalled ? 1 : 0); }

// Follows a symbolic stack once, front to back, over the raw input words and tracks each PushInt
// operand of at least n until a call takes it as a function value. The result is the positions of
// those operand words, ascending. A large number used in another way isn't reported, since its
// size alone doesn't make it a function value.
std::vector<size_t> Converter::pastEndValueWords(size_t function) const {
    const std::vector<uint32_t>& words = input.functions[function].code;
    const FunctionView v = view(function);
    const size_t n = input.functions.size();
    constexpr size_t none = SIZE_MAX;
    constexpr size_t kArgumentsLookedAt = 16; // more than any builtin takes
    std::vector<size_t> stack; // per entry: the operand word of a PushInt past the functions, or none
    std::vector<size_t> found;
    std::vector<size_t> taken;
    for (size_t p = 0; p < words.size();) {
        const uint32_t opcode = words[p];
        // An unknown opcode has no known length, so the next instruction can't be located; what
        // was found up to here is kept.
        if (!script::opcodeName(opcode))
            break;
        const uint32_t operands = script::operandCount(opcode);
        // An instruction takes 1 + operands words. With two operands and two words left, 2 <= 2
        // ends the scan before words[p + 2] would be read past the end.
        if (words.size() - p <= operands)
            break;
        const Ins ins{static_cast<int32_t>(opcode), operands > 0 ? static_cast<int32_t>(words[p + 1]) : 0,
                      operands > 1 ? static_cast<int32_t>(words[p + 2]) : 0, 0};
        const StackEffect effect = stackEffect(ins, v);
        // A straight scan doesn't know the stack after a jump or an unknown effect. Dropping the
        // entries may lose a find, but avoids pairing a value with the wrong argument.
        if (effect.unknown || isJump(ins.opcode)) {
            stack.clear();
            p += 1 + operands;
            continue;
        }
        // Argument j at j (the first lies deepest); only a builtin's first arguments and a
        // routine's one argument are looked at, whatever count the callee claims.
        taken.assign(std::min<size_t>(effect.takes, kArgumentsLookedAt), none);
        const size_t depth = std::min<size_t>(effect.takes, stack.size());
        // The top of the stack is the last argument: with three taken, i = 0 fills taken[2] and i
        // = 2 fills taken[0]. When the stack holds fewer entries than the call takes, the deepest
        // arguments stay none.
        for (size_t i = 0; i < depth; ++i) {
            const size_t j = effect.takes - 1 - i;
            if (j < taken.size())
                taken[j] = stack.back();
            stack.pop_back();
        }
        size_t passed = none; // what an identity routine gives back
        if (ins.opcode == op::CallBuiltin && isKnownBuiltin(ins.argument)) {
            const script::Builtin& builtin = script::builtin(static_cast<uint32_t>(ins.argument));
            for (size_t j = 0; j < taken.size() && j < builtin.argumentTypes.size(); ++j)
                if (builtin.argumentTypes[j] == script::typeFunction && taken[j] != none)
                    found.push_back(taken[j]);
        } else if (ins.opcode == op::CallScript && taken.size() == 1 && taken[0] != none &&
                   static_cast<uint32_t>(ins.argument) < n) {
            // A value passed through an Identity routine goes back on the stack as that call's
            // result, so a builtin further on can still be traced to the original PushInt.
            const LibraryRule* row = libraryRule(static_cast<uint32_t>(ins.argument));
            if (isCallOf(ins, "UOperatorLoadFunction"))
                found.push_back(taken[0]);
            else if (row && row->kind == LibraryKind::Identity)
                passed = taken[0];
        }
        for (uint32_t g = 0; g < effect.gives; ++g) {
            // Negative numbers are ruled out before the unsigned comparison, which would take -1
            // for a huge index.
            const bool value = ins.opcode == op::PushInt && ins.argument >= 0 && static_cast<uint32_t>(ins.argument) >= n;
            stack.push_back(value ? p + 1 : g == 0 ? passed : none);
        }
        p += 1 + operands;
    }
    // Finds come in the order in which calls consume the values, which can differ from word order
    // when calls are nested.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// A function that didn't decode keeps the words already in out, and addRuntimeFunctions corrects
// its references. In the others, string operands written here are still numbers of the working
// out.strings.
void Converter::writeBack(size_t function) {
    if (!decoded.has(function))
        return;
    Code& code = codes[function];
    const size_t n = input.functions.size();
    // Distances past the end are kept: a function value 103 in an input of 100 functions lies 3
    // past its end, so 3 is the distance handed to pastEnd with this count.
    const size_t functions = convertedFunctionCount();
    bool innerReturn = false;
    size_t word = 0; // the instruction's first word in the written code
    for (size_t i = 0; i < code.ins.size(); ++i) {
        Ins& ins = code.ins[i];
        if (ins.opcode == op::LoadVarString)
            ins.opcode = op::LoadVarInt;
        // The written code has Return as its last instruction alone; an earlier one becomes
        // Return0, and the function then counts as edited.
        if (ins.opcode == op::Return && i + 1 != code.ins.size()) {
            ins.opcode = op::Return0;
            innerReturn = true;
        }
        // What the input named and lacked names as far past the ends of out's tables.
        if (ins.opcode == op::CallScript && ins.argument == kAbsent)
            ins.argument = static_cast<int32_t>(pastEnd(functions, static_cast<uint32_t>(ins.argument2)));
        else if (ins.opcode == op::PushString && ins.argument == kAbsent)
            absentStrings.push_back({function, word + 1, static_cast<uint32_t>(ins.argument2)});
        else if (ins.opcode == op::PushInt && ins.argument2 == kValuePastEnd)
            ins.argument = static_cast<int32_t>(pastEnd(functions, static_cast<uint32_t>(ins.argument) - n));
        // Counted with the opcode as rewritten above, so that word + 1 in absentStrings is the
        // operand's position in the encoded words.
        word += 1 + script::operandCount(static_cast<uint32_t>(ins.opcode));
    }
    if (innerReturn)
        edited.set(function);
    // Adding a Return at the end shifts no earlier word, so the positions noted in absentStrings
    // still hold. Empty code stays empty.
    if (!code.ins.empty() && code.ins.back().opcode != op::Return)
        code.ins.push_back(code.make(op::Return));
    out.functions[function].code = encodeCode(code);
}

// The order of the appends fixes the helpers' indices, with VdHost last. Array growth, offsets and
// strings come afterwards because the helpers go through the same offset and string steps as the
// map's functions.
void Converter::addRuntimeFunctions() {
    const size_t n = input.functions.size();

    // VdStub(kind, number): tells the engine about a dead (kind 1) or to-do stub.
    {
        Code code;
        // Emits one engine call with five arguments: the name, VdStub's second argument and three
        // zeros. The caller picks the ending, Return0 for the branch in the middle and Return for
        // the last one, which is the shape writeBack gives too.
        auto report = [&](const char* what, int32_t end) {
            code.ins.push_back(code.make(op::PushString, internString(what)));
            code.ins.push_back(code.make(op::LoadVarInt, 0, 1));
            for (int i = 0; i < 3; ++i)
                code.ins.push_back(code.make(op::PushInt, 0));
            code.ins.push_back(code.make(op::CallBuiltin, static_cast<int32_t>(script::luauCallNumber)));
            code.ins.push_back(code.make(end));
        };
        code.ins.push_back(code.make(op::LoadVarInt, 0, 0));
        code.ins.push_back(code.make(op::PushInt, kDeadStub));
        code.ins.push_back(code.make(op::IntEq));
        const size_t jump = code.ins.size();
        code.ins.push_back(code.make(op::JumpIfNot));
        report("VdDead", op::Return0);
        const size_t todo = code.ins.size();
        report("VdTodo", op::Return);
        // A jump names its target by instruction id, not by position, so it can be filled in once
        // the target exists. A kind other than kDeadStub lands on the VdTodo report.
        code.ins[jump].argument = code.ins[todo].id;
        out.functions.push_back(makeFunction("VdStub", 2, 0, code));
    }

    // VdDispatch0(index): calls the function value of that index.
    if (dispatchCalled) {
        // Functions 0 and 1 and those that take arguments are left out, so an index naming one of
        // them matches no test and VdDispatch0 returns without a call. With no targets the body is
        // a lone Return.
        std::vector<int32_t> targets;
        for (int32_t t : functionValues)
            if (t > 1 && static_cast<size_t>(t) < n && input.functions[static_cast<size_t>(t)].argumentCount == 0)
                targets.push_back(t);
        Code code;
        std::vector<size_t> jumps;      // each target's JumpIfNot: to the next target's test
        std::vector<size_t> toEnd;      // the Jumps after each call but the last
        std::vector<size_t> heads;      // each target's first instruction
        for (size_t i = 0; i < targets.size(); ++i) {
            heads.push_back(code.ins.size());
            code.ins.push_back(code.make(op::LoadVarInt, 0, 0));
            code.ins.push_back(code.make(op::PushInt, targets[i]));
            code.ins.push_back(code.make(op::IntEq));
            jumps.push_back(code.ins.size());
            code.ins.push_back(code.make(op::JumpIfNot));
            code.ins.push_back(code.make(op::CallScript, targets[i]));
            // The last call is followed directly by the final Return and needs no Jump.
            if (i + 1 < targets.size()) {
                toEnd.push_back(code.ins.size());
                code.ins.push_back(code.make(op::Jump));
            }
            tally.dispatchTargets.push_back(input.functions[static_cast<size_t>(targets[i])].name);
        }
        code.ins.push_back(code.make(op::Return));
        const int32_t endId = code.ins.back().id;
        // With targets 5 and 9, a failed test for 5 jumps to heads[1], the test for 9, and a
        // failed test for 9 jumps to the final Return.
        for (size_t i = 0; i < jumps.size(); ++i)
            code.ins[jumps[i]].argument = i + 1 < heads.size() ? code.ins[heads[i + 1]].id : endId;
        for (size_t at : toEnd)
            code.ins[at].argument = endId;
        out.functions.push_back(makeFunction("VdDispatch0", 1, 0, code));
    }

    // VdHost(): the game's host, or the engine's answer when the game has none.
    if (hostCalled) {
        const script::CompileResult compiled = script::compile(kHostSource, script::CompileOptions{});
        std::optional<size_t> index = compiled.script ? compiled.script->findFunction("VdHost") : std::nullopt;
        if (!index)
            throw std::logic_error("VdHost's source doesn't compile: " + compiled.diagnosticsText("VdHost"));
        const script::ScriptFile& host = *compiled.script;
        script::Function f = host.functions[*index];
        std::string error;
        std::optional<Code> code = decodeCode(f, error);
        if (!code)
            throw std::logic_error("VdHost: " + error);
        // The compiled operands number strings in host's own table; they are interned into
        // out.strings, the table the string loop below reads.
        for (Ins& ins : code->ins)
            if (ins.opcode == op::PushString && static_cast<uint32_t>(ins.argument) < host.strings.size())
                ins.argument = internString(host.strings[static_cast<uint32_t>(ins.argument)]);
        f.code = encodeCode(*code);
        // writeBack's past-end numbers relied on hostIndex before this function existed, so a
        // different position here would make them wrong.
        if (out.functions.size() != static_cast<size_t>(hostIndex))
            throw std::logic_error("VdHost isn't at its index");
        out.functions.push_back(std::move(f));
    }

    // Globals are sized in function 1, locals in their own function. A growth of 2 makes a
    // four-word variable six words. This has to precede computeSymbolOffsets, because a grown
    // variable moves those behind it.
    for (const auto& [key, words] : arrayGrowth) {
        const size_t owner = key.global ? 1 : key.function;
        if (owner >= out.functions.size() || key.index < 0)
            continue;
        std::vector<uint32_t>& sizes = out.functions[owner].symbolSizes;
        if (static_cast<size_t>(key.index) < sizes.size())
            sizes[static_cast<size_t>(key.index)] += static_cast<uint32_t>(words);
    }
    for (script::Function& f : out.functions)
        computeSymbolOffsets(f);

    // String constants in order of use, one entry per use; unused ones are dropped. A
    // reference to a string or function the input lacks names as far past the new ends: the
    // written-back code holds its absent form, the code of a GLOBAL that didn't decode the
    // input's own words.
    std::vector<std::string> strings;
    for (size_t i = 0; i < out.functions.size(); ++i) {
        std::vector<uint32_t>& words = out.functions[i].code;
        // Such a function still holds the input's words, and its string numbers are looked up in
        // out.strings unchanged, so that table must still begin with the input's strings in their
        // order.
        const bool asRead = i < n && !decoded.has(i) && state[i] == kMapCode;
        if (asRead) {
            // A function value the input lacks keeps its distance past the functions too.
            for (size_t w : pastEndValueWords(i)) {
                // w was found in the input's words but indexes the output's, which works because
                // this function's words haven't been changed yet.
                words[w] = pastEnd(out.functions.size(), words[w] - static_cast<uint32_t>(n));
                tally.warnings.push_back({input.functions[i].name, "at " + std::to_string(w - 1) +
                                                                       ": a function value that names no function, " +
                                                                       std::to_string(words[w])});
            }
        }
        // Operands are replaced in place, so instruction boundaries don't move during the walk.
        // After an instruction without operands, operand is really the next opcode and goes
        // unused.
        for (size_t p = 0; p + 1 < words.size(); p += 1 + script::operandCount(words[p])) {
            const uint32_t operand = words[p + 1];
            if (asRead && words[p] == static_cast<uint32_t>(op::CallScript) && operand >= n) {
                words[p + 1] = pastEnd(out.functions.size(), operand - static_cast<uint32_t>(n));
                continue;
            }
            if (words[p] != static_cast<uint32_t>(op::PushString))
                continue;
            if (asRead && operand >= input.strings.size()) {
                absentStrings.push_back({i, p + 1, operand - static_cast<uint32_t>(input.strings.size())});
                continue;
            }
            // This is the absent form left by writeBack; its word is already listed in
            // absentStrings and is filled in after the loop.
            if (operand >= out.strings.size())
                continue;
            // Pushes of A, B and A again give the table A, B, A and the operands 0, 1, 2.
            words[p + 1] = static_cast<uint32_t>(strings.size());
            strings.push_back(out.strings[operand]);
        }
    }
    // Has to wait for the loop's end, as the distance is measured from the end of the finished
    // table.
    for (const AbsentString& absent : absentStrings)
        out.functions[absent.function].code[absent.word] = pastEnd(strings.size(), absent.distance);
    // From here on, numbers handed out earlier by internString no longer fit out.strings, so
    // passes that intern strings must be finished.
    out.strings = std::move(strings);
    out.rebuildIndex();
}

} // namespace vd
