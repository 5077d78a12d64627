/*
 * Executes compiled script code word by word against one vector of words per function. A call
 * first offers the function to emulate(); failing that, it copies the arguments into the
 * function's first symbols and lets run() work through the code with an operand stack of its own.
 * run() comes back to call() for script functions and goes to callBuiltin() for builtins. Blocks,
 * step count and call depth belong to the machine, so variables keep their values from one call to
 * the next. compareVariables() then sets the blocks of two machines against each other, symbol by
 * symbol.
 */
#include "tests/support/script_machine.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "formats/script/builtins.h"
#include "formats/script/opcodes.h"

namespace vd::test {

namespace script = nox::script;
using Value = MachineValue;
using Kind = MachineValue::Kind;

// Holds the float as its bit pattern (1.0f as 0x3F800000), so that integer instructions see the
// same word that memory would hold.
MachineValue MachineValue::real(float v) { return {Kind::Float, std::bit_cast<uint32_t>(v), 0, {}}; }

float MachineValue::asFloat() const { return std::bit_cast<float>(bits); }

bool MachineValue::sameWord(const MachineValue& other) const {
    if ((kind == Kind::String) != (other.kind == Kind::String) ||
        (kind == Kind::Address) != (other.kind == Kind::Address))
        return false;
    if (kind == Kind::String)
        return text == other.text;
    // Int and Float aren't told apart here: Int 0 and 0.0f are the same word, while 0.0f and -0.0f
    // differ in the sign bit.
    return bits == other.bits && block == other.block;
}

std::string MachineValue::describe() const {
    switch (kind) {
    case Kind::Int:
        return std::to_string(static_cast<int32_t>(bits));
    case Kind::Float:
        return std::to_string(asFloat()) + "f";
    case Kind::String:
        return "\"" + text + "\"";
    case Kind::Address:
        return "&" + std::to_string(block) + ":" + std::to_string(bits);
    }
    return "?";
}

namespace {

// Adds up the sizes of the symbols before this one: with sizes 1, 4, 2, symbol 2 starts at word 5.
// A symbol number past the last gives the total size, which is the first slack word if there is
// one.
uint32_t symbolOffset(const script::Function& f, uint32_t symbol) {
    uint64_t offset = 0;
    for (uint32_t i = 0; i < symbol && i < f.symbolSizes.size(); ++i)
        offset += f.symbolSizes[i];
    return static_cast<uint32_t>(offset);
}

int32_t asInt(const Value& v) { return static_cast<int32_t>(v.bits); }

Value boolean(bool b) { return Value::integer(b ? 1 : 0); }

// The value a store of that opcode writes, from the old word and the stored value.
Value storeResult(int32_t opcode, const Value& old, const Value& v) {
    // Each word is viewed both as int and as float without conversion; the opcode picks the view
    // it works on.
    const int32_t a = asInt(old);
    const int32_t b = asInt(v);
    const float x = old.asFloat();
    const float y = v.asFloat();
    switch (opcode) {
    // An address stays an address when stored as an int, so a pointer kept in an int variable can
    // still be followed. A float keeps its bits and is only relabelled; a string becomes 0.
    case 22: return v.kind == Kind::String ? Value::integer(0) : Value{v.kind == Kind::Address ? Kind::Address : Kind::Int, v.bits, v.block, {}};
    // The bits are relabelled, not converted: storing Int 1 gives the tiny float whose pattern is
    // 1, not 1.0f.
    case 23: return v.kind == Kind::String ? Value::real(0) : Value{Kind::Float, v.bits, 0, {}};
    case 24: return Value::string(v.kind == Kind::String ? v.text : std::string());
    // Worked out in unsigned so that overflow wraps, where signed overflow would be undefined. The
    // sums and differences do the same: 0x7FFFFFFF + 1 gives the lowest int.
    case 25: return Value::integer(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)));
    case 26: return Value::real(x * y);
    case 27:
        if (b == 0)
            throw MachineError("division by zero");
        return Value::integer(a / b);
    case 28: return Value::real(x / y);
    case 29: return Value::integer(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
    case 30: return Value::real(x + y);
    case 31: return Value::string(old.text + v.text);
    case 32: return Value::integer(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)));
    case 33: return Value::real(x - y);
    case 34:
        if (b == 0)
            throw MachineError("division by zero");
        return Value::integer(a % b);
    // Only the low five bits of the count matter, so a shift by 33 shifts by 1; C++ leaves shifts
    // of 32 or more undefined.
    case 57: return Value::integer(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)));
    case 58: return Value::integer(a >> (b & 31));
    case 59: return Value::integer(a & b);
    case 60: return Value::integer(a | b);
    case 61: return Value::integer(a ^ b);
    default: throw MachineError("no store " + std::to_string(opcode));
    }
}

