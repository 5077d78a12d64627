// Feeds arbitrary text through the maps.tsv row parser, line by line, as the loader does.
#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/rules_fuzz.h"
#include "tools/vardun_conv/rules/pack_rules.h"
#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/rules_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vd::MapList list;
    vd::parseMapsLine(list, "1\tMap01\tout01", 1);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vd::forEachTableLine("maps.tsv", text, [&](std::string_view line, int number) { vd::parseMapsLine(list, line, number); });
    } catch (const std::runtime_error&) {
    }
    // Accepted rows never name a file outside their folder, and no two share an output.
    std::set<std::string> outputs;
    for (const vd::MapRule& row : list.rows) {
        if (!vd::detail::isPlainFileName(row.output) || !outputs.insert(vd::toLower(row.output)).second) __builtin_trap();
    }
    if (list.byOutput.size() != list.rows.size()) __builtin_trap();
    vd::fuzz::expectTableRowsChecked(text, list.rows.size() - 1);
    return 0;
}
