// The script decompiler: a compiled script back to source that the system's compiler turns into
// the same bytes, proved by recompiling it.
//
//   validate (layout, decoding, types and names, string order)
//     -> per round: sourceText (globals, object variables, each function structured, in the
//        goto form or as a stub) -> compile -> diffFunction per function -> write and compare
//
// The records below are shared by every stage. A function body is rebuilt as statements whose
// expressions are trees made by replaying the code on a simulated stack. Every stage throws
// Failure for a script it can't handle; decompile turns each into a note and never lets one out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/script/compile_records.h"
#include "formats/script/migration.h"
#include "formats/script/script_file.h"

namespace nox::script {

struct DecompileOptions {
    const CompileInfo* compileInfo = nullptr;  // names and type hints; not owned, may be null
    bool useEmbedded = false;  // answer from the script's embedded source when it has one
};

// A user function's printing level when the rounds end.
enum class FunctionStatus : std::uint8_t {
    Clean = 0,      // its structured form never failed
    Gotos = 1,      // it stands in the goto form
    Different = 2,  // it failed twice
};

struct DecompileResult {
    std::string source;
    bool embedded = false;    // source is the script's embedded source
    bool compiles = false;    // the last compile of source gave a script
    bool roundTrips = false;  // and that script equals the given one
    std::vector<FunctionStatus> status;  // functions 2, 3, ... in order
    std::vector<std::string> notes;      // problems in the order they arose
    // The script was refused whole (its last note says why): there is no source (source is
    // empty, compiles and roundTrips false) and every user function is Different. Set for a
    // script that fails validation and for one whose globals or file layout can't be printed;
    // a result without it holds a source with every function.
    bool refused = false;
    std::optional<MigrationResult> migration;  // only when a migration ran and changed something
};

// The decompiler's own exception; what() is the plain English text of the problem.
class Failure : public std::runtime_error {
public:
    explicit Failure(const char* text) : std::runtime_error(text) {}
    explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

struct DecodedInstruction {
    std::uint32_t offset = 0;  // word offset in its function's code
    std::uint32_t opcode = 0;
    std::uint32_t a = 0;  // first operand word, 0 when there is none
    std::uint32_t b = 0;  // second operand word, 0 when there is none
    std::uint32_t words = 1;  // 1 plus the operand count
};

// ---- Expression trees ----
//
// A variable is named as an instruction names it: global set, symbol index of function 1;
// global clear and index >= 0, symbol index of the current function; global clear and index < 0,
// object variable -index (symbol -index of function 0).
enum class NodeKind : std::uint8_t {
    IntLiteral = 0,     // value: the word
    FloatLiteral = 1,   // value: the float's bits
    StringLiteral = 2,  // value: the string constant's number
    Variable = 3,       // global, index
    Element = 4,        // global, index of the array; children: [index]
    Address = 5,        // global, index; with element set children: [index]
    Call = 6,           // value: builtin number or function index; children: arguments in order
    Unary = 7,          // value: the opcode; children: [operand]
    Binary = 8,         // value: the opcode; children: [left, right]
    Assign = 9,         // value: the store opcode; children: [address, value]
};

struct Node;
using NodePtr = std::shared_ptr<const Node>;
// Recycles the memory of the simulation's nodes; shared by the nodes it made, so it lives as
// long as the last of them. One thread's.
struct NodePool;

// Never changed once it is on a stack.
struct Node {
    NodeKind kind = NodeKind::IntLiteral;
    std::uint32_t value = 0;
    bool global = false;
    std::int32_t index = 0;
    bool element = false;     // an Address of one element of an array
    bool scriptCall = false;  // a Call of a user function
    std::vector<NodePtr> children;
    // Levels of the tree below and including this node (a leaf is 1). The simulation refuses a
    // tree taller than the parser's nesting limit, so every walk over a tree stays shallow.
    std::uint32_t height = 1;
};

// The simulated stack of expression trees, its top at the back.
using ExpressionStack = std::vector<NodePtr>;

// ---- Statements ----
enum class StatementKind : std::uint8_t {
    Expression = 0,    // expr: a tree left on the stack
    If = 1,            // expr: condition; body, elseBody, hasElse
    Loop = 2,          // expr: condition or empty; body
    Switch = 3,        // expr: the value; body: with the Case and Default labels; switchVar
    Break = 4,
    Continue = 5,
    Return = 6,        // expr: value or empty
    Goto = 7,          // target: word offset
    GotoIf = 8,        // expr, target
    GotoIfNot = 9,     // expr, target
    Label = 10,        // target: the word offset it marks
    Case = 11,         // expr: the case value
    Default = 12,
    UnusedString = 13, // target: the string constant's number
};

struct Statement {
    StatementKind kind = StatementKind::Expression;
    NodePtr expr;
    std::vector<Statement> body;
    std::vector<Statement> elseBody;
    bool hasElse = false;
    std::uint32_t target = 0;
    std::pair<bool, std::int32_t> switchVar{false, 0};  // {global flag, symbol number}
};

// What a jump means inside the region being structured.
struct LoopContext {
    std::uint32_t breakTarget = 0;
    bool hasBreak = false;
    std::uint32_t continueTarget = 0;
    bool hasContinue = false;
    const std::set<std::uint32_t>* caseOffsets = nullptr;  // at a switch body's top level only
};

// Case and Default labels of a switch by the offset they stand at, equal keys in insertion order.
using CaseMap = std::multimap<std::uint32_t, Statement>;

// One entry of the type inference's simulated stack.
struct TypeItem {
    int typeVar = -1;         // the value's type variable; -1 for an address
    bool isAddress = false;   // a variable's address (LoadVarPtr)
    int addressVar = -1;      // the addressed variable's type variable; -1 for a value
    bool objectVar = false;   // the address is an object variable's
    bool indexed = false;     // the address went through IndexPtr
    bool zeroLiteral = false; // the value is a PushInt of 0
};

// Type masks of the inference: a set of candidate types.
inline constexpr std::uint8_t maskInt = 1;
inline constexpr std::uint8_t maskFloat = 2;
inline constexpr std::uint8_t maskString = 4;
inline constexpr std::uint8_t maskObject = 8;
inline constexpr std::uint8_t maskUnknown = 15;

enum class UnifyStrength : std::uint8_t { Weak, Strong };

// One decompile's working object: built over the script and the options (which must outlive
// it), used on one thread, destroyed at the end of the call.
class Decompiler {
public:
    Decompiler(const ScriptFile& script, const DecompileOptions& options)
        : script(&script), options(&options) {}

