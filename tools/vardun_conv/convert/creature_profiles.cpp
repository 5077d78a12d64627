/*
 * Recognises map functions that do no more than set up one creature, by storing constants into a
 * unit's memory and handing its AI a constant record. findProfiles offers the reached functions
 * that aren't library routines to recogniseProfile, which matches their statements against one
 * fixed shape and has readRecordBuilder read the function that fills the record. Both readers look
 * at operands through Walk and refuse the whole function at the first statement they can't account
 * for. Accepted profiles go to tally.creatureProfiles, and profileOf links functions to them. The
 * decoded code, prologue variables, library rows and reached set must be in place beforehand; the
 * reached set is worked out anew once a profile is found.
 */
#include "tools/vardun_conv/convert/creature_profiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <unordered_map>

#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"
#include "tools/vardun_conv/convert/luau_literals.h"

namespace vd {

namespace script = nox::script;

namespace {

// Both address builtins take (own block, word, element). With 211 the address lies in the
// function's own variables; with 214 the variable at that word holds a pointer and the element
// counts words from where it points.
constexpr int32_t kAddressBuiltin = 211;
constexpr int32_t kStoreBuiltin = 212;
constexpr int32_t kRecordAddressBuiltin = 214;
constexpr int32_t kBoolNot = 62;
// The least size of a symbol that counts as a record. A larger symbol is taken too, and its real
// size then bounds the stores.
constexpr uint32_t kRecordWords = 62;

bool endsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reading one function's statements: its code, tree and own-block variable.
struct Walk {
    // The members are references, so the code, the function and the SharedTree the tree came from
    // must outlive the Walk.
    const Code& code;
    const Tree& tree;
    const script::Function& function;
    // The callers turn down a prologue variable of -1 before they build a Walk, so this names a
    // real variable.
    int32_t own;

    const Ins& at(int k) const { return code.ins[static_cast<size_t>(k)]; }
    const std::vector<int32_t>& ops(int k) const { return tree.nodes[static_cast<size_t>(k)].operands; }
    bool single(int k) const { return tree.nodes[static_cast<size_t>(k)].first == k; }
    // A PushInt (or, when floats count, a PushFloat) that spans only itself.
    std::optional<int32_t> constant(int k, bool floats) const {
        if (!single(k) || !(at(k).opcode == op::PushInt || (floats && at(k).opcode == op::PushFloat)))
            return std::nullopt;
        // For a PushFloat this is the raw bit pattern, so callers that let floats count compare
        // and store bits, not values.
        return at(k).argument;
    }
    // The local variable a one-instruction LoadVarInt of a local reads.
    std::optional<int32_t> local(int k) const {
        if (!single(k) || at(k).opcode != op::LoadVarInt || at(k).argument != 0)
            return std::nullopt;
        return at(k).argument2;
    }
    // An empty optional equals no number, so anything but a plain load of a local gives false
    // here.
    bool localIs(int k, int32_t variable) const { return local(k) == variable; }
    // The one-word variable whose symbol starts at word w; ordinary excludes variable 0 and the
    // own-block variable.
    std::optional<int32_t> oneWordAt(int64_t w, bool ordinary) const {
        // The offsets must ascend for the binary search. With offsets 0, 1, 4 and sizes 1, 3, 1,
        // word 4 gives variable 2, word 1 gives nothing because its symbol has three words, and
        // word 2 gives nothing because no symbol starts there.
        const std::vector<uint32_t>& offsets = function.symbolOffsets;
        if (w < 0 || w > UINT32_MAX || offsets.size() != function.symbolSizes.size())
            return std::nullopt;
        auto after = std::upper_bound(offsets.begin(), offsets.end(), static_cast<uint32_t>(w));
        const size_t i = static_cast<size_t>(after - offsets.begin());
        if (i == 0 || offsets[i - 1] != static_cast<uint32_t>(w) || function.symbolSizes[i - 1] != 1)
            return std::nullopt;
        const int32_t v = static_cast<int32_t>(i - 1);
        if (ordinary && (v == 0 || v == own))
            return std::nullopt;
        return v;
    }
    // The statements (nodes nobody consumes), in order.
    std::vector<int> statements() const {
        std::vector<int> out;
        for (size_t k = 0; k < tree.nodes.size(); ++k)
            if (tree.nodes[k].parent == -1)
                out.push_back(static_cast<int>(k));
        return out;
    }
    static bool isCallOfName(const script::ScriptFile& s, const Ins& ins, std::string_view name) {
        // The cast turns a negative index into a huge one, so a single comparison keeps both ends
        // of the function table.
        return ins.opcode == op::CallScript && static_cast<uint32_t>(ins.argument) < s.functions.size() &&
               s.functions[static_cast<uint32_t>(ins.argument)].name == name;
    }
    std::string opcodeName(int k) const {
        std::optional<std::string_view> name = script::opcodeName(static_cast<uint32_t>(at(k).opcode));
        return name ? std::string(*name) : "?";
    }
};

float asFloat(int32_t bits) { return std::bit_cast<float>(bits); }

} // namespace

// Reads up to 64 characters from 16 words, lowest byte first, and stops at the first zero byte; a
// word that was never stored counts as zero. The word 0x00746142 gives "Bat". The result is false
// when a character is outside 33 to 126, so a space fails too. An empty text passes, and callers
// that need a name must test for it.
bool readRecordText(const std::map<uint32_t, int32_t>& words, uint32_t first, std::string& text) {
    text.clear();
    for (uint32_t i = 0; i < 16; ++i) {
        auto found = words.find(first + i);
        const uint32_t word = found == words.end() ? 0u : static_cast<uint32_t>(found->second);
        for (int b = 0; b < 4; ++b) {
            const unsigned char c = static_cast<unsigned char>(word >> (8 * b));
            if (c == 0)
                goto done;
            text.push_back(static_cast<char>(c));
        }
    }
done:
    return std::all_of(text.begin(), text.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u >= 33 && u <= 126;
    });
}

