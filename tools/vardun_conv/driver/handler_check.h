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

// The call that registers a handler, as the scan finds it: the tokens "nox", ".", "onMapCall",
// "(" and the name as a string whose value the scan knows ("...", '...' with their escapes
// worked out as Luau works them out, [[...]] of any level on one line, or `...` without
// braces), then "," or ")"; "nox" not a field of something (no "." or ":" before it). It is a
// call the scan sees in the text, not one Luau is known to run: a call in a function never
// called, after "do return end", under "if false then" or through a local "nox" counts too.
// The text is read as Luau's lexer reads it: comments (line and long-bracket ones of every
// level) and strings of every form are skipped, and white space and comments may stand between
// the tokens. Luau refuses the whole script, and the scan takes nothing of it, for a "(" on a
// later line than "onMapCall" (ambiguous syntax), a string or comment left open, a malformed
// number, a malformed escape (\x without two hex digits, \u without {...}, a decimal escape over
// 255, \u{...} past 10FFFF, a backslash before a zero byte; every other escape is taken, \q as
// "q"), and a byte outside strings and comments that is no part of a Luau token (every byte from
// 0x80: a no-break space, a byte-order mark, a Korean name, typographic quotes; control bytes,
// '$', '!', '\\', a lone '~'). Any other syntax error is beyond the scan: a script with one
// still counts its registrations. A name held in a variable, built of pieces, in a long string
// over lines or given as nox["onMapCall"] is not found.
inline constexpr std::string_view kMapCallFunction = "onMapCall";

// Adds to names every name the text registers, as above; nothing for a script Luau refuses.
void collectMapCallHandlers(std::string_view text, std::set<std::string>& names);

// The names the template's server scripts register: every ".luau" file below <template>/server, at
// any depth (links to folders not followed), read whole (a byte-order mark kept: Luau refuses
// it), files under 15 bytes (the shortest registration, nox.onMapCall'') skipped. Empty when there is no server folder. Listing or
// reading errors throw.
std::set<std::string> scanMapCallHandlers(const std::filesystem::path& modTemplate);

struct HandlerCheck {
    std::vector<std::string> withoutHandler; // called, not in needs.tsv, not handled
    std::vector<std::string> withoutInterim;  // interim needs without a handler
};

HandlerCheck checkMapCallHandlers(const std::map<std::string, uint64_t>& called, const std::set<std::string>& handled,
                                  const Rules& rules);

} // namespace vd
