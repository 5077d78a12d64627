// The marker temporary's test over arbitrary bytes: a text counts as a beginning of the marker
// exactly when, completed by the rest of a marker, it is a whole marker (the marker's form as a
// pattern, its time as digits); and every beginning of such a text counts too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

#include "tools/vardun_conv/driver/export_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 400) return 0;
    static const std::regex wholeMarker(
        R"(An export of vardun_conv \(\d{4}-\d{2}-\d{2} \d{2}:\d{2}\): mods\\vardun_skarl is the mod pack, )"
        R"(REPORT\.html the report\.\nRunning the tool again with this --out folder replaces mods\\vardun_skarl, )"
        R"(report\\ and REPORT\.\*\.\n)");
    static const std::string completion = vd::exportMarkerText("2000-01-01 00:00");
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string rest = size <= completion.size() ? completion.substr(size) : "";
    const bool own = vd::isMarkerTextBeginning(text);
    if (own != std::regex_match(text + rest, wholeMarker)) std::abort();
    if (own && size > 0 && !vd::isMarkerTextBeginning(text.substr(0, size - 1))) std::abort();
    return 0;
}
