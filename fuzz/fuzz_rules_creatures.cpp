// Feeds arbitrary text through the creatures.tsv row parser, line by line, as the loader does.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "fuzz/rules_fuzz.h"
#include "tools/vardun_conv/rules/data_rules.h"
#include "tools/vardun_conv/rules/rules_text.h"

// Parses the input into a rule set that already holds one map. A std::runtime_error ends the
// parsing quietly, yet the row check still runs on whatever the rules hold by then; an exception
// of another type escapes and fails the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vd::Rules rules;
    rules.maps.push_back({1, "Map01", "out01", false, false});
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        vd::forEachTableLine("creatures.tsv", text, [&](std::string_view line, int number) { vd::parseCreaturesLine(rules, line, number); });
    } catch (const std::runtime_error&) {
    }
    // The check takes one count for the whole table, so the sizes of the three containers are
    // added up.
    vd::fuzz::expectTableRowsChecked(text, rules.creatureWords.size() + rules.creatureFunctions.size() + rules.voices.size());
    return 0;
}