// Gives the result of a two-operand instruction, l being the operand that was pushed first.
// Operands are read by the opcode's type, not by their kind, and comparisons give Int 1 or 0.
Value binary(int32_t opcode, const Value& l, const Value& r) {
    const int32_t a = asInt(l);
    const int32_t b = asInt(r);
    const float x = l.asFloat();
    const float y = r.asFloat();
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    switch (opcode) {
    case 7: return Value::integer(static_cast<int32_t>(ua + ub));
    case 8: return Value::real(x + y);
    case 9: return Value::integer(static_cast<int32_t>(ua - ub));
    case 10: return Value::real(x - y);
    case 11: return Value::integer(static_cast<int32_t>(ua * ub));
    case 12: return Value::real(x * y);
    case 13:
    case 15:
        if (b == 0)
            throw MachineError("division by zero");
        return Value::integer(opcode == 13 ? a / b : a % b);
    case 14: return Value::real(x / y);
    case 16: return Value::integer(a & b);
    case 17: return Value::integer(a | b);
    case 18: return Value::integer(a ^ b);
    case 35: return boolean(a == b);
    case 36: return boolean(x == y);
    case 37: return boolean(l.text == r.text);
    case 38: return Value::integer(static_cast<int32_t>(ua << (b & 31)));
    case 39: return Value::integer(a >> (b & 31));
    case 40: return boolean(a < b);
    case 41: return boolean(x < y);
    case 42: return boolean(l.text < r.text);
    case 43: return boolean(a > b);
    case 44: return boolean(x > y);
    case 45: return boolean(l.text > r.text);
    case 46: return boolean(a <= b);
    case 47: return boolean(x <= y);
    case 48: return boolean(l.text <= r.text);
    case 49: return boolean(a >= b);
    case 50: return boolean(x >= y);
    case 51: return boolean(l.text >= r.text);
    case 52: return boolean(a != b);
    case 53: return boolean(x != y);
    case 54: return boolean(l.text != r.text);
    // Both operands were evaluated before this instruction, so nothing is short-circuited here.
    case 55: return boolean(a != 0 && b != 0);
    case 56: return boolean(a != 0 || b != 0);
    case 73: return Value::string(l.text + r.text);
    default: throw MachineError("no operator " + std::to_string(opcode));
    }
}

// Must name the same opcodes as the cases of storeResult: run() sends what this rejects to
// binary(), which has no case for a store.
bool isStore(int32_t opcode) { return (opcode >= 22 && opcode <= 34) || (opcode >= 57 && opcode <= 61); }

} // namespace

// Only a pointer to the script is kept, so the script must outlive the machine. Symbols of 2 and 3
// words with a slack of 4 make a block of 9 words, each starting as Int 0.
ScriptMachine::ScriptMachine(const script::ScriptFile& s, uint32_t slack) : script_(&s) {
    blocks_.resize(s.functions.size());
    for (size_t f = 0; f < s.functions.size(); ++f) {
        uint64_t words = slack;
        for (uint32_t size : s.functions[f].symbolSizes)
            words += size;
        blocks_[f].assign(static_cast<size_t>(words), Value{});
    }
}

