/*
 * Checks the word reader, case folding, trimming and hashing. allWords drains a WordReader that
 * advances the caller's position variable, so its cases check both the words and that reading
 * stopped exactly at the end of the text. The FNV-1a and CRC-32 results are held against fixed
 * values.
 */
#include "formats/data/text_routines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace nox::things;

std::vector<std::string> allWords(std::string_view text) {
    size_t pos = 0;
    WordReader reader(text, pos);
    std::vector<std::string> words;
    while (auto w = reader.readWord()) words.push_back(*w);
    EXPECT_EQ(pos, text.size());
    return words;
}

TEST(WordReader, WordsCommentsAndTheEnd) {
    using Words = std::vector<std::string>;
    EXPECT_EQ(allWords("KEY = 5;\n"), (Words{"KEY", "=", "5;"}));
    // A // inside a word drops the whole word, so a//b yields nothing, while the single slash in
    // a/b below stays part of the word.
    EXPECT_EQ(allWords("a//b\nc\n"), Words{"c"});
    EXPECT_EQ(allWords("abc"), Words{});  // a word cut by the end is none
    EXPECT_EQ(allWords("x // rest of line"), Words{"x"});
    EXPECT_EQ(allWords(" \t\r\nx\r\n"), Words{"x"});
    EXPECT_EQ(allWords("a/b c"), Words{"a/b"});
    // The newline closes END. The three zero bytes then form a word that the end cuts off, so they
    // yield nothing.
    EXPECT_EQ(allWords(std::string("END\n\0\0\0", 7)), Words{"END"});
    // Zero bytes and the vertical tab count as word characters here, although trimSpaces strips
    // the tab.
    EXPECT_EQ(allWords(std::string("A\0B \v ", 6)), (Words{std::string("A\0B", 3), "\v"}));
}

TEST(WordReader, LeavesThePositionOnTheBlank) {
    const std::string_view text = "one two\n";
    size_t pos = 0;
    WordReader reader(text, pos);
    EXPECT_EQ(reader.readWord(), "one");
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(reader.readWord(), "two");
    EXPECT_EQ(pos, 7u);
}

TEST(TextRoutines, CaseAndTrim) {
    EXPECT_TRUE(equalsNoCase("Health", "hEALTH"));
    EXPECT_FALSE(equalsNoCase("Health", "Healt"));
    EXPECT_FALSE(equalsNoCase("\xC4", "\xE4"));  // only ASCII letters fold
    EXPECT_FALSE(equalsNoCase("[", "{"));
    EXPECT_EQ(hashNoCase("Health"), hashNoCase("HEALTH"));
    EXPECT_NE(hashNoCase("\xC4"), hashNoCase("\xE4"));
    EXPECT_EQ(trimSpaces(" \t\v\f\r\nab c\n"), "ab c");
    EXPECT_EQ(trimSpaces(" \t "), "");
}

TEST(TextRoutines, PublishedVectors) {
    // FNV-1a 64 of "" and "a" (the published test vectors), and the CRC-32 check value.
    EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
    // Folding goes to upper case before hashing, so the result equals the plain hash of "A".
    EXPECT_EQ(hashNoCase("a"), fnv1a64("A"));
    const std::string abc = "abc";
    EXPECT_EQ(dataFileCrc32({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}), 0x352441C2u);
}

} // namespace
