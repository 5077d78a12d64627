// The converter's model of one function's code. A function's code words are decoded into
// instructions whose jumps name instructions by id, not word offsets; passes find whole
// expressions through an operand tree built by simulating the value stack, replace their spans,
// and the code is encoded back into words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/opcodes.h"
#include "formats/script/script_file.h"

namespace vd {

// Opcode numbers the converter writes or looks for.
namespace op {
inline constexpr int32_t LoadVarInt = 0;
inline constexpr int32_t LoadVarFloat = 1;
inline constexpr int32_t LoadVarPtr = 2;
inline constexpr int32_t LoadVarString = 3;
inline constexpr int32_t PushInt = 4;
inline constexpr int32_t PushFloat = 5;
inline constexpr int32_t PushString = 6;
inline constexpr int32_t IntAdd = 7;
inline constexpr int32_t Jump = 19;
inline constexpr int32_t JumpIf = 20;
inline constexpr int32_t JumpIfNot = 21;
inline constexpr int32_t IntEq = 35;
inline constexpr int32_t IndexPtr = 68;
inline constexpr int32_t CallBuiltin = 69;
inline constexpr int32_t CallScript = 70;
inline constexpr int32_t Return0 = 71;
inline constexpr int32_t Return = 72;
} // namespace op

// Bits of a value kind.
inline constexpr uint8_t kKindInt = 1;
inline constexpr uint8_t kKindFloat = 2;
inline constexpr uint8_t kKindString = 4;

// One instruction.
struct Ins {
    int32_t opcode = 0;
    int32_t argument = 0;  // a jump's target id; else the first operand word (0 when none)
    int32_t argument2 = 0; // the second operand word (0 when none)
    int32_t id = 0;        // unique within its Code, never reused, kept when instructions move

    bool operator==(const Ins&) const = default;
};

// The absent form of a PushString or CallScript that names no string or function of the
// script it was read from: kAbsent as its operand, and in argument2 how far past the end of that
// table it named. No table of the converted script reaches kAbsent, so every pass takes it for a
// reference to nothing, however many strings and functions the converter adds; the written code
// names as far past the end of the converted script's table (pastEnd).
inline constexpr int32_t kAbsent = INT32_MIN;
// argument2 of a PushInt that a script gives as a function value (a function-typed builtin
// argument, UOperatorLoadFunction's or the engine's item-use call's) naming no function of it:
// the written code names as far past the end of the converted script's functions.
inline constexpr int32_t kValuePastEnd = 1;

// One function's code as the passes edit it.
struct Code {
    std::vector<Ins> ins; // in execution order
    int32_t nextId = 1;   // the id the next new instruction gets

    // A new instruction with the next id. Throws std::logic_error when the ids are used up.
    Ins make(int32_t opcode, int32_t argument = 0, int32_t argument2 = 0);
};

// One instruction's place in the operand tree.
struct TreeNode {
    int32_t first = 0;             // first instruction of the span: operands' spans, then itself
    int32_t results = 0;           // values the instruction leaves on the stack
    std::vector<int32_t> operands; // producers whose values it takes, deepest first
    int32_t parent = -1;           // the instruction that takes this node's values; -1 none
    bool whole = true;             // node and operands form one clean expression
};

// The operand tree over one Code: one node per instruction, at the same index. Invalid after
// any edit of the code.
struct Tree {
    std::vector<TreeNode> nodes;
};

// A function's signature, for functions appended after the script's own.
struct Signature {
    uint32_t arguments = 0;
    uint32_t result = 0; // non-zero when the function returns a value

    bool operator==(const Signature&) const = default;
};

// What the stack simulation needs to know of the function being analysed.
struct FunctionView {
    const nox::script::ScriptFile* script = nullptr;
    size_t function = 0;
    const std::vector<uint32_t>* sizes = nullptr;       // the function's symbol sizes
    const std::vector<uint32_t>* globalSizes = nullptr; // function 1's; null without one
    uint32_t resultFlag = 0;
    std::vector<Signature> added; // functions appended after the script's, in index order

    // Size in words of the variable a variable access names; 1 when it cannot be told.
    uint32_t variableSize(const Ins& ins) const;
};

struct StackEffect {
    uint32_t takes = 0;
    uint32_t gives = 0;
    bool unknown = false;
};

// One replacement of the instructions first..last (inclusive).
struct Edit {
    int32_t first = 0;
    int32_t last = 0;
    std::vector<Ins> replacement;
};

// A rewrite callback: offered one whole node, it returns the instructions that replace the
// node's span, or nothing to leave it. New instructions take ids from the Code.
using RewriteCallback =
    std::function<std::optional<std::vector<Ins>>(Code& code, const Tree& tree, int node)>;
using FunctionPredicate = std::function<bool(size_t function)>;

// Names one script variable; ordered by (global, function, index).
struct VariableKey {
    bool global = false;
    size_t function = 0; // 1 for a global, else the function whose local it is
    int32_t index = 0;   // the symbol index

