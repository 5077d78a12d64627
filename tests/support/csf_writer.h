// A test-only CSF string-table writer (the system only reads these files): labels and their
// texts written as a version-3 file with plain " RTS" texts, for StringTable::parse.
//
//   nox::StringTable table = vd::test::makeStringTable({{"Spell:Title", {u"Fireball"}}});
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/data/string_table.h"

namespace vd::test {

struct CsfEntry {
    std::string label;
    std::vector<std::u16string> texts;
};

std::vector<uint8_t> encodeCsf(const std::vector<CsfEntry>& entries);
nox::StringTable makeStringTable(const std::vector<CsfEntry>& entries);

} // namespace vd::test
