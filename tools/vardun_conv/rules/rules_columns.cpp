#include "tools/vardun_conv/rules/rules_columns.h"

#include <array>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd::detail {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

bool isControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (nox::asciiLower(a[i]) != nox::asciiLower(b[i])) return false;
    }
    return true;
}

bool isDeviceName(std::string_view name) {
    // Windows takes the part before the first dot, blanks at its end ignored, as the device.
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view device : plain) {
        if (equalsNoCase(stem, device)) return true;
    }
    if (stem.size() < 4) return false;
    const std::string_view head = stem.substr(0, 3);
    if (!equalsNoCase(head, "COM") && !equalsNoCase(head, "LPT")) return false;
    const std::string_view tail = stem.substr(3);
    // Digits 0-9 and the superscripts 1, 2 and 3 (UTF-8 C2 B9, C2 B2, C2 B3).
    return (tail.size() == 1 && tail[0] >= '0' && tail[0] <= '9') || tail == "\xC2\xB9" || tail == "\xC2\xB2" ||
           tail == "\xC2\xB3";
}

} // namespace

std::string_view column(const std::vector<std::string_view>& columns, size_t i) {
    return i < columns.size() ? trim(columns[i]) : std::string_view();
}

std::optional<LeadingDigits> leadingDigits(std::string_view text, int base) {
    LeadingDigits out;
    size_t pos = 0;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        out.negative = text[pos] == '-';
        ++pos;
    }
    if (base == 0) {
        if (text.size() - pos >= 3 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
            digitValue(text[pos + 2]) < 16) {
            base = 16;
            pos += 2;
        } else if (pos < text.size() && text[pos] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    }
    const size_t first = pos;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text[pos]);
        if (digit >= base) break;
        if (out.magnitude > (UINT64_MAX - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) {
            out.overflow = true;
        } else {
            out.magnitude = out.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        }
    }
    if (pos == first) return std::nullopt;
    return out;
}

bool isPathInside(std::string_view path) {
    if (path.empty() || isSeparator(path.front())) return false;
    if (path.size() >= 2 && path[1] == ':' && digitValue(path[0]) >= 10 && digitValue(path[0]) < 36) return false;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) {
            if (isControl(path[end])) return false;
            ++end;
        }
        if (path.substr(start, end - start) == "..") return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

bool isPlainFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        if (isControl(c) || isSeparator(c)) return false;
        if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return false;
    }
    if (name.back() == '.' || name.back() == ' ') return false;
    return !isDeviceName(name);
}

} // namespace vd::detail
