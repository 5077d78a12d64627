// The whole program: the two GLOBAL functions, globals and object variables, function
// declarations and bodies, the whole-program checks, and the assembled script read back.
#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <string>

#include "formats/script/builtins.h"
#include "formats/script/compile_messages.h"
#include "formats/script/compiler.h"
#include "formats/script/opcodes.h"
#include "formats/script/parser.h"
#include "formats/script/warnings.h"

namespace nox::script {
namespace {

// Narrows an opcode to the 32-bit word that the emit functions and the code lists take.
constexpr std::uint32_t op(Opcode opcode) { return toWord(opcode); }

SourcePos posOf(const Decl& decl) { return makeSourcePos(decl.line, decl.column); }

// The writer stores a function's code length in bytes as 32 bits.
constexpr std::uint64_t maxCodeWords = 0xFFFFFFFFu / 4;

// The order is binding: compileProgram uses a name's place here as its global index, so "self" is
// 0 and "false" is 3.
constexpr std::array<std::string_view, 4> languageNames = {"self", "other", "true", "false"};

// Warnings do not count, so a compile that made nothing but warnings still yields a script.
bool hasError(const std::vector<Diagnostic>& diagnostics) {
    return std::any_of(diagnostics.begin(), diagnostics.end(),
                       [](const Diagnostic& d) { return !d.warning; });
}

// Changes the ASCII letters a to z and leaves other bytes alone, whatever the locale.
std::string upper(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// Appends the closing Return itself, so the code passed in must come without one. An empty list
// becomes a function that returns at once.
Function makeFunction(std::string name, std::uint8_t resultType, std::uint32_t arguments,
                      std::vector<std::uint32_t> sizes, std::vector<std::uint32_t> code) {
    Function f;
    f.name = std::move(name);
    // The flag records that there is a result, not which type it has.
    f.resultFlag = resultType != typeVoid ? 1 : 0;
    f.argumentCount = arguments;
    f.setSymbols(std::move(sizes));
    f.code = std::move(code);
    f.code.push_back(op(Opcode::Return));
    return f;
}

// The position of the first NUL byte of the source.
SourcePos nulPosition(std::string_view source, std::size_t at) {
    std::uint32_t line = 1;
    std::uint32_t column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (source[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return makeSourcePos(line, column);
}

} // namespace

// Walks the whole expression tree, so a Wait nested in another call's arguments counts too. A
// quoted name does not count, even if it reads Wait.
std::uint64_t countWaitCalls(const Expr& expr) {
    std::uint64_t count = expr.kind == ExprKind::Call && !expr.quotedName && expr.text == "Wait";
    for (const auto& child : expr.children) count += countWaitCalls(*child);
    return count;
}

std::uint64_t countWaitCalls(const Stmt& stmt) {
    std::uint64_t count = stmt.expr ? countWaitCalls(*stmt.expr) : 0;
    for (const auto& child : stmt.children) count += countWaitCalls(*child);
    // These three may be null, unlike the entries of children, which are dereferenced unchecked. A
    // kind of sub-statement left out of this walk would give compileFunction too few resume tests.
    for (const Stmt* sub : {stmt.first.get(), stmt.second.get(), stmt.third.get()}) {
        if (sub != nullptr) count += countWaitCalls(*sub);
    }
    return count;
}

// functionWords is the function's total before this declaration, and the caller adds size to it
// afterwards. The script's total is added to here instead, so call this exactly once per declared
// symbol.
bool Compiler::checkSymbolRoom(const std::string& name, std::uint64_t functionWords,
                               std::uint64_t size, SourcePos pos) {
    const std::string shown = name.empty() ? std::string("a hidden local") : name;
    bool fits = true;
    // Reported once, by the declaration that crosses the limit.
    if (functionWords <= maxFunctionLocals && functionWords + size > maxFunctionLocals) {
        addError(pos, message(Msg::LocalsTooBig, {{"name", shown},
                                                  {"max", std::to_string(maxFunctionLocals)},
                                                  {"n", std::to_string(functionWords + size)}}));
        fits = false;
    }
    const std::uint64_t before = scriptSymbolWords;
    // Added even when the function's limit was just crossed. The total then stays beyond a crossed
    // script limit, and the before test keeps later declarations from reporting it again.
    scriptSymbolWords += size;
    if (before <= maxScriptLocals && scriptSymbolWords > maxScriptLocals) {
        addError(pos, message(Msg::ScriptLocalsTooBig, {{"name", shown},
                                                        {"max", std::to_string(maxScriptLocals)},
                                                        {"n", std::to_string(scriptSymbolWords)}}));
        fits = false;
    }
    return fits;
}

// Enters a prototype or a definition in the function table. The first accepted declaration of a
// name fixes its index and result type; later ones are compared with it. A refused name gets no
// entry, which is how compileFunction knows to skip its body.
void Compiler::declareFunction(const Decl& decl) {
    const std::uint8_t result = declaredType(decl.type);
    const bool definition = decl.kind == DeclKind::Function;
    std::vector<FunctionParam> params;
    for (const Param& param : decl.params) params.push_back({declaredType(param.type), param.name});

    if (auto found = functions.find(decl.name); found != functions.end()) {
        FunctionSig& entry = found->second;
        bool same = entry.resultType == result && entry.params.size() == params.size();
        // The test of same comes first, so with differing parameter counts the loop does not run
        // and entry.params[i] stays in range. Parameter names are not compared.
        for (std::size_t i = 0; same && i < params.size(); ++i) {
            same = entry.params[i].type == params[i].type;
        }
        if (!same) addError(posOf(decl), message(Msg::FunctionMismatch, {{"name", decl.name}}));
        if (definition) {
            if (entry.defined) addError(posOf(decl), message(Msg::FunctionTwice, {{"name", decl.name}}));
            entry.defined = true;
            // The definition's parameters replace the prototype's, names included. This must
            // follow the comparison above, which reads both lists.
            entry.params = std::move(params);
        }
        return;
    }

    // The name is taken by functions 0 and 1, which compileProgram builds itself.
    if (decl.name == "GLOBAL") {
        addError(posOf(decl), message(Msg::FunctionGlobal));
        return;
    }
    if (decl.name.empty() || decl.name.size() > maxFunctionNameBytes) {
        addError(posOf(decl), message(Msg::FunctionNameLength));
        return;
    }
    // The script file cuts a name at its first NUL, which would call another function.
    if (decl.name.find('\0') != std::string::npos) {
        addError(posOf(decl), message(Msg::FunctionNameNul));
        return;
    }
    // A quoted name skips the keyword and builtin checks, but not the length and NUL checks above.
    if (!decl.quotedName) {
        if (isKeyword(decl.name)) {
            addError(posOf(decl), message(Msg::NameKeyword, {{"name", decl.name}}));
            return;
        }
        if (findBuiltin(decl.name) && !isOverridableBuiltinName(decl.name)) {
            addError(posOf(decl), message(Msg::NameBuiltin, {{"name", decl.name}}));
            return;
        }
    }
    FunctionSig sig;
    // Indexes 0 and 1 belong to the two GLOBAL functions, so the first declared function gets 2
    // and the next one 3.
    sig.index = static_cast<std::uint32_t>(2 + functionNames.size());
    sig.resultType = result;
    sig.params = std::move(params);
    sig.line = decl.line;
    sig.column = decl.column;
    sig.defined = definition;
    functions.emplace(decl.name, std::move(sig));
    functionNames.push_back(decl.name);
    // An empty record keeps functionRecords in step with functionNames. compileFunction later
    // fills it at index - 2, whatever order the bodies come in.
    functionRecords.emplace_back();
}

// Declares a global and compiles its initialiser into the code of GLOBAL function 1. A repeated
// declaration with the same type and size is accepted and shares the index, so "int a; int a = 3;"
// is one variable, initialised once.
void Compiler::compileGlobal(const Decl& decl) {
    const std::uint8_t type = declaredType(decl.type);
    // A length of 0 marks a scalar, which takes one word.
    const std::uint32_t size = decl.arrayLength == 0 ? 1 : decl.arrayLength;
    auto existing = globals.find(decl.name);
    std::uint32_t index = 0;
    // A language name takes this branch, so it goes to the name check and is not compared as a
    // redeclaration.
    if (existing == globals.end() || existing->second.isLanguageName) {
        if (checkVariableName(*this, decl.name, posOf(decl), false)) return;
        // The language names hold indexes 0 to 3, so the first global of the script gets 4.
        index = static_cast<std::uint32_t>(globalSizes.size());
        checkSymbolRoom(decl.name, globalWords, size, posOf(decl));
        globalWords += size;
        globalSizes.push_back(size);
        globals.emplace(decl.name, GlobalVar{index, type, size, decl.line, decl.column, false});
        info.globals.push_back({decl.name, type, index, static_cast<std::int32_t>(size),
                                decl.line, decl.column});
    } else {
        const GlobalVar& global = existing->second;
        index = global.index;
        if (global.type != type || global.size != size) {
            addError(posOf(decl), message(Msg::GlobalRedeclared, {{"name", decl.name}}));
            return;
        }
        if (!decl.init) return;
        if (initialisedGlobals.count(index) != 0) {
            addError(posOf(decl), message(Msg::GlobalTwoInits, {{"name", decl.name}}));
            return;
        }
    }
    if (!decl.init) return;

    // Both are set before anything is emitted: the initialiser belongs to no function, and its
    // code is appended to that of the earlier ones.
    current = nullptr;
    code = &globalCode;
    initialisedGlobals.insert(index);
    const std::uint32_t begin = offset();
    // The variable's address goes on the stack before the value, ready for the store below. The
    // operand 1 selects a global, where the resume prologue in compileFunction uses 0 for a local.
    emit2(op(Opcode::LoadVarPtr), 1, index);
    const std::uint8_t got = compileExpression(*decl.init, type, false);
    if (got != type && got != typeVoid) {
        addError(makeSourcePos(decl.init->line, decl.init->column),
                 message(Msg::InitType, {{"type", std::string(typeName(type))},
                                         {"name", decl.name},
                                         {"other", std::string(typeName(got))}}));
    }
    // The declared type picks the store, not the type of the expression. Types other than float
    // and string share StoreInt.
    if (type == typeFloat) {
        emit0(op(Opcode::StoreFloat));
    } else if (type == typeString) {
        emit0(op(Opcode::StoreString));
        checkBuiltStringStore(*decl.init, decl.name, makeSourcePos(decl.init->line, decl.init->column));
    } else {
        emit0(op(Opcode::StoreInt));
    }
    // The range is half-open: begin is the first word of this initialiser and offset() the word
    // after its store.
    info.globalInits.push_back({index, begin, offset(), decl.line, decl.column});
}

// Declares an object variable, which has no initialiser code. Unlike a global, it may not be
// declared again, even with the same type and size.
void Compiler::compileObjectVar(const Decl& decl) {
    if (objectVars.count(decl.name) != 0) {
        addError(posOf(decl), message(Msg::ObjectVarTwice, {{"name", decl.name}}));
        return;
    }
    checkObjectVarsAllowed(posOf(decl), decl.name);
    const std::uint8_t type = declaredType(decl.type);
    const std::uint32_t size = decl.arrayLength == 0 ? 1 : decl.arrayLength;
    // True for the first object variable alone, so the warning and the reserved slot come once per
    // script.
    if (objectVars.empty()) {
        if (allowObjectVars) addWarning(posOf(decl), message(Msg::ObjectVarsCoreOnly));
        if (!rawObjectVars) {
            // Offset 0 of the object's variables can't be addressed: the VM negates the index.
            checkSymbolRoom({}, objectVarWords, 1, posOf(decl));
            objectVarWords += 1;
            objectVarSizes.push_back(1);
            info.objectVars.push_back({std::string(), typeInt, 1, 1, 0, 0});
        }
    }
    // objectVarSizes starts with one entry, for symbol 0. The reserved slot is therefore symbol 1
    // and the first named variable symbol 2, or symbol 1 under rawObjectVars.
    const auto index = static_cast<std::uint32_t>(objectVarSizes.size());
    checkSymbolRoom("object." + decl.name, objectVarWords, size, posOf(decl));
    objectVarWords += size;
    objectVarSizes.push_back(size);
    objectVars.emplace(decl.name, ObjectVar{index, type, size, decl.line, decl.column});
    info.objectVars.push_back({decl.name, type, index, static_cast<std::int32_t>(size), decl.line,
                               decl.column});
}

// Compiles one definition into a code list of its own, patches its gotos and stores the result in
// the record that declareFunction reserved. The state lives on this call's stack, and current and
// code point at it meanwhile.
void Compiler::compileFunction(const Decl& decl) {
    auto found = functions.find(decl.name);
    if (found == functions.end()) return;  // the name was refused

    FunctionState state;
    state.signature = found->second;
    // Taken from this definition again, as a second definition of the same name has already
    // replaced the parameters in the table.
    state.signature.params.clear();
    for (const Param& param : decl.params) {
        state.signature.params.push_back({declaredType(param.type), param.name});
    }
    state.name = decl.name;
    state.info.name = decl.name;
    state.info.index = state.signature.index;
    state.info.resultType = state.signature.resultType;
    state.info.line = decl.line;
    state.info.column = decl.column;
    std::vector<std::uint32_t> body;
    current = &state;
    code = &body;
    scopes.clear();
    scopes.emplace_back();

    for (const Param& param : decl.params) {
        const SourcePos at = makeSourcePos(param.line, param.column);
        // Parameters are declared before anything else, so that they come first among the
        // function's symbols. A refused one gets no local.
        if (!checkVariableName(*this, param.name, at, true)) {
            declareLocal(param.name, declaredType(param.type), 1, at);
        }
    }

    const std::uint64_t waits = decl.body ? countWaitCalls(*decl.body) : 0;
    // A test that waits must be able to go on after a Wait when it is called again. This needs the
    // intrinsic Wait, a name beginning with Test, no parameters and no result; other functions get
    // no prologue.
    if (waitIsIntrinsic() && waits >= 1 && decl.name.starts_with("Test") && decl.params.empty() &&
        state.signature.resultType == typeVoid) {
        // The hidden local holds the number of the Wait to resume at. Having no name, it can't be
        // reached from the source.
        state.resumeLocal = declareLocal({}, typeInt, 1, posOf(decl));
        state.isTest = true;
        // Emits one comparison per Wait, numbered from 1. With two calls, a resume value of 2
        // fails the first test and takes the second jump, while 0 falls through to the body.
        for (std::uint64_t k = 1; k <= waits; ++k) {
            emit2(op(Opcode::LoadVarInt), 0, state.resumeLocal);
            emit1(op(Opcode::PushInt), static_cast<std::uint32_t>(k));
            emit0(op(Opcode::IntEq));
            emit1(op(Opcode::JumpIf), 0);
            // The operand is the last word emitted, so its place is offset() - 1.
            state.resumeJumps.push_back(offset() - 1);
        }
        // Each jump leads to the start of the body for now. Left at 0, a taken jump would go back
        // to the function's first word and run the same tests again.
        for (std::uint32_t word : state.resumeJumps) body[word] = offset();
    }

    if (decl.body) {
        // The statements are compiled directly, not through the body's block, so the body's
        // outermost locals share a scope with the parameters.
        for (const auto& statement : decl.body->children) compileStatement(*statement);
    }
    scopes.clear();
    // Emitted even after a return statement, so that a label or jump at the very end of the body
    // has an instruction to land on.
    emit0(op(Opcode::Return));

    // Done after the whole body, when every label's offset is known, so a goto may jump forward as
    // well as back.
    for (const PendingGoto& pending : state.gotos) {
        auto label = state.labels.find(pending.label);
        if (label == state.labels.end()) {
            addError(pending.pos, message(Msg::NoLabel, {{"label", pending.label},
                                                         {"function", decl.name}}));
        } else {
            body[pending.operandOffset] = label->second.codeOffset;
        }
    }
    checkFunction();
    // The flag belongs to the compiler and not to state, so it would otherwise carry over into the
    // next function.
    returnedValue = false;
    // The size still includes the closing Return. The limit is 1073741823 words, or 4294967292
    // bytes; one word more would no longer fit in 32 bits.
    if (body.size() > maxCodeWords) {
        addError(posOf(decl), message(Msg::CodeTooLong, {{"name", decl.name},
                                                         {"n", std::to_string(body.size())}}));
    }

    body.pop_back();  // makeFunction appends the closing Return
    functionRecords[state.signature.index - 2] =
        makeFunction(decl.name, state.signature.resultType,
                     static_cast<std::uint32_t>(decl.params.size()), state.localSizes,
                     std::move(body));
    info.functions.push_back(std::move(state.info));
    // state and body end with this call, so neither pointer may keep pointing at them.
    current = nullptr;
    code = &globalCode;
}

// Runs the code generation from parsed declarations to a finished script. An error does not stop
// it until the checks are done, so one compile reports as many as it can; the result is then empty
// and the reasons are in the compiler's diagnostics. The compiler's lists are moved out on the
// way, so a Compiler serves for one program.
std::optional<ScriptFile> compileProgram(Compiler& compiler, std::vector<Decl> decls,
                                         std::string_view source, const CompileOptions& options,
                                         CompileInfo& info) {
    compiler.checks = options.checks;
    compiler.valueSets = options.checks ? options.valueSets : nullptr;
    compiler.allowObjectVars = options.allowObjectVars;
    compiler.legacySource = options.legacySource;
    info.embeddedSource = options.embedSource;

    if (options.embedSource) {
        std::string text(embeddedSourceMarker);
        if (!options.legacySource) text += embeddedVersionLine;
        text += source;
        // Must be the first string added, since embeddedSource looks at the first string alone.
        compiler.strings.push_back(std::move(text));
        if (const std::size_t nul = source.find('\0'); nul != std::string_view::npos) {
            compiler.addError(nulPosition(source, nul), message(Msg::SourceNul));
        }
    }

    // Each name is entered in lower and upper case under one index, so "self" and "SELF" are the
    // same variable. The symbol information lists the upper-case form.
    for (std::uint32_t index = 0; index < languageNames.size(); ++index) {
        const std::string lower(languageNames[index]);
        const GlobalVar global{index, typeInt, 1, 0, 0, true};
        compiler.globals.emplace(lower, global);
        compiler.globals.emplace(upper(lower), global);
        compiler.globalSizes.push_back(1);
        info.globals.push_back({upper(lower), typeInt, index, 1, 0, 0});
    }
    // These four words did not pass through checkSymbolRoom, so both totals are set by hand to
    // include them.
    compiler.scriptSymbolWords = languageNames.size();
    compiler.globalWords = languageNames.size();

    // Every function is declared before any body is compiled, so a body may call one that is
    // defined further down.
    for (const Decl& decl : decls) {
        if (decl.kind != DeclKind::Variable) compiler.declareFunction(decl);
    }
    // Each declaration's tree is freed once compiled, while it is still in the cache, rather
    // than the whole program's tree at the end.
    for (Decl& decl : decls) {
        // Variables are entered in source order along with the bodies, so code finds the globals
        // and object variables declared above it.
        if (decl.kind == DeclKind::Function) {
            compiler.compileFunction(decl);
            decl.body.reset();
        } else if (decl.kind == DeclKind::Variable) {
            if (decl.objectVar) {
                compiler.compileObjectVar(decl);
            } else {
                compiler.compileGlobal(decl);
            }
            decl.init.reset();
        }
    }
    // An error even if the function is not called. It stands at the first declaration.
    for (const auto& [name, function] : compiler.functions) {
        if (!function.defined) {
            compiler.addError(makeSourcePos(function.line, function.column),
                              message(Msg::DeclaredNotDefined, {{"name", name}}));
        }
    }
    // Runs before the error test below, so the warnings are given for a failing compile too.
    if (compiler.checks) compiler.warningPass(options);

    const std::uint64_t stringCount = compiler.strings.size();
    // 960 strings pass silently, 961 to 1024 give a warning and 1025 an error. An embedded source
    // counts as one.
    if (stringCount > 1024) {
        compiler.addError(programPos, message(Msg::TooManyStrings, {{"n", std::to_string(stringCount)}}));
    } else if (stringCount > 960) {
        compiler.addWarning(programPos, message(Msg::ManyStrings, {{"n", std::to_string(stringCount)}}));
    }
    // The extra word is the Return that makeFunction will append.
    if (compiler.globalCode.size() + 1 > maxCodeWords) {
        compiler.addError(programPos, message(Msg::CodeTooLong,
                                              {{"name", "GLOBAL"},
                                               {"n", std::to_string(compiler.globalCode.size() + 1)}}));
    }
    // The entries were added in the order of definition, while indexes follow the first
    // declaration. With prototypes A, B and then bodies B, A, they arrive as 3, 2. Sorted before
    // the error return, as the information is kept for a failing compile too.
    std::stable_sort(info.functions.begin(), info.functions.end(),
                     [](const FunctionInfo& a, const FunctionInfo& b) { return a.index < b.index; });
    if (hasError(compiler.diagnostics)) return std::nullopt;

    ScriptFile script;
    script.strings = std::move(compiler.strings);
    // Function 0 has no code but its Return; it carries the sizes of the object variables.
    // Function 1 carries those of the globals and the initialisers.
    script.functions.push_back(makeFunction("GLOBAL", typeVoid, 0, compiler.objectVarSizes, {}));
    script.functions.push_back(
        makeFunction("GLOBAL", typeVoid, 0, compiler.globalSizes, std::move(compiler.globalCode)));
    // Following the two GLOBALs, each record lands at the position its index names: record 0
    // becomes function 2.
    for (Function& function : compiler.functionRecords) script.functions.push_back(std::move(function));
    compiler.code = nullptr;  // the lists were moved into the script

    // Waits until every function is in place, as each check is given the whole script.
    for (std::size_t index = 0; index < script.functions.size(); ++index) {
        if (auto problem = checkFunctionCode(script, index)) {
            compiler.addError(programPos, message(Msg::InternalCheck, {{"why", *problem}}));
            return std::nullopt;
        }
    }
    try {
        // The script is written out and read back, and the reread one is returned, so a form the
        // reader rejects ends as an error here.
        return readScriptFile(script.write());
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so it must be caught first; otherwise running out
        // of memory would be reported as a fault in the script.
        throw;
    } catch (const std::exception& e) {
        compiler.addError(programPos, message(Msg::InternalCheck, {{"why", e.what()}}));
        return std::nullopt;
    }
}

} // namespace nox::script
