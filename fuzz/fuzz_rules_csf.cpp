// Feeds arbitrary text through the csf.tsv row parser, line by line, as the loader does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "fuzz/rules_fuzz.h"
#include "tools/vardun_conv/rules/data_rules.h"
#include "tools/vardun_conv/rules/rules_columns.h"
#include "tools/vardun_conv/rules/rules_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vd::Rules rules;
    rules.maps.push_back({1, "Map01", "out01", false, false});
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vd::forEachTableLine("csf.tsv", text, [&](std::string_view line, int number) { vd::parseCsfLine(rules, line, number); });
    } catch (const std::runtime_error&) {
    }
    // Accepted rows never name a file outside their folder.
    for (const vd::CsfFile& row : rules.csfFiles) {
        if (!vd::detail::isPathInside(row.path)) __builtin_trap();
    }
    vd::fuzz::expectTableRowsChecked(text, rules.csfFiles.size() + rules.csfLabels.size());
    return 0;
}
