/*
 * Checks how number text is read from the front of a string and turned into 32-bit values, using
 * tables of inputs and expected results. Floats are compared by bit pattern, since a plain
 * comparison takes -0 for 0 and finds no NaN equal to itself. The rounding mode is state the tests
 * share: the expected bits assume round-to-nearest, so the one test that changes it must set it
 * back.
 */
#include "formats/data/text_numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

using namespace nox::things;

// About 1.23e39, above the largest float (about 3.40e38) and far above INT32_MAX, so it reads as
// infinity or clamps.
const std::string k40Digits = "1234567890123456789012345678901234567890";

// Expected bits from IEEE 754 binary32 by hand (and Python's struct.pack('<f', ...)).
TEST(TextNumbers, FloatPrefixBits) {
    // An exponent without digits is left out of the number, so 1e and 1e+ both read as 1.
    const struct {
        std::string text;
        uint32_t bits;
    } cases[] = {
        {"+1.5", 0x3FC00000}, {"-0", 0x80000000}, {"0.1", 0x3DCCCCCD}, {"  \t12abc", 0x41400000},
        {"0x1p3", 0x41000000}, {"0X1.8P1", 0x40400000}, {"0x", 0x00000000}, {"0x.8", 0x3F000000},
        {"inf", 0x7F800000}, {"-Infinity", 0xFF800000}, {"nan", 0x7FC00000}, {"-nan", 0xFFC00000},
        {"NaN(12)", 0x7FC00000}, {"1e40", 0x7F800000}, {"-1e40", 0xFF800000}, {"1e-50", 0x00000000},
        {"-1e-50", 0x80000000}, {k40Digits, 0x7F800000}, {"1.4e-45", 0x00000001},
        {"3.4028235e38", 0x7F7FFFFF}, {"abc", 0x00000000}, {".", 0x00000000}, {"1e", 0x3F800000},
        {"1e+", 0x3F800000}, {"5.", 0x40A00000}, {".5", 0x3F000000}, {"2e1x", 0x41A00000},
        {"1e999999999999999999", 0x7F800000}, {"0.000e999999", 0x00000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(std::bit_cast<uint32_t>(readFloatPrefix(c.text)), c.bits) << c.text;
    }
    // The prefix stops at the view's end, never at bytes beyond it.
    const std::string backing = "12345";
    EXPECT_EQ(readFloatPrefix(std::string_view(backing).substr(0, 2)), 12.0f);
    EXPECT_EQ(readInt32Prefix(std::string_view(backing).substr(0, 2)), 12);
}

TEST(TextNumbers, DoublesNarrowedToFloat) {
    const struct {
        std::string text;
        uint32_t bits;
    } cases[] = {
        {"0.1", 0x3DCCCCCD}, {"1e40", 0x7F800000}, {"-1e40", 0xFF800000}, {k40Digits, 0x7F800000},
        {"3.4028235e38", 0x7F7FFFFF}, {"3.40282356e38", 0x7F7FFFFF}, {"3.4028236e38", 0x7F800000},
        {"nan", 0x7FC00000}, {"-0", 0x80000000}, {"1e-50", 0x00000000},
    };
    for (const auto& c : cases) {
        // 3.40282356e38 lies just below the midpoint between the largest float and 2^128 and
        // rounds down to 0x7F7FFFFF; 3.4028236e38 lies above it and becomes infinity.
        EXPECT_EQ(std::bit_cast<uint32_t>(narrowToFloat(readDoublePrefix(c.text))), c.bits) << c.text;
    }
}

TEST(TextNumbers, IntegersClampToInt32) {
    const struct {
        std::string text;
        int32_t value;
    } cases[] = {
        {"+12", 12}, {"-0", 0}, {"0x10", 0}, {"inf", 0}, {" 42abc", 42}, {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN}, {k40Digits, INT32_MAX}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(readInt32Prefix(c.text), c.value) << c.text;
}

TEST(TextNumbers, TruncationGivesInt32MinOutsideItsRange) {
    const float inf = std::numeric_limits<float>::infinity();
    // 2147483520 is the largest float below 2^31, and -2^31 itself is still in range.
    const struct {
        float in;
        int32_t out;
    } cases[] = {
        {1.9f, 1}, {-1.9f, -1}, {2147483520.0f, 2147483520}, {-2147483648.0f, INT32_MIN}, {2147483648.0f, INT32_MIN},
        {1e10f, INT32_MIN}, {-1e10f, INT32_MIN}, {inf, INT32_MIN}, {-inf, INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(truncateToInt32(c.in), c.out) << c.in;
}

TEST(TextNumbers, TheGuardRestoresTheCallersMode) {
    ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
    {
        const RoundToNearest guard;
        EXPECT_EQ(std::fegetround(), FE_TONEAREST);
        // Rounded down, 0.1 would be 0x3DCCCCCC, so the bits show which mode the read ran in.
        EXPECT_EQ(std::bit_cast<uint32_t>(readFloatPrefix("0.1")), 0x3DCCCCCDu);
    }
    EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
    // Tests that run later on this thread would otherwise round downward.
    std::fesetround(FE_TONEAREST);
}

} // namespace
