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

// The call that registers a handler, as the scan finds it: "nox", ".", "onMapCall", "(" and the
// name in double or single quotes, with blanks (space, tab, CR, LF, VT, FF) between any two of
// them, "nox" not preceded by a letter, digit, '_' or '.'. The name is the text up to the same
// quote again on its line. An occurrence after "--" on the line where its "nox" stands is in a
// comment; a name whose line ends before its closing quote registers nothing. Nothing else of
// Luau is read (a long-bracket string, a name held in a variable or a block comment count as
// the text shows them).
inline constexpr std::string_view kMapCallFunction = "onMapCall";

// Adds to names every name the text registers, as above.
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
