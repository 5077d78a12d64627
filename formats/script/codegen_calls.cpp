// Code generation of calls: builtins and script functions, argument checks and order, the
// intrinsics assert, Wait, __bits and __bitsf, and script functions given to builtins as values.
#include <optional>
#include <string>

#include "formats/script/ast.h"
#include "formats/script/builtins.h"
#include "formats/script/compile_messages.h"
#include "formats/script/compile_records.h"
#include "formats/script/string_args.h"
#include "formats/script/value_sets.h"

namespace nox::script {
namespace {

constexpr std::uint32_t op(Opcode opcode) { return toWord(opcode); }

SourcePos posOf(const Expr& expr) { return makeSourcePos(expr.line, expr.column); }

std::string typeText(std::uint8_t type) { return std::string(typeName(type)); }

bool isTimerBuiltin(std::string_view name) {
    return name == "SecondTimer" || name == "FrameTimer" || name == "SecondTimerWithArg" ||
           name == "FrameTimerWithArg";
}

// The map's own names: objects, waypoints and the groups.
bool isMapNameKind(ValueKind kind) {
    // Compares by position in the enum, so it holds only while the map's kinds stay together from
    // Object to the end of ValueKind.
    return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(ValueKind::Object);
}

// The name must be in the table, since the result is used without a check. The callers here pass
// "PrintToAll", which gives 36, and "FrameTimer", which gives 10.
std::uint32_t builtinNumber(std::string_view name) {
    // The intrinsics call builtins of the game's fixed table.
    return *findBuiltin(name);
}

} // namespace

// A script that defines its own Wait gets that function, and the intrinsic steps aside.
bool Compiler::waitIsIntrinsic() const { return functions.count("Wait") == 0; }

// Returns the type of the value left by the call, or typeVoid when there is none or an error was
// reported. A name is tried as an intrinsic, then as a builtin, then as a script function; a
// quoted name skips the first two, so it can reach a script function that a builtin's name would
// otherwise hide.
std::uint8_t Compiler::compileCall(const Expr& call, bool asStatement) {
    const std::string& name = call.text;
    const bool quoted = call.quotedName;
    if (!quoted && name == "assert" && functions.count("assert") == 0) {
        return compileAssert(call, asStatement);
    }
    if (!quoted && name == "Wait" && waitIsIntrinsic()) return compileWait(call, asStatement);
    if (!quoted && (name == "__bits" || name == "__bitsf")) return compileBits(call);

    std::optional<std::uint32_t> builtinNo;
    // A builtin wins over a script function of the same name, except for the overridable names.
    // With a script function IsPet defined, IsPet(x) calls the script's, while the alias
    // Unknownb9(x) still calls builtin 185.
    if (!quoted && !(isOverridableBuiltinName(name) && functions.count(name) != 0)) {
        builtinNo = findBuiltin(name);
    }

    std::vector<std::uint8_t> paramTypes;
    std::uint8_t resultType = typeVoid;
    std::uint32_t opcode = 0;
    std::uint32_t operand = 0;
    std::uint64_t least = 0;
    std::uint8_t checked = allArguments;
    if (builtinNo) {
        const Builtin& b = builtin(*builtinNo);
        for (std::uint8_t type : b.argumentTypes) paramTypes.push_back(declaredType(type));
        resultType = declaredType(b.resultType);
        opcode = op(Opcode::CallBuiltin);
        operand = *builtinNo;
        checked = b.checkedArguments;
        // One flag serves both engine calls, so only the first use of either one is reported.
        if ((operand == luauCallNumber || operand == luauCallReturnNumber) &&
            !engineBuiltinWarned) {
            engineBuiltinWarned = true;
            addWarning(posOf(call), message(Msg::NoxBuiltin, {{"name", name}}));
        }
        // The marker 255 becomes the full parameter count; LuauCall keeps its 1 and so accepts 1
        // to 5 arguments.
        least = b.minArguments == allArguments ? paramTypes.size() : b.minArguments;
    } else {
        auto found = functions.find(name);
        if (found == functions.end()) {
            // The variable look-up only picks the more helpful message; both cases fail.
            if (lookupVariable(name).found) {
                addError(posOf(call), message(Msg::VariableNotFunction, {{"name", name}}));
            } else {
                addError(posOf(call), message(Msg::NoFunction, {{"name", name}}));
            }
            return typeVoid;
        }
        const FunctionSig& f = found->second;
        for (const FunctionParam& param : f.params) paramTypes.push_back(declaredType(param.type));
        resultType = f.resultType;
        opcode = op(Opcode::CallScript);
        operand = f.index;
        // Noted before the arguments are counted, so a call with a wrong count still marks the
        // function as referenced.
        referencedFunctions.insert(name);
        if (current != nullptr) calledFunctions[current->name].push_back(name);
        least = paramTypes.size();
    }

    const std::uint64_t given = call.children.size();
    const std::uint64_t most = paramTypes.size();
    // Nothing has been emitted up to here, so a wrong count leaves no partial code behind.
    if (given < least || given > most) {
        if (least == most) {
            addError(posOf(call), argCountMessage(name, most, given));
        } else {
            addError(posOf(call), message(Msg::ArgCountRange, {{"name", name},
                                                               {"min", std::to_string(least)},
                                                               {"n", std::to_string(most)},
                                                               {"got", std::to_string(given)}}));
        }
        return typeVoid;
    }
    if (builtinNo && valueSets != nullptr) checkStringArguments(call, *builtinNo);

    const std::optional<std::uint32_t> savedBuiltin = currentBuiltin;
    bool failed = false;
    auto compileArgument = [&](std::size_t k) {
        // useFunctionValue reads this to learn which builtin receives a function. A nested call
        // sets its own value while its arguments compile and restores the old one afterwards; for
        // a script function it is empty, so a function passed on to it is not taken for a timer's
        // callback.
        currentBuiltin = builtinNo;
        const Expr& argument = *call.children[k];
        const bool unchecked = builtinNo && checked != allArguments && k >= checked;
        const std::uint8_t expected = unchecked ? typeInt : paramTypes[k];
        const std::uint8_t type = compileExpression(argument, expected, false);
        // A void result counts as a failure here without a further message.
        if (type == typeVoid) {
            failed = true;
            return;
        }
        if (unchecked || type == expected) return;
        const Msg text = expected == typeFunction ? Msg::ArgTypeFunction : Msg::ArgType;
        addError(posOf(argument), message(text, {{"name", name},
                                                 {"n", std::to_string(k + 1)},
                                                 {"type", typeText(expected)},
                                                 {"other", typeText(type)}}));
        failed = true;
    };
    // Builtins, and all calls in legacy source, evaluate their arguments first to last. Other
    // script calls go last to first: f(a, b) emits b before a, so side effects in the arguments
    // also run in that order.
    if (builtinNo || legacySource) {
        for (std::size_t k = 0; k < call.children.size(); ++k) compileArgument(k);
    } else {
        for (std::size_t k = call.children.size(); k-- > 0;) compileArgument(k);
    }
    currentBuiltin = savedBuiltin;
    // Fills in omitted trailing arguments, which works because builtins push theirs in order.
    // LuauCall("f") gets four zeros; where the minimum equals the maximum the loop does nothing.
    for (std::uint64_t k = given; k < most; ++k) emit1(op(Opcode::PushInt), 0);
    emit1(opcode, operand);

    // A failed argument turns the result into void, so that the enclosing expression does not go
    // on with a value of that type.
    if (resultType != typeVoid) return failed ? typeVoid : resultType;
    if (!asStatement) addError(posOf(call), message(Msg::NoValue, {{"name", name}}));
    return typeVoid;
}

// A function given as a value is its index pushed as an int; the type typeFunction exists only
// during compilation.
std::uint8_t Compiler::compileFunctionValue(const Expr& node) {
    auto found = functions.find(node.text);
    if (found == functions.end()) {
        addError(posOf(node), message(Msg::NoFunctionQuoted, {{"name", node.text}}));
        return typeVoid;
    }
    useFunctionValue(node.text, found->second, posOf(node));
    emit1(op(Opcode::PushInt), found->second.index);
    return typeFunction;
}

void Compiler::useFunctionValue(const std::string& name, const FunctionSig& function,
                                SourcePos pos) {
    referencedFunctions.insert(name);
    std::string_view builtinName;
    if (currentBuiltin) builtinName = builtin(*currentBuiltin).name;
    if (isTimerBuiltin(builtinName)) {
        // Recorded even when checks are off; checkTimerFunction tests that flag itself.
        builtinCallbacks.push_back({std::string(builtinName), pos, name});
        checkTimerFunction(builtinName, builtinName.ends_with("WithArg"), name, function, pos);
    }
    // SetCallback is exempt from this warning, as are functions without a result.
    if (checks && function.resultType != typeVoid && builtinName != "SetCallback") {
        addWarning(pos, message(Msg::CallbackReturns, {{"name", name}}));
    }
}

// Compares the callback's parameter count with what the timer passes: one value for the WithArg
// builtins, none for the others. An exact match is silent, and a mismatch is only a warning.
void Compiler::checkTimerFunction(std::string_view builtinName, bool withArg,
                                  const std::string& name, const FunctionSig& function,
                                  SourcePos pos) {
    if (!checks) return;
    const std::size_t count = function.params.size();
    const std::string b(builtinName);
    if (withArg && count == 0) {
        // The suggested plain name drops the last 7 characters: "SecondTimerWithArg" becomes
        // "SecondTimer".
        addWarning(pos, message(Msg::TimerArgLost,
                                {{"builtin", b},
                                 {"name", name},
                                 {"plain", b.substr(0, b.size() - std::string_view("WithArg").size())}}));
    } else if (withArg && count >= 2) {
        addWarning(pos, message(Msg::TimerOneArg,
                                {{"name", name}, {"n", std::to_string(count)}, {"builtin", b}}));
    } else if (!withArg && count == 1) {
        addWarning(pos, message(Msg::TimerNoArgOne,
                                {{"name", name}, {"builtin", b}, {"param", function.params[0].name}}));
    } else if (!withArg && count >= 2) {
        addWarning(pos, message(Msg::TimerNoArgMany, {{"name", name},
                                                      {"n", std::to_string(count)},
                                                      {"builtin", b},
                                                      {"param", function.params[0].name}}));
    }
}

void Compiler::checkStringArguments(const Expr& call, std::uint32_t builtinNo) {
    // In a function whose name contains '%', names of map objects, waypoints and groups go
    // unchecked, while other kinds of string are still checked.
    const bool ownNamesSkipped =
        current != nullptr && current->name.find('%') != std::string::npos;
    for (std::size_t k = 0; k < call.children.size(); ++k) {
        const Expr& argument = *call.children[k];
        // Only literals can be checked, as other strings are not known at compile time.
        if (argument.kind != ExprKind::String) continue;
        const std::optional<ValueKind> kind = argumentKind(builtinNo, k);
        if (!kind) continue;
        if (ownNamesSkipped && isMapNameKind(*kind)) continue;
        if (auto text = checkStringArgument(*valueSets, builtinNo, k, argument.text)) {
            addWarning(posOf(argument), std::move(*text));
        }
    }
}

// Emits the condition, a JumpIf over the message, then a PrintToAll of the message. A failed
// assertion only prints; the code after it still runs.
std::uint8_t Compiler::compileAssert(const Expr& call, bool asStatement) {
    const std::size_t count = call.children.size();
    if (count == 0 || count > 2) {
        addError(posOf(call), message(Msg::AssertArgs));
        return typeVoid;
    }
    if (count == 2 && call.children[1]->kind != ExprKind::String) {
        addError(posOf(*call.children[1]), message(Msg::AssertMessage));
        return typeVoid;
    }
    if (!asStatement) {
        addError(posOf(call), message(Msg::AssertValue));
        return typeVoid;
    }
    compileCondition(*call.children[0], "assert");
    emit1(op(Opcode::JumpIf), 0);
    // The jump's operand is its last word, one before the current offset: with JumpIf at word 10
    // the operand is word 11 and offset() is 12. The placeholder 0 is replaced once the end of the
    // message code is known.
    const std::uint32_t skip = offset() - 1;
    const std::string text = count == 2 ? call.children[1]->text : std::string("assertion failed");
    const SourcePos at = count == 2 ? posOf(*call.children[1]) : posOf(call);
    const std::uint32_t index =
        addString("ASSERT line " + std::to_string(call.line) + ": " + text, at);
    emit1(op(Opcode::PushString), index);
    emit1(op(Opcode::CallBuiltin), builtinNumber("PrintToAll"));
    (*code)[skip] = offset();
    return typeVoid;
}

// Splits a test function at this point. It stores the number of the wait in a local, starts a
// FrameTimer on the function itself and returns; when the timer calls the function again, a resume
// jump leads to the code after the return.
std::uint8_t Compiler::compileWait(const Expr& call, bool asStatement) {
    if (current == nullptr || !current->isTest) {
        addError(posOf(call), message(Msg::WaitNotTest, {{"prefix", "Test"}}));
        return typeVoid;
    }
    if (call.children.size() != 1) {
        addError(posOf(call), message(Msg::WaitArgs));
        return typeVoid;
    }
    if (!asStatement) {
        addError(posOf(call), message(Msg::WaitValue));
        return typeVoid;
    }
    const std::uint32_t resume = current->resumeLocal;
    // Waits are numbered from 1 in source order, which leaves 0 free to mean that none is pending.
    const std::uint32_t k = ++current->waitCount;
    emit2(op(Opcode::LoadVarPtr), 0, resume);
    emit1(op(Opcode::PushInt), k);
    emit0(op(Opcode::StoreInt));
    const Expr& frames = *call.children[0];
    const std::uint8_t type = compileExpression(frames, typeInt, false);
    if (type != typeInt && type != typeVoid) {
        addError(posOf(frames), message(Msg::WaitType, {{"type", typeText(type)}}));
    }
    // FrameTimer takes the frames first and the function second, so the index follows the compiled
    // frame count.
    emit1(op(Opcode::PushInt), current->signature.index);
    emit1(op(Opcode::CallBuiltin), builtinNumber("FrameTimer"));
    emit0(op(Opcode::Return0));
    // Wait k patches entry k - 1 with the position just after Return0, so the first wait uses
    // entry 0. If no jump was reserved for this wait, nothing is patched.
    if (current->resumeJumps.size() >= k) (*code)[current->resumeJumps[k - 1]] = offset();
    // Execution resumes here, and the stored number goes back to 0 so that it no longer points at
    // this wait.
    emit2(op(Opcode::LoadVarPtr), 0, resume);
    emit1(op(Opcode::PushInt), 0);
    emit0(op(Opcode::StoreInt));
    return typeVoid;
}

// Emits code for the argument alone. The bits stay as they are and only the type seen by the
// compiler changes: __bits(1.0) is the int 1065353216, hex 3F800000, not 1.
std::uint8_t Compiler::compileBits(const Expr& call) {
    if (call.children.size() != 1) {
        addError(posOf(call), argCountMessage(call.text, 1, call.children.size()));
        return typeVoid;
    }
    const bool toInt = call.text == "__bits";
    const std::uint8_t expected = toInt ? typeFloat : typeInt;
    const Expr& argument = *call.children[0];
    const std::uint8_t type = compileExpression(argument, expected, false);
    if (type == typeVoid) return typeVoid;
    // __bitsf also takes an object value, although its error message names int as the expected
    // type.
    const bool accepted = toInt ? type == typeFloat : (type == typeInt || type == typeObject);
    if (!accepted) {
        addError(posOf(argument), message(Msg::ArgType, {{"name", call.text},
                                                         {"n", "1"},
                                                         {"type", typeText(expected)},
                                                         {"other", typeText(type)}}));
        return typeVoid;
    }
    return toInt ? typeInt : typeFloat;
}

} // namespace nox::script
