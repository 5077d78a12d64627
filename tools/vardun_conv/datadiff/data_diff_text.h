// The data comparison for people: the bilingual heading with the counts, what the mod carries,
// notes, what isn't carried, and every differing record with its diff lines. The body of
// data_diff.txt, also shown in both reports.
#pragma once

#include <string>

#include "tools/vardun_conv/datadiff/data_diff.h"

namespace vd {

// Empty when the diff has no release folder; otherwise always at least the heading.
std::string dataDiffText(const DataDiff& diff);

} // namespace vd
