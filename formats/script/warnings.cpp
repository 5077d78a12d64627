#include "formats/script/warnings.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>

#include "formats/script/builtins.h"
#include "formats/script/compile_messages.h"
#include "formats/script/opcodes.h"
#include "formats/script/parser.h"

namespace nox::script {
namespace {

SourcePos posOf(std::uint32_t line, std::uint32_t column) { return makeSourcePos(line, column); }

// A set of tracked locals, one bit each, in chunks of 2048 bits that sets share until one of
// them changes a chunk (copy on write); a chunk with no bit set is absent, and the chunks after
// the last one present are not held. States at the joins of a long function differ in a few
// chunks each, so they cost little more than one.
class BitSet {
public:
    explicit BitSet(std::size_t = 0) {}
    bool test(std::size_t bit) const {
        const std::size_t at = bit / kChunkBits;
        return at < chunks_.size() && chunks_[at] && (((*chunks_[at])[bit % kChunkBits / 64] >> (bit % 64)) & 1u) != 0;
    }
    void set(std::size_t bit) {
        const std::size_t at = bit / kChunkBits;
        if (at >= chunks_.size()) chunks_.resize(at + 1);
        std::shared_ptr<Chunk>& chunk = chunks_[at];
        if (!chunk) {
            chunk = std::make_shared<Chunk>();
        } else if (chunk.use_count() > 1) {
            chunk = std::make_shared<Chunk>(*chunk);
        }
        (*chunk)[bit % kChunkBits / 64] |= std::uint64_t{1} << (bit % 64);
    }
    // Keeps only the bits also set in other; true when that changed anything.
    bool intersect(const BitSet& other) {
        bool changed = false;
        for (std::size_t at = 0; at < chunks_.size(); ++at) {
            std::shared_ptr<Chunk>& chunk = chunks_[at];
            const std::shared_ptr<Chunk>* theirs = at < other.chunks_.size() ? &other.chunks_[at] : nullptr;
            if (!chunk || (theirs != nullptr && *theirs == chunk)) continue;
            if (theirs == nullptr || !*theirs) {
                chunk.reset();
                changed = true;
                continue;
            }
            Chunk kept{};
            bool any = false;
            for (std::size_t w = 0; w < kept.size(); ++w) {
                kept[w] = (*chunk)[w] & (**theirs)[w];
                any = any || kept[w] != 0;
            }
            if (kept == *chunk) continue;
            changed = true;
            if (any) {
                chunk = std::make_shared<Chunk>(kept);
            } else {
                chunk.reset();
            }
        }
        while (!chunks_.empty() && !chunks_.back()) chunks_.pop_back();
        chunks_.shrink_to_fit();
        return changed;
    }

private:
    static constexpr std::size_t kChunkBits = 2048;
    using Chunk = std::array<std::uint64_t, kChunkBits / 64>;
    std::vector<std::shared_ptr<Chunk>> chunks_;  // a chunk present holds a bit set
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

    const std::size_t n = code.size();
    if (n == 0) return;
    // The successors of the instruction at a word: a jump's target, a branch's target and the
    // word after it, the word after any other instruction but a return. Words past the end are
    // left out.
    const auto successorsOf = [&](std::uint32_t at, std::uint64_t (&out)[2]) {
        const std::uint32_t opcode = code[at];
        const std::uint64_t next = std::uint64_t{at} + 1 + operandCount(opcode);
        const std::uint64_t target = at + 1 < n ? code[at + 1] : n;
        out[0] = out[1] = n;
        if (opcode == toWord(Opcode::Jump)) {
            out[0] = target;
        } else if (opcode == toWord(Opcode::JumpIf) || opcode == toWord(Opcode::JumpIfNot)) {
            out[0] = target;
            out[1] = next;
        } else if (opcode != toWord(Opcode::Return0) && opcode != toWord(Opcode::Return)) {
            out[0] = next;
        }
        return opcode == toWord(Opcode::Jump) || opcode == toWord(Opcode::JumpIf) ||
               opcode == toWord(Opcode::JumpIfNot);
    };

