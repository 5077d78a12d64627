// What the rules text targets check besides their own rows: a table in another encoding is
// refused before any of its rows is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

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

// A CR with a byte other than a blank or CR before it and one other than a blank, CR or LF after
// it, on its line (the bytes between two LFs): the loader splits lines at LF only and trims LF,
// CR and blank at a line's ends, so such a CR splits no line it reads.
inline bool holdsCrInsideLine(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') continue;
        bool before = false, after = false;
        for (size_t k = i; k > 0 && text[k - 1] != '\n'; --k) before |= text[k - 1] != ' ' && text[k - 1] != '\r';
        for (size_t k = i + 1; k < text.size() && text[k] != '\n'; ++k) after |= text[k] != ' ' && text[k] != '\r';
        if (before && after) return true;
    }
    return false;
}

// A name as one column of a list the program writes (known_stubs.tsv, source_maps.tsv): the
// input's bytes up to its first zero byte (or all of them), and the rest after it.
inline std::pair<std::string_view, std::string_view> twoNames(std::string_view text) {
    const size_t zero = text.find('\0');
    if (zero == std::string_view::npos) return {text, {}};
    return {text.substr(0, zero), text.substr(zero + 1)};
}

// Traps when a text the loader must refuse before reading it (a UTF-16 mark, a zero byte, bytes
// that aren't UTF-8, a CR inside a line) still gave rows, or when the two models of UTF-8 disagree.
inline void expectTableRowsChecked(std::string_view text, size_t acceptedRows) {
    const bool utf8 = decodesAsUtf8(text);
    if (utf8 != (nox::utf8Length(text) == text.size())) __builtin_trap();
    if ((looksUtf16(text) || !utf8 || holdsCrInsideLine(text)) && acceptedRows != 0) __builtin_trap();
}

} // namespace vd::fuzz
