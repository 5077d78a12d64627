// Feeds arbitrary text through the library.tsv row parser, line by line, as the loader does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "fuzz/rules_fuzz.h"
#include "tools/vardun_conv/rules/pack_rules.h"
#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/rules_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vd::Rules rules;
    rules.maps.push_back({1, "Map01", "out01", false, false});
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vd::forEachTableLine("library.tsv", text, [&](std::string_view line, int number) { vd::parseLibraryLine(rules, line, number); });
    } catch (const std::runtime_error&) {
    }
    // Accepted rows never name a file outside their folder.
    for (const vd::LibraryRule& row : rules.library) {
        if (row.kind == vd::LibraryKind::Body && !vd::detail::isPathInside(row.target)) __builtin_trap();
    }
    vd::fuzz::expectTableRowsChecked(text, rules.library.size());
    return 0;
}