std::vector<Value>& ScriptMachine::block(uint32_t index) {
    if (index >= blocks_.size())
        throw MachineError("no block " + std::to_string(index));
    return blocks_[index];
}

const std::vector<Value>& ScriptMachine::block(uint32_t index) const {
    if (index >= blocks_.size())
        throw MachineError("no block " + std::to_string(index));
    return blocks_[index];
}

// The index is 64 bits wide so that a sum too big for 32 bits is refused here and doesn't wrap to
// a valid word. Slack words count as inside the block.
Value& ScriptMachine::word(uint32_t b, uint64_t w) {
    std::vector<Value>& words = block(b);
    if (w >= words.size())
        throw MachineError("word " + std::to_string(w) + " outside block " + std::to_string(b) + " of " +
                           std::to_string(words.size()) + " words");
    return words[static_cast<size_t>(w)];
}

Value& ScriptMachine::element(uint32_t b, uint32_t w, int32_t e) {
    // Sign extension lets a negative element step back: word 5, element -2 gives 3. Stepping back
    // past word 0 wraps to a huge number, which word() refuses.
    const uint64_t at = static_cast<uint64_t>(w) + static_cast<uint64_t>(static_cast<int64_t>(e));
    if (elementsInVariables) {
        // The variable whose words hold w (empty symbols hold none).
        block(b);
        // The call to block() just above is there for its range check, since functions[b] has
        // none.
        const std::vector<uint32_t>& sizes = script_->functions[b].symbolSizes;
        uint64_t offset = 0;
        size_t i = 0;
        // Walks to the symbol that holds w. With sizes 2, 0, 3 and w 2, the first symbol ends at 2
        // and is passed, the empty one is passed, and the third is found at offset 2.
        while (i < sizes.size() && (sizes[i] == 0 || offset + sizes[i] <= w))
            offset += sizes[i++];
        if (i == sizes.size() || w < offset)
            throw MachineError("word " + std::to_string(w) + " of block " + std::to_string(b) + " is no variable's");
        // For a variable at words 2 to 4 and w 3, elements -1 and 1 pass while -2 and 2 throw. The
        // negative side compares distances, because at may have wrapped.
        if (e < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(e)) > w - offset : at >= offset + sizes[i])
            throw MachineError("element " + std::to_string(e) + " from word " + std::to_string(w) + " of block " +
                               std::to_string(b) + " leaves its variable of " + std::to_string(sizes[i]) + " words");
    }
    return word(b, at);
}

// The element is checked against the block only, not against the symbol's size, so a large one
// reaches into the symbols that follow.
Value& ScriptMachine::variable(size_t function, uint32_t symbol, uint32_t element) {
    const script::Function& f = script_->functions.at(function);
    return word(static_cast<uint32_t>(function), static_cast<uint64_t>(symbolOffset(f, symbol)) + element);
}

Value ScriptMachine::call(std::string_view name, const std::vector<Value>& arguments) {
    std::optional<size_t> index = script_->findFunction(name);
    if (!index)
        throw MachineError("no function " + std::string(name));
    return call(*index, arguments);
}

Value ScriptMachine::call(size_t function, const std::vector<Value>& arguments) {
    if (function >= script_->functions.size())
        throw MachineError("no function " + std::to_string(function));
    const script::Function& f = script_->functions[function];
    // Emulated routines are settled before the arguments are stored, so the words of their own
    // parameters aren't written and they don't count towards the depth.
    if (std::optional<Value> emulated = emulate(f.name, arguments))
        return *emulated;
    // Parameters are the function's first symbols. Surplus arguments are dropped, and a parameter
    // given none keeps what its word last held. There is no frame per call: a recursive call
    // writes over the variables of the outer one.
    for (uint32_t a = 0; a < arguments.size() && a < f.argumentCount; ++a)
        variable(function, a) = arguments[a];
    // Each script call nests a C++ call of run(), so endless recursion must end in an error before
    // the native stack runs out. 200 levels are allowed.
    if (++depth_ > 200)
        throw MachineError("calls nested too deep");
    Value result = run(function);
    --depth_;
    return result;
}

