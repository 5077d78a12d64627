// Both UTF conversions over arbitrary input. A UTF-16 text keeps its length through UTF-8 and
// back (each lone surrogate becomes one U+FFFD), and the result is then a fixed point.
// The same bytes as a person is shown them (nox::shownText, nox::shownLines): valid UTF-8 by a
// decoder of this file's own, no control byte but the kept line ends, no C1 control and no
// character that reorders a line, and the escapes read back give the bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes/text.h"
#include "formats/data/utf16.h"

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    __builtin_trap();
}

// Checks one shown text of in (which holds no backslash, so every backslash is an escape's).
void checkShown(const std::string& in, const std::string& shown, bool keepsLines) {
    std::string back;
    for (size_t i = 0; i < shown.size();) {
        const auto b = static_cast<uint8_t>(shown[i]);
        if (b == '\\') {
            if (i + 1 >= shown.size()) __builtin_trap();
            const char kind = shown[i + 1];
            if (kind == '0' || kind == 't' || kind == 'n' || kind == 'r') {
                back += kind == '0' ? '\0' : kind == 't' ? '\t' : kind == 'n' ? '\n' : '\r';
                i += 2;
            } else if (kind == 'x' && i + 3 < shown.size()) {
                back += static_cast<char>(hexDigit(shown[i + 2]) << 4 | hexDigit(shown[i + 3]));
                i += 4;
            } else {
                __builtin_trap();
            }
            continue;
        }
        if (b < 0x20 && !(keepsLines && (b == '\t' || b == '\n' || b == '\r'))) __builtin_trap();
        if (b == 0x7F) __builtin_trap();
        const size_t n = b < 0x80 ? 1 : b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
        if (n == 0 || i + n > shown.size()) __builtin_trap();
        uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<uint8_t>(shown[i + k]) & 0xC0) != 0x80) __builtin_trap();
            cp = cp << 6 | (static_cast<uint8_t>(shown[i + k]) & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) __builtin_trap();
        if (cp >= 0x80 && cp <= 0x9F) __builtin_trap();
        if (cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
            (cp >= 0x2066 && cp <= 0x2069))
            __builtin_trap();
        back.append(shown, i, n);
        i += n;
    }
    if (back != in) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string fromUtf8 = nox::utf8ToUtf16(bytes);
    if (fromUtf8.size() > size) __builtin_trap();

    std::u16string units(size / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const std::u16string once = nox::utf8ToUtf16(nox::utf16ToUtf8(units));
    if (once.size() != units.size()) __builtin_trap();
    if (nox::utf8ToUtf16(nox::utf16ToUtf8(once)) != once) __builtin_trap();

    // The shown texts leave a backslash as it is: the input's become '/', so the escapes read back.
    std::string text(bytes);
    for (char& c : text) c = c == '\\' ? '/' : c;
    checkShown(text, nox::shownText(text), false);
    checkShown(text, nox::shownLines(text), true);
    return 0;
}
