// Two guesses over a loaded string table: whether its texts are a Russian translation whose
// Windows-1251 bytes were stored as Latin-1 code points (U+00C0..U+00FF, possibly with the
// alphabet rotated), which StringTable::fixCyrillic then repairs; and the language of its texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/string_table.h"

namespace nox {

struct EncodingGuess {
    bool misencoded = false;  // Windows-1251 Cyrillic stored as U+0080..U+00FF
    uint8_t shift = 0;        // alphabet rotation 0..63 to undo; 0 below 50 Latin-1 letters
    uint64_t asciiLetters = 0;     // A-Z, a-z
    uint64_t latin1Letters = 0;    // U+00C0..U+00FF but U+00D7 and U+00F7
    uint64_t cyrillicLetters = 0;  // U+0400..U+04FF
    const char* reason = "";
};

// Header languages 6 and 8 (the game's multibyte fonts) are taken as they are and count nothing.
EncodingGuess guessEncoding(const StringTable& table);

// The rotation s whose reading of the histogram of U+00C0..U+00FF (bucket j read as the
// Windows-1251 letter 0xC0 + ((j - s) mod 64)) is likeliest Russian; the smallest of equal scores.
uint8_t bestCyrillicShift(const std::array<uint64_t, 64>& counts);

// Per-mille frequencies of the 32 letters of the Windows-1251 Cyrillic alphabet, in code order.
extern const std::array<double, 32> russianLetterFrequencies;

// Log-likelihood of the Windows-1251 byte 0xC0 + i in Russian text: the letter's frequency,
// weighted 1:9 for upper and lower case. Built on first use.
const std::array<double, 64>& russianLetterModel();

// The character of a Windows-1251 byte 0x80..0xFF (0x98, unassigned, is taken as U+0098).
char16_t windows1251Char(uint8_t byte);

struct LanguageGuess {
    std::string code;  // "en", "ru", "ja", "ko", "de", "fr", "it", "es", "pl", "cs" or empty
    const char* reason = "";
    uint64_t words = 0;
    double share = 0;          // the deciding count / words
    double runnerUpShare = 0;  // only for the common-word ranking
};

struct StopWordList {
    std::string_view code;
    std::vector<std::string_view> words;  // lower-case ASCII
};

// Common words of seven languages; the row order is the order of look-up and of tie-breaks.
extern const std::array<StopWordList, 7> stopWordLists;

// Reads the first text of each label until 60,000 words are counted.
LanguageGuess guessLanguage(const StringTable& table, bool misencoded);

} // namespace nox
