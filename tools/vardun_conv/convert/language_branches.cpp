// The language pass: finds the chains of language tests in one function, checks them, applies
// the branchArg rows and folds each chain into one copy of its code with text ids by trying the
// three merges in turn.
#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "tools/vardun_conv/convert/converter_frame.h"
#include "tools/vardun_conv/convert/text_calls.h"

namespace vd {

namespace {

constexpr size_t kMaxScans = 100000;
// Walks over one function: the first, and at most two more for the chains that wait for a later
// chain to make their title a text id.
constexpr int kWalks = 3;

} // namespace

int Converter::languageOf(const Ins& ins) const {
    if (isCallOf(ins, "CheckGameKorLanguage"))
        return 0;
    if (isCallOf(ins, "CheckGameRusLanguage"))
        return 1;
    return -1;
}

void Converter::branchArgPass(size_t function, const std::vector<LanguageBranch>& branches) {
    Code& code = codes[function];
    const std::string name = functionName(static_cast<int64_t>(function));
    const LanguageBranch& english = branches.back();
    const int32_t length = english.end - english.first;
    std::optional<Tree> tree;
    for (const SiteRule& row : rules.sites) {
        if (row.kind != SiteKind::BranchArg || !siteRuleApplies(row) || row.function != name)
            continue;
        if (!tree)
            tree = buildTree(code, view(function));
        auto pushOf = [&](int operand, int32_t value) {
            const Ins& push = code.ins[static_cast<size_t>(operand)];
            return push.opcode == op::PushInt && tree->nodes[static_cast<size_t>(operand)].first == operand &&
                   push.argument == value;
        };
        size_t count = 0;
        // Every call of the routine in the English branch is a site when it has the shape.
        for (int32_t k = english.first; k < english.end; ++k) {
            const Ins& call = code.ins[static_cast<size_t>(k)];
            if (!isCallOf(call, row.routine))
                continue;
            const TreeNode& node = tree->nodes[static_cast<size_t>(k)];
            const size_t arguments = input.functions[static_cast<uint32_t>(call.argument)].argumentCount;
            if (!node.whole || node.operands.size() != arguments || arguments <= row.number)
                continue;
            const int operand = node.operands[arguments - 1 - row.number];
            if (!pushOf(operand, row.englishValue))
                continue;
            bool others = true;
            for (size_t b = 0; b + 1 < branches.size() && others; ++b) {
                const LanguageBranch& other = branches[b];
                if (other.end - other.first != length) {
                    others = false;
                    break;
                }
                const int32_t at = other.first + (k - english.first);
                others = isCallOf(code.ins[static_cast<size_t>(at)], row.routine) &&
                         pushOf(other.first + (operand - english.first), row.otherValue);
            }
            if (!others)
                continue;
            code.ins[static_cast<size_t>(operand)].argument = row.otherValue;
            ++count;
        }
        if (count == 0)
            continue;
        const std::string sites = std::to_string(count);
        tally.siteRewrites.push_back({name, "branchArg " + row.routine + ": " + sites + " sites"});
        tally.slipsFixed.push_back({name, "the English branch's " + row.routine + " gave " +
                                              std::to_string(row.englishValue) + " (parameter " +
                                              std::to_string(row.number) + ") where every other language gives " +
                                              std::to_string(row.otherValue) + ": made " +
                                              std::to_string(row.otherValue) + " (" + sites +
                                              " sites; rules/sites.tsv)"});
    }
}

namespace {

constexpr int32_t kStoreString = 24;

// Jumps by target: for each instruction, the indices of the jumps aimed at it.
struct IncomingJumps {
    std::vector<int32_t> start; // instruction -> its first entry in sources; one past the last at the end
    std::vector<int32_t> sources;

