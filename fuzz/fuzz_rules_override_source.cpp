// splitOverrideSource, the marker readers and the loader's encoding check over arbitrary
// override text; the first line names the function.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/rules_fuzz.h"
#include "tools/vardun_conv/rules/overrides.h"
#include "tools/vardun_conv/rules/rules_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t end = text.find('\n');
    vd::Override override;
    override.function = text.substr(0, end);
    override.source = end == std::string_view::npos ? std::string() : std::string(text.substr(end + 1));
    // The loader refuses a source in UTF-16 or UTF-32, with a zero byte or with a CR inside a line before
    // anything is read from it; other bytes stay.
    bool refused = false;
    try {
        vd::checkRulesText("overrides/Map01/F.bq", override.source, vd::RulesText::Source);
    } catch (const std::runtime_error&) {
        refused = true;
    }
    if (refused != (vd::fuzz::looksUtf16(override.source) || vd::fuzz::holdsCrInsideLine(override.source))) __builtin_trap();
    std::string error;
    const auto signature = vd::splitOverrideSource(override, error);
    if (!signature && error.empty()) __builtin_trap();
    (void)vd::recordedOriginalHash(override.source);
    (void)vd::hasIfPresentMarker(override.source);
    return 0;
}
