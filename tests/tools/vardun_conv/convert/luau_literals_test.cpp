/*
 * Compares what quoteLuau makes of short texts with the exact literal expected, outer quotes
 * included.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tools/vardun_conv/convert/luau_literals.h"

namespace {

TEST(QuoteLuau, EscapesTable) {
    struct Case {
        std::string_view text;
        std::string_view literal;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps the NUL of "\0", which a char pointer would cut off. "\x01" "9" is split
    // because "\x019" would be one hex escape.
    const Case cases[] = {
        {""sv, R"("")"sv},
        {"\0"sv, R"("\000")"sv},
        {"\x1b"sv, R"("\027")"sv},
        {"\x7f"sv, R"("\127")"sv},
        {"\x01" "9"sv, R"("\0019")"sv},
        {"\t\n\r"sv, R"("\t\n\r")"sv},
        {"say \"hi\""sv, R"("say \"hi\"")"sv},
        {"ends\\"sv, R"("ends\\")"sv},
        {"\xed\x95\x9c \xff\x80"sv, "\"\xed\x95\x9c \xff\x80\""sv},
        {"plain text 0-9 ~"sv, R"("plain text 0-9 ~")"sv},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vd::quoteLuau(c.text), c.literal) << "text of " << c.text.size() << " bytes";
}

} // namespace
