#include "formats/bytes/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>

#ifndef _WIN32
#include <locale.h>
#endif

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

// The text a person is shown: every control byte (C0, DEL, C1 as UTF-8) and every byte of a
// sequence that is not well-formed UTF-8 escaped; the rest as it is.
TEST(ShownText, EscapesControlsAndBytesThatAreNotUtf8) {
    struct Case {
        std::string in, text, lines;
    };
    const Case cases[] = {
        {"plain name 한글 \xF0\x9F\x98\x80", "plain name 한글 \xF0\x9F\x98\x80", "plain name 한글 \xF0\x9F\x98\x80"},
        {std::string("a\0b", 3), "a\\0b", "a\\0b"},
        {"\t\n\r", "\\t\\n\\r", "\t\n\r"},
        {"\x01\x07\x08\x0b\x0c\x1b\x1f", "\\x01\\x07\\x08\\x0b\\x0c\\x1b\\x1f", "\\x01\\x07\\x08\\x0b\\x0c\\x1b\\x1f"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07", "\\x1b]0;title\\x07"},
        {"\x7f", "\\x7f", "\\x7f"},
        // C1 controls written as UTF-8 (U+0080, U+009B), and the first character past them.
        {"\xC2\x80\xC2\x9B\xC2\xA0", "\\xc2\\x80\\xc2\\x9b\xC2\xA0", "\\xc2\\x80\\xc2\\x9b\xC2\xA0"},
        // Not UTF-8: lone bytes, an overlong form, a surrogate, past U+10FFFF, a cut sequence.
        {"bad\xFF\xFEname", "bad\\xff\\xfename", "bad\\xff\\xfename"},
        {"\x9B\x80", "\\x9b\\x80", "\\x9b\\x80"},
        {"\xC0\x80", "\\xc0\\x80", "\\xc0\\x80"},
        {"\xED\xA0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
        {"\xF4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xE2\x82", "\\xe2\\x82", "\\xe2\\x82"},
        {"\xE2\x82" "A", "\\xe2\\x82" "A", "\\xe2\\x82" "A"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        // The characters that reorder a line: each end of both ranges and the three marks, escaped
        // byte by byte; their neighbours (U+2029, U+202F, U+2065, U+206A, U+200D, U+061B) kept.
        {"\xE2\x80\xAA\xE2\x80\xAE\xE2\x81\xA6\xE2\x81\xA9",
         "\\xe2\\x80\\xaa\\xe2\\x80\\xae\\xe2\\x81\\xa6\\xe2\\x81\\xa9",
         "\\xe2\\x80\\xaa\\xe2\\x80\\xae\\xe2\\x81\\xa6\\xe2\\x81\\xa9"},
        {"a\xE2\x80\x8E" "b\xE2\x80\x8F" "c\xD8\x9C" "d", "a\\xe2\\x80\\x8eb\\xe2\\x80\\x8fc\\xd8\\x9cd",
         "a\\xe2\\x80\\x8eb\\xe2\\x80\\x8fc\\xd8\\x9cd"},
        {"\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D\xD8\x9B",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D\xD8\x9B",
         "\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D\xD8\x9B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nox::shownText(c.in), c.text);
        EXPECT_EQ(nox::shownLines(c.in), c.lines);
    }
}

// Over random bytes: the shown text holds no control byte but the kept line ends, is valid UTF-8
// by the C library's own decoder (which finds in it no C1 control and nothing that reorders a
// line), and reading its escapes back gives the bytes again.
TEST(ShownText, IsValidUtf8WithoutControlsAndReadsBack) {
    // U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069, and U+202F and U+2065 beside them.
    const char* const kReordering[] = {"\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB",
                                       "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7",
                                       "\xE2\x81\xA8", "\xE2\x81\xA9", "\xE2\x80\xAF", "\xE2\x81\xA5"};
    const auto readBack = [](const std::string& shown) {
        std::string out;
        for (size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] != '\\') {
                out += shown[i];
                continue;
            }
            const char kind = shown[++i];
            if (kind == '0') out += '\0';
            else if (kind == 't') out += '\t';
            else if (kind == 'n') out += '\n';
            else if (kind == 'r') out += '\r';
            else {
                out += static_cast<char>(std::stoi(shown.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
        }
        return out;
    };
    uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
    for (int round = 0; round < 20000; ++round) {
        std::string in;
        const size_t length = next() % 12;
        for (size_t i = 0; i < length; ++i) {
            unsigned byte = next();
            if (byte == '\\') byte = 'x';
            // Lead bytes of longer sequences followed by continuation bytes now and then.
            if (next() % 3 == 0) byte = 0x80 | (byte & 0x3F);
            in += static_cast<char>(byte);
            // Now and then a character that reorders a line, or its neighbour, whole.
            if (next() % 8 == 0) in += kReordering[next() % std::size(kReordering)];
        }
        for (const bool lines : {false, true}) {
            const std::string shown = lines ? nox::shownLines(in) : nox::shownText(in);
            SCOPED_TRACE(shown);
            EXPECT_EQ(readBack(shown), in);
            for (size_t i = 0; i < shown.size(); ++i) {
                const auto c = static_cast<unsigned char>(shown[i]);
                const bool lineEnd = c == '\t' || c == '\n' || c == '\r';
                EXPECT_TRUE((c >= 0x20 && c != 0x7F) || (lines && lineEnd));
                if (c == 0xC2 && i + 1 < shown.size()) EXPECT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0);
            }
            EXPECT_EQ(nox::utf8Length(shown), shown.size());
#ifndef _WIN32
            std::mbstate_t state{};
            const char* from = shown.c_str();
            locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
            ASSERT_NE(utf8, locale_t{});
            const locale_t old = uselocale(utf8);
            std::wstring wide(shown.size() + 1, L'\0');
            const size_t decoded = std::mbsrtowcs(wide.data(), &from, wide.size(), &state);
            uselocale(old);
            freelocale(utf8);
            ASSERT_NE(decoded, static_cast<size_t>(-1));
            // As that decoder reads it: no C1 control and no character that reorders the line.
            for (size_t i = 0; i < decoded; ++i) {
                const auto code = static_cast<uint32_t>(wide[i]);
                const bool reorders = code == 0x061C || code == 0x200E || code == 0x200F ||
                                      (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
                EXPECT_FALSE((code >= 0x80 && code <= 0x9F) || reorders) << std::hex << code;
            }
#endif
        }
    }
}

TEST(AppendUtf8, WritesEachCodePointInItsEncodedBytes) {
    const struct {
        uint32_t code;
        std::string bytes;
    } cases[] = {{0x41, "A"},
                 {0x7F, "\x7F"},
                 {0x80, "\xC2\x80"},
                 {0xE9, "\xC3\xA9"},
                 {0x7FF, "\xDF\xBF"},
                 {0x800, "\xE0\xA0\x80"},
                 {0x20AC, "\xE2\x82\xAC"},
                 {0xD800, "\xED\xA0\x80"},
                 {0xFFFF, "\xEF\xBF\xBF"},
                 {0x10000, "\xF0\x90\x80\x80"},
                 {0x1F600, "\xF0\x9F\x98\x80"},
                 {0x10FFFF, "\xF4\x8F\xBF\xBF"}};
    for (const auto& c : cases) {
        std::string out = "x";
        nox::appendUtf8(out, c.code);
        EXPECT_EQ(out, "x" + c.bytes) << std::hex << c.code;
    }
}
