#include "tools/vardun_conv/convert/luau_literals.h"

#include <cstdint>

namespace vd {

std::string quoteLuau(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t plainStart = 0;
    auto flush = [&](size_t end) {
        out.append(text.data() + plainStart, end - plainStart);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte >= 0x20 && byte != 0x7F && byte != '"' && byte != '\\')
            continue;
        flush(i);
        plainStart = i + 1;
        switch (byte) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: {
            const char escape[4] = {'\\', static_cast<char>('0' + byte / 100), static_cast<char>('0' + byte / 10 % 10),
                                    static_cast<char>('0' + byte % 10)};
            out.append(escape, 4);
        }
        }
    }
    flush(text.size());
    out += '"';
    return out;
}

} // namespace vd
