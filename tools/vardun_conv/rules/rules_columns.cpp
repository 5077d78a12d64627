/*
 * Reads table columns as trimmed text, as numbers and as relative paths. leadingDigits gathers
 * sign, magnitude and overflow without knowing the target type, and readLeadingNumber in the
 * header then applies that type's range.
 */
#include "tools/vardun_conv/rules/rules_columns.h"

#include "tools/vardun_conv/rules/rules_text.h"

namespace vd::detail {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 lies above every base, so any other character ends a run of digits.
    return 99;
}

bool isControl(char c) {
    // Without the cast, bytes of 0x80 and up could be negative where char is signed, and UTF-8
    // names would count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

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
            // The 0 is not skipped, so it counts as a digit: "0" gives 0, and "08" gives 0 as
            // well, because 8 ends the octal run.
            base = 8;
        } else {
            base = 10;
        }
    }
    const size_t first = pos;
    for (; pos < text.size(); ++pos) {
        const int digit = digitValue(text[pos]);
        if (digit >= base) break;
        // Tested before multiplying, which would wrap. In base 10, 1844674407370955161 may take a
        // final 5, which makes UINT64_MAX, but not a 6.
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
    // Digit values 10 to 35 are exactly the ASCII letters.
    if (path.size() >= 2 && path[1] == ':' && digitValue(path[0]) >= 10 && digitValue(path[0]) < 36) return false;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) {
            if (isControl(path[end])) return false;
            ++end;
        }
        // Only a whole element counts: "a/../b" is refused, "a/b.." is not.
        if (path.substr(start, end - start) == "..") return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

} // namespace vd::detail