    IncomingJumps(const Code& code, const IdIndex& index) : start(code.ins.size() + 1, 0) {
        std::vector<int32_t> target(code.ins.size(), -1);
        for (size_t k = 0; k < code.ins.size(); ++k)
            if (isJump(code.ins[k].opcode)) {
                target[k] = indexOfId(index, code.ins[k].argument);
                if (target[k] >= 0)
                    ++start[static_cast<size_t>(target[k]) + 1];
            }
        for (size_t t = 0; t < code.ins.size(); ++t)
            start[t + 1] += start[t];
        sources.resize(static_cast<size_t>(start.back()));
        std::vector<int32_t> fill(start.begin(), start.end() - 1);
        for (size_t k = 0; k < code.ins.size(); ++k)
            if (target[k] >= 0)
                sources[static_cast<size_t>(fill[static_cast<size_t>(target[k])]++)] = static_cast<int32_t>(k);
    }
};

} // namespace

// The pass walks the function once. Instructions it has passed go to a finished list; a chain
// is merged on a code of its own window (below), so that a chain costs its own size: the operand
// tree, the id index and the merges see the window alone, and jumps aimed at merged chains are
// moved once, at the end. A chain whose window isn't the function's view of it, whose merged code
// holds a chain again, or whose stored texts want the stored-texts rewrite is merged on the whole
// function as it stands, and the walk starts again over the result.
size_t Converter::languagePass(size_t function) {
    currentFunction = static_cast<int32_t>(function);
    // Only a function that calls a language test holds a chain.
    if (std::none_of(codes[function].ins.begin(), codes[function].ins.end(),
                     [&](const Ins& ins) { return languageOf(ins) >= 0; }))
        return 0;
    const std::string name = functionName(static_cast<int64_t>(function));
    const FunctionView functionView = view(function);
    std::set<int32_t> tried;
    size_t merged = 0;
    bool stopped = false;

    Code src = std::move(codes[function]); // the code the walk reads, from p on
    std::vector<Ins> done;                 // the instructions before p, as they now stand
    std::unordered_map<int32_t, int32_t> moved; // a merged chain's first id -> its replacement's
    size_t p = 0;
    bool unknown = false; // an instruction before p has an unknown stack effect
    IdIndex index = indexOfIds(src);
    std::optional<IncomingJumps> incoming(std::in_place, src, index);
    Tree sourceTree = buildTree(src, functionView);

    // Per local variable, the last instruction of the code the walk reads that names it, and the
    // locals the finished instructions name.
    auto isLocalAccess = [](const Ins& ins) { return ins.opcode >= 0 && ins.opcode <= 3 && ins.argument == 0; };
    std::unordered_map<int32_t, int32_t> lastUse;
    std::unordered_set<int32_t> usedBefore;
    auto readUses = [&] {
        lastUse.clear();
        for (size_t k = 0; k < src.ins.size(); ++k)
            if (isLocalAccess(src.ins[k]))
                lastUse[src.ins[k].argument2] = static_cast<int32_t>(k);
    };
    readUses();
    auto step = [&](const Ins& ins) { unknown = unknown || stackEffect(ins, functionView).unknown; };
    auto finish = [&](const Ins& ins) {
        step(ins);
        if (isLocalAccess(ins))
            usedBefore.insert(ins.argument2);
        done.push_back(ins);
    };
    // The function's code as it now stands: the finished list, then the rest; jumps aimed at a
    // merged chain's first instruction follow it to its replacement.
    auto materialise = [&](const std::vector<Ins>* between, size_t from) {
        Code full;
        full.nextId = src.nextId;
        full.ins = std::move(done);
        if (between)
            full.ins.insert(full.ins.end(), between->begin(), between->end());
        full.ins.insert(full.ins.end(), src.ins.begin() + static_cast<std::ptrdiff_t>(from), src.ins.end());
        retargetJumps(full.ins, moved);
        done.clear();
        moved.clear();
        return full;
    };
    auto restart = [&](Code full) {
        src = std::move(full);
        p = 0;
        unknown = false;
        index = indexOfIds(src);
        incoming.emplace(src, index);
        sourceTree = buildTree(src, functionView);
        usedBefore.clear();
        readUses();
    };

    // One merge attempt on codes[function] for the chain from s to end (indices of that code).
    // withStored off: the stored-texts rewrite (which reads jumps from anywhere in the function)
    // is not tried, and wanted says it would have been.
    // waits: the same-code merge was refused only for a title that a later merge may make a
    // text id.
    auto attempt = [&](std::vector<LanguageBranch>& branches, int32_t s, int32_t& end, std::string& reason,
                       std::string& note, bool& stored, bool withStored, bool& wanted,
                       bool& waits) -> std::optional<std::vector<Ins>> {
        branchArgPass(function, branches);
        const TextSnapshot snapshot(*this);
        std::optional<std::vector<Ins>> replacement = mergeSameCode(function, branches, reason);
        stored = replacement && storedTextVars;
        waits = !replacement && alikeWaits;
        if (!replacement) {
            snapshot.restore(*this);
            std::string second;
            replacement = mergeTextCalls(function, branches, end, second, note);
            if (!replacement) {
                snapshot.restore(*this);
                reason += "; " + second;
                note.clear();
            }
        }
        if (!replacement && !withStored) {
            wanted = true;
            return replacement;
        }
        if (!replacement) {
            // The stored-texts rewrite changes the code; a refused merge after it puts it back.
            const Code kept = codes[function];
            std::vector<LanguageBranch> movedBranches = branches;
            int32_t movedEnd = end;
            std::string third;
            if (copyStoredTexts(function, movedBranches, s, movedEnd, third)) {
                std::string sameReason;
                replacement = mergeSameCode(function, movedBranches, sameReason);
                if (replacement) {
                    end = movedEnd;
                    stored = true;
                } else {
                    snapshot.restore(*this);
                    // The ids the copies took stay taken: some of them are in textIdIns.
                    const int32_t nextId = codes[function].nextId;
                    codes[function] = kept;
                    codes[function].nextId = nextId;
                    third = "the stored texts' statements copied into each branch: " + sameReason;
                }
            }
            if (!replacement && third != "not texts stored alone")
                reason += "; " + third;
        }
        return replacement;
    };
    // A chain left in one walk and tried again in the next has one note, the last reason; one
    // that merges then has none.
    std::unordered_map<int32_t, size_t> noteOf; // first test's id -> its note in languageFallbacks
    std::vector<size_t> dropped;
    std::vector<int32_t> waiting; // first tests of chains left this walk that wait
    auto count = [&](const std::string& note, bool stored, int32_t testId) {
        auto left = noteOf.find(testId);
        if (left != noteOf.end()) {
            dropped.push_back(left->second);
            --tally.languageFallback;
            noteOf.erase(left);
        }
        if (!note.empty()) {
            tally.languagePartials.push_back({name, note});
            ++tally.languagePartial;
        }
        ++merged;
        ++tally.languageMerged;
        if (stored)
            ++tally.languageStored;
        edited.set(function);
    };
    auto leave = [&](const std::vector<LanguageBranch>& branches, const Code& code, int32_t testId,
                     const std::string& reason, bool waits) {
        tried.insert(testId);
        for (const LanguageBranch& b : branches)
            if (b.language < 2 && b.first > 1)
                tried.insert(code.ins[static_cast<size_t>(b.first - 2)].id);
        if (waits)
            waiting.push_back(testId);
        auto before = noteOf.find(testId);
        if (before != noteOf.end()) {
            tally.languageFallbacks[before->second].what = reason;
            return;
        }
        noteOf[testId] = tally.languageFallbacks.size();
        tally.languageFallbacks.push_back({name, reason});
        ++tally.languageFallback;
    };

    for (int walk = 1;; ++walk) {
    const size_t mergedBefore = merged;
    while (p + 1 < src.ins.size()) {
        const Ins& test = src.ins[p];
        if (stopped || languageOf(test) < 0 || src.ins[p + 1].opcode != op::JumpIfNot || tried.count(test.id)) {
            finish(test);
            ++p;
            continue;
        }
        if (merged == kMaxScans) {
            tally.warnings.push_back({name, "the language pass stopped after " + std::to_string(kMaxScans) +
                                                " scans: later language chains are left as they are"});
            stopped = true;
            continue;
        }
        const int32_t testId = test.id;
        const int32_t size = static_cast<int32_t>(src.ins.size());
        const int32_t s = static_cast<int32_t>(p);
        std::vector<LanguageBranch> branches;
        int32_t end = -1;
        bool chain = false;
        for (int32_t c = s;;) {
            const int32_t t = indexOfId(index, src.ins[static_cast<size_t>(c + 1)].argument);
            if (t < 0 || t <= c + 1)
                break;
            const Ins& jump = src.ins[static_cast<size_t>(t - 1)];
            const int32_t d = jump.opcode == op::Jump ? indexOfId(index, jump.argument) : -1;
            if (d < 0 || (end >= 0 && d != end))
                break;
            end = d;
            branches.push_back({languageOf(src.ins[static_cast<size_t>(c)]), c + 2, t - 1});
            if (t + 1 < size && languageOf(src.ins[static_cast<size_t>(t)]) >= 0 &&
                src.ins[static_cast<size_t>(t + 1)].opcode == op::JumpIfNot && d != t) {
                if (d < t)
                    break;
                c = t;
                continue;
            }
            if (d < t)
                break;
            branches.push_back({2, t, d});
            chain = true;
            break;
        }
        std::string reason;
        if (!chain) {
            reason = "not an if / else if / else chain";
        } else {
            bool seen[3] = {false, false, false};
            for (const LanguageBranch& b : branches) {
                if (seen[b.language])
                    reason = "a language twice";
                seen[b.language] = true;
            }
        }
        // A jump from outside the chain into it, past its first test.
        for (int32_t t = s + 1; reason.empty() && t < end; ++t)
            for (int32_t e = incoming->start[static_cast<size_t>(t)]; e < incoming->start[static_cast<size_t>(t) + 1]; ++e) {
                const int32_t from = incoming->sources[static_cast<size_t>(e)];
                if (from < s || from >= end) {
                    reason = "a jump into the chain";
                    break;
                }
            }
        if (!reason.empty()) {
            leave(branches, src, testId, reason, false);
            finish(test);
            ++p;
            continue;
        }

        // The window the merges see: the chain, and on to the end of the statement that last
        // names a local the window stores into (or copies into a stored text), or that takes a
        // value the window leaves. Its operand tree
        // is the function's view of it when nothing before it has an unknown stack effect, no
        // instruction in it takes a value from before it, and no finished instruction names one
        // of those locals (the walk's tree, of the code it reads, tells where values go).
        bool alone = !unknown;
        bool storesTexts = false;
        int32_t window = s;
        {
            auto root = [&](int32_t k) {
                while (sourceTree.nodes[static_cast<size_t>(k)].parent >= 0)
                    k = sourceTree.nodes[static_cast<size_t>(k)].parent;
                return k;
            };
            std::unordered_set<int32_t> locals;
            int32_t limit = end;
            uint32_t inside = 0;
            for (; alone && window < limit; ++window) {
                const Ins& ins = src.ins[static_cast<size_t>(window)];
                storesTexts = storesTexts || (window < end && ins.opcode == kStoreString);
                // The locals the stored-text merge may follow: those the window stores into, and
                // those whose value it stores into a text (a copy).
                const int parent = sourceTree.nodes[static_cast<size_t>(window)].parent;
                const bool followed =
                    isLocalAccess(ins) && (ins.opcode == op::LoadVarPtr ||
                                           (parent >= 0 && src.ins[static_cast<size_t>(parent)].opcode == kStoreString));
                if (followed && locals.insert(ins.argument2).second) {
                    if (usedBefore.count(ins.argument2))
                        alone = false;
                    auto last = lastUse.find(ins.argument2);
                    if (last != lastUse.end())
                        limit = std::max(limit, root(last->second) + 1);
                }
                if (sourceTree.nodes[static_cast<size_t>(window)].parent >= limit)
                    limit = root(window) + 1;
                const StackEffect effect = stackEffect(ins, functionView);
                alone = alone && effect.takes <= inside;
                inside -= std::min(inside, effect.takes);
                inside += effect.gives;
            }
            alone = alone && window < size;
        }
        std::string note;
        bool stored = false;
        // On the whole function as it stands; the walk then starts again over the result.
        auto onWholeFunction = [&] {
            std::string wholeReason;
            std::string wholeNote;
            bool wholeStored = false;
            bool wanted = false;
            bool waits = false;
            std::vector<LanguageBranch> whole = branches;
            const int32_t shift = static_cast<int32_t>(done.size()) - s;
            codes[function] = materialise(nullptr, p);
            for (LanguageBranch& b : whole) {
                b.first += shift;
                b.end += shift;
            }
            int32_t wholeEnd = end + shift;
            const int32_t wholeStart = s + shift;
            std::optional<std::vector<Ins>> replacement =
                attempt(whole, wholeStart, wholeEnd, wholeReason, wholeNote, wholeStored, true, wanted, waits);
            Code& now = codes[function];
            if (replacement) {
                count(wholeNote, wholeStored, testId);
                std::vector<Edit> edits{{wholeStart, wholeEnd - 1, std::move(*replacement)}};
                spliceCode(now, edits);
            } else {
                leave(whole, now, testId, wholeReason, waits);
            }
            restart(std::move(codes[function]));
        };
        if (!alone) {
            onWholeFunction();
            continue;
        }

        Code local;
        local.ins.assign(src.ins.begin() + s, src.ins.begin() + window + 1);
        local.nextId = src.nextId;
        codes[function] = std::move(local);
        std::vector<LanguageBranch> inWindow = branches;
        for (LanguageBranch& b : inWindow) {
            b.first -= s;
            b.end -= s;
        }
        int32_t localEnd = end - s;
        const size_t rewrites = tally.siteRewrites.size();
        const size_t slips = tally.slipsFixed.size();
        bool wanted = false;
        bool waits = false;
        std::optional<std::vector<Ins>> replacement =
            attempt(inWindow, 0, localEnd, reason, note, stored, !storesTexts, wanted, waits);
        Code windowCode = std::move(codes[function]);
        src.nextId = windowCode.nextId;
        if (wanted) {
            // Stored texts the merges refused: the stored-texts rewrite looks at the whole
            // function, so the chain is tried again there, from its start as it was.
            tally.siteRewrites.resize(rewrites);
            tally.slipsFixed.resize(slips);
            onWholeFunction();
            continue;
        }
        if (!replacement) {
            // The branchArg rows may have changed the English branch; the rest is as it was.
            std::copy(windowCode.ins.begin(), windowCode.ins.begin() + (end - s), src.ins.begin() + s);
            leave(inWindow, windowCode, testId, reason, waits);
            finish(src.ins[p]);
            ++p;
            continue;
        }
        // The stored texts' loads and stores after the chain now carry text ids.
        std::copy(windowCode.ins.begin() + (end - s), windowCode.ins.end(), src.ins.begin() + end);
        count(note, stored, testId);
        const int32_t first = src.ins[p].id;
        moved[first] = replacement->empty() ? src.ins[static_cast<size_t>(end)].id : replacement->front().id;
        bool nested = false;
        for (const Ins& ins : *replacement)
            nested = nested || languageOf(ins) >= 0;
        if (nested) {
            // A chain inside the merged one: the walk starts again over the result.
            restart(materialise(&*replacement, static_cast<size_t>(end)));
            continue;
        }
        for (const Ins& ins : *replacement)
            finish(ins);
        p = static_cast<size_t>(end);
    }
    // Chains that wait are tried again once this walk merged a chain (which may have made
    // their titles text ids); each walk is one pass over the function.
    if (walk >= kWalks || waiting.empty() || merged == mergedBefore)
        break;
    for (int32_t id : waiting)
        tried.erase(id);
    waiting.clear();
    restart(materialise(nullptr, p));
    }
    codes[function] = materialise(nullptr, p);
    std::sort(dropped.begin(), dropped.end());
    for (size_t d = dropped.size(); d-- > 0;)
        tally.languageFallbacks.erase(tally.languageFallbacks.begin() + static_cast<std::ptrdiff_t>(dropped[d]));
    if (merged > 0)
        recordLiteralsBesideTextIds(function);
    return merged;
}

// A call of a text routine that holds a text id becomes an engine text call (the library pass),
// which takes a text id at each of its text parameters. A literal the map gives at another of
// them (beside a stored text a merge made a text id, or in a chain left as it is) gets a record
// of its own that says it in every language, as the map does at that place.
void Converter::recordLiteralsBesideTextIds(size_t function) {
    Code& code = codes[function];
    std::set<int32_t>& ids = textIdIns[function];
    // Only a call of a routine with two text parameters or more can hold a literal beside a text id.
    auto textParametersOf = [&](const Ins& call) {
        const LibraryRule* row = call.opcode == op::CallScript && static_cast<uint32_t>(call.argument) < input.functions.size()
                                     ? libraryRule(static_cast<uint32_t>(call.argument))
                                     : nullptr;
        const TextCall* textCall = textCallOf(row);
        return textCall ? textParameters(*textCall, *row, input.functions[static_cast<uint32_t>(call.argument)].argumentCount)
                        : std::vector<size_t>{};
    };
    bool twoTexts = false;
    for (size_t k = 0; k < code.ins.size() && !twoTexts && !ids.empty(); ++k)
        twoTexts = code.ins[k].opcode == op::CallScript && textParametersOf(code.ins[k]).size() > 1;
    if (!twoTexts)
        return;
    const Tree tree = buildTree(code, view(function));
    for (size_t k = 0; k < code.ins.size(); ++k) {
        const Ins& call = code.ins[k];
        if (call.opcode != op::CallScript)
            continue;
        const std::vector<size_t> parameters = textParametersOf(call);
        const TreeNode& node = tree.nodes[k];
        const size_t arguments = input.functions[static_cast<uint32_t>(call.argument)].argumentCount;
        if (parameters.size() < 2 || !node.whole || node.operands.size() != arguments)
            continue;
        bool holdsId = false;
        for (size_t position : parameters)
            holdsId = holdsId || ids.count(code.ins[static_cast<size_t>(node.operands[arguments - 1 - position])].id);
        if (!holdsId)
            continue;
        for (size_t position : parameters) {
            const int operand = node.operands[arguments - 1 - position];
            Ins& given = code.ins[static_cast<size_t>(operand)];
            if (ids.count(given.id) || given.opcode != op::PushString || !isOwnExpression(tree, operand) ||
                static_cast<uint32_t>(given.argument) >= out.strings.size())
                continue;
            TextRecord record;
            record.ko = record.ru = record.en = out.strings[static_cast<uint32_t>(given.argument)];
            if (record.en.empty())
                record.untold = 7;
            const std::optional<int32_t> id = textId(record);
            if (!id) {
                Note note{functionName(static_cast<int64_t>(function)),
                          "a literal beside a text id given to " + functionName(call.argument) +
                              " keeps no record: more than 10000 texts in one map"};
                if (std::find(tally.warnings.begin(), tally.warnings.end(), note) == tally.warnings.end())
                    tally.warnings.push_back(std::move(note));
                continue;
            }
            given.opcode = op::PushInt;
            given.argument = *id;
            given.argument2 = 0;
            ids.insert(given.id);
        }
    }
}

} // namespace vd