std::string floatText(uint32_t bits, bool& finite) {
    finite = ((bits >> 23) & 0xFFu) != 0xFFu;
    char text[16];
    std::snprintf(text, sizeof text, "f(0x%08X)", static_cast<unsigned>(bits));
    return text;
}

// Numbers each distinct profile from 1 and lets functions that set up the same creature share a
// number. While the loop runs, reached still holds the state from before, so the result doesn't
// depend on which profile is found first.
void Converter::findProfiles() {
    std::fill(profileOf.begin(), profileOf.end(), -1);
    bool found = false;
    for (size_t m = 2; m < input.functions.size(); ++m) {
        const std::string& name = input.functions[m].name;
        if (!reached.has(m) || (rules.libraryNames.count(name) && !overridden.has(m)) || libraryRow[m] != -1)
            continue;
        std::string reason;
        std::optional<CreatureProfile> profile = recogniseProfile(m, reason);
        if (!profile) {
            // Most functions are refused simply because they are ordinary code. Only one whose
            // name and UnitToPtr call make it look like a creature's set-up is worth a warning.
            if (!reason.empty() && endsWith(name, "SubProcess") &&
                std::any_of(codes[m].ins.begin(), codes[m].ins.end(),
                            [&](const Ins& ins) { return isCallOf(ins, "UnitToPtr"); }))
                tally.warnings.push_back({name, "not a creature profile: " + reason});
            continue;
        }
        // The record needn't be compared, since table names the builder it was read from. The
        // speeds are known to be finite here, so a NaN can't keep equal profiles apart.
        auto same = std::find_if(tally.creatureProfiles.begin(), tally.creatureProfiles.end(),
                                 [&](const CreatureProfile& p) {
                                     return p.table == profile->table && p.speed == profile->speed &&
                                            p.speedNow == profile->speedNow && p.health == profile->health &&
                                            p.voice == profile->voice;
                                 });
        if (same == tally.creatureProfiles.end()) {
            // Taken before the push, so a profile's number is its index in the tally plus one.
            profile->id = static_cast<int32_t>(tally.creatureProfiles.size()) + 1;
            profile->function = name;
            tally.creatureProfiles.push_back(std::move(*profile));
            profileOf[m] = tally.creatureProfiles.back().id;
        } else {
            profileOf[m] = same->id;
        }
        // A profile stands for the function's whole code, so its calls no longer count as
        // references. A builder that nothing else calls then drops out of the reached set below.
        if (m < referenced.size())
            referenced[m].clear();
        found = true;
    }
    if (found) {
        reached = reachable([](size_t) { return true; });
        tally.reachable = reached.count;
    }
}

