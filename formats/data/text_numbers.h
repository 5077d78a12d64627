// Number readers of the text data-file parsers, with the game's C library semantics made exact
// and the same on every platform: no dependence on the width of `long`, on the C locale or on
// bytes beyond the text given, and no undefined conversions.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string_view>

namespace nox::things {

// Sets round-to-nearest for the life of the guard when the caller's mode differs, and gives the
// caller's mode back on every exit, also when a parse throws.
class RoundToNearest {
public:
    RoundToNearest() : saved(std::fegetround()) {
        if (saved != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~RoundToNearest() {
        if (saved != FE_TONEAREST) std::fesetround(saved);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    int saved;
};

// C strtof / strtod of the text's longest numeric prefix (leading white space, a sign, decimal
// or 0x hexadecimal digits with an exponent, "inf", "infinity", "nan"; a NaN's payload is not
// read, so every platform gives the same quiet NaN), correctly
// rounded; 0 when there is none. Out of range: +-inf above, +-0 below.
float readFloatPrefix(std::string_view text);
double readDoublePrefix(std::string_view text);

// A double narrowed to float; beyond float's range +-inf (the C++ conversion would be undefined).
float narrowToFloat(double value);

// C atol as the game's 32-bit runtime gives it: strtoll of the prefix, clamped to int32.
int32_t readInt32Prefix(std::string_view text);

// Truncation toward zero; NaN, infinities and values outside int32 give INT32_MIN, what the
// game's x86 conversion gives.
int32_t truncateToInt32(float value);

} // namespace nox::things
