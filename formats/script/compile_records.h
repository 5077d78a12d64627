// The records that the script compiler and its callers share: the options of a compile, its
// result with diagnostics and symbol information, and the compile state that code generation
// works in.
//
// Source positions are a line and a column, both from 1; the column counts bytes (a tab is one
// column). Inside the compiler a position travels as one 64-bit value (SourcePos): the line in
// the low 32 bits, the column in the high 32 bits.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/script/script_file.h"

namespace nox::script {

struct ValueSets;  // the value sets of builtin string arguments
struct Decl;
struct Expr;
struct Stmt;

using SourcePos = std::uint64_t;

constexpr SourcePos makeSourcePos(std::uint32_t line, std::uint32_t column) {
    return static_cast<SourcePos>(line) | (static_cast<SourcePos>(column) << 32);
}
constexpr std::uint32_t sourceLine(SourcePos pos) { return static_cast<std::uint32_t>(pos); }
constexpr std::uint32_t sourceColumn(SourcePos pos) {
    return static_cast<std::uint32_t>(pos >> 32);
}

// Where messages about the whole program stand.
inline constexpr SourcePos programPos = makeSourcePos(1, 1);

struct CompileOptions {
    // The first string constant holds the source behind the marker "BRENQUIST3.0".
    bool embedSource = false;
    // The checks a map's author is shown: builtin string arguments against valueSets, the warning
    // pass, the local-variable warnings and the further checks of code generation.
    bool checks = false;
    // Names of the functions the map's objects call; without it there is no unused-function
    // warning.
    const std::vector<std::string>* mapCalledFunctions = nullptr;
    const ValueSets* valueSets = nullptr;  // read only with checks
    bool allowObjectVars = false;          // off: every object variable is an error
    // Version-1 source: arguments of script calls compiled first to last, no version line in an
    // embedded source.
    bool legacySource = false;
};

struct Diagnostic {
    bool warning = false;  // false: an error
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    std::string text;  // the message, a catalogue text with its placeholders filled

