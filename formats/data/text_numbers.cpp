/*
 * Reads the number at the front of a text and ignores what follows it. The float and double
 * readers share one template, which finds where the number ends, lets std::from_chars convert just
 * that stretch, and settles overflow and underflow itself. The integer reader clamps what strtoll
 * gives, and two further helpers narrow a double to float and a float to int32 with a defined
 * result for each input.
 */
#include "formats/data/text_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "formats/bytes/text.h"
#include "formats/data/text_routines.h"

namespace nox::things {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Needs at <= text.size(); beyond that the unsigned subtraction would wrap.
bool startsNoCase(std::string_view text, size_t at, std::string_view word) {
    return text.size() - at >= word.size() && equalsNoCase(text.substr(at, word.size()), word);
}

// An exponent's digits, saturated far beyond any float's range.
long long exponentValue(std::string_view text, size_t& i) {
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    long long e = 0;
    // The clamp at each step keeps e * 10 small, so no run of digits can overflow e.
    for (; i < text.size() && isDigit(text[i]); ++i) e = std::min(e * 10 + (text[i] - '0'), 1000000LL);
    return negative ? -e : e;
}

// True when an exponent marker at i is followed by digits (with an optional sign).
bool exponentFollows(std::string_view text, size_t i) {
    if (i + 1 < text.size() && isDigit(text[i + 1])) return true;
    return i + 2 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-') && isDigit(text[i + 2]);
}

template <class T>
T readPrefix(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const T sign = negative ? T(-1) : T(1);
    if (startsNoCase(text, i, "inf")) return sign * std::numeric_limits<T>::infinity();
    if (startsNoCase(text, i, "nan")) return std::copysign(std::numeric_limits<T>::quiet_NaN(), sign);

    // The prefix counts only with a hex digit after it: "0xg" is read as decimal and gives the 0
    // before the 'x'.
    const bool hex = i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                     ((i + 2 < text.size() && isHexDigit(text[i + 2])) ||
                      (i + 3 < text.size() && text[i + 2] == '.' && isHexDigit(text[i + 3])));
    const size_t begin = hex ? i + 2 : i;
    const auto digit = hex ? isHexDigit : isDigit;
    size_t j = begin;
    // Goes negative for zeros just after the point: "123.4" gives 3, "0.001" gives -2.
    long long significantPlaces = 0;  // places before the point from the first non-zero digit
    bool seenNonZero = false;
    size_t digits = 0;
    for (; j < text.size() && digit(text[j]); ++j, ++digits) {
        seenNonZero = seenNonZero || text[j] != '0';
        if (seenNonZero) ++significantPlaces;
    }
    if (j < text.size() && text[j] == '.') {
        for (++j; j < text.size() && digit(text[j]); ++j, ++digits) {
            if (!seenNonZero && text[j] != '0') seenNonZero = true;
            if (!seenNonZero) --significantPlaces;
        }
    }
    if (digits == 0) return T(0);
    long long exponent = 0;
    const char marker = hex ? 'p' : 'e';
    // A marker without digits stays outside the number, so "2e" reads as 2.
    if (j < text.size() && asciiLower(text[j]) == marker && exponentFollows(text, j)) {
        ++j;
        exponent = exponentValue(text, j);
    }
    T value{};
    // from_chars takes neither a leading '+' nor "0x", which is why the range starts at begin and
    // the sign is applied last.
    const auto [end, ec] = std::from_chars(text.data() + begin, text.data() + j, value,
                                           hex ? std::chars_format::hex : std::chars_format::general);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // from_chars doesn't say which way the range was left. "1e400" gives 1 + 400, so infinity;
        // "1e-400" gives 1 - 400, so zero. A hex digit is four binary places.
        const long long magnitude = hex ? significantPlaces * 4 + exponent : significantPlaces + exponent;
        value = magnitude > 0 ? std::numeric_limits<T>::infinity() : T(0);
    } else if (ec != std::errc()) {
        value = T(0);
    }
    return sign * value;
}

} // namespace

float readFloatPrefix(std::string_view text) { return readPrefix<float>(text); }
double readDoublePrefix(std::string_view text) { return readPrefix<double>(text); }

float narrowToFloat(double value) {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr double kHalfStep = 0x1p103;  // half the distance between floats at the top of their range
    if (std::isnan(value)) return std::copysign(std::numeric_limits<float>::quiet_NaN(), std::signbit(value) ? -1.0f : 1.0f);
    // Round to nearest: up to half a step above the largest float still gives it.
    if (std::fabs(value) > double(kMax)) {
        // A value exactly half a step above goes to infinity, as round-to-even has it.
        const float top = std::fabs(value) < double(kMax) + kHalfStep ? kMax : std::numeric_limits<float>::infinity();
        return value > 0 ? top : -top;
    }
    return static_cast<float>(value);
}

int32_t readInt32Prefix(std::string_view text) {
    const std::string copy(text);  // strtoll needs its terminating zero
    // strtoll saturates on overflow, so the clamps below still pick the right end: "99999999999"
    // gives 2147483647.
    const long long v = std::strtoll(copy.c_str(), nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t truncateToInt32(float value) {
    // Written as a negated range test so that NaN, which fails every comparison, lands here too.
    // The upper bound is exclusive because float can't hold 2147483647.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

} // namespace nox::things