// Gives the routine's result, or nullopt to tell call() to run the function's own code.
std::optional<Value> ScriptMachine::emulate(const std::string& name, const std::vector<Value>& args) {
    // Hooks are looked up first, so a test can also replace the routines emulated below.
    if (auto hook = routines.find(name); hook != routines.end())
        return hook->second(*this, args);
    // These routines share one argument layout: block, word, element.
    auto place = [&]() -> Value& {
        if (args.size() != 3)
            throw MachineError(name + " takes 3 arguments");
        return element(args[0].bits, args[1].bits, asInt(args[2]));
    };
    // rfind from position 0 is a prefix test, so every name that begins this way matches.
    if (name.rfind("UOperatorGetValue", 0) == 0)
        return place();
    if (name.rfind("UOperatorVOffsetToPtr", 0) == 0) {
        place(); // the address must lie in the block
        // The unsigned sum wraps for a negative element: 5 + 0xFFFFFFFE gives 3.
        return Value::address(args[0].bits, args[1].bits + args[2].bits);
    }
    const bool before = name == "UOperatorBeforePlus" || name == "UOperatorBeforeMinus";
    const bool after = name == "UOperatorAfterPlus" || name == "UOperatorAfterMinus";
    if (before || after) {
        Value& w = place();
        // Copied before the write because w refers to the word itself; the After forms return this
        // old value.
        const Value old = Value::integer(asInt(w));
        w = Value::integer(asInt(w) + (name.find("Plus") != std::string::npos ? 1 : -1));
        return before ? w : old;
    }
    if (name == "GetMemory") {
        if (args.size() != 1 || args[0].kind != Kind::Address)
            throw MachineError("GetMemory of no address");
        return word(args[0].block, args[0].bits);
    }
    return std::nullopt;
}

// Relies on run() to have sized args: three for 211 and 214, two for 212.
Value ScriptMachine::callBuiltin(uint32_t number, std::vector<Value> args) {
    if (number == 211) {
        // Called only for its range checks; the word it finds isn't read.
        element(args[0].bits, args[1].bits, asInt(args[2]));
        return Value::address(args[0].bits, args[1].bits + args[2].bits);
    }
    if (number == 212) {
        if (args[0].kind != Kind::Address)
            throw MachineError("a store through no address");
        // Replaces the whole word, kind included, with none of the conversion that storeResult
        // makes.
        word(args[0].block, args[0].bits) = args[1];
        return Value{};
    }
    if (number == 214) {
        // The first two arguments name the word that holds the pointer, the third is an offset
        // from where it points: a pointer to block 4, word 10 with offset 3 gives block 4, word
        // 13. The range is checked only when that address is used.
        const Value& pointer = word(args[0].bits, args[1].bits);
        if (pointer.kind != Kind::Address)
            throw MachineError("a record word through a variable that holds no address");
        return Value::address(pointer.block, pointer.bits + args[2].bits);
    }
    // Recorded ahead of the hook, so a call that then throws is in the list too.
    builtinCalls.emplace_back(number, args);
    if (!builtins)
        throw MachineError("builtin " + std::to_string(number) + " isn't emulated");
    return builtins(number, args);
}