    // "<file>:<line>:<column>: error: <text>" (or "warning: ").
    std::string formatted(std::string_view fileName) const;
};

struct SymbolInfo {
    std::string name;  // empty for the reserved object slot and for hidden locals
    std::uint8_t type = 0;
    std::uint32_t index = 0;
    std::int32_t size = 1;  // words: 1, or an array's length
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct LineInfo {
    std::uint32_t codeOffset = 0;  // word index of the statement's first code word
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct FunctionInfo {
    std::string name;
    std::uint32_t index = 0;
    std::uint8_t resultType = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::vector<SymbolInfo> locals;  // parameters first, in symbol order
    // One per compiled statement, except blocks, case and default labels and goto labels.
    std::vector<LineInfo> lines;
};

struct GlobalInitInfo {
    std::uint32_t globalIndex = 0;
    std::uint32_t codeBegin = 0;  // word offsets in GLOBAL function 1
    std::uint32_t codeEnd = 0;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct StringInfo {
    std::uint32_t index = 0;  // in the string table
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

// Symbol information of a compile; present also when there is no script.
struct CompileInfo {
    std::uint32_t version = 1;
    std::vector<SymbolInfo> globals;     // the four language names, then declaration order
    std::vector<SymbolInfo> objectVars;  // behind a reserved slot unless raw_object_vars
    std::vector<FunctionInfo> functions;  // by function index
    std::vector<GlobalInitInfo> globalInits;
    std::vector<StringInfo> strings;
    bool embeddedSource = false;

    // The first function of exactly that name, or null.
    const FunctionInfo* findFunction(std::string_view name) const;
};

struct CompileResult {
    std::optional<ScriptFile> script;  // present exactly when the compile made no error
    CompileInfo info;
    std::vector<Diagnostic> diagnostics;  // sorted by line, then column, stable
    bool objectVarsRefused = false;

    // Every diagnostic's formatted text, each followed by a line feed; empty when none.
    std::string diagnosticsText(std::string_view fileName) const;
};

// The source embedded in a compiled script's first string constant, if any. versionLine, when
// given, tells whether the "//@source_version 2" line stood behind the marker.
std::optional<std::string> embeddedSource(const ScriptFile& script, bool* versionLine = nullptr);

// Names the game calls by itself: a name that begins with MapInitialize, MapEntry, MapExit,
// MapShutdown or PlayerDeath (byte prefix, case-sensitive).
bool isEntryPoint(std::string_view name);

inline constexpr std::string_view embeddedSourceMarker = "BRENQUIST3.0";
inline constexpr std::string_view embeddedVersionLine = "//@source_version 2\n";

// ---- The compile state of code generation ----

struct GlobalVar {
    std::uint32_t index = 0;
    std::uint8_t type = 0;
    std::uint32_t size = 1;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool isLanguageName = false;  // one of the four read-only language globals
};

struct FunctionParam {
    std::uint8_t type = 0;
    std::string name;
};

struct FunctionSig {
    std::uint32_t index = 0;
    std::uint8_t resultType = 0;
    std::vector<FunctionParam> params;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    bool defined = false;  // a body was seen, not only a prototype
};

struct ObjectVar {
    std::uint32_t index = 0;
    std::uint8_t type = 0;
    std::uint32_t size = 1;
    std::uint32_t line = 0;
    std::uint32_t column = 0;
};

struct LocalVar {
    std::uint32_t index = 0;
    std::uint8_t type = 0;
    std::uint32_t size = 1;
};

// One loop or switch being compiled: the operand words of its pending jumps.
struct LoopFrame {
    bool isSwitch = false;
    std::vector<std::uint32_t> breaks;
    std::vector<std::uint32_t> continues;
};

// A read or write of a scalar string local, in code order.
struct StringAccess {
    std::uint32_t codeOffset = 0;  // word index of the load or store instruction
    std::uint32_t localIndex = 0;
    bool isWrite = false;
    SourcePos pos = programPos;
};

struct LabelInfo {
    std::uint32_t codeOffset = 0;
    SourcePos pos = programPos;
};

// A goto whose target is patched when the function ends.
struct PendingGoto {
    std::string label;
    SourcePos pos = programPos;
    std::uint32_t operandOffset = 0;
};

// A script function handed to a timer builtin.
struct BuiltinCallback {
    std::string builtin;
    SourcePos pos = programPos;
    std::string function;
};

// A set of symbol indexes. They are dense from 0 (a symbol's place in its table), so one bit
// each.
class IndexSet {
public:
    void insert(std::uint32_t index) {
        if (index >= bits_.size()) bits_.resize(std::size_t{index} + 1);
        bits_[index] = true;
    }
    std::size_t count(std::uint32_t index) const {
        return index < bits_.size() && bits_[index] ? 1 : 0;
    }

private:
    std::vector<bool> bits_;
};

struct FunctionState {
    FunctionSig signature;
    std::string name;
    std::vector<std::uint32_t> localSizes;
    std::uint64_t localWords = 0;  // the sum of localSizes
    FunctionInfo info;
    std::map<std::string, LabelInfo> labels;
    std::vector<PendingGoto> gotos;
    std::set<std::string> usedLabels;
    std::vector<LoopFrame> loops;  // innermost last
    IndexSet readLocals;
    // The resume prologue of a test function.
    std::uint32_t resumeLocal = 0;
    bool isTest = false;
    std::vector<std::uint32_t> resumeJumps;
    std::uint32_t waitCount = 0;
    std::vector<StringAccess> localAccesses;  // only with checks
    std::set<std::uint32_t> builtStringLocals;
};

// The result of a variable look-up. A failed look-up: found false, type int, size 1.
struct VarInfo {
    bool found = false;
    bool global = false;
    bool readOnly = false;  // one of the four language globals
    std::uint32_t index = 0;  // symbol index; an object variable's declaration index
    std::uint8_t type = 1;
    std::uint32_t size = 1;   // 1 for a scalar, the length of an array
    bool objectVar = false;
    std::string name;  // as written; "object." and the name for an object variable
};

// One per compile, built when code generation starts. The member functions are the code
// generation: the program (compile_program.cpp), statements (codegen_stmt.cpp), expressions
// (codegen_expr.cpp), calls (codegen_calls.cpp) and the warnings (warnings.cpp).
class Compiler {
public:
    Compiler(std::vector<Diagnostic>& diagnostics, CompileInfo& info, bool ignoreObjectType,
             bool rawObjectVars)
        : diagnostics(diagnostics), info(info), ignoreObjectType(ignoreObjectType),
          rawObjectVars(rawObjectVars) {}

    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    std::vector<Diagnostic>& diagnostics;
    CompileInfo& info;

    bool ignoreObjectType = false;
    bool rawObjectVars = false;
    bool checks = false;
    const ValueSets* valueSets = nullptr;  // null unless checks
    bool allowObjectVars = false;
    bool legacySource = false;

    std::vector<std::string> strings;  // string constants in table order

    std::map<std::string, GlobalVar> globals;
    std::vector<std::uint32_t> globalSizes;  // symbol sizes of GLOBAL function 1
    IndexSet initialisedGlobals;
    std::vector<std::uint32_t> globalCode;  // code of GLOBAL function 1

    std::map<std::string, FunctionSig> functions;
    std::vector<std::string> functionNames;  // in the order of first declaration
    std::vector<Function> functionRecords;   // function index i at i - 2

    std::map<std::string, ObjectVar> objectVars;
    std::vector<std::uint32_t> objectVarSizes{0};  // symbol sizes of GLOBAL function 0

    std::vector<std::uint32_t>* code = &globalCode;  // the list being emitted
    FunctionState* current = nullptr;  // null while a global initialiser is compiled
    std::vector<std::map<std::string, LocalVar>> scopes;  // outermost first
    bool returnedValue = false;

    // What the warnings read. The hashed ones are only looked up, never walked in order.
    IndexSet readGlobals;
    IndexSet readObjectVars;
    std::unordered_map<std::string, std::string> objectVarUsers;  // function -> first object
                                                                  // variable used
    std::unordered_map<std::string, std::vector<std::string>> calledFunctions;
    std::vector<BuiltinCallback> builtinCallbacks;
    std::unordered_set<std::string> referencedFunctions;

    std::optional<std::uint32_t> currentBuiltin;  // builtin whose arguments are being compiled
    bool engineBuiltinWarned = false;

    bool objectVarsRefused = false;

    // Words of symbols over all functions of the script, the two GLOBALs included, and of the
    // two GLOBALs alone: what the script file's limits are checked against.
    std::uint64_t scriptSymbolWords = 0;
    std::uint64_t globalWords = 0;     // the sum of globalSizes
    std::uint64_t objectVarWords = 0;  // the sum of objectVarSizes

    // ---- The program ----
    void declareFunction(const Decl& decl);
    void compileGlobal(const Decl& decl);
    void compileObjectVar(const Decl& decl);
    void compileFunction(const Decl& decl);
    // Reports a declaration that would take the symbols of one function (functionWords, the
    // words so far) or of the script past what the script file can hold; true when it fits.
    bool checkSymbolRoom(const std::string& name, std::uint64_t functionWords,
                         std::uint64_t size, SourcePos pos);

    // ---- Statements ----
    void compileStatement(const Stmt& stmt);
    void compileScoped(const Stmt& stmt);
    std::uint32_t declareLocal(const std::string& name, std::uint8_t type, std::uint32_t size,
                               SourcePos pos);
    void compileSwitch(const Stmt& stmt);

    // ---- Expressions ----
    void addError(SourcePos pos, std::string text);
    void addWarning(SourcePos pos, std::string text);
    void emit0(std::uint32_t opcode);
    void emit1(std::uint32_t opcode, std::uint32_t operand);
    void emit2(std::uint32_t opcode, std::uint32_t first, std::uint32_t second);
    std::uint32_t offset() const;  // the current code offset
    std::uint32_t addStringConstant(const Expr& node);
    std::uint32_t addString(std::string text, SourcePos pos);
    VarInfo lookupVariable(const std::string& name) const;
    VarInfo lookupObjectVariable(const Expr& node);
    void checkObjectVarsAllowed(SourcePos pos, const std::string& name);
    std::uint8_t compileExpression(const Expr& expr, std::uint8_t expected, bool asStatement);
    void compileIndex(const Expr& index);
    void compileCondition(const Expr& expr, std::string_view what);
    std::uint8_t compileBinary(const Expr& expr);
    std::uint8_t compileAssign(const Expr& expr);
    void markRead(const VarInfo& var);
    void recordStringAccess(const VarInfo& var, std::uint32_t offset, bool isWrite,
                            SourcePos pos);
    void checkBuiltStringStore(const Expr& value, const std::string& name, SourcePos pos);
    void warnObjectOffsetZero(const VarInfo& var, SourcePos pos);

    // ---- Calls ----
    std::uint8_t compileCall(const Expr& call, bool asStatement);
    std::uint8_t compileAssert(const Expr& call, bool asStatement);
    std::uint8_t compileWait(const Expr& call, bool asStatement);
    std::uint8_t compileBits(const Expr& call);
    bool waitIsIntrinsic() const;
    std::uint8_t compileFunctionValue(const Expr& node);
    void useFunctionValue(const std::string& name, const FunctionSig& function, SourcePos pos);
    void checkTimerFunction(std::string_view builtin, bool withArg, const std::string& name,
                            const FunctionSig& function, SourcePos pos);
    void checkStringArguments(const Expr& call, std::uint32_t builtin);

    // ---- Warnings ----
    void warningPass(const CompileOptions& options);
    void checkFunction();  // the checks after a body, on current

private:
    std::uint8_t compileName(const Expr& expr, std::uint8_t expected);
    std::uint8_t compileObjectVarRead(const Expr& expr);
    std::uint8_t compileIndexRead(const Expr& expr);
    std::uint8_t compileUnary(const Expr& expr, std::uint8_t expected);
    std::uint8_t declaredType(std::uint8_t type) const;  // object as int under the flag
    bool objectVarsOffReported_ = false;
};

} // namespace nox::script
