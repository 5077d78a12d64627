// The handler scan over arbitrary text, checked against the plain reading of the rule: each
// occurrence, its own line searched for "--", the name up to the next quote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "tools/vardun_conv/driver/handler_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::set<std::string> fast;
    vd::collectMapCallHandlers(text, fast);
    std::set<std::string> plain;
    const std::string_view key = vd::kMapCallRegistration;
    for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        const size_t newline = text.rfind('\n', at);
        const size_t lineStart = newline == std::string_view::npos ? 0 : newline + 1;
        if (text.substr(lineStart, at - lineStart).find("--") != std::string_view::npos) continue;
        const size_t quote = text.find('"', at + key.size());
        if (quote == std::string_view::npos) continue;
        plain.emplace(text.substr(at + key.size(), quote - at - key.size()));
    }
    if (fast != plain) std::abort();
    return 0;
}
