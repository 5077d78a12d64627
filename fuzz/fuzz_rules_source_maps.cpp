// Feeds arbitrary text through the source_maps.tsv row parser, line by line, as the loader does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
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

    // The input as a map's and a function's name (split at a zero byte): the rows written of them
    // (listField, as --write-sources writes them) read back as the very names, or are refused.
    const auto [map, function] = vd::fuzz::twoNames(text);
    std::string rows;
    try {
        const std::string stem = vd::listField(map, true, "m", "l");
        rows = stem + "\t10\t" + std::string(64, 'a') + "\n" + stem + "\tfunction\t" +
               vd::listField(function, false, "f", "l") + "\t0123456789abcdef\n";
    } catch (const std::runtime_error&) {
        return 0;
    }
    vd::SourceMapList back;
    vd::forEachTableLine("source_maps.tsv", "# header\n" + rows,
                         [&](std::string_view row, int number) { vd::parseSourceMapsLine(back, row, number); });
    if (back.rows.size() != 1 || back.rows[0].name != map || back.rows[0].functions.size() != 1 ||
        back.rows[0].functions.count(std::string(function)) != 1) {
        __builtin_trap();
    }
    return 0;
}
