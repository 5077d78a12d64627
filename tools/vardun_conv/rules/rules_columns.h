// Column readers shared by the row parsers of this folder: numbers read leniently from an
// optional sign and their leading digits (the way the standard conversions read them) but
// range-checked in fixed-width types, and the check of columns that name paths.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vd::detail {

// Column i trimmed, or empty when the row has fewer columns.
std::string_view column(const std::vector<std::string_view>& columns, size_t i);

struct LeadingDigits {
    bool negative = false;
    bool overflow = false; // the digits exceed 64 bits
    uint64_t magnitude = 0;
};

// The number at the start of text, as the standard conversions read it: an optional sign,
// then the longest run of digits; whatever follows is ignored. base 10, or 0 for C's rule:
// "0x" before a hex digit gives hexadecimal, a leading 0 octal, else decimal (after the sign).
// No digits gives no value.
std::optional<LeadingDigits> leadingDigits(std::string_view text, int base);

// The leading number of text as T, or no value when it has no digits or lies outside T's
// range. A '+' may stand before the digits; unsigned types refuse a '-' (the standard
// conversion would wrap it round).
template <class T>
std::optional<T> readLeadingNumber(std::string_view text, int base = 10) {
    static_assert(std::is_integral_v<T> && sizeof(T) <= 8);
    const auto digits = leadingDigits(text, base);
    if (!digits || digits->overflow) return std::nullopt;
    if constexpr (std::is_signed_v<T>) {
        const uint64_t max = static_cast<uint64_t>(std::numeric_limits<T>::max());
        if (digits->negative) {
            if (digits->magnitude > max + 1) return std::nullopt;
            if (digits->magnitude == max + 1) return std::numeric_limits<T>::min();
            return static_cast<T>(-static_cast<int64_t>(digits->magnitude));
        }
        if (digits->magnitude > max) return std::nullopt;
        return static_cast<T>(digits->magnitude);
    } else {
        if (digits->negative || digits->magnitude > static_cast<uint64_t>(std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
        return static_cast<T>(digits->magnitude);
    }
}

// A relative path that stays inside its folder on every system: not empty, no control
// character, not rooted ('/' or '\'), no drive prefix ("C:"), and no ".." element, with '/'
// and '\' both separating elements.
bool isPathInside(std::string_view path);

} // namespace vd::detail
