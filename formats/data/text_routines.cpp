/*
 * Compares, trims, splits and hashes text for the data file readers. Only WordReader keeps a place
 * between calls, in a position its caller owns; the other routines depend on their arguments
 * alone.
 */
#include "formats/data/text_routines.h"

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"

namespace nox::things {

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

std::string_view trimSpaces(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isAsciiSpace(text[begin])) ++begin;
    while (end > begin && isAsciiSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

namespace {

// The word separators of gamedata.bin: vertical tab and form feed are word bytes there.
constexpr bool isWordBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

} // namespace

std::optional<std::string> WordReader::readWord() {
    for (;;) {
        while (pos < text.size() && isWordBlank(text[pos])) ++pos;
        if (pos >= text.size()) {
            pos = text.size();
            return std::nullopt;
        }
        const size_t start = pos;
        bool comment = false;
        while (pos < text.size() && !isWordBlank(text[pos])) {
            // Both slashes must lie in the current word, which pos > start ensures. A comment may
            // begin inside a word, and the characters before it are dropped too: "12//x" gives no
            // word, and reading resumes on the next line.
            if (text[pos] == '/' && pos > start && text[pos - 1] == '/') {
                const size_t lf = text.find('\n', pos);
                pos = lf == std::string_view::npos ? text.size() : lf + 1;
                comment = true;
                break;
            }
            ++pos;
        }
        if (comment) continue;
        if (pos >= text.size()) return std::nullopt;
        return std::string(text.substr(start, pos - start));
    }
}

// Folding one way for every letter makes names that differ only in ASCII case hash alike, as a map
// that compares with equalsNoCase needs.
uint64_t hashNoCase(std::string_view text) {
    Fnv1a64 h;
    for (char c : text) h.add(static_cast<uint8_t>(asciiUpper(c)));
    return h.value;
}

uint32_t dataFileCrc32(std::span<const uint8_t> bytes) { return crc32(0xFFFFFFFF, bytes); }

} // namespace nox::things