    // The words the code reaches from its start, and the joins among them: the start, every
    // word a jump or branch leads to, and every word reached more than once. A state is kept
    // only at a join; between joins the code runs straight on.
    constexpr std::uint8_t kReached = 1, kJoin = 2;
    std::vector<std::uint8_t> marks(n, 0);
    std::vector<std::uint32_t> work{0};
    marks[0] = kReached | kJoin;
    bool forwardOnly = true;  // no jump or branch leads back to its own word or before it
    while (!work.empty()) {
        const std::uint32_t at = work.back();
        work.pop_back();
        std::uint64_t successors[2];
        const bool jumps = successorsOf(at, successors);
        for (std::uint64_t successor : successors) {
            if (successor >= n) continue;
            std::uint8_t& mark = marks[successor];
            if (jumps) mark |= kJoin;
            if (jumps && successor <= at) forwardOnly = false;
            if ((mark & kReached) != 0) {
                mark |= kJoin;
                continue;
            }
            mark |= kReached;
            work.push_back(static_cast<std::uint32_t>(successor));
        }
    }
    std::vector<std::uint32_t> joins;  // ascending
    for (std::uint32_t at = 0; at < n; ++at) {
        if ((marks[at] & kJoin) != 0) joins.push_back(at);
    }
    const auto joinIndex = [&](std::uint64_t at) {
        return static_cast<std::size_t>(std::lower_bound(joins.begin(), joins.end(), at) - joins.begin());
    };

    // Runs the code from a join to the joins it leads to, stepping over each instruction;
    // onJoin gets each join reached with the state there.
    const auto runFrom = [&](std::size_t join, BitSet state, auto&& onRead, auto&& onJoin) {
        std::uint32_t at = joins[join];
        while (true) {
            state = step(at, std::move(state), onRead);
            std::uint64_t successors[2];
            successorsOf(at, successors);
            if (successors[1] >= n && successors[0] < n && (marks[successors[0]] & kJoin) == 0) {
                at = static_cast<std::uint32_t>(successors[0]);
                continue;
            }
            for (std::uint64_t successor : successors) {
                if (successor < n) onJoin(joinIndex(successor), state);
            }
            return;
        }
    };

    std::map<std::uint32_t, const StringAccess*> firstEarlyRead;  // local index -> first read by offset
    const auto reportRead = [&](const StringAccess& access) {
        auto [found, added] = firstEarlyRead.try_emplace(access.localIndex, &access);
        if (!added && access.codeOffset < found->second->codeOffset) found->second = &access;
    };
    std::vector<BitSet> states(joins.size());
    std::vector<bool> reached(joins.size(), false);
    reached[0] = true;
    // Joins a state reaches: its first state as it is, the later ones intersected with it.
    const auto meet = [&](std::size_t to, const BitSet& after) {
        if (!reached[to]) {
            reached[to] = true;
            states[to] = after;
            return true;
        }
        return states[to].intersect(after);
    };
    if (forwardOnly) {
        // Every jump leads forward, so a join's state is whole once the joins before it ran:
        // one pass in code order, each state let go of once its join has run.
        for (std::size_t join = 0; join < joins.size(); ++join) {
            if (!reached[join]) continue;
            BitSet state = std::move(states[join]);
            states[join] = BitSet();
            runFrom(join, std::move(state), reportRead, meet);
        }
    } else {
        std::vector<std::size_t> pending{0};
        while (!pending.empty()) {
            const std::size_t join = pending.back();
            pending.pop_back();
            runFrom(join, states[join], ignoreRead, [&](std::size_t to, const BitSet& after) {
                if (meet(to, after)) pending.push_back(to);
            });
        }
        // The reads some path reaches before a write, from the joins' final states.
        for (std::size_t join = 0; join < joins.size(); ++join) {
            if (reached[join]) runFrom(join, states[join], reportRead, [](std::size_t, const BitSet&) {});
        }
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
