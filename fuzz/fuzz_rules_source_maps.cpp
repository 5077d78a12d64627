// Feeds arbitrary text through the source_maps.tsv row parser, line by line, as the loader does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "fuzz/rules_fuzz.h"
#include "tools/vardun_conv/rules/record_rules.h"
#include "tools/vardun_conv/rules/rules_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vd::SourceMapList list;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vd::forEachTableLine("source_maps.tsv", text,
                             [&](std::string_view line, int number) { vd::parseSourceMapsLine(list, line, number); });
    } catch (const std::runtime_error&) {
    }
    vd::fuzz::expectTableRowsChecked(text, list.rows.size());
    return 0;
}