    Decompiler(const Decompiler&) = delete;
    Decompiler& operator=(const Decompiler&) = delete;

    // ---- Layout (validate) ----
    std::set<std::int32_t> usedObjectVars;  // object variables that any code names
    bool standardLayout = false;  // object variable 1 is the compiler's reserved slot
    bool rawObjectVars = false;   // the source starts with "//@raw_object_vars"
    bool layoutBroken = false;    // an object variable's element read with IndexInt/IndexFloat

    // ---- Types (analyzeTypes) and names (assignNames) ----
    std::vector<int> objectVarTypeVars;  // per symbol of function 0
    std::vector<std::string> objectVarNames;
    std::vector<std::uint8_t> objectVarTypes;
    std::vector<int> typeParent;           // the type variables: parent, a root its own
    std::vector<std::uint8_t> typeMask;    // meaningful at a root
    std::vector<int> globalTypeVars;       // per symbol of function 1
    std::vector<std::vector<int>> localTypeVars;  // per function, per symbol
    std::vector<int> resultTypeVars;              // per function; -1 for 0 and 1
    // {value, array} type variables of each object-variable element read of the last run.
    std::vector<std::pair<int, int>> elementReads;
    // Variables of the last run met as the int or object side of a float conflict: the printer
    // converts them with __bits or __bitsf, so they are numbers.
    std::vector<int> convertedVars;
    // Per type variable of the last run, 1 on a symbol's or a result's own variable whose hint
    // was refused: the walks leave no room for its type, or the joins with it met a class of
    // another type. Such a hint is no hint for the final type either. Empty without a
    // compileInfo.
    std::vector<std::uint8_t> refusedHints;
    // The last run refused hints for a clash that leaving out no one class's hints ended, or
    // for one of an int with an object where hints gave both sides: types that read objects
    // as ints may take more of them.
    bool hintsRefusedAcrossObjects = false;
    std::int32_t conflicts = 0;
    std::int32_t objectIntConflicts = 0;
    std::int32_t floatConflicts = 0;
    std::int32_t otherConflicts = 0;
    bool ignoreObjectType = false;  // the source starts with "//@ignore_object_type"
    bool floatRetry = false;        // every run starts with the prepass
    bool prepass = false;           // weak joins do nothing
    std::vector<std::string> globalNames;
    std::vector<std::vector<std::string>> localNames;  // per function, per symbol
    std::vector<std::uint8_t> globalTypes;
    std::vector<std::vector<std::uint8_t>> localTypes;
    std::vector<std::uint8_t> resultTypes;  // per function; 0 for void and functions 0, 1

