// Text calls, joined texts and language branches: the shared pieces of the language merges.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/vardun_conv/convert/code_model.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// How an engine text call takes its texts.
struct TextCall {
    bool overlay = false;          // sets a lasting text rather than showing one once
    std::vector<size_t> textArgs;  // argument positions (from 0) that carry texts
    bool takesValues = false;      // a joined text with values may be given
};

// The engine text calls by name; built once, read-only afterwards.
const std::map<std::string, TextCall, std::less<>>& textCalls();

// The text call a library row makes: its target's entry when the row is a call row whose target
// takes texts; null otherwise.
const TextCall* textCallOf(const LibraryRule* row);

// The routine's parameters (from 0) that carry texts when it is called through the row: the
// engine call takes the row's fixed values first, so its text position q is the routine's
// parameter q - (number of fixed values). Positions a fixed value fills, or past the routine's
// arguments, carry none.
std::vector<size_t> textParameters(const TextCall& call, const LibraryRule& row, size_t arguments);

// A literal part of the text ending at node (a literal or a chain of string joins) holds a
// brace: with values joined into it, the engine would read "{" and "}" as placeholder marks.
bool literalHasBrace(const Code& code, const Tree& tree, int node, const std::vector<std::string>& strings);

// Builtins that read state and change nothing.
const std::set<int32_t>& effectFreeBuiltins();

// One value of a joined text.
struct JoinedValue {
    char kind = 'i';       // 'i' or 's'
    std::vector<Ins> code; // the value's expression as it stands in the function
};

// The instructions compared by what they do, not by their ids; string constants by text.
std::string fingerprint(const std::vector<Ins>& code, const std::vector<std::string>& strings);

// One branch of a language chain.
struct LanguageBranch {
    int32_t language = 2; // 0 Korean, 1 Russian, 2 English
    int32_t first = 0;    // the branch's first instruction
    int32_t end = 0;      // one past its last (a tested branch's closing Jump)
};

// Helpers the language passes share.
// The instruction is an expression of its own: its span is itself.
inline bool isOwnExpression(const Tree& tree, int index) {
    return index >= 0 && tree.nodes[static_cast<size_t>(index)].first == index;
}
// The opcode's name; "opcode N" for a word past the instruction set.
std::string opcodeText(int32_t opcode);
// Per instruction id, its index in the code; sized by the ids the code holds, not by the
// function's next id, so that a chain's few instructions cost a table of their own size.
struct IdIndex {
    int32_t base = 0;                 // the lowest id
    std::vector<int32_t> slots;       // id - base -> index, -1 for none
    std::map<int32_t, int32_t> sparse; // used instead when the ids are far apart
};
IdIndex indexOfIds(const Code& code);
// The index an id has in such a table; -1 for none.
int32_t indexOfId(const IdIndex& index, int32_t id);

// Merged texts hold at most this many per map, so that a map's ids stay below the next map's.
inline constexpr size_t kMaxTextsPerMap = 10000;

} // namespace vd
