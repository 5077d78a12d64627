#include <algorithm>
#include <memory>
#include <string>

#include "formats/script/compile_records.h"
#include "formats/script/compiler.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace script = nox::script;

namespace {

constexpr size_t kEngineValues = 4; // values an engine call takes after its name
constexpr int32_t kStoreInt = 22, kStoreFloat = 23, kStoreString = 24;

int32_t engineCall(bool returns) {
    return static_cast<int32_t>(returns ? script::luauCallReturnNumber : script::luauCallNumber);
}

// A call row's values and the callee's arguments fit one engine call.
bool callFits(const LibraryRule& row, const script::Function& callee) {
    return row.values.size() + callee.argumentCount <= kEngineValues;
}

std::string countOf(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Why a call row's routine is left as a call: "<routine>'s call row gives 3 fixed values and the
// routine takes 2 arguments: an engine call takes at most 4".
std::string callRowTooLong(const LibraryRule& row, const script::Function& callee) {
    return callee.name + "'s call row gives " + countOf(row.values.size(), "fixed value", "fixed values") +
           " and the routine takes " + countOf(callee.argumentCount, "argument", "arguments") +
           ": an engine call takes at most " + std::to_string(kEngineValues);
}

// Escapes text for a string literal of the script language.
std::string escapeLiteral(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '\t': escaped += "\\t"; break;
        case '\n': escaped += "\\n"; break;
        case '\r': escaped += "\\r"; break;
        case '"': escaped += "\\\""; break;
        case '\\': escaped += "\\\\"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Generated code keeps one word per argument. A malformed function that claims more arguments
// than it has symbols keeps only the symbols it has.
void setOneWordArguments(script::Function& f) {
    const size_t count = std::min<size_t>(f.argumentCount, f.symbolSizes.size());
    f.setSymbols(std::vector<uint32_t>(count, 1));
}

} // namespace

RewriteCallback Converter::libraryPass(size_t function) {
    // The sites.tsv rows of this function whose sites a rewritten call may hold.
    std::vector<size_t> siteRows;
    const std::string& name = input.functions[function].name;
    for (size_t r = 0; r < rules.sites.size(); ++r) {
        const SiteRule& site = rules.sites[r];
        if (site.function == name && site.kind != SiteKind::BranchArg && site.kind != SiteKind::CompareStore &&
            siteRuleApplies(site))
            siteRows.push_back(r);
    }
    // The statement test: no value given before the node is taken at or after its first
    // instruction, and none of its own is taken later. Over the tree of the function's code as it
    // stands, the highest consumer of a value given before each instruction is worked out once
    // for that state, which is held meanwhile so that no later state can take its place. A nested
    // rewrite is offered the tree of the code the pass is making, which changes within the pass:
    // there the values before the node are looked at each time.
    struct Reach {
        std::optional<SharedTree> held;
        std::vector<int32_t> before;
    };
    auto reach = std::make_shared<Reach>();
    auto statementAt = [this, function, reach](const Tree& tree, int first, int k) {
        if (tree.nodes[static_cast<size_t>(k)].parent >= 0)
            return false;
        const SharedTree current = treeOf(function);
        if (&current.tree() != &tree) {
            for (int i = 0; i < first; ++i)
                if (tree.nodes[static_cast<size_t>(i)].parent >= first)
                    return false;
            return true;
        }
        if (!reach->held || &reach->held->tree() != &tree) {
            reach->before.assign(tree.nodes.size() + 1, -1);
            for (size_t i = 0; i < tree.nodes.size(); ++i)
                reach->before[i + 1] = std::max(reach->before[i], tree.nodes[i].parent);
            reach->held.emplace(current);
        }
        return reach->before[static_cast<size_t>(first)] < first;
    };
    return [this, function, siteRows, statementAt](Code& code, const Tree& tree,
                                                   int k) -> std::optional<std::vector<Ins>> {
        const Ins& call = code.ins[static_cast<size_t>(k)];
        if (call.opcode != op::CallScript || static_cast<uint32_t>(call.argument) >= input.functions.size())
            return std::nullopt;
        const size_t c = static_cast<uint32_t>(call.argument);
        const LibraryRule* row = libraryRule(c);
        const script::Function& callee = input.functions[c];
        const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
        if (!row || node.operands.size() != callee.argumentCount)
            return std::nullopt;
        const bool returns = callee.resultFlag != 0;
        auto effectsOf = [&](int32_t operand) {
            return spanEffects(code, tree.nodes[static_cast<size_t>(operand)].first, operand);
        };
        // The call is rewritten: the rows whose sites lay in it are not ones that found nothing.
        auto taken = [&] {
            for (size_t r : siteRows)
                for (int32_t j = node.first; j <= k && !siteTaken[r]; ++j)
                    if (isSiteOf(rules.sites[r], code, tree, j))
                        siteTaken[r] = true;
        };
        std::vector<Ins> replacement;
        switch (row->kind) {
        case LibraryKind::Call: {
            const std::set<int32_t>& textIds = textIdIns[function];
            bool textId = false;
            for (int32_t i = node.first; i < k && !textId; ++i)
                textId = textIds.count(code.ins[static_cast<size_t>(i)].id) != 0;
            if (!textId)
                return std::nullopt;
            if (!callFits(*row, callee)) {
                Note note{functionName(static_cast<int64_t>(function)),
                          "a call of " + callee.name + ": more than 4 values for " + row->target};
                if (std::find(tally.warnings.begin(), tally.warnings.end(), note) == tally.warnings.end())
                    tally.warnings.push_back(std::move(note));
                return std::nullopt;
            }
            // The map computes the arguments from the last to the first, the engine call takes
            // them first to last: where an order of the two can be told from the other, the
            // arguments are computed in the map's order into variables of their own first.
            bool ordered = true;
            for (size_t i = 0; i < node.operands.size() && ordered; ++i)
                for (size_t j = i + 1; j < node.operands.size() && ordered; ++j)
                    ordered = commute(effectsOf(node.operands[i]), effectsOf(node.operands[j]));
            std::vector<Ins> stores;
            std::vector<std::optional<Ins>> loads(node.operands.size());
            if (!ordered) {
                // The wrapper keeps the map's order where that can't be done.
                if (!statementAt(tree, node.first, k) || !orderedThroughTemporaries(function, code, tree, k, stores, loads))
                    return std::nullopt;
            }
            replacement = std::move(stores);
            replacement.push_back(code.make(op::PushString, internString(row->target)));
            for (int value : row->values)
                replacement.push_back(code.make(op::PushInt, value));
            for (size_t j = node.operands.size(); j-- > 0;) {
                if (loads[j]) {
                    replacement.push_back(*loads[j]);
                    continue;
                }
                std::vector<Ins> span = nodeSpan(code, tree, node.operands[j]);
                replacement.insert(replacement.end(), span.begin(), span.end());
            }
            for (size_t v = row->values.size() + node.operands.size(); v < kEngineValues; ++v)
                replacement.push_back(code.make(op::PushInt, 0));
            replacement.push_back(code.make(op::CallBuiltin, engineCall(returns)));
            ++tally.luauCalls[callee.name];
            taken();
            return replacement;
        }
        case LibraryKind::Drop: {
            // What the arguments do stays, in the map's order; their values are left unused, as
            // a statement leaves its value.
            std::vector<Ins> kept;
            for (int32_t operand : node.operands) {
                if (!effectsOf(operand).acts)
                    continue;
                std::vector<Ins> span = nodeSpan(code, tree, operand);
                kept.insert(kept.end(), span.begin(), span.end());
            }
            if (returns && node.parent != -1) {
                // A used value stands where the call was: arguments that act can't be kept
                // there, so the call stays, and the function that makes it becomes a to-do stub
                // ("a call left of" the routine) unless a later rewrite makes it a statement.
                if (!kept.empty())
                    return std::nullopt;
                // The default of the routine's result, of the kind the use takes.
                replacement.push_back(defaultValue(code, defaultKind(c, useKind(function, code, tree, k))));
            } else {
                replacement = std::move(kept);
            }
            ++tally.dropped[callee.name];
            taken();
            return replacement;
        }
        case LibraryKind::Dispatch:
            // VdDispatch0 gives no value: a call whose value is used stays as it is.
            if (callee.argumentCount != 1 || (returns && node.parent != -1))
                return std::nullopt;
            replacement = nodeSpan(code, tree, node.operands[0]);
            replacement.push_back(code.make(op::CallScript, dispatchIndex));
            ++tally.dispatch;
            taken();
            return replacement;
        default:
            return std::nullopt;
        }
    };
}

bool Converter::orderedThroughTemporaries(size_t function, Code& code, const Tree& tree, int k,
                                          std::vector<Ins>& stores, std::vector<std::optional<Ins>>& loads) {
    // Not in GLOBAL, whose symbols are the globals.
    if (function < 2 || function >= out.functions.size())
        return false;
    const std::vector<int32_t>& operands = tree.nodes[static_cast<size_t>(k)].operands;
    // The first argument is computed last by the map and pushed first by the engine call: it
    // stays in place after the others, which go to variables in the map's order.
    std::vector<uint8_t> kinds(operands.size(), 0);
    for (size_t j = 0; j + 1 < operands.size(); ++j) {
        const SpanEffects effects = spanEffects(code, tree.nodes[static_cast<size_t>(operands[j])].first, operands[j]);
        if (!effects.acts && !effects.reads)
            continue;
        kinds[j] = givenKind(function, code, operands[j]);
        if (kinds[j] == 0 || (kinds[j] != kKindInt && kinds[j] != kKindFloat && kinds[j] != kKindString))
            return false;
    }
    script::Function& f = out.functions[function];
    for (size_t j = 0; j + 1 < operands.size(); ++j) {
        if (kinds[j] == 0)
            continue;
        const auto temporary = static_cast<int32_t>(f.symbolSizes.size());
        f.symbolSizes.push_back(1);
        const bool isFloat = kinds[j] == kKindFloat, isString = kinds[j] == kKindString;
        stores.push_back(code.make(op::LoadVarPtr, 0, temporary));
        std::vector<Ins> span = nodeSpan(code, tree, operands[j]);
        stores.insert(stores.end(), span.begin(), span.end());
        stores.push_back(code.make(isFloat ? kStoreFloat : isString ? kStoreString : kStoreInt));
        loads[j] = code.make(isFloat ? op::LoadVarFloat : isString ? op::LoadVarString : op::LoadVarInt, 0, temporary);
        if (textIdIns[function].count(code.ins[static_cast<size_t>(operands[j])].id))
            textIdIns[function].insert(loads[j]->id);
    }
    computeSymbolOffsets(f);
    return true;
}

std::string Converter::memoryUse(size_t function) const {
    if (function >= codes.size())
        return "";
    const Code& code = codes[function];
    return memoryUse(code, 0, code.ins.size(), function < prologueVar.size() ? prologueVar[function] : -1);
}

std::string Converter::memoryUse(const Code& code, size_t from, size_t to, int32_t own) const {
    const size_t n = input.functions.size();
    for (size_t k = from; k < to; ++k) {
        const Ins& ins = code.ins[k];
        if (ins.opcode == op::CallBuiltin && !isKnownBuiltin(ins.argument))
            return "builtin " + std::to_string(static_cast<uint32_t>(ins.argument));
        if (ins.opcode == op::CallScript && static_cast<uint32_t>(ins.argument) < n) {
            const size_t c = static_cast<uint32_t>(ins.argument);
            const LibraryRule* row = libraryRule(c);
            if (row) {
                const LibraryKind kind = row->kind;
                if (kind == LibraryKind::Call && !callFits(*row, input.functions[c]))
                    return callRowTooLong(*row, input.functions[c]);
                const bool fine = kind == LibraryKind::Keep || kind == LibraryKind::Body ||
                                  kind == LibraryKind::MapInfo || kind == LibraryKind::Call;
                if (!fine)
                    return (kind == LibraryKind::Memory ? "calls " : "a call left of ") + input.functions[c].name;
            }
        }
        if (own >= 0 && (ins.opcode == op::LoadVarInt || ins.opcode == op::LoadVarPtr) && ins.argument == 0 &&
            ins.argument2 == own)
            return "its own block used outside a lowered site";
    }
    return "";
}

std::string Converter::unconvertibleCall(const Code& code, const Tree& tree, size_t from, size_t to) const {
    for (size_t k = from; k < to; ++k) {
        const Ins& ins = code.ins[k];
        if (ins.opcode != op::CallBuiltin || ins.argument < 0 ||
            static_cast<uint32_t>(ins.argument) >= script::gameBuiltinCount)
            continue;
        const script::Builtin& builtin = script::builtin(static_cast<uint32_t>(ins.argument));
        const std::vector<int32_t>& operands = tree.nodes[k].operands;
        const size_t limit = std::min(operands.size(), builtin.argumentTypes.size());
        for (size_t j = 0; j < limit; ++j) {
            const int32_t o = code.ins[static_cast<size_t>(operands[j])].opcode;
            const uint8_t type = builtin.argumentTypes[j];
            if (o == op::PushString && type != script::typeString)
                return "a string given to " + std::string(builtin.name) + " where it takes a " +
                       std::string(script::typeName(type)) + " (no source form)";
            if (type == script::typeFunction && o != op::PushInt)
                return "a function value that isn't a constant given to " + std::string(builtin.name) +
                       " (no source form)";
        }
    }
    return "";
}

std::string Converter::whyUnconvertible(const Code& code, const Tree& tree, size_t from, size_t to,
                                        int32_t own) const {
    std::string why = memoryUse(code, from, to, own);
    return why.empty() ? unconvertibleCall(code, tree, from, to) : why;
}

bool checkBody(Converter& converter, size_t a, const LibraryRule& rule, std::string& why) {
    script::Function& f = converter.out.functions[a];
    auto refuse = [&](const std::string& text) {
        why = "body " + rule.target + ": " + text;
        converter.tally.warnings.push_back({f.name, why});
        return false;
    };
    if (rule.body.empty())
        return refuse("no source");
    const script::CompileResult compiled = script::compile(rule.body, script::CompileOptions{});
    if (!compiled.script) {
        // Where the compiler stopped, as bodies/<file>:<line>:<column>, on one line.
        std::string where;
        for (const script::Diagnostic& diagnostic : compiled.diagnostics)
            where += (where.empty() ? "" : "; ") + diagnostic.formatted("bodies/" + rule.target);
        return refuse("doesn't compile: " + where);
    }
    const script::ScriptFile& body = *compiled.script;
    const std::optional<size_t> found = body.findFunction(f.name);
    if (!found)
        return refuse("has no function " + f.name);
    const size_t k = *found;
    const script::Function& e = body.functions[k];
    if (e.argumentCount != f.argumentCount || e.resultFlag != f.resultFlag)
        return refuse("takes " + std::to_string(e.argumentCount) + " arguments, returns " +
                      std::to_string(e.resultFlag) + "; the map's takes " + std::to_string(f.argumentCount) +
                      ", returns " + std::to_string(f.resultFlag));
    std::string error;
    std::optional<Code> code = decodeCode(e, error);
    if (!code)
        return refuse(error);

    // The body's functions are the map's: the function itself, or one of the same name and shape.
    std::vector<int64_t> mapped(body.functions.size(), -1);
    for (size_t i = 2; i < body.functions.size(); ++i) {
        if (i == k) {
            mapped[i] = static_cast<int64_t>(a);
            continue;
        }
        const script::Function& other = body.functions[i];
        const std::optional<size_t> own = converter.input.findFunction(other.name);
        const script::Function* mine = own ? &converter.input.functions[*own] : nullptr;
        if (!own || *own <= 1 || mine->argumentCount != other.argumentCount || mine->resultFlag != other.resultFlag)
            return refuse("names " + other.name + ", which the map hasn't (or not with those arguments and result)");
        mapped[i] = static_cast<int64_t>(*own);
    }

    const Tree tree = buildTree(*code, scriptFunctionView(body, k));
    for (size_t i = 0; i < code->ins.size(); ++i) {
        Ins& ins = code->ins[i];
        const int32_t parent = tree.nodes[i].parent;
        if (ins.opcode != op::PushInt || parent < 0 || ins.argument < 0 ||
            static_cast<uint32_t>(ins.argument) >= body.functions.size())
            continue;
        const Ins& consumer = code->ins[static_cast<size_t>(parent)];
        if (consumer.opcode != op::CallBuiltin || !isKnownBuiltin(consumer.argument))
            continue;
        const script::Builtin& builtin = script::builtin(static_cast<uint32_t>(consumer.argument));
        const std::vector<int32_t>& operands = tree.nodes[static_cast<size_t>(parent)].operands;
        for (size_t j = 0; j < operands.size(); ++j) {
            if (operands[j] != static_cast<int32_t>(i))
                continue;
            if (j < builtin.argumentTypes.size() && builtin.argumentTypes[j] == script::typeFunction) {
                if (mapped[static_cast<size_t>(ins.argument)] < 0)
                    return refuse("takes the value of function " + std::to_string(ins.argument) +
                                  ", none of the map's");
                ins.argument = static_cast<int32_t>(mapped[static_cast<size_t>(ins.argument)]);
            }
            break;
        }
    }
    for (Ins& ins : code->ins) {
        if (ins.opcode == op::CallScript) {
            const uint32_t callee = static_cast<uint32_t>(ins.argument);
            if (callee >= mapped.size() || mapped[callee] < 0)
                return refuse("calls a function that isn't the map's");
            ins.argument = static_cast<int32_t>(mapped[callee]);
        } else if (ins.opcode >= op::LoadVarInt && ins.opcode <= op::LoadVarString && ins.argument != 0) {
            return refuse("uses a global");
        } else if (ins.opcode == op::PushString && static_cast<uint32_t>(ins.argument) < body.strings.size()) {
            ins.argument = converter.internString(body.strings[static_cast<uint32_t>(ins.argument)]);
        }
    }
    f.code = encodeCode(*code);
    f.setSymbols(e.symbolSizes);
    converter.tally.bodies.push_back(f.name);
    return true;
}

void Converter::libraryRoutines(size_t a) {
    script::Function& f = out.functions[a];
    const LibraryRule* row = libraryRule(a);
    enum class Verdict { Kept, Wrapper, EmptyStub, Dead, Todo };
    Verdict verdict = Verdict::Kept;
    std::string why;

    if (a <= 1) {
        verdict = Verdict::Kept;
    } else if (auto note = context.overrideNotes.find(f.name); note != context.overrideNotes.end()) {
        verdict = Verdict::Todo;
        why = note->second;
    } else if (auto reason = todoReasons.find(a); reason != todoReasons.end()) {
        verdict = Verdict::Todo;
        why = reason->second;
    } else if (profileOf[a] > 0) {
        Code code;
        code.ins = {code.make(op::PushString, internString("VdCreatureProfile")),
                    code.make(op::LoadVarInt, 0, 0),
                    code.make(op::PushInt, profileOf[a]),
                    code.make(op::PushInt, 0),
                    code.make(op::PushInt, 0),
                    code.make(op::CallBuiltin, engineCall(false)),
                    code.make(op::Return)};
        f.code = encodeCode(code);
        setOneWordArguments(f);
        tally.bodies.push_back(f.name);
        state[a] = kGenerated;
        return;
    } else if (row && row->kind != LibraryKind::Keep) {
        switch (row->kind) {
        case LibraryKind::Call:
            verdict = callFits(*row, input.functions[a]) ? Verdict::Wrapper : Verdict::EmptyStub;
            break;
        case LibraryKind::Body:
        case LibraryKind::MapInfo: {
            LibraryRule body = *row;
            if (row->kind == LibraryKind::MapInfo) {
                auto field = context.info.find(row->target);
                const std::string value = field == context.info.end() ? "" : field->second;
                body.kind = LibraryKind::Body;
                body.target = "mapinfo " + row->target;
                body.body = "string " + f.name + "()\n{\n    return \"" + escapeLiteral(value) + "\";\n}\n";
            }
            if (checkBody(*this, a, body, why)) {
                state[a] = kGenerated;
                return;
            }
            verdict = Verdict::Todo;
            break;
        }
        case LibraryKind::Memory:
            verdict = reached.has(a) ? Verdict::Todo : Verdict::Dead;
            why = "raw memory primitive";
            break;
        default: // lower, identity, drop, dispatch: their calls are rewritten, the routine empties
            verdict = Verdict::EmptyStub;
            break;
        }
    } else if (!reached.has(a)) {
        verdict = Verdict::Dead;
    } else if (isLibraryNamed(a) && !row) {
        verdict = Verdict::Todo;
    } else if (!decoded.has(a)) {
        verdict = Verdict::Todo;
        why = "doesn't decode";
    } else {
        const Code& code = codes[a];
        why = whyUnconvertible(code, treeOf(a), 0, code.ins.size(),
                               a < prologueVar.size() ? prologueVar[a] : -1);
        verdict = why.empty() ? Verdict::Kept : Verdict::Todo;
    }

    const bool returns = f.resultFlag != 0;
    if (verdict == Verdict::Kept) {
        if (decoded.has(a))
            writeBack(a);
        if (a > 1) {
            ++tally.keptFunctions;
            if (edited.has(a))
                ++tally.loweredFunctions;
        }
        return;
    }
    Code code;
    if (verdict == Verdict::Wrapper) {
        // The engine gives an int: a routine whose result is a string makes the call and gives
        // the empty text, as a stub would.
        const bool givesText = returns && resultDefaultKind(a) == kKindString;
        code.ins.push_back(code.make(op::PushString, internString(row->target)));
        for (int value : row->values)
            code.ins.push_back(code.make(op::PushInt, value));
        for (uint32_t i = 0; i < f.argumentCount; ++i) {
            auto kind = argumentKinds.find({static_cast<uint32_t>(a), i});
            const bool isFloat = kind != argumentKinds.end() && (kind->second & 7) == kKindFloat;
            code.ins.push_back(code.make(isFloat ? op::LoadVarFloat : op::LoadVarInt, 0, static_cast<int32_t>(i)));
        }
        for (size_t v = row->values.size() + f.argumentCount; v < kEngineValues; ++v)
            code.ins.push_back(code.make(op::PushInt, 0));
        code.ins.push_back(code.make(op::CallBuiltin, engineCall(returns && !givesText)));
        if (givesText)
            code.ins.push_back(defaultValue(code, kKindString));
        if (returns)
            code.ins.push_back(code.make(op::Return0));
        code.ins.push_back(code.make(op::Return));
        f.code = encodeCode(code);
        // At most four arguments: each gets its word, since the code above loads every one.
        f.setSymbols(std::vector<uint32_t>(f.argumentCount, 1));
        tally.wrappers.push_back(f.name);
        state[a] = kGenerated;
        return;
    }

    if (verdict != Verdict::EmptyStub) {
        code.ins.push_back(code.make(op::PushInt, static_cast<int32_t>(a)));
        code.ins.push_back(code.make(op::PushInt, verdict == Verdict::Dead ? kDeadStub : kTodoStub));
        code.ins.push_back(code.make(op::CallScript, stubIndex));
    }
    if (returns) {
        code.ins.push_back(defaultValue(code, resultDefaultKind(a)));
        code.ins.push_back(code.make(op::Return0));
    }
    code.ins.push_back(code.make(op::Return));
    f.code = encodeCode(code);
    setOneWordArguments(f);
    switch (verdict) {
    case Verdict::Dead:
        tally.stubNames[static_cast<int32_t>(a)] = f.name;
        state[a] = kDeadStub;
        tally.deadStubs.push_back(f.name);
        break;
    case Verdict::Todo:
        tally.stubNames[static_cast<int32_t>(a)] = f.name;
        state[a] = kTodoStub;
        if (why.empty() && rules.libraryNames.count(f.name))
            tally.todoLibrary.push_back(f.name);
        else
            tally.todoMemory.push_back({f.name, why});
        break;
    default:
        state[a] = kGenerated;
        tally.emptyStubs.push_back(f.name);
        break;
    }
}

} // namespace vd
