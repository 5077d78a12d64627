// sites.tsv: rewrites of single call sites in named functions.
//
//   map|* <tab> function <tab> rewrite [<tab> ...]
//   deathSelf                                                     (nothing more)
//   dropCreate    thing type
//   branchArg     routine  parameter  English value  others' value
//   stringArg     routine  parameter  "map's text"   "new text"     (texts differ)
//   compareStore  g<n>
//   hostOther     [extra]
//   hostUser      use function  [extra]
// The map must be "*" or a maps.tsv source (ignoring case); that is checked after the
// rewrite's own columns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// The rewrite named exactly so, or none.
std::optional<SiteKind> siteKindNamed(std::string_view name);

void parseSitesLine(Rules& rules, std::string_view line, int number);

// The text between the enclosing double quotes of a trimmed column, byte for byte (no
// escapes). Refuses the row (sites.tsv, number) when the column isn't quoted.
std::string readQuotedText(std::string_view column, int number);

} // namespace vd