// Works in one pass over the statements, in order: p takes the unit's pointer, the guard tests it,
// h and a are loaded through it, and constants are stored through all three. The checks that need
// the full set of writes come after the loop. An empty reason means the function was no candidate
// at all; a filled one says where the match broke off.
std::optional<CreatureProfile> Converter::recogniseProfile(size_t f, std::string& reason) {
    reason.clear();
    const script::Function& function = input.functions[f];
    if (rules.creatureWords.empty() || !decoded.has(f) || prologueVar[f] == -1 || function.argumentCount != 1 ||
        function.resultFlag != 0 || overridden.has(f))
        return std::nullopt;
    const Code& code = codes[f];
    const SharedTree tree = treeOf(f);
    const Walk walk{code, tree, function, prologueVar[f]};
    auto refuse = [&](const char* why) -> std::optional<CreatureProfile> {
        reason = why;
        return std::nullopt;
    };

    std::optional<int32_t> p, h, a, voice;
    bool guard = false;
    std::optional<size_t> builder;
    // The constants stored through a pointer, keyed by which pointer ('u' for p itself, 'h', 'a')
    // and the word past it.
    std::map<std::pair<char, int32_t>, int32_t> written;
    // Jumps name an instruction's id, not its index, so the guard's target has to be looked up
    // here.
    std::unordered_map<int32_t, int32_t> position;
    for (size_t k = 0; k < code.ins.size(); ++k)
        position.emplace(code.ins[k].id, static_cast<int32_t>(k));

    const int n = static_cast<int>(code.ins.size());
    bool skipReturn = false;
    for (int k : walk.statements()) {
        const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
        const Ins& ins = walk.at(k);
        const std::vector<int32_t>& ops = node.operands;
        if (skipReturn) {
            // The guard's Return.
            skipReturn = false;
            continue;
        }
        if (!node.whole)
            return refuse("code of another shape");
        if (ins.opcode == op::Return && k == n - 1)
            continue;
        // Takes only "if not p, return": the test at k, a bare Return at k + 1 and a jump to k +
        // 2. With the test at 10, the Return must be at 11 and the target at 12. Any other target
        // would make some of the stores conditional, which a profile can't express.
        if (ins.opcode == op::JumpIfNot && p && !guard) {
            auto target = position.find(ins.argument);
            if (ops.size() != 1 || walk.at(ops[0]).opcode != kBoolNot || walk.ops(ops[0]).size() != 1 ||
                !walk.localIs(walk.ops(ops[0])[0], *p) || k + 2 >= n || walk.at(k + 1).opcode != op::Return ||
                target == position.end() || target->second != k + 2)
                return refuse("a test that isn't its pointer's");
            guard = true;
            skipReturn = true;
            continue;
        }
        // The one call allowed on either side of the guard, as it takes the unit (variable 0) and
        // not the pointer. It may be left out but not repeated.
        if (walk.isCallOfName(input, ins, "SetUnitVoice") && ops.size() == 2 && walk.localIs(ops[1], 0)) {
            std::optional<int32_t> number = walk.constant(ops[0], false);
            if (!number || voice)
                return refuse("a sound set that isn't a constant's");
            voice = number;
            continue;
        }
        if (ins.opcode == op::CallBuiltin && ins.argument == kStoreBuiltin && ops.size() == 2) {
            const int address = ops[0];
            const int value = ops[1];
            const Ins& addressIns = walk.at(address);
            const std::vector<int32_t>& aops = walk.ops(address);
            if (addressIns.opcode != op::CallBuiltin ||
                (addressIns.argument != kAddressBuiltin && addressIns.argument != kRecordAddressBuiltin) ||
                aops.size() != 3 || !walk.localIs(aops[0], walk.own))
                return refuse("a store that isn't through its own variables");
            const std::optional<int32_t> w = walk.constant(aops[1], false);
            const std::optional<int32_t> e = walk.constant(aops[2], false);
            if (!w || !e)
                return refuse("a store at a word worked out at run time");
            const Ins& valueIns = walk.at(value);
            const std::vector<int32_t>& vops = walk.ops(value);
            // A store into the function's own variables may only fill p, h or a, each once. A
            // second load into any of them is refused, so the pointers stay what they were for all
            // later stores.
            if (addressIns.argument == kAddressBuiltin) {
                const std::optional<int32_t> v = walk.oneWordAt(static_cast<uint32_t>(*w), true);
                if (!v || *e != 0)
                    return refuse("a store into a variable that isn't one word");
                if (!p && walk.isCallOfName(input, valueIns, "UnitToPtr") && vops.size() == 1 &&
                    walk.localIs(vops[0], 0)) {
                    p = v;
                    continue;
                }
                // The load must go through p, and only after the guard. As h and a can't be set
                // earlier, the writes through them come after the guard as well.
                if (p && guard && walk.isCallOfName(input, valueIns, "UOperatorGetPointerValueint") &&
                    vops.size() == 3 && walk.localIs(vops[0], walk.own)) {
                    const std::optional<int32_t> x = walk.constant(vops[1], false);
                    const std::optional<int32_t> y = walk.constant(vops[2], false);
                    if (x && y && walk.oneWordAt(static_cast<uint32_t>(*x), true) == p) {
                        if (*y == 139 && !h) {
                            h = v;
                            continue;
                        }
                        if (*y == 187 && !a) {
                            a = v;
                            continue;
                        }
                    }
                }
                return refuse("a variable given what a profile doesn't take");
            }
            // Here w names the variable that holds the pointer and e the word written past it.
            // While h or a is unset it equals no variable, so a store through it finds no kind and
            // is refused.
            const std::optional<int32_t> x = walk.oneWordAt(static_cast<uint32_t>(*w), true);
            char kind = 0;
            if (x && x == p && guard && (*e == 136 || *e == 137))
                kind = 'u';
            else if (x && x == h && (*e == 0 || *e == 1))
                kind = 'h';
            else if (x && x == a && (*e == 121 || *e == 334 || *e == 336 || *e == 339 || *e == 360))
                kind = 'a';
            // A word written twice is refused, so the order of the stores can't matter to the
            // values kept.
            if (kind == 0 || written.count({kind, *e}))
                return refuse("a write of a word a profile doesn't take");
            if (kind == 'a' && *e == 121) {
                if (builder || valueIns.opcode != op::CallScript ||
                    static_cast<uint32_t>(valueIns.argument) >= input.functions.size() || !vops.empty())
                    return refuse("its record not a builder's");
                builder = static_cast<uint32_t>(valueIns.argument);
                // The record is no constant, so 0 only marks the word as written for the
                // completeness check; the builder's index is kept apart.
                written[{kind, *e}] = 0;
                continue;
            }
            const std::optional<int32_t> c = walk.constant(value, false);
            if (!c)
                return refuse("a value that isn't a constant");
            written[{kind, *e}] = *c;
            continue;
        }
        reason = "a statement that isn't a profile's (" + walk.opcodeName(k) + ")";
        return std::nullopt;
    }

    auto has = [&](char kind, int32_t word) { return written.count({kind, word}) != 0; };
    // Word 121 is marked only where builder is set, so passing this check also makes the use of
    // *builder below valid.
    if (!has('a', 121) || !has('a', 360) || !has('a', 339) || !has('a', 334) || !has('a', 336))
        return refuse("its AI's record, status, flee range, retreat and resume levels aren't all set");
    if (!has('u', 136) || !has('u', 137))
        return refuse("its speed isn't set");
    // A function that never loads h sets no health, which is fine; one that loads it must write
    // both words.
    if (h && (!has('h', 0) || !has('h', 1)))
        return refuse("its health block isn't all set");

    CreatureProfile profile;
    std::map<uint32_t, int32_t> words;
    if (!readRecordBuilder(*builder, profile, words, reason))
        return std::nullopt;

    // The function sets these four levels besides handing over the record, and the profile keeps
    // only the record's. They must therefore agree bit for bit, or the function's own values would
    // be lost. A word the builder never stored counts as 0.
    for (const auto& [key, word] : {std::pair<std::string_view, int32_t>{"STATUS", 360}, {"FLEE_RANGE", 339},
                                    {"RETREAT_RATIO", 334}, {"RESUME_RATIO", 336}}) {
        int64_t expected = -1;
        for (const CreatureRule& row : rules.creatureWords) {
            if (row.name == key) {
                auto stored = words.find(row.word);
                expected = stored == words.end() ? 0 : stored->second;
                break;
            }
        }
        if (written[{'a', word}] != expected)
            return refuse("its AI's status, flee range, retreat or resume level isn't its record's");
    }

    // The speeds arrive as PushInt words that hold float bits: 1065353216 is 0x3F800000, which is
    // 1.0.
    profile.speedNow = asFloat(written[{'u', 136}]);
    profile.speed = asFloat(written[{'u', 137}]);
    for (float speed : {profile.speedNow, profile.speed})
        if (!std::isfinite(speed) || speed < 0.0f || speed > 100.0f)
            return refuse("a speed past 0-100");

    profile.health = -1;
    if (h) {
        const int32_t health = written[{'h', 0}];
        // The cast sends negative numbers past the limit, so -1 becomes 4294967295 and is refused.
        // That leaves -1 free to mean that no health was set.
        if (health != written[{'h', 1}] || static_cast<uint32_t>(health) > 65535)
            return refuse("its health and most health aren't one whole number");
        profile.health = health;
    }
    if (voice) {
        auto row = rules.voices.find(static_cast<uint32_t>(*voice));
        if (row == rules.voices.end()) {
            reason = "a sound set number the rules don't know (" + std::to_string(static_cast<uint32_t>(*voice)) + ")";
            return std::nullopt;
        }
        profile.voice = row->second;
    }
    profile.function = function.name;
    return profile;
}

