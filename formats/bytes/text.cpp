/*
 * Formats, escapes and checks text that arrives as raw bytes, often of unknown encoding. One
 * strict decoder, utf8SequenceAt, settles what counts as UTF-8: utf8Length stops at the first
 * offset it refuses, while shown escapes a byte there and goes on. The encoding check and the CR
 * check work on plain bytes and never decode, so they also run on text that is not UTF-8. No
 * function keeps state between calls.
 */
#include "formats/bytes/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <initializer_list>
#include <cstdio>

namespace nox {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // The first vsnprintf leaves args unusable, so a second pass needs its own copy, taken
    // beforehand. Both ways out below must end it.
    va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    std::string out;
    // A negative count is a conversion error; the caller gets an empty string, the same as for
    // output that is truly empty.
    if (n < 0) {
        va_end(again);
        return out;
    }
    // n leaves out the terminator, so 255 characters fit in small while 256 would lose the last
    // one and take the second pass.
    if (static_cast<size_t>(n) < sizeof small) {
        out.assign(small, static_cast<size_t>(n));
    } else {
        out.resize(static_cast<size_t>(n));
        // The extra one is for the terminator, which lands on the string's own closing zero.
        std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    }
    va_end(again);
    return out;
}

std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::filesystem::path utf8ToPath(std::string_view utf8) {
    // The char8_t units make the path constructor read the bytes as UTF-8; plain char would mean
    // the native narrow encoding, which on Windows need not be UTF-8.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string zeroBytesEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

namespace {

constexpr std::string_view kSavedAs = ": saved as UTF-";
constexpr std::string_view kSaveAsUtf8 = "; rules files are UTF-8 (save it as UTF-8)";

// Whether every unit of width bytes has a zero at each of the offsets in zeros.
bool unitsZeroAt(std::string_view text, size_t width, std::initializer_list<size_t> zeros) {
    // Empty text would pass the loop without a single test, so it is refused here. Whole units
    // only, which keeps text[unit + at] in bounds as long as each offset is below width.
    if (text.empty() || text.size() % width != 0) return false;
    for (size_t unit = 0; unit < text.size(); unit += width) {
        for (size_t at : zeros) {
            if (text[unit + at] != '\0') return false;
        }
    }
    return true;
}

// UTF-16 without a mark: the zero bytes of ASCII's high halves, at one parity only and in a
// quarter of the units or more (a stray zero in a UTF-8 text is not that).
bool looksUtf16WithoutMark(std::string_view text) {
    if (text.size() % 2 != 0) return false;
    size_t zeros[2] = {0, 0};
    for (size_t i = 0; i < text.size(); ++i) zeros[i % 2] += text[i] == '\0' ? 1 : 0;
    const size_t units = text.size() / 2;
    // "a", 0, "b", 0 gives zeros {0, 2} in 2 units, and 8 >= 2 holds. One stray zero in 100 bytes
    // gives 4 >= 50, which fails.
    return (zeros[0] == 0 || zeros[1] == 0) && (zeros[0] + zeros[1]) * 4 >= units;
}

} // namespace

std::string otherEncodingText(std::string_view text) {
    const size_t zero = text.find('\0');
    // UTF-32 must be tested before UTF-16, since FF FE 00 00 also begins with the UTF-16 mark FF
    // FE. The explicit length 4 keeps the zeros in the marks; a view made from the bare literal
    // would end at the first one.
    const bool utf32 = text.starts_with(std::string_view("\xFF\xFE\0\0", 4)) ||
                       text.starts_with(std::string_view("\0\0\xFE\xFF", 4)) ||
                       (zero != std::string_view::npos && (unitsZeroAt(text, 4, {2, 3}) || unitsZeroAt(text, 4, {0, 1})));
    if (utf32) return std::string(kSavedAs) + "32" + std::string(kSaveAsUtf8);
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
        (zero != std::string_view::npos && looksUtf16WithoutMark(text))) {
        return std::string(kSavedAs) + "16" + std::string(kSaveAsUtf8);
    }
    if (zero == std::string_view::npos) return {};
    return " line " + std::to_string(lineAt(text, zero)) + ": holds a zero byte, which no text holds; rules files are UTF-8 text";
}

