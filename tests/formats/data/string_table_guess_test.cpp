/*
 * Checks the guesses made about a string table: whether Cyrillic text was stored as Latin-1
 * letters, by how much its letters are rotated, and which language the texts are in. Small tables
 * are built in memory and each case sits on or next to a threshold, so a changed limit shows up as
 * a failed row. The tests also cover the repair that turns such letters back into Cyrillic, and
 * the word lists that the language guess draws on.
 */
#include "formats/data/string_table_guess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nox::StringTable;

// A table of one label per text, each with that single text.
StringTable tableOf(const std::vector<std::u16string>& texts, uint32_t language = 0) {
    StringTable t;
    t.version = 2;
    t.language = language;
    // The size is read before the push, so the labels are L0, L1 and so on.
    for (const auto& text : texts) t.labels.push_back({"L" + std::to_string(t.labels.size()), {{text, ""}}});
    return t;
}

std::u16string repeat(std::u16string_view piece, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(GuessEncoding, Verdicts) {
    const std::u16string latin1 = repeat(u"\xE0\xEE\xE5", 20);  // 60 letters
    // A table counts as misencoded with at least 50 Latin-1 letters that make up at least a
    // quarter of all letters, and no real Cyrillic. 50 of 200 is exactly a quarter and passes; 50
    // of 201 is just under. Languages 6 and 8 return before counting, which is why their counts
    // are 0.
    const struct {
        const char* what;
        std::vector<std::u16string> texts;
        uint32_t language;
        bool misencoded;
        uint64_t ascii, latin1, cyrillic;
    } cases[] = {
        {"one real Cyrillic unit wins", {latin1, u"\x0416"}, 0, false, 0, 60, 1},
        {"50 of 200 letters", {repeat(u"\xE0", 50) + repeat(u"a", 150)}, 0, true, 150, 50, 0},
        {"50 of 201 letters", {repeat(u"\xE0", 50) + repeat(u"a", 151)}, 0, false, 151, 50, 0},
        {"49 letters", {repeat(u"\xE0", 49)}, 0, false, 0, 49, 0},
        {"times and divide count for nothing", {repeat(u"\xD7\xF7", 40) + repeat(u"\xE0", 49)}, 0, false, 0, 49, 0},
        {"multibyte fonts (ja)", {latin1}, 6, false, 0, 0, 0},
        {"multibyte fonts (ko)", {latin1}, 8, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nox::EncodingGuess g = nox::guessEncoding(tableOf(c.texts, c.language));
        EXPECT_EQ(g.misencoded, c.misencoded);
        EXPECT_EQ(g.asciiLetters, c.ascii);
        EXPECT_EQ(g.latin1Letters, c.latin1);
        EXPECT_EQ(g.cyrillicLetters, c.cyrillic);
    }
    // The shift is worked out from 50 letters on, whatever the verdict: U+00E0 read with
    // shift 0 is 'a' (U+0430), the commonest letter but one; with its letters all rotated by
    // one it comes back.
    EXPECT_EQ(nox::guessEncoding(tableOf({repeat(u"\xEE\xE0\xE5", 20), u"\x0416"})).shift, 0);
    // Each letter is one above those of the line before (0xEE to 0xEF and so on), so the shift is
    // 1. The one Cyrillic unit rules out a misencoded verdict but not the shift.
    EXPECT_EQ(nox::guessEncoding(tableOf({repeat(u"\xEF\xE1\xE6", 20), u"\x0416"})).shift, 1);
    EXPECT_EQ(nox::guessEncoding(tableOf({repeat(u"\xEF\xE1\xE6", 16)})).shift, 0);  // 48 letters
    EXPECT_STREQ(nox::guessEncoding(tableOf({latin1}, 6)).reason, "the header's language has the game's multibyte fonts");
}

TEST(GuessEncoding, ShiftTiesGoToTheSmallest) {
    std::array<uint64_t, 64> flat;
    flat.fill(7);  // every rotation scores the same
    EXPECT_EQ(nox::bestCyrillicShift(flat), 0);
    // Slot i counts the letter 0xC0 + i, so 'o' is slot 0x2E. Here 5 - 46 = -41, which the mask
    // wraps to 23; going back 23 from slot 5 lands on 46 again.
    std::array<uint64_t, 64> one{};
    one[5] = 1;  // one letter: the rotation that reads it as the commonest, 'o' (0xEE)
    EXPECT_EQ(nox::bestCyrillicShift(one), (5 - 0x2E) & 63);
}

TEST(FixCyrillic, RotatesBackWithinTheBlock) {
    // The units cover both ends of the letter block, two units below it, and some that must stay:
    // blank, 'A', U+007F and U+0100. With shift 1, 0xC0 wraps round to 0xFF and becomes U+044F,
    // while 0xA8 goes to 0xA7.
    const std::u16string stored = u"\xC0\xFF\xA8\x98\xC1 A\x7F\x100";
    const struct {
        bool misencoded;
        uint8_t shift;
        std::u16string_view want;
    } cases[] = {
        {true, 0, u"\x0410\x044F\x0401\x0098\x0411 A\x7F\x100"},
        {true, 1, u"\x044F\x044E\x00A7\x2014\x0410 A\x7F\x100"},
        {false, 0, stored},
    };
    for (const auto& c : cases) {
        StringTable t = tableOf({stored});
        // The speech name holds a byte that would change if it were treated as text; it must come
        // through untouched.
        t.labels[0].texts[0].speech = "\xC0.wav";
        t.fixCyrillic(c.misencoded, c.shift);
        EXPECT_EQ(t.labels[0].texts[0].text, c.want) << int(c.shift);
        EXPECT_EQ(t.labels[0].texts[0].speech, "\xC0.wav");
    }
}

TEST(GuessLanguage, Verdicts) {
    const std::u16string cyrillic = u"\x0434\x0430 ";
    // Cyrillic or Hangul needs more than half of the words: 51 of 100 decides, 50 doesn't.
    // Otherwise stop words are counted per language and the best must lead clearly: 3 against 1
    // wins, 3 against 2 falls back to the header, where 3 means French. Shares are hits over all
    // words, so the "zz" filler brings each text to 100 words.
    const struct {
        const char* what;
        std::u16string text;
        uint32_t language;
        std::string code;
        uint64_t words;
        double share, runnerUp;
    } cases[] = {
        {"51 Cyrillic words of 100", repeat(cyrillic, 51) + repeat(u"zz ", 49), 0, "ru", 100, 0.51, 0},
        {"50 of 100: the ranking, then the header", repeat(cyrillic, 50) + repeat(u"zz ", 50), 2, "de", 100, 0, 0},
        {"51 Hangul words", repeat(u"\xAC00\x1100 ", 51) + repeat(u"zz ", 49), 0, "ko", 100, 0.51, 0},
        {"3 en and 1 de", u"the and you der " + repeat(u"zz ", 96), 3, "en", 100, 0.03, 0.01},
        {"3 en and 2 de", u"the and you der die " + repeat(u"zz ", 95), 3, "fr", 100, 0.03, 0.02},
        {"a tie", u"the and you der die und " + repeat(u"zz ", 94), 9, "", 100, 0.03, 0.03},
        {"des is German's", u"des des des " + repeat(u"zz ", 97), 0, "de", 100, 0.03, 0},
        {"accented words match nothing, digits split words", u"f\xFCr f\xFCr f\xFCr 1the2and3you " + repeat(u"zz ", 94), 1,
         "en", 100, 0.03, 0},
        {"punctuation splits words", u"\xABTHE\xBB,and\x2014YOU " + repeat(u"zz ", 97), 5, "en", 100, 0.03, 0},
        {"no words", u"  123 .,", 4, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const nox::LanguageGuess g = nox::guessLanguage(tableOf({c.text}, c.language), false);
        EXPECT_EQ(g.code, c.code);
        EXPECT_EQ(g.words, c.words);
        EXPECT_DOUBLE_EQ(g.share, c.share);
        EXPECT_DOUBLE_EQ(g.runnerUpShare, c.runnerUp);
    }
    EXPECT_STREQ(nox::guessLanguage(tableOf({u"the the the"}), false).reason, "its common words");
    EXPECT_STREQ(nox::guessLanguage(tableOf({u"x"}, 2), false).reason, "its words say nothing clear: the header's language");
    // Header language 7 maps to no code, unlike 2, which gives German.
    EXPECT_STREQ(nox::guessLanguage(tableOf({u"x"}, 7), false).reason,
                 "its words say nothing clear and the header names no language");
    EXPECT_STREQ(nox::guessLanguage(tableOf({}), false).reason, "no text");
}

TEST(GuessLanguage, HeaderAndRepairComeFirst) {
    // The header says Japanese though the words are English. It wins without any word being
    // counted, but a table flagged as needing the Cyrillic repair is Russian even so.
    const StringTable english = tableOf({u"the and you"}, 6);
    EXPECT_EQ(nox::guessLanguage(english, false).code, "ja");
    EXPECT_EQ(nox::guessLanguage(english, false).words, 0u);
    EXPECT_EQ(nox::guessLanguage(tableOf({u"the"}, 8), false).code, "ko");
    EXPECT_EQ(nox::guessLanguage(english, true).code, "ru");
}

TEST(GuessLanguage, OnlyFirstTextsAndTheWordLimit) {
    // The limit is tested between labels, not words: 59,999 is still below 60,000, so "one two" is
    // read whole and makes 60,001.
    StringTable t = tableOf({repeat(u"zz ", 59999), u"one two", u"the the the the the"});
    t.labels[0].texts.push_back({repeat(u"und ", 5000), ""});  // second texts are not read
    // A label without texts in the middle must be passed over, not taken for the end or read at
    // texts[0].
    t.labels.insert(t.labels.begin() + 1, StringTable::Label{"Empty", {}});
    nox::LanguageGuess g = nox::guessLanguage(t, false);
    EXPECT_EQ(g.words, 60001u);  // stops after the label that reached 60,000
    EXPECT_EQ(g.code, "en");     // header language 0: the last label was never read
    EXPECT_DOUBLE_EQ(g.share, 0);
}

TEST(StopWords, TheSevenLists) {
    // Lengths and order are pinned, so adding or dropping a word needs a change here. A word
    // swapped for another would not be noticed.
    const size_t sizes[] = {11, 19, 15, 14, 12, 13, 13};
    const char* codes[] = {"en", "de", "fr", "it", "es", "pl", "cs"};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(nox::stopWordLists[i].code, codes[i]);
        EXPECT_EQ(nox::stopWordLists[i].words.size(), sizes[i]);
    }
}

} // namespace
