/*
 * Builds the literal by copying each run of plain bytes in a single append and then escaping the
 * one byte that ended the run, so ordinary text costs few appends; a 256-entry table computed at
 * compile time says which bytes are plain.
 */
#include "tools/vardun_conv/convert/luau_literals.h"

#include <array>
#include <cstdint>

namespace vd {

namespace {

// Bytes written as they are.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> plain{};
    for (int b = 0x20; b < 256; ++b)
        plain[static_cast<size_t>(b)] = b != 0x7F && b != '"' && b != '\\';
    return plain;
}();

} // namespace

std::string quoteLuau(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    out += '"';
    const char* const data = text.data();
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        size_t run = i;
        while (run < size && kPlain[static_cast<uint8_t>(data[run])])
            ++run;
        out.append(data + i, run - i);
        if (run == size)
            break;
        const auto byte = static_cast<uint8_t>(data[run]);
        switch (byte) {
        case '\t': out.append("\\t", 2); break;
        case '\n': out.append("\\n", 2); break;
        case '\r': out.append("\\r", 2); break;
        case '"': out.append("\\\"", 2); break;
        case '\\': out.append("\\\\", 2); break;
        default: {
            // Three digits are written even for small bytes, so a digit after the byte isn't taken
            // into the escape: byte 7 followed by '1' gives \0071, which reads back as those two
            // bytes.
            const char escape[4] = {'\\', static_cast<char>('0' + byte / 100), static_cast<char>('0' + byte / 10 % 10),
                                    static_cast<char>('0' + byte % 10)};
            out.append(escape, 4);
        }
        }
        i = run + 1;
    }
    out += '"';
    return out;
}

} // namespace vd