    // ---- String order (orderStrings) ----
    std::vector<std::uint32_t> printOrder;  // user functions in the order their bodies print
    bool needsPrototypes = false;
    std::vector<std::vector<std::uint32_t>> stringsBefore;  // per function: unused strings
    std::vector<std::vector<std::uint32_t>> stringsAfter;

    // ---- The body printer's working state ----
    std::size_t currentFunction = 0;
    std::uint32_t endOffset = 0;  // offset of the current function's final Return
    std::set<std::uint32_t> placedLabels;
    std::set<std::uint32_t> gotoTargets;
    bool switchVarsHidden = false;
    std::set<std::uint32_t> hiddenSwitchVars;
    // Regions being structured inside one another, bounded by the parser's nesting limit.
    std::uint32_t regionDepth = 0;
    // The current function's Jump instructions by target: the offsets of the Jumps that land on
    // word w are jumpOffsets[jumpListStart[w] .. jumpListStart[w + 1]), in code order.
    std::vector<std::uint32_t> jumpListStart;
    std::vector<std::uint32_t> jumpOffsets;

    std::vector<std::pair<std::uint32_t, std::size_t>> lineMap;  // {first line, function}

    std::shared_ptr<NodePool> nodePool;  // made by the first simulate

    const ScriptFile* script;
    const DecompileOptions* options;

    // ---- Decoded code (validate) ----
    std::vector<std::vector<DecodedInstruction>> code;  // per function, in code order
    // Per function, per code word: the index in code of the instruction that starts there, -1
    // inside an instruction.
    std::vector<std::vector<std::int32_t>> instructionAt;
    // Per function, per code word: 1 where a Jump, JumpIf or JumpIfNot lands.
    std::vector<std::vector<std::uint8_t>> jumpTargets;

    // Whether offset is a jump target of function f (false outside its code).
    bool isJumpTarget(std::size_t f, std::uint32_t offset) const;
    // The instruction of function f that starts at offset, or null.
    const DecodedInstruction* instructionStartingAt(std::size_t f, std::uint32_t offset) const;

    // ---- Variable queries ----
    std::uint32_t symbolSize(std::size_t f, bool global, std::int32_t index) const;
    std::uint8_t variableType(std::size_t f, bool global, std::int32_t index) const;
    int variableTypeVar(std::size_t f, bool global, std::int32_t index) const;

    // ---- The driver ----
    void run(DecompileResult& result);
    void migrateEmbedded(DecompileResult& result) const;
    bool matchesEmbedded(const ScriptFile& compiled) const;

    // ---- Layout validation and string order ----
    void validate();
    void orderStrings();

    // ---- Type inference and naming ----
    void analyzeTypes(bool ignoreObjectTypes);
    // The last analysis again with object types read as int, and the names and final types
    // made again from it; nothing when object types are ignored already.
    void retypeIgnoringObjects();
    // With a compileInfo: how many of its hints the last run's final types take (an object hint
    // is not taken while object types are read as int).
    std::size_t hintsTaken();
    void inferFunction(std::size_t f);
    // Joins each object variable element read of the last walk to its array, unless the read
    // converts the element (an int or object read as a float, or the other way round). With a
    // compileInfo, every hint narrows its variable before the joins; hints of one class that
    // don't agree, and those that a clash of the finished joins meets which leaving them out
    // ends, are refused and the joins are made again without them (refusedHints).
    void joinElementReads();
    struct SymbolHint {
        int var;             // the symbol's or the result's own type variable
        std::uint8_t mask;   // its hint, folded as the run folds
        std::uint8_t type;   // its type code
    };
    // The compileInfo's value-type hints of this run's variables, one per variable, the entry
    // the names take: the globals from 4, the object variables from 1, the locals and the
    // results of the functions it finds.
    std::vector<SymbolHint> collectHints() const;
    // The joins of joinElementReads, the reads of the arrays whose allowed mask (at their roots,
    // empty for none) is every type last. With clashes, appends the clashes met, judged after
    // the last join: the index of each read whose join met a class of another type or whose
    // conversion no longer fits the classes it ends between, and the size of elementReads plus
    // k for each convertedVars entry k of the walks whose class ended a string.
    void joinReadsWithHints(const std::vector<std::uint8_t>& allowed,
                            std::vector<std::uint32_t>* clashes);
    // With a compileInfo: the convertedVars keep only their int and object bits (a hint can't
    // make a string of them).
    void keepConvertedNumbers();
    void constrain(int var, std::uint8_t mask);
    // Adds root to convertedVars when its mask holds int or object.
    void noteConverted(int root);
    void unify(int a, int b, UnifyStrength strength);
    void countConflict(std::uint8_t x, std::uint8_t y);
    int newTypeVar(std::uint8_t mask);
    int typeRoot(int var);  // halves the path on the way
    std::uint8_t resolveType(int var, std::optional<std::uint8_t> hint);
    void assignNames();
    std::uint8_t expressionType(const Node& node) const;
    bool needsConversion(const Node& node, std::uint8_t wanted) const;

