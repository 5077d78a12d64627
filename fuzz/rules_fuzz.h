// What the rules text targets check besides their own rows: a table in another encoding is
// refused before any of its rows is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/bytes/text.h"

namespace vd::fuzz {

// Well-formed UTF-8 by decoding: each sequence's code point must need its length (no overlong
// form), lie outside the surrogates and not above U+10FFFF. A second model of nox::utf8Length.
inline bool decodesAsUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || text.size() - i < length) return false;
        uint32_t point = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = point << 6 | (next & 0x3F);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

// A text saved as UTF-16: its mark, or a zero byte anywhere.
inline bool looksUtf16(std::string_view text) {
    return text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") || text.find('\0') != std::string_view::npos;
}

// A CR that is not the first half of a CRLF: a line end the loader can't split at.
inline bool holdsCrAlone(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
    }
    return false;
}

// Traps when a text the loader must refuse before reading it (a UTF-16 mark, a zero byte, bytes
// that aren't UTF-8, a CR alone) still gave rows, or when the two models of UTF-8 disagree.
inline void expectTableRowsChecked(std::string_view text, size_t acceptedRows) {
    const bool utf8 = decodesAsUtf8(text);
    if (utf8 != (nox::utf8Length(text) == text.size())) __builtin_trap();
    if ((looksUtf16(text) || !utf8 || holdsCrAlone(text)) && acceptedRows != 0) __builtin_trap();
}

} // namespace vd::fuzz
