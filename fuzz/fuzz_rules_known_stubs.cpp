// Feeds arbitrary text through the known_stubs.tsv row parser, line by line, as the loader does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/rules_fuzz.h"
#include "tools/vardun_conv/rules/record_rules.h"
#include "tools/vardun_conv/rules/rules_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vd::Rules rules;
    rules.maps.push_back({1, "Map01", "out01", false, false});
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vd::forEachTableLine("known_stubs.tsv", text, [&](std::string_view line, int number) { vd::parseKnownStubsLine(rules, line, number); });
    } catch (const std::runtime_error&) {
    }
    vd::fuzz::expectTableRowsChecked(text, rules.knownStubs.size());

    // The input as a map's and a function's name (split at a zero byte): a stub line written of
    // them (listField, as the stub lists write it) reads back as the very names, or is refused.
    const auto [map, function] = vd::fuzz::twoNames(text);
    std::string line;
    try {
        line = vd::listField(map, true, "m", "l") + "\t" + vd::listField(function, false, "f", "l") + "\tlibrary\t\n";
    } catch (const std::runtime_error&) {
        return 0;
    }
    vd::Rules back;
    vd::forEachTableLine("known_stubs.tsv", "# header\n" + line,
                         [&](std::string_view row, int number) { vd::parseKnownStubsLine(back, row, number); });
    if (back.knownStubs.size() != 1 || back.findKnownStub(map, function) == nullptr) __builtin_trap();
    return 0;
}
