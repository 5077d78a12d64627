// Layout validation: the script must have the shape the system's compiler gives every script.
// Decodes each function's code, records instruction starts, jump targets and the object
// variables in use, runs the type analysis and naming, and decides the order in which the
// function bodies print so that the string constants keep their numbers.
#include "formats/script/decompile/decompiler.h"

#include <algorithm>

#include "formats/script/builtins.h"
#include "formats/script/opcodes.h"

namespace nox::script {

namespace {

constexpr std::uint32_t returnWord = toWord(Opcode::Return);

[[noreturn]] void fail(const Function& function, std::string_view text) {
    throw Failure(function.name + std::string(text));
}

[[noreturn]] void fail(const Function& function, std::string_view text, std::uint32_t number) {
    throw Failure(function.name + std::string(text) + std::to_string(number));
}

// Decodes function f's words into instructions; checks the end of the code.
void decodeFunction(const Function& function, std::vector<DecodedInstruction>& out,
                    std::vector<std::int32_t>& startAt) {
    // Only the last word is known at this point. It may still be an operand of the instruction
    // before it, so the decoded end is tested again after the loop.
    const std::vector<std::uint32_t>& words = function.code;
    if (words.empty() || words.back() != returnWord) {
        fail(function, ": the code doesn't end with Return");
    }
    // Indexed by word offset: a word that starts an instruction gets that instruction's index in
    // out, and an operand word keeps -1. validate() relies on the -1 to refuse jumps that land
    // between instructions.
    startAt.assign(words.size(), -1);
    out.reserve(words.size() / 2 + 1);
    std::size_t offset = 0;
    while (offset < words.size()) {
        const std::uint32_t opcode = words[offset];
        // The opcode has to be in range before its operand count is asked for, since that count
        // decides where the next instruction starts.
        if (opcode >= opcodeCount) fail(function, ": unknown opcode ", opcode);
        const std::uint32_t operands = operandCount(opcode);
        // The last operand sits at offset + operands and must exist. With 3 words, an instruction
        // at offset 1 that takes 2 operands would need word 3, so it fails here.
        if (offset + operands >= words.size()) fail(function, ": code cut short");
        DecodedInstruction instruction;
        instruction.offset = static_cast<std::uint32_t>(offset);
        instruction.opcode = opcode;
        if (operands >= 1) instruction.a = words[offset + 1];
        if (operands >= 2) instruction.b = words[offset + 2];
        instruction.words = operands + 1;
        startAt[offset] = static_cast<std::int32_t>(out.size());
        out.push_back(instruction);
        offset += instruction.words;
    }
    // Catches a final word that equals Return but was consumed as an operand, which the test on
    // words.back() lets through.
    if (out.back().opcode != returnWord) fail(function, ": the code doesn't end with Return");
}

} // namespace

// Checks the two GLOBAL functions first, because the checks on every other function index into
// their symbol tables. Decoding of all functions comes next, then types, names and string order,
// each building on the members filled before it. Any broken rule throws Failure, so a normal
// return means every check held.
void Decompiler::validate() {
    const std::vector<Function>& functions = script->functions;
    const std::size_t functionCount = functions.size();
    if (functionCount < 2) throw Failure("a script needs its two GLOBAL functions");

    const Function& layout = functions[0];
    // The order of the tests matters: emptiness is ruled out before symbolSizes[0] is read, and
    // the code size before code[0]. Symbol 0 has size 0, so object variables are numbered from 1.
    if (layout.symbolSizes.empty() || layout.symbolSizes[0] != 0 || layout.code.size() != 1 ||
        layout.code[0] != returnWord || layout.argumentCount != 0 || layout.resultFlag != 0 ||
        layout.name != "GLOBAL") {
        throw Failure("function 0 isn't a GLOBAL holding only the object variables' layout");
    }
    if (std::find(layout.symbolSizes.begin() + 1, layout.symbolSizes.end(), 0u) !=
        layout.symbolSizes.end()) {
        throw Failure("an object variable of size 0");
    }
    usedObjectVars.clear();

    const Function& globals = functions[1];
    if (globals.name != "GLOBAL" || globals.symbolSizes.size() < 4 ||
        globals.argumentCount != 0 || globals.resultFlag != 0) {
        throw Failure("function 1 isn't a GLOBAL with the four language globals");
    }
    // The size test above makes begin() + 4 a valid iterator.
    if (!std::all_of(globals.symbolSizes.begin(), globals.symbolSizes.begin() + 4,
                     [](std::uint32_t size) { return size == 1; })) {
        throw Failure("GLOBAL's first four symbols aren't one word each");
    }

    // Every slot starts empty because decodeFunction appends to its output. A second run therefore
    // doesn't keep instructions from the first.
    code.assign(functionCount, {});
    instructionAt.assign(functionCount, {});
    jumpTargets.assign(functionCount, {});

    for (std::size_t f = 0; f < functionCount; ++f) {
        const Function& function = functions[f];
        std::vector<DecodedInstruction>& instructions = code[f];
        decodeFunction(function, instructions, instructionAt[f]);
        // Indexed by word offset, like instructionAt, and not by instruction index.
        jumpTargets[f].assign(function.code.size(), 0);

        // The loop stops before the last instruction, which decodeFunction has proved to be a
        // Return. Any Return met inside the loop is therefore an early one.
        for (std::size_t k = 0; k + 1 < instructions.size(); ++k) {
            const DecodedInstruction& instruction = instructions[k];
            const std::uint32_t a = instruction.a;
            switch (static_cast<Opcode>(instruction.opcode)) {
            case Opcode::Return:
                fail(function, ": a Return before the end");
            case Opcode::Jump:
            case Opcode::JumpIf:
            case Opcode::JumpIfNot:
                // The range test must come first, as it guards the lookup. A jump to the final
                // Return is accepted, since that word starts an instruction.
                if (a >= function.code.size() || instructionAt[f][a] < 0) {
                    fail(function, ": a jump into an instruction");
                }
                jumpTargets[f][a] = 1;
                break;
            case Opcode::LoadVarInt:
            case Opcode::LoadVarFloat:
            case Opcode::LoadVarPtr:
            case Opcode::LoadVarString: {
                if (a > 1) fail(function, ": a variable's global flag that isn't 0 or 1");
                // Flag 0 covers both a function's own symbols and object variables, so GLOBAL may
                // only read with flag 1.
                if (f == 1 && a == 0) {
                    throw Failure("GLOBAL reads its own symbols as locals, or an object variable");
                }
                // The operand is read as signed: zero and up is a symbol index, below zero is an
                // object variable's number negated. The word 0xFFFFFFFE becomes -2, which is
                // object variable 2.
                const auto index = static_cast<std::int32_t>(instruction.b);
                if (index < 0) {
                    if (a == 1) fail(function, ": a negative global");
                    // Negated in 64 bits, because the lowest 32-bit value has no positive
                    // counterpart in 32 bits.
                    const std::int64_t number = -static_cast<std::int64_t>(index);
                    if (static_cast<std::uint64_t>(number) >= layout.symbolSizes.size()) {
                        fail(function, ": an object variable that isn't there");
                    }
                    usedObjectVars.insert(static_cast<std::int32_t>(number));
                } else {
                    const Function& owner = a == 1 ? globals : function;
                    if (static_cast<std::size_t>(index) >= owner.symbolSizes.size()) {
                        fail(function, ": a variable that isn't there");
                    }
                }
                break;
            }
            case Opcode::CallScript:
                // Functions 0 and 1 are the two GLOBALs and can't be called.
                if (a < 2 || a >= functionCount) fail(function, ": a call to function ", a);
                break;
            case Opcode::CallBuiltin:
                if (!isBuiltinNumber(a)) fail(function, ": no builtin ", a);
                break;
            case Opcode::PushString:
                // orderStrings() indexes its table of pushed strings with this operand and relies
                // on this bound.
                if (a >= script->strings.size()) fail(function, ": no string ", a);
                break;
            default:
                break;
            }
        }

        if (f >= 2) {
            // Arguments take the first argumentCount symbols. The size comparison comes first so
            // that the end iterator stays within the vector.
            if (function.symbolSizes.size() < function.argumentCount ||
                !std::all_of(function.symbolSizes.begin(),
                             function.symbolSizes.begin() + function.argumentCount,
                             [](std::uint32_t size) { return size == 1; })) {
                fail(function, ": an argument that isn't one word");
            }
            if (function.name.empty() || function.name == "GLOBAL") {
                throw Failure("a function named '" + function.name + "'");
            }
        }
    }

    // Needs the complete usedObjectVars, so it can't move above the loop. Sizes 0, 1, 1 with only
    // variable 2 in use give true; any use of variable 1 gives false.
    standardLayout = layout.symbolSizes.size() >= 3 && layout.symbolSizes[1] == 1 &&
                     usedObjectVars.count(1) == 0;

    analyzeTypes(false);
    // The layout flag is an assumption that the analysis can refute. When it does, the types are
    // worked out again without it, and the conflict counts below are read from that later run.
    if (standardLayout && layoutBroken) {
        standardLayout = false;
        analyzeTypes(false);
    }
    if (floatConflicts > 0) {
        // The flag stays set here, so the runs further down start with it as well.
        floatRetry = true;
        analyzeTypes(false);
    }
    if (objectIntConflicts > 0 && otherConflicts == 0) {
        analyzeTypes(true);
    } else if (hintsRefusedAcrossObjects) {
        // Hints refused where the joins met an int and an object, or a clash that no one class's
        // hints made: types that read objects as ints stand when they take more of the hints.
        const std::size_t taken = hintsTaken();
        analyzeTypes(true);
        // A tie goes back to false: with 5 hints taken before and 5 now, the analysis runs once
        // more to restore the earlier result. Only a strictly higher count keeps the types just
        // found.
        if (hintsTaken() <= taken) analyzeTypes(false);
    }

    // With a single layout entry, the one of size 0, there are no object variables and this stays
    // false.
    rawObjectVars = !standardLayout && layout.symbolSizes.size() >= 2;
    assignNames();
    orderStrings();
}

// Sorts the functions by their first string number, slots those without strings in between, then
// hands each string that no code pushes to a neighbouring function. Say function 2 pushes 3 and 4,
// function 3 none, function 4 pushes 0 and 1, and nothing pushes 2. The print order is 4, 2, 3,
// and string 2 goes after function 4.
void Decompiler::orderStrings() {
    const std::vector<Function>& functions = script->functions;
    const std::size_t functionCount = functions.size();
    const std::size_t stringCount = script->strings.size();
    std::vector<std::uint8_t> pushed(stringCount, 0);

    // Functions with strings, as {first string number, function index}; the others in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> withStrings;
    std::vector<std::uint8_t> stringless(functionCount, 0);
    for (std::size_t f = 2; f < functionCount; ++f) {
        bool any = false;
        std::uint32_t previous = 0;
        for (const DecodedInstruction& instruction : code[f]) {
            if (instruction.opcode != toWord(Opcode::PushString)) continue;
            const std::uint32_t number = instruction.a;
            if (pushed[number] != 0) {
                throw Failure("string " + std::to_string(number) + " is pushed twice");
            }
            pushed[number] = 1;
            if (!any) {
                withStrings.emplace_back(number, static_cast<std::uint32_t>(f));
            } else if (number != previous + 1) {
                fail(functions[f], ": its strings aren't numbered in code order");
            }
            any = true;
            previous = number;
        }
        if (!any) stringless[f] = 1;
    }

    std::uint32_t globalStrings = 0;  // GLOBAL pushes 0, 1, ... up to one below this
    for (const DecodedInstruction& instruction : code[1]) {
        if (instruction.opcode != toWord(Opcode::PushString)) continue;
        // The functions' pushes are already marked, so this also refuses a string that GLOBAL
        // shares with a function.
        if (instruction.a != globalStrings || pushed[instruction.a] != 0) {
            throw Failure("a global's initialiser has a string out of the source's order");
        }
        pushed[instruction.a] = 1;
        ++globalStrings;
    }

    std::sort(withStrings.begin(), withStrings.end());
    if (globalStrings > 0 && !withStrings.empty() && withStrings.front().first < globalStrings) {
        throw Failure("a global's initialiser has a string out of the source's order");
    }

    // Each function without strings follows the function just below it in index order (the one
    // of the next lower index: every user function is placed), or leads when it is function 2.
    printOrder.clear();
    auto appendStringlessRun = [&](std::size_t from) {
        // The run ends at the next function that has strings, which places its own followers in
        // turn. Each function from 2 up thus lands in printOrder exactly once.
        for (std::size_t f = from; f < functionCount && stringless[f] != 0; ++f) {
            printOrder.push_back(static_cast<std::uint32_t>(f));
        }
    };
    appendStringlessRun(2);
    for (const auto& [first, f] : withStrings) {
        printOrder.push_back(f);
        appendStringlessRun(static_cast<std::size_t>(f) + 1);
    }
    // True as soon as one function prints ahead of another with a lower index.
    needsPrototypes = !std::is_sorted(printOrder.begin(), printOrder.end());

    // Both lists are indexed by function index, not by position in printOrder.
    stringsBefore.assign(functionCount, {});
    stringsAfter.assign(functionCount, {});
    std::size_t below = 0;  // entries of withStrings whose first string is below the current one
    for (std::size_t i = 0; i < stringCount; ++i) {
        while (below < withStrings.size() && withStrings[below].first < i) ++below;
        if (pushed[i] != 0) continue;
        const auto number = static_cast<std::uint32_t>(i);
        if (below > 0) {
            // The string lies past this function's whole run, since a number inside the run would
            // be marked as pushed.
            stringsAfter[withStrings[below - 1].second].push_back(number);
        } else if (printOrder.empty()) {
            throw Failure("string constants with no function to keep them in");
        } else {
            // No function's strings start below this one, so it has to precede everything in
            // printOrder. If GLOBAL pushes 0 and 1 and the first function string is 3, string 2
            // ends up here.
            stringsBefore[printOrder.front()].push_back(number);
        }
    }
}

} // namespace nox::script
