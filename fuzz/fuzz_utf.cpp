// Both UTF conversions over arbitrary input. A UTF-16 text keeps its length through UTF-8 and
// back (each lone surrogate becomes one U+FFFD), and the result is then a fixed point.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/data/utf16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string fromUtf8 = nox::utf8ToUtf16(bytes);
    if (fromUtf8.size() > size) __builtin_trap();

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::u16string once = nox::utf8ToUtf16(nox::utf16ToUtf8(units));
    if (once.size() != units.size()) __builtin_trap();
    if (nox::utf8ToUtf16(nox::utf16ToUtf8(once)) != once) __builtin_trap();
    return 0;
}