    // ---- Source file layout ----
    std::string sourceText(std::vector<int>& level, std::vector<std::string>& reason);
    std::string globalsText();
    void printGlobal(std::string& out, std::uint32_t global, const Node* value);
    std::string objectVariablesText();
    std::string functionHead(std::size_t f);

    // ---- Stack simulation ----
    void simulate(std::size_t f, const DecodedInstruction& instruction, ExpressionStack& stack);
    NodePtr popValue(ExpressionStack& stack);
    void flushStack(ExpressionStack& stack, std::vector<Statement>& out);
    void flatStatements(std::vector<Statement>& out);

    // ---- Control-flow structuring ----
    std::string functionText(std::size_t f, bool gotoForm);
    void structureRegion(std::uint32_t begin, std::uint32_t end, const LoopContext& context,
                         std::vector<Statement>& out, CaseMap* caseMap,
                         std::size_t* casesTaken);
    std::uint32_t structureLoop(std::uint32_t head, std::uint32_t closingJump,
                                std::vector<Statement>& out);
    bool structureSwitch(const NodePtr& condition, ExpressionStack& stack,
                         const DecodedInstruction& jumpIf, std::uint32_t regionEnd,
                         const LoopContext& context, std::vector<Statement>& out,
                         std::uint32_t& offset);
    void placeLabel(std::uint32_t offset, std::vector<Statement>& out);
    // placeLabel at the end of a body for a left-out Jump at offset that something jumps to.
    void endLabel(std::uint32_t offset, std::vector<Statement>& body);
    // The current function's instruction at offset; a Failure when none starts there.
    const DecodedInstruction& instructionAtOffset(std::uint32_t offset) const;
    void collectGotoTargets(const std::vector<Statement>& statements);
    void hideSwitchVariables(const std::vector<Statement>& statements);

    // ---- Statement and expression printing ----
    void statementsText(std::span<const Statement> statements, std::uint32_t level,
                        std::string& out);
    std::string loopText(const Statement& loop, const Statement* initialiser,
                         std::uint32_t level);
    bool isForLoop(const Statement& statement) const;
    std::string expressionText(const Node& node, std::uint32_t precedence);
    std::string typedExpressionText(const Node& node, std::uint8_t wanted,
                                    std::uint32_t precedence);
    std::string statementExpressionText(const Node& node);
    std::string assignmentText(const Node& node);
    std::string literalText(const Node& node) const;
    std::string functionNameText(std::size_t f) const;
    std::string variableName(bool global, std::int32_t index) const;
};

// Decompiles script; problems become notes, nothing is thrown of the decompiler's own.
DecompileResult decompile(const ScriptFile& script, const DecompileOptions& options);

// The first way in which the actual (recompiled) function differs from the expected one, as a
// short text; empty when they are equal. symbolOffsets and localsSize are not compared.
std::string diffFunction(const Function& expected, const Function& actual);

// Whether opcode is a store of some row of assignOperators (Return, the tables' "none", never).
bool isStoreOpcode(std::uint32_t opcode);

// Whether name can stand bare in source as a function's or variable's name: an identifier that
// is no reserved word, no builtin name or alias, none of GLOBAL, __bits, __bitsf, and none of the
// eight spellings of the language globals (self, other, true, false in lower and upper case).
bool isUsableName(std::string_view name);

// Printer helpers.
bool containsContinue(const std::vector<Statement>& statements);
std::string_view binaryOperatorText(std::uint32_t opcode);
std::string labelName(std::uint32_t offset);
std::string stringLiteral(std::string_view bytes);

} // namespace nox::script
