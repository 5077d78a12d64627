/*
 * Drives the conversion of one script. Setup decodes each function into a Code and picks the
 * library rule row that fits it; the run then finds what is reached, settles the indices of the
 * functions to be appended, and puts each kept function through the passes in a fixed order. Many
 * passes go through rewrite, which offers whole operand-tree nodes to a callback until a round
 * brings no edit, with trees cached by the code they were built from. The finished script is
 * written to bytes and read back before the caller's result is replaced. The survey functions
 * reuse the same setup and trees only to count calls.
 */
#include "tools/vardun_conv/convert/converter_frame.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "formats/script/opcodes.h"
#include "tools/vardun_conv/rules/function_hash.h"

namespace vd {

namespace script = nox::script;

namespace {

// Bounds the rounds of rewrite, so a callback that keeps answering its own output with a new edit
// ends in a warning instead of an endless loop.
constexpr int kMaxRewritePasses = 10000;

// Being set is enough: an empty value of the variable turns tracing on too.
bool traceOn() { return std::getenv("VD_TRACE") != nullptr; }

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// The output starts as a copy of the input, so functions and strings of the input keep their
// indices. The appended functions' indices are provisional: with 10 input functions the stub is 10
// and dispatch and host are both 11, until run knows whether dispatch is needed and moves host to
// 12.
Converter::Converter(const script::ScriptFile& input, const Rules& rules, MapContext& context)
    : input(input), rules(rules), context(context), out(input) {
    stubIndex = static_cast<int32_t>(input.functions.size());
    dispatchIndex = stubIndex + 1;
    hostIndex = dispatchIndex;
    trace = traceOn();
}

// Sizes every per-function table, so it must come before anything that indexes them. Returns the
// number of input functions. A function that fails to decode keeps an empty Code and an unset
// decoded bit, which is what keeps later tests.
size_t Converter::setUp() {
    const size_t n = input.functions.size();
    codes.assign(n, Code{});
    decoded.resize(n);
    edited.resize(n);
    prologueVar.assign(n, -1);
    libraryRow.assign(n, -1);
    state.assign(n, kMapCode);
    overridden.resize(n);
    textIdIns.assign(n, {});
    profileOf.assign(n, -1);
    siteTaken.assign(rules.sites.size(), false);
    tally.functions = n;

    // Must be complete before the main loop below, which gives overridden functions no library
    // row.
    for (size_t i = 0; i < n; ++i)
        if (context.overridden.count(input.functions[i].name))
            overridden.set(i);
    // emplace leaves an existing entry alone, so a text that occurs twice in the table maps to its
    // lowest index.
    for (size_t s = 0; s < input.strings.size(); ++s)
        stringIndex.emplace(input.strings[s], static_cast<int32_t>(s));

    for (size_t i = 0; i < n; ++i) {
        const script::Function& f = input.functions[i];
        std::string error;
        if (std::optional<Code> code = decodeCode(f, error)) {
            codes[i] = std::move(*code);
            // What the input names and lacks stays a reference to nothing: only the passes'
            // own instructions name the strings and functions the converter adds.
            markAbsentReferences(codes[i], input.strings.size(), n);
            decoded.set(i);
        } else {
            // Code words that don't decode may be picture data. Either way the function only earns
            // a warning here and the setup goes on with the next one.
            std::string pictureError;
            if (std::optional<nox::DecodedImage> picture = readPicture(f.code, pictureError)) {
                tally.warnings.push_back({f.name, "doesn't decode: picture data, " + std::to_string(picture->width) +
                                                      " x " + std::to_string(picture->height) + " (" +
                                                      std::to_string(f.code[0]) + " bytes), not made a portrait"});
                pictures.emplace(i, std::move(*picture));
            } else {
                tally.warnings.push_back({f.name, "doesn't decode: " + error});
            }
        }
        // Counted before the overridden test, so the tally includes library-named functions that
        // the map overrides.
        const bool named = rules.libraryNames.count(f.name) != 0;
        if (named)
            ++tally.libraryFunctions;
        if (overridden.has(i))
            continue;
        // The first matching row wins; a later exact row displaces a prefix row.
        std::optional<std::string> hash;
        // Stays -1 when no row fits, which libraryRule turns into a null pointer.
        int32_t found = -1;
        for (size_t j = 0; j < rules.library.size(); ++j) {
            const LibraryRule& row = rules.library[j];
            const bool plainKind = row.kind == LibraryKind::Call || row.kind == LibraryKind::Drop ||
                                   row.kind == LibraryKind::Body || row.kind == LibraryKind::MapInfo;
            // A function whose name isn't in the library list can match only an exact row, and
            // only one of these four kinds.
            if (!named && (row.prefix || !plainKind))
                continue;
            if (row.prefix ? !startsWith(f.name, row.name) : f.name != row.name)
                continue;
            // With a prefix row found, later prefix rows are passed over and only an exact one can
            // replace it. For a function Abc and the rows prefix Ab, prefix A, exact Abc, found
            // goes to 0, skips 1 and ends at 2.
            if (found >= 0 && (row.prefix || !rules.library[static_cast<size_t>(found)].prefix))
                continue;
            // The hash is computed at most once per function, and only when a row that already
            // fits by name asks for it. A mismatch rejects this row alone; the search goes on.
            if (!row.hash.empty()) {
                if (!hash)
                    hash = functionHash(input, i);
                if (*hash != row.hash)
                    continue;
            }
            found = static_cast<int32_t>(j);
            if (!row.prefix)
                break;
        }
        libraryRow[i] = found;
    }
    return n;
}

// False for an index past the input's functions, and for an overridden function even when its name
// is in the list.
bool Converter::isLibraryNamed(size_t function) const {
    return function < input.functions.size() && rules.libraryNames.count(input.functions[function].name) &&
           !overridden.has(function);
}

// Null when the function has no row, when the index is out of range, and for every function before
// setUp has filled the table.
const LibraryRule* Converter::libraryRule(size_t function) const {
    if (function >= libraryRow.size() || libraryRow[function] < 0)
        return nullptr;
    return &rules.library[static_cast<size_t>(libraryRow[function])];
}

// Whether the function's own code goes through the passes. Function 0 doesn't; function 1, whose
// symbols are the globals, does whenever it decoded. Any other must also be reached and have a
// profile below 1, so the answer is final only after computeReachability and findProfiles.
bool Converter::keeps(size_t function) const {
    if (function == 0 || !decoded.has(function))
        return false;
    if (function == 1)
        return true;
    if (!reached.has(function) || profileOf[function] >= 1)
        return false;
    // A row outranks the name list: any kind but Keep drops the function, even one whose name
    // isn't listed. Without a row, being library-named drops it.
    const LibraryRule* row = libraryRule(function);
    if (row)
        return row->kind == LibraryKind::Keep;
    return !isLibraryNamed(function);
}

// Gives a printable name for any index, including appended functions that the input doesn't have
// and indices that name nothing.
std::string Converter::functionName(int64_t index) const {
    if (index >= 0 && static_cast<uint64_t>(index) < input.functions.size())
        return input.functions[static_cast<size_t>(index)].name;
    if (index == kAbsent)
        return "#?";
    // Tested before dispatch because the two indices are equal when no dispatch function is added;
    // the flag keeps the host name from being given while nothing calls it.
    if (hostCalled && index == hostIndex)
        return "VdHost";
    if (index == dispatchIndex)
        return "VdDispatch0";
    if (index == stubIndex)
        return "VdStub";
    return "#" + std::to_string(index);
}

// New texts go to the end of the output's table only, so indices already in the code stay valid,
// and asking for the same text again gives the same index.
int32_t Converter::internString(const std::string& text) {
    auto found = stringIndex.find(text);
    if (found != stringIndex.end())
        return found->second;
    int32_t index = static_cast<int32_t>(out.strings.size());
    out.strings.push_back(text);
    stringIndex.emplace(text, index);
    return index;
}

// Built afresh at each call because the appended signatures depend on dispatchCalled and
// hostCalled. The symbol sizes are pointers into the input, not copies.
FunctionView Converter::view(size_t function) const {
    FunctionView v;
    v.script = &input;
    v.function = function;
    if (function < input.functions.size()) {
        v.sizes = &input.functions[function].symbolSizes;
        v.resultFlag = input.functions[function].resultFlag;
    }
    if (input.functions.size() >= 2)
        v.globalSizes = &input.functions[1].symbolSizes;
    // The order here must match stubIndex, dispatchIndex and hostIndex, since the simulation finds
    // a signature by its distance past the input's functions. With 10 functions and only host
    // called, 10 is the stub (two arguments, no result) and 11 the host function (no arguments,
    // one result).
    v.added.push_back({2, 0});
    if (dispatchCalled)
        v.added.push_back({1, 0});
    if (hostCalled)
        v.added.push_back({0, 1});
    return v;
}

// Computed at the first request and stored in the shared state, so later requests for the same
// code cost nothing. The reference lives as long as that state.
const std::vector<bool>& SharedTree::jumpTargets() const {
    if (!state_->targets)
        state_->targets = jumpTargetFlags(state_->code);
    return *state_->targets;
}

// Gives the operand tree of the function's present code, building it only when something it
// depends on has changed.
SharedTree Converter::treeOf(size_t function) {
    if (states_.size() < codes.size())
        states_.resize(codes.size());
    FunctionView v = view(function);
    std::shared_ptr<const CodeState>& last = states_.at(function);
    const Code& code = codes[function];
    // Compares the instructions themselves, ids included, and the appended signatures. No pass
    // therefore has to report its edits, and setting hostCalled or dispatchCalled also outdates a
    // cached tree.
    if (!last || last->added != v.added || last->code.ins != code.ins) {
        // A new state replaces the cached pointer; the old one isn't altered in place.
        auto state = std::make_shared<CodeState>();
        // Only the instructions are copied. nextId keeps its default, so new instructions must be
        // made from the function's own Code, not from this copy.
        state->code.ins = code.ins;
        state->tree = buildTree(code, v);
        state->added = std::move(v.added);
        last = std::move(state);
    }
    return SharedTree(last);
}

// The cast to unsigned turns kAbsent and other negative arguments into huge numbers, so the one
// comparison rejects them along with indices of appended functions.
bool Converter::isCallOf(const Ins& ins, std::string_view name) const {
    return ins.opcode == op::CallScript && static_cast<uint32_t>(ins.argument) < input.functions.size() &&
           input.functions[static_cast<uint32_t>(ins.argument)].name == name;
}

// Goes by the callee's rule row, not its name: the row must be a Call to that target and carry no
// values of its own.
bool Converter::isEngineCallOf(const Ins& ins, std::string_view target) const {
    if (ins.opcode != op::CallScript || static_cast<uint32_t>(ins.argument) >= input.functions.size())
        return false;
    const LibraryRule* row = libraryRule(static_cast<uint32_t>(ins.argument));
    return row && row->kind == LibraryKind::Call && row->target == target && row->values.empty();
}

// Offers the function's whole nodes to the callback in execution order, so operands come before
// the instruction that takes them, and repeats until a round makes no edit. Returns the number of
// edits over all rounds. The function's instructions are replaced only at the end of a round;
// until then the edited form grows in work.
size_t Converter::rewrite(size_t function, const RewriteCallback& callback) {
    Code& code = codes[function];
    size_t total = 0;
    std::vector<int32_t> targetsBefore; // targetsBefore[i]: jump targets among instructions < i
    std::vector<int32_t> placed;        // per instruction of the pass's code, where it went in work
    for (int pass = 0; pass < kMaxRewritePasses; ++pass) {
        const FunctionView v = view(function);
        const SharedTree tree = treeOf(function);
        const std::vector<bool>& targets = tree.jumpTargets();
        const size_t n = code.ins.size();
        targetsBefore.assign(n + 1, 0);
        for (size_t i = 0; i < n; ++i)
            targetsBefore[i + 1] = targetsBefore[i] + (targets[i] ? 1 : 0);

        // The code as this pass leaves it, built from the first edit on: the instructions walked
        // so far with the edits made in place, and its operand tree. A node whose operands were
        // edited is offered again as it now stands, so a chain of nested rewrites takes one pass.
        Code work;
        TreeBuilder built(v); // the tree of work's first instructions, built when a walk needs it
        bool editing = false;
        bool strict = false;  // an edit brought an instruction of unknown effect
        size_t editEnd = 0;   // work's size right after the last edit
        placed.clear();
        size_t edits = 0;
        int32_t firstEdit = -1;
        int32_t madeFrom = code.nextId; // the ids of the instructions the last callback made
        auto place = [&](size_t i) {
            placed.push_back(static_cast<int32_t>(work.ins.size()));
            work.ins.push_back(code.ins[i]);
        };
        // Extends the tree to cover the first upTo instructions of work; does nothing when it
        // already covers them.
        auto sync = [&](size_t upTo) {
            for (size_t i = built.tree.nodes.size(); i < upTo; ++i)
                built.append(work.ins[i]);
        };
        // Replaces the span start..m at the end of work. Where the tree covers it, a run of the
        // replacement that copies an operand's span as it stands keeps that span's nodes, so
        // that a chain of nested edits, each copying the one inside it, doesn't build the inner
        // ones' nodes again and again.
        std::vector<TreeNode> taken;
        auto splice = [&](size_t start, size_t m, const std::vector<Ins>& replacement) {
            // Copies of the span's own instructions are of known effect (the span was whole);
            // only the callback's new ones may not be.
            for (const Ins& ins : replacement)
                if (ins.id >= madeFrom && !strict)
                    strict = stackEffect(ins, v).unknown;
            // The tree hasn't reached the span yet, so there is nothing to undo in it; a later
            // sync reads the replacement from work.
            if (built.tree.nodes.size() <= start) {
                work.ins.resize(start);
                work.ins.insert(work.ins.end(), replacement.begin(), replacement.end());
                return;
            }
            sync(m + 1);
            if (!built.tree.nodes[m].whole || static_cast<size_t>(built.tree.nodes[m].first) != start) {
                // Not the span the tree holds: the tree is built again when next needed.
                built = TreeBuilder(v);
                work.ins.resize(start);
                work.ins.insert(work.ins.end(), replacement.begin(), replacement.end());
                return;
            }
            struct Run {
                size_t at;    // in the replacement
                size_t from;  // in work
                size_t count;
            };
            std::optional<Run> run;
            // Looks for the longest operand span of at least 8 instructions that the replacement
            // contains unchanged. An operand at 14 whose span starts at 5 counts 14 + 1 - 5 = 10.
            // Shorter ones are simply appended again.
            for (int32_t operand : built.tree.nodes[m].operands) {
                const size_t from = static_cast<size_t>(built.tree.nodes[static_cast<size_t>(operand)].first);
                const size_t count = static_cast<size_t>(operand) + 1 - from;
                if (count < 8 || (run && run->count >= count) || count > replacement.size())
                    continue;
                // Equality includes the id, so a match means the very instructions of the operand
                // were copied, not others that look alike.
                for (size_t at = 0; at + count <= replacement.size(); ++at)
                    if (replacement[at] == work.ins[from] &&
                        std::equal(replacement.begin() + static_cast<std::ptrdiff_t>(at),
                                   replacement.begin() + static_cast<std::ptrdiff_t>(at + count),
                                   work.ins.begin() + static_cast<std::ptrdiff_t>(from))) {
                        run = Run{at, from, count};
                        break;
                    }
            }
            // The nodes have to be moved out before cutBack drops the span from the tree.
            if (run) {
                auto nodes = built.tree.nodes.begin() + static_cast<std::ptrdiff_t>(run->from);
                taken.assign(std::make_move_iterator(nodes),
                             std::make_move_iterator(nodes + static_cast<std::ptrdiff_t>(run->count)));
            }
            built.cutBack();
            work.ins.resize(start);
            for (size_t i = 0; i < replacement.size(); ++i) {
                // An instruction of unknown effect earlier in the replacement makes the builder
                // unclean, and adopt isn't allowed then; the run is appended one instruction at a
                // time instead.
                if (run && i == run->at && built.clean()) {
                    // How far the run moved: if it stood at 12, and the span starts at 10 with one
                    // new instruction ahead of the run, work holds 11 and delta is -1.
                    const int32_t delta = static_cast<int32_t>(work.ins.size()) - static_cast<int32_t>(run->from);
                    work.ins.insert(work.ins.end(), replacement.begin() + static_cast<std::ptrdiff_t>(i),
                                    replacement.begin() + static_cast<std::ptrdiff_t>(i + run->count));
                    built.adopt(std::move(taken), delta);
                    // The loop's own increment supplies the last step past the run.
                    i += run->count - 1;
                    continue;
                }
                work.ins.push_back(replacement[i]);
                built.append(replacement[i]);
            }
        };
        for (size_t k = 0; k < n; ++k) {
            // Once editing, each instruction is copied before its node is judged, so the last
            // instruction of work is the one at k.
            if (editing)
                place(k);
            const TreeNode& node = tree.nodes[k];
            if (!node.whole)
                continue;
            // Skips a span that a jump enters past its first instruction. For a span 4..6, a
            // target at 4 gives 1 - 1 = 0 and passes, as jumps to the start can follow the edit; a
            // target at 5 gives 1 - 0 = 1.
            if (targetsBefore[k + 1] - targetsBefore[static_cast<size_t>(node.first) + 1] != 0)
                continue;
            bool again = false;
            size_t m = k;
            size_t start = static_cast<size_t>(node.first);
            if (editing) {
                m = work.ins.size() - 1;
                start = static_cast<size_t>(placed[static_cast<size_t>(node.first)]);
                // The last edit lies in this span if it ended beyond the span's start: with the
                // start at 7, an editEnd of 9 means the operands were edited, while 7 means the
                // edit came just before.
                again = editEnd > start;
                // A span with no edit in it is the pass's own, whole as it was, unless an edit
                // brought an instruction of unknown effect before it.
                if (again || strict) {
                    sync(m + 1);
                    const TreeNode& now = built.tree.nodes[m];
                    // The edit changed what the node takes, so it isn't offered now. The round has
                    // an edit, so another round follows and judges it on a fresh tree.
                    if (!now.whole || static_cast<size_t>(now.first) != start)
                        continue;
                }
            }
            std::optional<std::vector<Ins>> replacement;
            madeFrom = code.nextId;
            if (!again) {
                replacement = callback(code, tree, static_cast<int>(k));
            } else {
                // The tree of work ends at the node; its consumer, when it has one, is given as
                // a copy of the consumer's instruction alone, a node that isn't whole.
                work.nextId = code.nextId;
                const int32_t parent = node.parent;
                if (parent >= 0) {
                    work.ins.push_back(code.ins[static_cast<size_t>(parent)]);
                    TreeNode consumer;
                    consumer.first = static_cast<int32_t>(m + 1);
                    consumer.results = tree.nodes[static_cast<size_t>(parent)].results;
                    consumer.whole = false;
                    built.tree.nodes.push_back(std::move(consumer));
                    built.tree.nodes[m].parent = static_cast<int32_t>(m + 1);
                }
                replacement = callback(work, built.tree, static_cast<int>(m));
                // The borrowed consumer must be gone before the splice: the walk will place the
                // real one later, and the tree has to match work index for index.
                if (parent >= 0) {
                    work.ins.pop_back();
                    built.tree.nodes.pop_back();
                    built.tree.nodes[m].parent = -1;
                }
                code.nextId = work.nextId;
            }
            if (!replacement)
                continue;
            // The first edit of the round: everything up to k is copied now, at unchanged indices,
            // so m and start are right for work as well. A round without edits copies nothing.
            if (!editing) {
                editing = true;
                work.ins.reserve(n + replacement->size());
                placed.reserve(n);
                for (size_t i = 0; i <= k; ++i)
                    place(i);
            }
            splice(start, m, *replacement);
            editEnd = work.ins.size();
            ++edits;
            if (firstEdit < 0)
                firstEdit = static_cast<int32_t>(k);
        }
        if (edits == 0)
            break;
        total += edits;
        if (trace) {
            std::optional<std::string_view> name =
                script::opcodeName(static_cast<uint32_t>(code.ins[static_cast<size_t>(firstEdit)].opcode));
            std::fprintf(stderr, "      pass %d: %zu edits, %zu instructions; first at %d: %s\n", pass, edits, n,
                         firstEdit, name ? std::string(*name).c_str() : "?");
        }
        // A jump target stood first in every span it was edited in: jumps follow it to what
        // stands there now, the instruction after an emptied span, or a Return added at the end.
        std::unordered_map<int32_t, int32_t> moved;
        // placed tells where each target stood in work. If its span became empty, the instruction
        // that followed now stands there, or nothing does when the span ended the code.
        for (size_t i = 0; i < n; ++i) {
            if (!targets[i])
                continue;
            const size_t at = static_cast<size_t>(placed[i]);
            if (at == work.ins.size())
                work.ins.push_back(code.make(op::Return));
            if (work.ins[at].id != code.ins[i].id)
                moved.emplace(code.ins[i].id, work.ins[at].id);
        }
        // One lookup per jump is enough, since the ids in moved are of instructions already in
        // their final place.
        if (!moved.empty())
            for (Ins& ins : work.ins)
                if (isJump(ins.opcode))
                    if (auto found = moved.find(ins.argument); found != moved.end())
                        ins.argument = found->second;
        code.ins = std::move(work.ins);
        // Reached only when the last permitted round still made edits; the code is kept as that
        // round left it.
        if (pass == kMaxRewritePasses - 1)
            tally.warnings.push_back({functionName(static_cast<int64_t>(function)),
                                      "the rewrite passes stopped after " + std::to_string(kMaxRewritePasses) +
                                          " rounds with edits still coming: the code may be half rewritten"});
    }
    if (total != 0)
        edited.set(function);
    return total;
}

// Changes the instructions in place with their ids, so jumps to them still hold. The host function
// takes nothing and gives one value. Call it only when hostCalled is set, because otherwise
// hostIndex names no appended function.
void Converter::replaceHostCalls(size_t function, int getHost) {
    uint64_t changed = 0;
    for (Ins& ins : codes[function].ins) {
        if (ins.opcode == op::CallBuiltin && ins.argument == getHost) {
            ins.opcode = op::CallScript;
            ins.argument = hostIndex;
            ++changed;
        }
    }
    if (changed) {
        edited.set(function);
        tally.host += changed;
    }
}

// The order is binding: the tables and reachability come first, then profiles, on which keeps
// depends, then the two flags and the indices they decide, and only then the passes that edit
// code. Passes over the whole script follow once each kept function is done.
void Converter::run() {
    const size_t n = setUp();
    computeReachability();
    for (size_t i = 0; i < n; ++i)
        if (decoded.has(i))
            prologuePass(i);
    findProfiles();
    variableUses();
    stubIndex = static_cast<int32_t>(n);
    dispatchIndex = stubIndex + 1;

    // Any reached function counts here, kept or not; one call to a function with a Dispatch row
    // settles it.
    for (size_t f = 0; f < n && !dispatchCalled; ++f) {
        if (!reached.has(f))
            continue;
        for (const Ins& ins : codes[f].ins) {
            if (ins.opcode != op::CallScript || static_cast<uint32_t>(ins.argument) >= n)
                continue;
            const LibraryRule* row = libraryRule(static_cast<uint32_t>(ins.argument));
            if (row && row->kind == LibraryKind::Dispatch) {
                dispatchCalled = true;
                break;
            }
        }
    }
    const int getHost = builtinNumber("GetHost");
    // Only kept functions are searched, the same ones in which replaceHostCalls will later
    // redirect the calls.
    for (size_t f = 0; f < n && !hostCalled; ++f) {
        if (!keeps(f))
            continue;
        for (const Ins& ins : codes[f].ins)
            if (ins.opcode == op::CallBuiltin && ins.argument == getHost) {
                hostCalled = true;
                break;
            }
    }
    // Must be settled before the passes below, as views and redirected calls use it.
    hostIndex = dispatchIndex + (dispatchCalled ? 1 : 0);

    for (size_t i = 0; i < n; ++i) {
        if (!keeps(i))
            continue;
        if (trace)
            std::fprintf(stderr, "  %zu %s: lower\n", i, input.functions[i].name.c_str());
        lowerPass(i);
        if (trace)
            std::fprintf(stderr, "    merge\n");
        if (mergeLanguages)
            languagePass(i);
        if (trace)
            std::fprintf(stderr, "    library\n");
        rewrite(i, libraryPass(i));
        useScans(i);
        // A site row is applied when it isn't a BranchArg row, passes siteRuleApplies and names
        // this function exactly.
        for (const SiteRule& row : rules.sites)
            if (row.kind != SiteKind::BranchArg && siteRuleApplies(row) && row.function == input.functions[i].name)
                sitePass(i, row);
        if (hostCalled)
            replaceHostCalls(i, getHost);
        questNamePass(i);
        // Only this rewrite's edits are tallied as string ids; the count from the library rewrite
        // above is dropped.
        tally.stringIds += rewrite(i, stringIdPass());
    }
    portraitPass([this](size_t f) { return keeps(f); });
    siteWarnings();
    mapInitializePass();
    surveyValueKinds();
    for (size_t i = 0; i < n; ++i)
        libraryRoutines(i);
    demoteUnreached();
    recordItemUses();
    addRuntimeFunctions();
}

// The caller's result is assigned only after conversion and reading back have succeeded, so an
// exception from either leaves it as it was. Returns that same object.
ScriptConversion& applyConverter(const Rules& rules, ScriptConversion& out, const script::ScriptFile& scriptFile,
                                 MapContext& context, int mergeLanguages) {
    ScriptConversion result;
    {
        Converter converter(scriptFile, rules, context);
        converter.mergeLanguages = mergeLanguages != 0;
        converter.run();
        // The result holds the script as read from the written bytes, not the converter's own
        // copy, so output that can't be read fails here as a std::logic_error.
        const std::vector<uint8_t> bytes = converter.out.write();
        try {
            result.script = script::readScriptFile(bytes);
        } catch (const std::exception& e) {
            throw std::logic_error(std::string("the converted script doesn't read back: ") + e.what());
        }
        result.tally = std::move(converter.tally);
    }
    out = std::move(result);
    out.tally.luauNames = engineCallNames(out);
    return out;
}

// Counts the calls of the two engine-call builtins by the name they pass. Functions that don't
// decode are left out, and the tree is built only for functions with such a call.
std::map<std::string, uint64_t> engineCallNames(const ScriptConversion& conversion) {
    std::map<std::string, uint64_t> names;
    const script::ScriptFile& s = conversion.script;
    for (size_t f = 0; f < s.functions.size(); ++f) {
        std::string error;
        std::optional<Code> code = decodeCode(s.functions[f], error);
        auto isEngineCall = [](const Ins& ins) {
            return ins.opcode == op::CallBuiltin && (ins.argument == static_cast<int32_t>(script::luauCallNumber) ||
                                                     ins.argument == static_cast<int32_t>(script::luauCallReturnNumber));
        };
        if (!code || std::none_of(code->ins.begin(), code->ins.end(), isEngineCall))
            continue;
        const Tree tree = buildTree(*code, scriptFunctionView(s, f));
        for (size_t k = 0; k < code->ins.size(); ++k) {
            if (!isEngineCall(code->ins[k]))
                continue;
            // Stays "?" when the call isn't a whole node, takes no operand, or gets its name from
            // anything but a string constant inside the table.
            std::string name = "?";
            const TreeNode& node = tree.nodes[k];
            if (node.whole && !node.operands.empty()) {
                // Operands are listed deepest first, so the first one is the call's first
                // argument.
                const Ins& first = code->ins[static_cast<size_t>(node.operands[0])];
                if (first.opcode == op::PushString && static_cast<uint32_t>(first.argument) < s.strings.size())
                    name = s.strings[static_cast<uint32_t>(first.argument)];
            }
            ++names[name];
        }
    }
    return names;
}

// Counts calls to library-named functions, by callee name, in the code as decoded. It needs only
// setUp and reachability; no pass runs, so nothing is rewritten.
std::map<std::string, size_t> surveyLibraryCalls(const script::ScriptFile& scriptFile, const Rules& rules,
                                                 MapContext& context) {
    Converter converter(scriptFile, rules, context);
    const size_t n = converter.setUp();
    converter.computeReachability();
    std::map<std::string, size_t> calls;
    for (size_t f = 0; f < n; ++f) {
        if (!converter.reached.has(f) || !converter.decoded.has(f))
            continue;
        const LibraryRule* row = converter.libraryRule(f);
        // Calls made inside library-named functions don't count, unless a Keep row applies. The
        // name list is asked directly, so an overridden function with a listed name is skipped as
        // a caller but still counted as a callee.
        if (rules.libraryNames.count(scriptFile.functions[f].name) && !(row && row->kind == LibraryKind::Keep))
            continue;
        for (const Ins& ins : converter.codes[f].ins) {
            if (ins.opcode != op::CallScript || static_cast<uint32_t>(ins.argument) >= n)
                continue;
            const std::string& callee = scriptFile.functions[static_cast<uint32_t>(ins.argument)].name;
            if (rules.libraryNames.count(callee))
                ++calls[callee];
        }
    }
    return calls;
}

} // namespace vd
