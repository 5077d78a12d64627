// JSON string literals of arbitrary bytes: quoted, valid UTF-8 as checked here by a decoder of
// its own (shortest forms, no surrogates, at most U+10FFFF), no raw control byte, DEL, C1
// control or character that reorders a line, and the text a JSON reader gets from the literal
// is the input's: its well-formed UTF-8 as those characters, any other byte as Latin-1.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vardun_conv/driver/conv_json.h"

namespace {

// The code point of the well-formed UTF-8 sequence at text[i] and its length, or a length of 0.
uint32_t decodeAt(const std::string& text, size_t i, size_t& length) {
    const auto b = static_cast<uint8_t>(text[i]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF8 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    length = 0;
    if (n == 0 || i + n > text.size()) return 0;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
        if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    length = n;
    return cp;
}

bool reordersLine(uint32_t cp) {
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const std::string out = vd::quoteJson(in);
    if (out.size() < 2 || out.front() != '"' || out.back() != '"') std::abort();

    // What a JSON reader gives: the literal's characters with its escapes read.
    std::vector<uint32_t> read;
    for (size_t i = 1; i + 1 < out.size();) {
        size_t n = 0;
        const uint32_t cp = decodeAt(out, i, n);
        if (n == 0) std::abort();
        if (cp < 0x20 || cp == '"' || (cp >= 0x7F && cp <= 0x9F) || reordersLine(cp)) std::abort();
        if (cp != '\\') {
            read.push_back(cp);
            i += n;
            continue;
        }
        if (i + 2 >= out.size()) std::abort();
        const char kind = out[i + 1];
        if (kind == 'u') {
            if (i + 6 >= out.size()) std::abort();
            uint32_t escaped = 0;
            for (size_t k = 2; k < 6; ++k) escaped = escaped << 4 | static_cast<uint32_t>(hexDigit(out[i + k]));
            if (escaped >= 0xD800 && escaped <= 0xDFFF) std::abort(); // never half of a pair
            read.push_back(escaped);
            i += 6;
            continue;
        }
        const char* const kinds = "tnr\"\\";
        const uint32_t meant[] = {'\t', '\n', '\r', '"', '\\'};
        size_t which = 0;
        while (which < 5 && kinds[which] != kind) ++which;
        if (which == 5) std::abort();
        read.push_back(meant[which]);
        i += 2;
    }

    // The input's characters.
    std::vector<uint32_t> meant;
    for (size_t i = 0; i < in.size();) {
        size_t n = 0;
        const uint32_t cp = decodeAt(in, i, n);
        if (n == 0) {
            meant.push_back(static_cast<uint8_t>(in[i]));
            ++i;
        } else {
            meant.push_back(cp);
            i += n;
        }
    }
    if (read != meant) std::abort();
    return 0;
}
