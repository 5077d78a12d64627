// The language pass: finds the chains of language tests in one function, checks them, applies
// the branchArg rows and folds each chain into one copy of its code with text ids by trying the
// three merges in turn.
#include <string>

#include "tools/vardun_conv/convert/converter_frame.h"

namespace vd {

namespace {

constexpr size_t kMaxScans = 100000;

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

size_t Converter::languagePass(size_t function) {
    currentFunction = static_cast<int32_t>(function);
    const std::string name = functionName(static_cast<int64_t>(function));
    std::set<int32_t> tried;
    size_t merged = 0;
    size_t resume = 0;
    for (size_t scan = 0;; ++scan) {
        if (scan == kMaxScans) {
            tally.warnings.push_back({name, "the language pass stopped after " + std::to_string(kMaxScans) +
                                                " scans: later language chains are left as they are"});
            break;
        }
        Code& code = codes[function];
        const IdIndex index = indexOfIds(code);
        bool again = false;
        for (size_t i = resume; i + 1 < code.ins.size(); ++i) {
            const int32_t testId = code.ins[i].id;
            if (languageOf(code.ins[i]) < 0 || code.ins[i + 1].opcode != op::JumpIfNot || tried.count(testId))
                continue;
            const int32_t size = static_cast<int32_t>(code.ins.size());
            const int32_t s = static_cast<int32_t>(i);
            std::vector<LanguageBranch> branches;
            int32_t end = -1;
            bool chain = false;
            for (int32_t c = s;;) {
                const int32_t t = indexOfId(index, code.ins[static_cast<size_t>(c + 1)].argument);
                if (t < 0 || t <= c + 1)
                    break;
                const Ins& jump = code.ins[static_cast<size_t>(t - 1)];
                const int32_t d = jump.opcode == op::Jump ? indexOfId(index, jump.argument) : -1;
                if (d < 0 || (end >= 0 && d != end))
                    break;
                end = d;
                branches.push_back({languageOf(code.ins[static_cast<size_t>(c)]), c + 2, t - 1});
                if (t + 1 < size && languageOf(code.ins[static_cast<size_t>(t)]) >= 0 &&
                    code.ins[static_cast<size_t>(t + 1)].opcode == op::JumpIfNot && d != t) {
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
            if (reason.empty()) {
                for (int32_t k = 0; k < size && reason.empty(); ++k) {
                    if (k == s)
                        k = end;
                    if (k >= size)
                        break;
                    const Ins& j = code.ins[static_cast<size_t>(k)];
                    if (!isJump(j.opcode))
                        continue;
                    const int32_t target = indexOfId(index, j.argument);
                    if (target > s && target < end)
                        reason = "a jump into the chain";
                }
            }
            std::optional<std::vector<Ins>> replacement;
            bool stored = false;
            std::string note;
            if (reason.empty()) {
                branchArgPass(function, branches);
                const TextSnapshot snapshot(*this);
                replacement = mergeSameCode(function, branches, reason);
                stored = replacement && storedTextVars;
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
                if (!replacement) {
                    // The stored-texts rewrite changes the code; a refused merge after it puts it back.
                const Code kept = codes[function];
                    std::vector<LanguageBranch> moved = branches;
                    int32_t movedEnd = end;
                    std::string third;
                    if (copyStoredTexts(function, moved, s, movedEnd, third)) {
                        std::string sameReason;
                        replacement = mergeSameCode(function, moved, sameReason);
                        if (replacement) {
                            end = movedEnd;
                            stored = true;
                        } else {
                            snapshot.restore(*this);
                            codes[function] = kept;
                            third = "the stored texts' statements copied into each branch: " + sameReason;
                        }
                    }
                    if (!replacement && third != "not texts stored alone")
                        reason += "; " + third;
                }
            }
            if (replacement) {
                Code& now = codes[function];
                if (!note.empty()) {
                    tally.languagePartials.push_back({name, note});
                    ++tally.languagePartial;
                }
                std::vector<Edit> edits{{s, end - 1, std::move(*replacement)}};
                spliceCode(now, edits);
                ++merged;
                ++tally.languageMerged;
                if (stored)
                    ++tally.languageStored;
                edited.set(function);
                resume = i;
                again = true;
                break;
            }
            tried.insert(testId);
            for (const LanguageBranch& b : branches)
                if (b.language < 2 && b.first > 1)
                    tried.insert(code.ins[static_cast<size_t>(b.first - 2)].id);
            tally.languageFallbacks.push_back({name, reason});
            ++tally.languageFallback;
        }
        if (!again)
            break;
    }
    return merged;
}

} // namespace vd