size_t findCrInsideLine(std::string_view text) {
    const auto trimmed = [](char c) { return c == '\n' || c == '\r' || c == ' '; };
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        while (!line.empty() && trimmed(line.front())) line.remove_prefix(1);
        while (!line.empty() && trimmed(line.back())) line.remove_suffix(1);
        // line is still a view into text, so the pointer difference is its offset. "a\rb\r\n"
        // trims to "a\rb" and gives 1; "ab\r\r\n" trims to "ab" and gives nothing.
        if (const size_t cr = line.find('\r'); cr != std::string_view::npos) {
            return static_cast<size_t>(line.data() - text.data()) + cr;
        }
        if (end == std::string_view::npos) return std::string_view::npos;
        // After a final LF start equals text.size(), which substr accepts; the empty last line
        // then ends the loop.
        start = end + 1;
    }
}

size_t lineAt(std::string_view text, size_t offset) {
    return static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n')) + 1;
}

namespace {

// The length of the well-formed UTF-8 sequence at text[i], 0 when none starts there (the
// Unicode standard's definition: no overlong form, no encoded surrogate, nothing above U+10FFFF).
size_t utf8SequenceAt(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) return 1;
    // The lead byte fixes the length and the range of the second byte; every later byte is 80-BF.
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would be an overlong form of a code under U+0800; after
        // ED one above 9F would encode a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong for a code under U+10000; after F4 one
        // above 8F would pass U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The size test comes first so that a sequence cut off by the end of text is refused before
    // byte(i + 1) is read.
    if (text.size() - i < length || byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    }
    return length;
}

void appendHexEscape(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789abcdef";
    out += "\\x";
    // byte has to be unsigned: a negative char shifted right would index before kDigits.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
}

std::string shown(std::string_view text, bool keepLines) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            switch (c) {
            case 0: out += "\\0"; break;
            case '\t': out += keepLines ? "\t" : "\\t"; break;
            case '\n': out += keepLines ? "\n" : "\\n"; break;
            case '\r': out += keepLines ? "\r" : "\\r"; break;
            default: appendHexEscape(out, c);
            }
            ++i;
            continue;
        }
        const size_t length = utf8SequenceAt(text, i);
        if (length == 0) {
            // Just one byte is consumed, so a well-formed character right after a broken sequence
            // is still recognised.
            appendHexEscape(out, c);
            ++i;
            continue;
        }
        const char32_t code = utf8CodePoint(text, i, length);
        if ((code >= 0x80 && code <= 0x9F) || isBidiControl(code)) {
            // The C1 controls (some of which a terminal takes as ESC sequences) and the characters
            // that reorder a line's display: each byte escaped, as a byte that is not UTF-8 is.
            for (size_t k = 0; k < length; ++k) appendHexEscape(out, static_cast<unsigned char>(text[i + k]));
        } else {
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

} // namespace

void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

char32_t utf8CodePoint(std::string_view text, size_t at, size_t length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[at + k]); };
    if (length == 1) return byte(0);
    // The shift leaves the lead byte's payload bits: 1F, 0F or 07 for lengths 2, 3 and 4. E2 80 AE
    // gives 2, then 80, then 202E. Length 1 would be masked to 3F and lose a bit, hence its own
    // return above.
    char32_t code = byte(0) & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) code = code << 6 | (byte(k) & 0x3F);
    return code;
}

bool isBidiControl(char32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x202A && code <= 0x202E) ||
           (code >= 0x2066 && code <= 0x2069);
}

std::string shownText(std::string_view text) { return shown(text, false); }
std::string shownLines(std::string_view text) { return shown(text, true); }

size_t utf8Length(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const size_t length = utf8SequenceAt(text, i);
        if (length == 0) return i;
        i += length;
    }
    return i;
}

} // namespace nox
