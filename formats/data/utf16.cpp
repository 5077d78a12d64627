/*
 * Converts text between UTF-16 and UTF-8 in one pass each way. Both functions size the output for
 * the worst case, write through a raw pointer with no bounds check, and cut the string to the
 * written length at the end. A change to a branch must therefore keep within the size reserved at
 * the top.
 */
#include "formats/data/utf16.h"

#include <cstdint>

namespace nox {

std::string utf16ToUtf8(std::u16string_view text) {
    // At most 3 bytes per unit: a pair gives 4 bytes for 2 units.
    std::string out;
    out.resize(text.size() * 3);
    char* o = out.data();
    const char16_t* p = text.data();
    const char16_t* const end = p + text.size();
    auto put = [&o](uint32_t b) { *o++ = static_cast<char>(b); };
    while (p != end) {
        uint32_t c = *p++;
        if (c < 0x80) {
            put(c);
            continue;
        }
        if (c < 0x800) {
            put(0xC0 | (c >> 6));
            put(0x80 | (c & 0x3F));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            // p is already past the high unit, so the end test must come before *p is read.
            if (c <= 0xDBFF && p != end && *p >= 0xDC00 && *p <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
                c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(*p++) - 0xDC00);
                put(0xF0 | (c >> 18));
                put(0x80 | ((c >> 12) & 0x3F));
                put(0x80 | ((c >> 6) & 0x3F));
                put(0x80 | (c & 0x3F));
                continue;
            }
            // Falls through to the three-byte form, EF BF BD. The unit after it is not consumed.
            c = 0xFFFD;
        }
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

std::u16string utf8ToUtf16(std::string_view text) {
    // Never more units than bytes.
    std::u16string out;
    out.resize(text.size());
    char16_t* o = out.data();
    // Unsigned bytes are needed: where char is signed, bytes from 0x80 up would turn negative and
    // break the range tests.
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = p + text.size();
    while (p != end) {
        const uint32_t lead = *p;
        if (lead < 0x80) {
            *o++ = static_cast<char16_t>(lead);
            ++p;
            continue;
        }
        size_t length;
        uint32_t value;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            length = 0;  // a continuation byte or 11111xxx
            value = 0;
        }
        // The length test guards the p[i] reads in the loop below.
        bool valid = length != 0 && static_cast<size_t>(end - p) >= length;
        for (size_t i = 1; valid && i < length; ++i) {
            const uint8_t b = p[i];
            valid = (b & 0xC0) == 0x80;
            // E2 82 AC builds up as 0x2, 0x82, 0x20AC.
            value = (value << 6) | (b & 0x3F);
        }
        if (!valid) {
            *o++ = 0xFFFD;
            // Only the lead is skipped, so E2 82 41 gives U+FFFD twice and then "A".
            ++p;
            continue;
        }
        p += length;
        if (value < 0x10000) {
            *o++ = static_cast<char16_t>(value);
        } else if (value > 0x10FFFF) {
            *o++ = 0xFFFD;
        } else {
            *o++ = static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            *o++ = static_cast<char16_t>(0xDC00 + ((value - 0x10000) & 0x3FF));
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

} // namespace nox