// Runs one function from its first code word to a return or the end of the code. Values pass
// between instructions on a local stack, so whatever is left on it at a return is dropped.
Value ScriptMachine::run(size_t function) {
    const script::Function& f = script_->functions[function];
    const std::vector<uint32_t>& code = f.code;
    std::vector<Value> stack;
    auto pop = [&]() {
        if (stack.empty())
            throw MachineError(f.name + ": the stack runs dry");
        Value v = std::move(stack.back());
        stack.pop_back();
        return v;
    };
    // A nonzero flag means a symbol of function 1. Otherwise a negative index means a symbol of
    // function 0 (-3 is its symbol 3), and any other index one of the running function's own.
    auto varAddress = [&](uint32_t flag, int32_t index) {
        if (flag != 0)
            return Value::address(1, symbolOffset(script_->functions.at(1), static_cast<uint32_t>(index)));
        if (index < 0)
            return Value::address(0, symbolOffset(script_->functions.at(0), static_cast<uint32_t>(-index)));
        return Value::address(static_cast<uint32_t>(function), symbolOffset(f, static_cast<uint32_t>(index)));
    };
    size_t pc = 0;
    while (pc < code.size()) {
        // The count isn't reset between calls, so the limit covers everything the machine has run
        // since it was made.
        if (++steps_ > stepLimit)
            throw MachineError("more than " + std::to_string(stepLimit) + " steps");
        const int32_t opcode = static_cast<int32_t>(code[pc]);
        const uint32_t count = script::operandCount(code[pc]);
        // The last operand must lie inside the code: in 10 words, an instruction at 8 with two
        // operands would need word 10 and is refused.
        if (pc + count >= code.size() && count > 0)
            throw MachineError(f.name + ": code cut short");
        const uint32_t a = count >= 1 ? code[pc + 1] : 0;
        const uint32_t b = count >= 2 ? code[pc + 2] : 0;
        // Jumps replace this with their operand, an absolute index into the code. A target at or
        // past the end finishes the function with Int 0.
        size_t next = pc + 1 + count;
        switch (opcode) {
        case 0:
        case 1:
        case 3: {
            // Reads the symbol's first word. The value keeps the kind held in memory, whichever of
            // the three opcodes loads it.
            const Value address = varAddress(a, static_cast<int32_t>(b));
            stack.push_back(word(address.block, address.bits));
            break;
        }
        case 2: stack.push_back(varAddress(a, static_cast<int32_t>(b))); break;
        case 4: stack.push_back(Value::integer(static_cast<int32_t>(a))); break;
        // The operand is already a float's bit pattern, so it is relabelled, not converted.
        case 5: stack.push_back(Value{Kind::Float, a, 0, {}}); break;
        case 6:
            if (a >= script_->strings.size())
                throw MachineError("no string " + std::to_string(a));
            stack.push_back(Value::string(script_->strings[a]));
            break;
        case 19: next = a; break;
        case 20:
        case 21: {
            const bool set = pop().bits != 0;
            // Opcode 20 jumps on nonzero and 21 on zero; the condition is popped whether or not
            // the jump is taken.
            if (set == (opcode == 20))
                next = a;
            break;
        }
        case 62: stack.push_back(boolean(pop().bits == 0)); break;
        case 63: stack.push_back(Value::integer(~asInt(pop()))); break;
        // Subtracting from unsigned 0 lets the lowest int negate to itself without undefined
        // overflow.
        case 64: stack.push_back(Value::integer(static_cast<int32_t>(0u - pop().bits))); break;
        case 65: stack.push_back(Value::real(-pop().asFloat())); break;
        case 66:
        case 67:
        case 68: {
            // The index lies on top of the address it applies to.
            const int32_t index = asInt(pop());
            const Value address = pop();
            if (address.kind != Kind::Address)
                throw MachineError(f.name + ": an index of no address");
            const uint32_t at = address.bits + static_cast<uint32_t>(index);
            // Opcode 68 pushes the element's address, the other two its value. An address may
            // point outside the block until it is used, unless elementsInVariables asks for the
            // check now.
            if (opcode == 68) {
                if (elementsInVariables)
                    element(address.block, address.bits, index);
                stack.push_back(Value::address(address.block, at));
            } else {
                stack.push_back(element(address.block, address.bits, index));
            }
            break;
        }
        case 69: {
            std::vector<Value> args;
            bool result = false;
            // The raw memory builtins have their argument counts and results fixed here, without
            // going to the builtin table.
            if (a == 211 || a == 214) {
                args.resize(3);
                result = true;
            } else if (a == 212) {
                args.resize(2);
            } else {
                const script::Builtin& builtin = script::builtin(a);
                args.resize(builtin.argumentTypes.size());
                result = builtin.resultType != 0;
            }
            // Arguments were pushed first to last, so popping fills the list from its end.
            for (size_t i = args.size(); i-- > 0;)
                args[i] = pop();
            Value v = callBuiltin(a, std::move(args));
            if (result)
                stack.push_back(std::move(v));
            break;
        }
        case 70: {
            if (a >= script_->functions.size())
                throw MachineError("no function " + std::to_string(a));
            const script::Function& callee = script_->functions[a];
            std::vector<Value> args(callee.argumentCount);
            // The other way round from builtins: the top of the stack is the first parameter.
            for (Value& arg : args)
                arg = pop();
            Value v = call(a, args);
            // A result is pushed only when the callee declares one; an extra value would shift the
            // operands of later instructions.
            if (callee.resultFlag != 0)
                stack.push_back(std::move(v));
            break;
        }
        case 71: return f.resultFlag != 0 ? pop() : Value{};
        case 72: return Value{};
        default:
            if (isStore(opcode)) {
                // The value lies above the address it is stored through.
                const Value v = pop();
                const Value address = pop();
                if (address.kind != Kind::Address)
                    throw MachineError(f.name + ": a store through no address");
                Value& w = word(address.block, address.bits);
                w = storeResult(opcode, w, v);
                // The written word goes back on the stack, so an assignment can serve as a value;
                // it is the word after the store's conversion, not the operand.
                stack.push_back(w);
            } else if (opcode < 74) {
                // The right operand was pushed last and comes off first: for 7 - 2 the pops give
                // 2, then 7.
                const Value r = pop();
                const Value l = pop();
                stack.push_back(binary(opcode, l, r));
            } else {
                throw MachineError(f.name + ": unknown opcode " + std::to_string(opcode));
            }
        }
        pc = next;
    }
    return Value{};
}

