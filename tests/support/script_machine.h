// A test-only interpreter of compiled script code, written from the instruction set alone so
// that it can judge the converter's output: run a function of the original script and of the
// converted one from the same state and compare their variables afterwards.
//
// Memory is one flat block of words per function (its symbols back to back) plus function 1's
// block for the globals; a block is named by its function index, as the pack's prologues store
// it. Every word holds a Value. The raw memory builtins 211 (address of block, word, element),
// 212 (store through an address) and 214 (address inside the record a variable points to), the
// pack's memory routines (UOperatorGetValue*, UOperatorVOffsetToPtr*, UOperatorBefore/After
// Plus/Minus, GetMemory) are emulated; other builtins and routines go to the hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "formats/script/script_file.h"

namespace vd::test {

struct MachineValue {
    enum class Kind : uint8_t { Int, Float, String, Address };
    Kind kind = Kind::Int;
    uint32_t bits = 0;  // int or float bits; for an address the word within its block
    uint32_t block = 0; // an address's block
    std::string text;   // a string's text

    static MachineValue integer(int32_t v) { return {Kind::Int, static_cast<uint32_t>(v), 0, {}}; }
    static MachineValue real(float v);
    static MachineValue string(std::string text) { return {Kind::String, 0, 0, std::move(text)}; }
    static MachineValue address(uint32_t block, uint32_t word) { return {Kind::Address, word, block, {}}; }
    float asFloat() const;
    // The same memory word: strings by text, addresses by place, numbers by bits.
    bool sameWord(const MachineValue& other) const;
    std::string describe() const;
};

struct MachineError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ScriptMachine {
public:
    using Value = MachineValue;
    // A builtin the machine doesn't emulate: number, arguments in parameter order.
    using BuiltinHook = std::function<Value(uint32_t number, const std::vector<Value>& arguments)>;
    // A script routine run in place of its code, by name.
    using RoutineHook = std::function<Value(ScriptMachine& machine, const std::vector<Value>& arguments)>;

    // slack: words each block has past its symbols, for code that writes past its last one.
    explicit ScriptMachine(const nox::script::ScriptFile& script, uint32_t slack = 0);

    // Runs the function with its arguments (first parameter first); gives its result, Int 0 for
    // none. Throws MachineError for code it can't run, a bad address or too many steps.
    Value call(size_t function, const std::vector<Value>& arguments = {});
    Value call(std::string_view name, const std::vector<Value>& arguments = {});

    // The words of a block (function index; 1 holds the globals).
    std::vector<Value>& block(uint32_t index);
    const std::vector<Value>& block(uint32_t index) const;
    Value& word(uint32_t block, uint64_t word);
    // Element e of symbol i of function f's block (f 1 for a global).
    Value& variable(size_t function, uint32_t symbol, uint32_t element = 0);

    const nox::script::ScriptFile& script() const { return *script_; }

    BuiltinHook builtins;
    std::map<std::string, RoutineHook, std::less<>> routines;
    uint64_t stepLimit = 1000000;
    // When set, an element must stay inside the variable its word lies in, else MachineError:
    // the word plus element of builtin 211 and of the memory routines, and the element an index
    // instruction adds to an address. Raw memory lets an element run on into the next variable;
    // lowered code names the variable and keeps an element computed at run time as it is, so
    // such a run says nothing about whether the lowering kept the function's meaning.
    bool elementsInVariables = false;
    // Every call of a builtin that went to the hook: number and arguments.
    std::vector<std::pair<uint32_t, std::vector<Value>>> builtinCalls;

private:
    Value run(size_t function);
    std::optional<Value> emulate(const std::string& name, const std::vector<Value>& arguments);
    Value callBuiltin(uint32_t number, std::vector<Value> arguments);
    // Word w + element e of a block, checked against w's variable when elementsInVariables.
    Value& element(uint32_t block, uint32_t w, int32_t e);

    const nox::script::ScriptFile* script_;
    std::vector<std::vector<Value>> blocks_;
    uint64_t steps_ = 0;
    int depth_ = 0;
};

// Differences between the variables of two machines, one line each: every element of every
// symbol of after's script (as many functions as before's script has), against the word at the
// same place relative to the symbol's start in before (an element past before's block compares
// with Int 0). Symbols in skip, {function, symbol}, are passed over.
std::vector<std::string> compareVariables(const ScriptMachine& before, const ScriptMachine& after,
                                          const std::set<std::pair<size_t, uint32_t>>& skip = {});

} // namespace vd::test
