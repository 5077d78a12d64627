// The mod's Luau handlers against the names the converted maps hand to the mod: a name that
// reaches the mod without a handler, or an interim need without its interim handler, is a
// converter rules error of the run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// The call that registers a handler, as Luau runs it: the tokens "nox", ".", "onMapCall", "("
// and the name as a plain string ("...", '...', [[...]] of any level on one line, or `...`
// without braces; no escape in it), then "," or ")". The text is read as Luau's lexer reads it:
// comments (line and long-bracket ones of every level) and strings of every form (with their
// escapes) are skipped, white space and comments may stand between the tokens, and "nox" must
// not be a field of something (no "." or ":" before it). A "(" on a later line than
// "onMapCall" is Luau's ambiguous syntax, which refuses the whole script, and so are a string
// or comment left open and a malformed number or escape: such a script registers nothing. Any
// other syntax error is beyond the scan: a script with one still counts its registrations. A
// name held in a variable, built of pieces, written with an escape or given as nox["onMapCall"]
// is not found.
inline constexpr std::string_view kMapCallFunction = "onMapCall";

// Adds to names every name the text registers, as above; nothing for a script Luau refuses.
void collectMapCallHandlers(std::string_view text, std::set<std::string>& names);

// The names the template's server scripts register: every ".luau" file below <template>/server, at
// any depth (links to folders not followed), without a byte-order mark, files under 15 bytes (the
// shortest registration, nox.onMapCall'') skipped. Empty when there is no server folder. Listing or
// reading errors throw.
std::set<std::string> scanMapCallHandlers(const std::filesystem::path& modTemplate);

struct HandlerCheck {
    std::vector<std::string> withoutHandler; // called, not in needs.tsv, not handled
    std::vector<std::string> withoutInterim;  // interim needs without a handler
};

HandlerCheck checkMapCallHandlers(const std::map<std::string, uint64_t>& called, const std::set<std::string>& handled,
                                  const Rules& rules);

} // namespace vd
