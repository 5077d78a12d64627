// splitOverrideSource and the marker readers over arbitrary override text; the first line
// names the function.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/vardun_conv/rules/overrides.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t end = text.find('\n');
    vd::Override override;
    override.function = text.substr(0, end);
    override.source = end == std::string_view::npos ? std::string() : std::string(text.substr(end + 1));
    std::string error;
    const auto signature = vd::splitOverrideSource(override, error);
    if (!signature && error.empty()) __builtin_trap();
    (void)vd::recordedOriginalHash(override.source);
    (void)vd::hasIfPresentMarker(override.source);
    return 0;
}
