// The handler scan over arbitrary text, checked by what must hold whatever the text: every name
// found stands in the text unless the text holds an escape; every name found, written back with
// an escape for each of its bytes, is found again; a text that stands whole inside a long comment
// or a long string (of a level its bytes never close) registers nothing; a statement put before
// the text changes nothing; and a text that registers a name (so Luau loads it, as the scan reads
// it) and holds no zero byte registers one more after a registration put after it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "tools/vardun_conv/driver/handler_check.h"

namespace {

std::set<std::string> scan(std::string_view text) {
    std::set<std::string> names;
    vd::collectMapCallHandlers(text, names);
    return names;
}

// "=" as many times as no "]" + that many "=" + "]" occurs in the text.
std::string levelNotIn(std::string_view text) {
    std::string equals;
    while (text.find("]" + equals + "]") != std::string_view::npos) equals += '=';
    return equals;
}

// The name as a quoted Luau string of \xHH escapes alone.
std::string escapedLiteral(std::string_view name) {
    std::string literal = "\"";
    char hex[5];
    for (const char c : name) {
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        literal += hex;
    }
    return literal + "\"";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::set<std::string> names = scan(text);
    const bool escapes = text.find('\\') != std::string_view::npos;
    for (const std::string& name : names) {
        if (!escapes && text.find(name) == std::string_view::npos) std::abort();
        if (scan("nox.onMapCall(" + escapedLiteral(name) + ", f)") != std::set<std::string>{name}) std::abort();
    }
    const std::string equals = levelNotIn(text);
    if (!scan("--[" + equals + "[" + std::string(text) + "]" + equals + "]").empty()) std::abort();
    if (!scan("local s = [" + equals + "[" + std::string(text) + "]" + equals + "]").empty()) std::abort();
    if (scan("local x = 1\n" + std::string(text)) != names) std::abort();
    // A zero byte ends the text for Luau: a registration put after it is not made.
    if (!names.empty() && text.find('\0') == std::string_view::npos) {
        std::set<std::string> more = names;
        more.insert("VdFuzzEnd");
        if (scan(std::string(text) + "\n;nox.onMapCall('VdFuzzEnd', f)\n") != more) std::abort();
    }
    return 0;
}
