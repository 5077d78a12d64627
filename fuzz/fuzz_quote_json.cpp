// JSON string literals of arbitrary bytes: quoted, no raw control byte, and valid UTF-8 as
// checked here by a decoder of its own (shortest forms, no surrogates, at most U+10FFFF).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/vardun_conv/driver/conv_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string out = vd::quoteJson(std::string_view(reinterpret_cast<const char*>(data), size));
    if (out.size() < 2 || out.front() != '"' || out.back() != '"') std::abort();
    for (size_t i = 0; i < out.size();) {
        const auto b = static_cast<uint8_t>(out[i]);
        if (b < 0x20) std::abort();
        const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > out.size()) std::abort();
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<uint8_t>(out[i + k]) & 0xC0) != 0x80) std::abort();
            cp = cp << 6 | (static_cast<uint8_t>(out[i + k]) & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) std::abort();
        i += n;
    }
    return 0;
}
