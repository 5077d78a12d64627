#include "formats/bytes/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(Format, PrintfConversionsOnEveryPlatform) {
    EXPECT_EQ(nox::format("%s=%d", "a", -3), "a=-3");
    EXPECT_EQ(nox::format("%zu %llu %08X", size_t(7), 18446744073709551615ull, 0xBEEFu),
              "7 18446744073709551615 0000BEEF");
    // Longer than the first buffer.
    EXPECT_EQ(nox::format("%s", std::string(1000, 'x').c_str()), std::string(1000, 'x'));
}

TEST(ParseNumber, WholeTextInRangeOnly) {
    EXPECT_EQ(nox::parseNumber<int32_t>("-2147483648"), INT32_MIN);
    EXPECT_EQ(nox::parseNumber<uint32_t>("4294967295"), 4294967295u);
    EXPECT_EQ(nox::parseNumber<uint32_t>("ff", 16), 255u);
    EXPECT_EQ(nox::parseNumber<uint8_t>("0255"), 255);
    const char* refused[] = {"", " 1", "1 ", "+1", "1x", "0x10", "--1"};
    for (const char* text : refused) EXPECT_EQ(nox::parseNumber<int32_t>(text), std::nullopt) << text;
    EXPECT_EQ(nox::parseNumber<int32_t>("2147483648"), std::nullopt);
    EXPECT_EQ(nox::parseNumber<uint32_t>("-0"), std::nullopt);
    EXPECT_EQ(nox::parseNumber<uint16_t>("65536"), std::nullopt);
}

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
    EXPECT_EQ(nox::asciiLower('A'), 'a');
    EXPECT_EQ(nox::asciiLower('['), '[');
    EXPECT_EQ(nox::asciiLower('\xC0'), '\xC0');
    EXPECT_EQ(nox::asciiUpper('z'), 'Z');
}

} // namespace
