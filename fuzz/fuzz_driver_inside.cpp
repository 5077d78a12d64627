// Path containment over arbitrary path text (split at the first NUL): a path is inside itself,
// containment by text agrees with the comparable forms, and nothing throws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/export_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t cut = text.find('\0');
    const std::string_view a = text.substr(0, cut);
    const std::string_view b = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    if (b.find('\0') != std::string_view::npos) return 0;
    const auto pa = nox::utf8ToPath(a), pb = nox::utf8ToPath(b);
    const std::string ca = vd::comparablePath(pa), cb = vd::comparablePath(pb);
    if (!vd::isInsideText(ca, ca) || !vd::isInside(pa, pa)) std::abort();
    if (vd::isInsideText(ca, cb) && !vd::isInside(pa, pb)) std::abort();
    if (vd::isInsideText(ca, cb) && vd::isInsideText(cb, ca) && ca != cb) std::abort();
    return 0;
}
