#include "formats/script/warnings.h"

#include <map>
#include <set>

#include "formats/script/builtins.h"
#include "formats/script/compile_messages.h"
#include "formats/script/opcodes.h"
#include "formats/script/parser.h"

namespace nox::script {
namespace {

SourcePos posOf(std::uint32_t line, std::uint32_t column) { return makeSourcePos(line, column); }

// A set of tracked locals, one bit each.
class BitSet {
public:
    explicit BitSet(std::size_t bits = 0) : words_((bits + 63) / 64, 0) {}
    bool test(std::size_t bit) const { return (words_[bit / 64] >> (bit % 64)) & 1u; }
    void set(std::size_t bit) { words_[bit / 64] |= std::uint64_t{1} << (bit % 64); }
    // Keeps only the bits also set in other; true when that changed anything.
    bool intersect(const BitSet& other) {
        bool changed = false;
        for (std::size_t w = 0; w < words_.size(); ++w) {
            const std::uint64_t kept = words_[w] & other.words_[w];
            changed = changed || kept != words_[w];
            words_[w] = kept;
        }
        return changed;
    }

private:
    std::vector<std::uint64_t> words_;
};

} // namespace

bool checkVariableName(Compiler& compiler, const std::string& name, SourcePos pos, bool local) {
    auto refuse = [&](Msg text) {
        compiler.addError(pos, message(text, {{"name", name}}));
        return true;
    };
    if (isKeyword(name)) return refuse(Msg::NameKeyword);
    if (findBuiltin(name) && !isOverridableBuiltinName(name)) return refuse(Msg::NameBuiltin);
    if (compiler.functions.count(name) != 0) return refuse(Msg::NameFunction);
    if (auto global = compiler.globals.find(name); global != compiler.globals.end()) {
        return refuse(global->second.isLanguageName ? Msg::NameLanguage : Msg::NameGlobal);
    }
    if (local) {
        for (const auto& scope : compiler.scopes) {
            if (scope.count(name) != 0) return refuse(Msg::NameLocal);
        }
    }
    return false;
}

std::optional<std::string> findObjectVarUse(const Compiler& compiler, const std::string& function) {
    std::vector<std::string> stack{function};
    std::set<std::string> visited;
    while (!stack.empty()) {
        const std::string name = std::move(stack.back());
        stack.pop_back();
        if (!visited.insert(name).second) continue;
        if (auto use = compiler.objectVarUsers.find(name); use != compiler.objectVarUsers.end()) {
            if (name == function) return use->second;
            return message(Msg::ObjectUseIn, {{"name", use->second}, {"function", name}});
        }
        if (auto calls = compiler.calledFunctions.find(name);
            calls != compiler.calledFunctions.end()) {
            for (const std::string& callee : calls->second) {
                if (visited.count(callee) == 0) stack.push_back(callee);
            }
        }
    }
    return std::nullopt;
}

std::string noObjectMessage(std::string_view function, std::string_view used,
                            std::string_view caller) {
    return message(Msg::NoObject, {{"function", std::string(function)},
                                   {"used", std::string(used)},
                                   {"caller", std::string(caller)}});
}

void checkBuiltStringLocals(Compiler& compiler, const std::vector<std::uint32_t>& code,
                            std::uint32_t parameterCount) {
    FunctionState& function = *compiler.current;
    std::map<std::uint32_t, std::size_t> bitOf;  // local index -> bit
    std::vector<std::uint32_t> tracked;          // bit -> local index
    for (std::uint32_t local : function.builtStringLocals) {
        if (local < parameterCount) continue;
        bitOf.emplace(local, tracked.size());
        tracked.push_back(local);
    }
    if (tracked.empty()) return;

    // The accesses of tracked locals by code offset, in the order recorded.
    std::map<std::uint32_t, std::vector<const StringAccess*>> accessesAt;
    for (const StringAccess& access : function.localAccesses) {
        if (bitOf.count(access.localIndex) != 0) accessesAt[access.codeOffset].push_back(&access);
    }

    const std::size_t n = code.size();
    std::vector<BitSet> states(n, BitSet(tracked.size()));
    std::vector<bool> reached(n, false);
    // The step over one instruction; reports reads of locals not set yet through onRead.
    auto step = [&](std::uint32_t at, BitSet state, auto&& onRead) {
        auto found = accessesAt.find(at);
        if (found == accessesAt.end()) return state;
        for (const StringAccess* access : found->second) {
            if (!access->isWrite && !state.test(bitOf.at(access->localIndex))) onRead(*access);
        }
        for (const StringAccess* access : found->second) {
            if (access->isWrite) state.set(bitOf.at(access->localIndex));
        }
        return state;
    };
    auto ignoreRead = [](const StringAccess&) {};

    std::vector<std::uint32_t> work{0};
    if (n > 0) reached[0] = true;
    while (!work.empty() && n > 0) {
        const std::uint32_t at = work.back();
        work.pop_back();
        const BitSet after = step(at, states[at], ignoreRead);
        const std::uint32_t opcode = code[at];
        const std::uint64_t next = std::uint64_t{at} + 1 + operandCount(opcode);
        const std::uint64_t target = at + 1 < n ? code[at + 1] : n;
        std::uint64_t successors[2] = {n, n};
        if (opcode == toWord(Opcode::Jump)) {
            successors[0] = target;
        } else if (opcode == toWord(Opcode::JumpIf) || opcode == toWord(Opcode::JumpIfNot)) {
            successors[0] = target;
            successors[1] = next;
        } else if (opcode != toWord(Opcode::Return0) && opcode != toWord(Opcode::Return)) {
            successors[0] = next;
        }
        for (std::uint64_t successor : successors) {
            if (successor >= n) continue;
            if (!reached[successor]) {
                reached[successor] = true;
                states[successor] = after;
                work.push_back(static_cast<std::uint32_t>(successor));
            } else if (states[successor].intersect(after)) {
                work.push_back(static_cast<std::uint32_t>(successor));
            }
        }
    }

    std::map<std::uint32_t, const StringAccess*> firstEarlyRead;  // local index -> read
    for (const auto& [at, accesses] : accessesAt) {
        if (at >= n || !reached[at]) continue;
        step(at, states[at], [&](const StringAccess& access) {
            firstEarlyRead.try_emplace(access.localIndex, &access);
        });
    }
    for (const auto& [local, access] : firstEarlyRead) {
        // declareLocal appends one SymbolInfo per symbol, so a local's index is its place.
        const std::string& name = function.info.locals.at(local).name;
        compiler.addWarning(access->pos,
                            message(function.isTest ? Msg::BuiltStringLocalWait
                                                    : Msg::BuiltStringLocal,
                                    {{"name", name}, {"function", function.name}}));
    }
}

void Compiler::checkFunction() {
    FunctionState& function = *current;
    for (const auto& [label, where] : function.labels) {
        if (function.usedLabels.count(label) == 0) {
            addWarning(where.pos, message(Msg::LabelUnused, {{"label", label}}));
        }
    }
    const SourcePos definition = posOf(function.info.line, function.info.column);
    if (function.signature.resultType != typeVoid && !returnedValue) {
        addWarning(definition, message(Msg::NeverReturns, {{"name", function.name}}));
    }
    if (!checks) return;
    const auto parameters = static_cast<std::uint32_t>(function.signature.params.size());
    for (const SymbolInfo& local : function.info.locals) {
        if (local.index < parameters || local.name.empty()) continue;
        if (function.readLocals.count(local.index) == 0) {
            addWarning(posOf(local.line, local.column),
                       message(Msg::LocalUnread, {{"name", local.name}, {"function", function.name}}));
        }
    }
    checkBuiltStringLocals(*this, *code, parameters);
}

void Compiler::warningPass(const CompileOptions& options) {
    for (const auto& [name, global] : globals) {
        if (global.isLanguageName || readGlobals.count(global.index) != 0) continue;
        addWarning(posOf(global.line, global.column), message(Msg::GlobalUnread, {{"name", name}}));
    }
    for (const auto& [name, variable] : objectVars) {
        if (readObjectVars.count(variable.index) != 0) continue;
        addWarning(posOf(variable.line, variable.column),
                   message(Msg::ObjectVarUnread, {{"name", name}}));
    }
    for (const std::string& name : functionNames) {
        const FunctionSig& function = functions.at(name);
        if (!function.defined || !isEntryPoint(name)) continue;
        const SourcePos at = posOf(function.line, function.column);
        if (function.resultType != typeVoid) {
            addWarning(at, message(Msg::EntryReturns, {{"name", name}}));
        }
        if (auto used = findObjectVarUse(*this, name)) {
            addWarning(at, noObjectMessage(name, *used,
                                           message(Msg::CallerEntryPoint, {{"name", name}})));
        }
    }
    // One search per function, however often it is given to a timer.
    std::map<std::string, std::optional<std::string>> reach;
    for (const BuiltinCallback& callback : builtinCallbacks) {
        auto found = reach.find(callback.function);
        if (found == reach.end()) {
            found = reach.emplace(callback.function, findObjectVarUse(*this, callback.function)).first;
        }
        if (const std::optional<std::string>& used = found->second) {
            addWarning(callback.pos,
                       noObjectMessage(callback.function, *used,
                                       message(Msg::CallerBuiltin, {{"builtin", callback.builtin},
                                                                    {"name", callback.function}})));
        }
    }
    if (options.mapCalledFunctions == nullptr) return;
    const std::set<std::string_view> named(options.mapCalledFunctions->begin(),
                                           options.mapCalledFunctions->end());
    for (const std::string& name : functionNames) {
        const FunctionSig& function = functions.at(name);
        if (!function.defined || referencedFunctions.count(name) != 0 || isEntryPoint(name) ||
            name.starts_with("Test") || named.count(name) != 0) {
            continue;
        }
        addWarning(posOf(function.line, function.column),
                   message(Msg::FunctionUnused, {{"name", name}}));
    }
}

} // namespace nox::script
