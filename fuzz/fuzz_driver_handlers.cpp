// The handler scan over arbitrary text, checked against the plain reading of the rule: each
// "nox" that begins a name, then blanks, ".", blanks, "onMapCall", blanks, "(", blanks and a
// quote; its own line searched for "--"; the name up to the same quote on that line.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "tools/vardun_conv/driver/handler_check.h"

namespace {

bool blank(char c) { return std::string_view(" \t\r\n\v\f").find(c) != std::string_view::npos; }

size_t skipBlanks(std::string_view text, size_t i) {
    while (i < text.size() && blank(text[i])) ++i;
    return i;
}

bool expect(std::string_view text, size_t& i, std::string_view word) {
    i = skipBlanks(text, i);
    if (text.substr(i, word.size()) != word) return false;
    i += word.size();
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::set<std::string> fast;
    vd::collectMapCallHandlers(text, fast);
    std::set<std::string> plain;
    for (size_t at = text.find("nox"); at != std::string_view::npos; at = text.find("nox", at + 1)) {
        if (at > 0 && (std::isalnum(static_cast<unsigned char>(text[at - 1])) || text[at - 1] == '_' || text[at - 1] == '.')) {
            continue;
        }
        const size_t newline = text.rfind('\n', at);
        const size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
        if (text.substr(lineStart, at - lineStart).find("--") != std::string_view::npos) continue;
        size_t i = at + 3;
        if (!expect(text, i, ".") || !expect(text, i, "onMapCall") || !expect(text, i, "(")) continue;
        i = skipBlanks(text, i);
        if (i == text.size() || (text[i] != '"' && text[i] != '\'')) continue;
        const size_t close = text.find_first_of(std::string(1, text[i]) + "\r\n", i + 1);
        if (close == std::string_view::npos || text[close] != text[i]) continue;
        plain.emplace(text.substr(i + 1, close - i - 1));
    }
    if (fast != plain) std::abort();
    return 0;
}