// Functions and symbols are paired by index, not by name; names appear only in the messages.
std::vector<std::string> compareVariables(const ScriptMachine& before, const ScriptMachine& after,
                                          const std::set<std::pair<size_t, uint32_t>>& skip) {
    std::vector<std::string> differences;
    const script::ScriptFile& a = before.script();
    const script::ScriptFile& b = after.script();
    for (size_t f = 0; f < a.functions.size() && f < b.functions.size(); ++f) {
        const std::vector<Value>& wordsA = before.block(static_cast<uint32_t>(f));
        const std::vector<Value>& wordsB = after.block(static_cast<uint32_t>(f));
        const std::vector<uint32_t>& sizes = b.functions[f].symbolSizes;
        for (uint32_t i = 0; i < sizes.size(); ++i) {
            if (skip.count({f, i}))
                continue;
            // Each side's offset comes from its own script, so a symbol is still matched when the
            // ones before it have changed size.
            const uint64_t offsetA = symbolOffset(a.functions[f], i);
            const uint64_t offsetB = symbolOffset(b.functions[f], i);
            for (uint32_t e = 0; e < sizes[i]; ++e) {
                // If before's symbol is shorter, the extra elements are compared with whatever
                // follows it in before's block, and with Int 0 once that block ends.
                const Value va = offsetA + e < wordsA.size() ? wordsA[offsetA + e] : Value{};
                const Value vb = offsetB + e < wordsB.size() ? wordsB[offsetB + e] : Value{};
                if (!va.sameWord(vb))
                    differences.push_back(b.functions[f].name + " symbol " + std::to_string(i) + "[" +
                                          std::to_string(e) + "]: " + va.describe() + " before, " + vb.describe() +
                                          " after");
            }
        }
    }
    return differences;
}

} // namespace vd::test