    auto operator<=>(const VariableKey&) const = default;
};

// A resolved variable access.
struct Place {
    bool global = false;
    int32_t index = 0;
    uint32_t size = 1;
    bool wholeVariable = true;      // one word, named whole: no element code
    std::vector<Ins> elementCode;   // for an element: the code computing its index
    bool grown = false;             // reaches one past the array's end; the array grows
};

// Decodes a function's code words. On failure gives nothing and the reason in error.
std::optional<Code> decodeCode(const nox::script::Function& function, std::string& error);

// Gives every PushString and CallScript that names no string or function of a script of that
// many strings and functions its absent form.
void markAbsentReferences(Code& code, size_t strings, size_t functions);

// The index distance places past the end of a table of count entries; the last index of all
// when there is none that far.
uint32_t pastEnd(size_t count, uint32_t distance);

// Encodes the code into words. Throws std::logic_error for a jump to an id the code lacks.
std::vector<uint32_t> encodeCode(const Code& code);

StackEffect stackEffect(const Ins& ins, const FunctionView& view);

// Kind bits of the value instruction index gives: kKindFloat, kKindString, kKindInt for other
// builtin results, 0 for everything else.
uint8_t valueKind(const Code& code, int index);

Tree buildTree(const Code& code, const FunctionView& view);

// The operand tree of code that grows at its end, built one instruction at a time as buildTree
// builds it: append gives the instruction appended to the code its node; cutBack takes the last
// node, which must be whole, and its span off the end again, leaving the stack as it was before
// the span. The view must outlive the builder.
class TreeBuilder {
public:
    explicit TreeBuilder(const FunctionView& view) : view_(&view) {}
    void append(const Ins& ins);
    void cutBack();
    // Appends the nodes of a whole node's span taken from another place of the code (the last
    // node its root), their indices moved by delta, as append would build them for the same
    // instructions. Only while no instruction of unknown effect has been appended (clean).
    void adopt(std::vector<TreeNode>&& nodes, int32_t delta);
    bool clean() const { return !unknownSeen_; }
    Tree tree;

private:
    struct Entry {
        int32_t producer;
        int32_t value;
    };
    const FunctionView* view_;
    std::vector<Entry> stack_;
    std::vector<int32_t> counts_;
    bool unknownSeen_ = false;
};

// The view of a function of a whole script, with no functions appended after it.
FunctionView scriptFunctionView(const nox::script::ScriptFile& script, size_t function);

// Applies non-overlapping edits; jumps to a replaced run's first instruction follow it. The
// edits' replacements may gain a final Return (an emptied run at the end of the code).
void spliceCode(Code& code, std::vector<Edit>& edits);

// Points each jump of `ins` at what stands where its target stood: `moved` maps a removed or
// replaced instruction's id to the id that takes its place, followed through chains of moves.
void retargetJumps(std::vector<Ins>& ins, const std::unordered_map<int32_t, int32_t>& moved);

// The ids that jumps name.
std::set<int32_t> jumpTargets(const Code& code);
// Per instruction, whether a jump names it: jumpTargets in one linear walk.
std::vector<bool> jumpTargetFlags(const Code& code);

// What instructions [first, last] of a code do besides giving values: `acts` when they call a
// builtin or a script function or store, `reads` when they load a variable or an element or
// call a builtin that only reads (effectFreeBuiltins).
struct SpanEffects {
    bool acts = false;
    bool reads = false;
};
SpanEffects spanEffects(const Code& code, int first, int last);
// Whether two such runs give the same values and leave the same state in either order: neither
// acts, or one acts and the other neither acts nor reads.
bool commute(const SpanEffects& a, const SpanEffects& b);

// A copy of the instructions of node's span.
std::vector<Ins> nodeSpan(const Code& code, const Tree& tree, int node);

// Appends the address of place: LoadVarPtr, and for an element its index code and IndexPtr.
void emitPlace(Code& code, std::vector<Ins>& out, const Place& place);

// The game builtin 0-210 of that exact name; throws std::logic_error "no builtin <name>".
int builtinNumber(std::string_view name);

bool isJump(int32_t opcode);
bool isKnownBuiltin(int64_t number); // 0-210, 1034 and 1051
// The builtin type-checks fewer arguments than position k needs.
bool isUncheckedArgument(const nox::script::Builtin& builtin, size_t k);
// The element depth places below the top (0 is the top); -1 past the bottom.
int32_t stackPeek(const std::vector<int32_t>& stack, size_t depth);
// Symbol offsets and locals size from the symbol sizes.
void computeSymbolOffsets(nox::script::Function& function);

} // namespace vd
