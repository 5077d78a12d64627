// The data comparison for people: the bilingual heading with the counts, what the mod carries,
// notes, what isn't carried, and every differing record with its diff lines. The body of
// data_diff.txt, also shown in both reports. The data files' names, keys and values (and the
// texts quoting them) are printed as tsvField writes them, so that none breaks a line.
#pragma once

#include <string>

#include "tools/vardun_conv/datadiff/data_diff.h"

namespace vd {

// Empty when the diff has no release folder; otherwise always at least the heading.
std::string dataDiffText(const DataDiff& diff);

} // namespace vd