// Collects the builder's constant stores into words, indexed from the record's start, then turns
// them into profile.record by the rules' rows. On a refusal profile and words may be partly
// filled, so the caller must discard them.
bool Converter::readRecordBuilder(size_t b, CreatureProfile& profile, std::map<uint32_t, int32_t>& words,
                                  std::string& reason) {
    const script::Function& function = input.functions[b];
    const std::string& name = function.name;
    profile.table = name;
    auto refuse = [&](const std::string& why) {
        reason = why;
        return false;
    };
    if (!decoded.has(b) || prologueVar[b] == -1 || function.argumentCount != 0 || function.resultFlag == 0)
        return refuse(name + " isn't a record's builder (no prologue, or another signature)");
    // Exactly one symbol may be large enough to be the record. With two there is no telling which
    // one is meant, so that is refused like having none.
    std::optional<size_t> record;
    for (size_t i = 0; i < function.symbolSizes.size(); ++i) {
        if (function.symbolSizes[i] < kRecordWords)
            continue;
        if (record)
            return refuse(name + " has no record (a local of 62 words)");
        record = i;
    }
    if (!record || function.symbolOffsets.size() != function.symbolSizes.size())
        return refuse(name + " has no record (a local of 62 words)");
    const int64_t r0 = function.symbolOffsets[*record];
    const int64_t rs = function.symbolSizes[*record];

    const Code& code = codes[b];
    const SharedTree tree = treeOf(b);
    const Walk walk{code, tree, function, prologueVar[b]};
    // The variable that keeps the record's address. Whichever comes first, the test or the address
    // store, fixes it, and later ones must name the same variable.
    std::optional<int32_t> s;
    const int n = static_cast<int>(code.ins.size());
    for (int k : walk.statements()) {
        const TreeNode& node = tree.nodes[static_cast<size_t>(k)];
        const Ins& ins = walk.at(k);
        const std::vector<int32_t>& ops = node.operands;
        if (!node.whole)
            return refuse(name + ": code of another shape");
        if (ins.opcode == op::Return && k == n - 1)
            continue;
        if (ins.opcode == op::JumpIfNot && ops.size() == 1 && walk.at(ops[0]).opcode == op::LoadVarInt) {
            const std::optional<int32_t> v = walk.local(ops[0]);
            if (!v || *v == walk.own || (s && *v != *s))
                return refuse(name + ": a test of another variable");
            s = v;
            continue;
        }
        if (ins.opcode == op::Return0 && ops.size() == 1 && s && walk.localIs(ops[0], *s))
            continue;
        if (ins.opcode == op::CallBuiltin && ins.argument == kStoreBuiltin && ops.size() == 2) {
            const Ins& addressIns = walk.at(ops[0]);
            const std::vector<int32_t>& aops = walk.ops(ops[0]);
            if (addressIns.opcode != op::CallBuiltin || addressIns.argument != kAddressBuiltin || aops.size() != 3 ||
                !walk.localIs(aops[0], walk.own))
                return refuse(name + ": a store that isn't into its own variables");
            const std::optional<int32_t> w = walk.constant(aops[1], true);
            const std::optional<int32_t> e = walk.constant(aops[2], true);
            if (!w || !e)
                return refuse(name + ": a store at a word worked out at run time");
            const Ins& valueIns = walk.at(ops[1]);
            const std::vector<int32_t>& vops = walk.ops(ops[1]);
            // The address must be that of the record's first word: element 0 of the symbol at r0,
            // in the builder's own block. Otherwise the stores gathered below would describe a
            // different block from the one handed back.
            if (walk.isCallOfName(input, valueIns, "UOperatorVOffsetToPtrint") && vops.size() == 3) {
                if (!walk.localIs(vops[2], walk.own) || walk.constant(vops[1], true) != static_cast<int32_t>(r0) ||
                    walk.constant(vops[0], true) != 0 || *e != 0)
                    return refuse(name + ": an address that isn't its record's");
                // Variable 0 is allowed here, unlike in recogniseProfile, because a builder takes
                // no parameters and its first variable is an ordinary local.
                const std::optional<int32_t> v = walk.oneWordAt(static_cast<uint32_t>(*w), false);
                if (!v)
                    return refuse(name + ": its record's address kept in no variable");
                if (s && *s != *v)
                    return refuse(name + ": its record's address kept in another variable than it tests");
                s = v;
                continue;
            }
            const std::optional<int32_t> c = walk.constant(ops[1], true);
            // Worked out in 64 bits with the word and the element signed, so that no wrap passes the
            // range check.
            const int64_t word = *w;
            const int64_t k64 = word + static_cast<int64_t>(*e) - r0;
            if (!c || word < r0 || k64 < 0 || k64 >= rs)
                return refuse(name + ": a store that isn't a constant word of its record");
            // With the record at word 4 and 62 words long, a store at word 4, element 57 sets
            // record word 57, while element 62 is refused. A later store to the same word replaces
            // the earlier one.
            words[static_cast<uint32_t>(k64)] = *c;
            continue;
        }
        return refuse(name + ": a statement that isn't the record's (" + walk.opcodeName(k) + ")");
    }
    if (!s)
        return refuse(name + " doesn't give its record's address back");

    // The words some row accounts for, rows that are skipped included. A text row covers its own
    // word and the next 15, the 16 words readRecordText reads.
    std::set<uint32_t> covered;
    profile.record.clear();
    for (const CreatureRule& row : rules.creatureWords) {
        covered.insert(row.word);
        if (row.way == CreatureWay::Name || row.way == CreatureWay::Missile)
            for (uint32_t i = 1; i <= 15; ++i)
                covered.insert(row.word + i);
        if (row.way == CreatureWay::Skip)
            continue;
        auto stored = words.find(row.word);
        // A word without a store reads as 0, so every row that isn't skipped gives an entry, in
        // the rules' order.
        const int32_t v = stored == words.end() ? 0 : stored->second;
        const uint32_t u = static_cast<uint32_t>(v);
        std::string text;
        bool valid = true;
        switch (row.way) {
        case CreatureWay::Int:
            text = std::to_string(v);
            break;
        case CreatureWay::Float:
            text = floatText(u, valid);
            break;
        case CreatureWay::Status:
            // Written unsigned, unlike an Int: a status with its top bit set, such as 0x80000000,
            // gives 2147483648 and not a negative number.
            text = std::to_string(u);
            break;
        case CreatureWay::Damage:
            text = std::to_string(u);
            valid = u < 18;
            break;
        case CreatureWay::Name:
        case CreatureWay::Missile: {
            std::string raw;
            // A missile may be unnamed, but an empty creature name is refused.
            valid = readRecordText(words, row.word, raw) && (row.way == CreatureWay::Missile || !raw.empty());
            text = quoteLuau(raw);
            break;
        }
        case CreatureWay::Function:
            // Zero means no function: the entry is kept with an empty text and no lookup is made.
            // Other numbers must be in the rules' table.
            if (u != 0) {
                auto fn = rules.creatureFunctions.find(u);
                valid = fn != rules.creatureFunctions.end();
                if (valid)
                    text = quoteLuau(fn->second);
            }
            break;
        case CreatureWay::Skip:
            break;
        }
        if (!valid)
            return refuse(name + ": its record's " + row.name + " isn't one the rules know (word " +
                          std::to_string(row.word) + ")");
        profile.record.emplace_back(row.name, std::move(text));
    }
    // A non-zero word that no row covers would vanish from the profile, so it is refused. A stored
    // zero is let through, as it is the same as no store.
    for (const auto& [word, value] : words)
        if (value != 0 && !covered.count(word))
            return refuse(name + ": its record's word " + std::to_string(word) + " is no key of the rules'");
    return true;
}

} // namespace vd
