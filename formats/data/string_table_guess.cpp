/*
 * Judges by letter and word counts whether a table holds Cyrillic stored under Latin-1 code
 * points, repairs such texts in place, and names the language. guessEncoding yields a flag and an
 * alphabet rotation, the two values fixCyrillic takes; guessLanguage takes the flag as well and
 * settles on Russian from it without counting. The guess has to be made before the repair, since
 * the repair moves away the very letters it counts. Otherwise the language comes from the header
 * or from the words of each label's first text.
 */
#include "formats/data/string_table_guess.h"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "formats/bytes/text.h"

namespace nox {

namespace {

// Windows-1251 0x80..0xBF. 0xC0..0xFF are U+0410..U+044F (byte + 0x350).
constexpr std::array<char16_t, 64> kWindows1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 0x98: unassigned, kept
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // 0xB8
};

// Serves as the minimum for a misencoded verdict too: with 49 such letters the shift stays 0 and
// the table isn't called misencoded.
constexpr uint64_t kMinLatin1ForShift = 50;
constexpr uint64_t kLanguageWordLimit = 60000;

bool isAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool isHangul(char16_t c) {
    return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

bool endsWord(char16_t c) {
    if (c < 0x80) return true;  // letters are taken before this is asked
    switch (c) {
    case 0x00A0: case 0x00A1: case 0x00AB: case 0x00B7: case 0x00BB: case 0x00D7: case 0x00F7:
        return true;
    default:
        // U+2000..U+206F is General Punctuation, with the curly quotes and dashes. Other
        // characters, such as accented letters, stay part of the word.
        return c >= 0x2000 && c <= 0x206F;
    }
}

// Each word to the first row that lists it ("des" is German's).
const std::unordered_map<std::string_view, size_t>& stopWordRows() {
    // Built on the first call from stopWordLists, which is itself filled at start-up, so this
    // mustn't be reached from another file's static initializers. The keys are views of string
    // literals and stay valid.
    static const std::unordered_map<std::string_view, size_t> rows = [] {
        std::unordered_map<std::string_view, size_t> map;
        for (size_t row = 0; row < stopWordLists.size(); ++row) {
            for (std::string_view word : stopWordLists[row].words) map.try_emplace(word, row);
        }
        return map;
    }();
    return rows;
}

} // namespace

// Every value must be above 0, because the model takes logarithms and an infinite entry would
// spoil the scores. The letter yo has no place here, as its bytes 0xA8 and 0xB8 lie outside
// 0xC0..0xFF.
const std::array<double, 32> russianLetterFrequencies = {
    80.1, 15.9, 45.4, 17.0, 29.8, 84.5, 9.4,  16.5, 73.5, 12.1, 34.9, 44.0, 32.1, 67.0, 109.7, 28.1,
    47.3, 54.7, 62.6, 26.2, 2.6,  9.7,  4.8,  14.4, 7.3,  3.6,  0.4,  19.0, 17.4, 3.2,  6.4,   20.1,
};

// An entry with an accent could never match, since guessLanguage replaces non-ASCII letters before
// look-up. Another row also needs a larger hits array there.
const std::array<StopWordList, 7> stopWordLists = {{
    {"en", {"the", "and", "you", "your", "of", "to", "is", "with", "are", "this", "for"}},
    {"de", {"der", "die", "und", "nicht", "ist", "mit", "den", "sie", "ein", "eine", "auf", "das", "von", "sich", "zu",
            "dem", "des", "werden", "wird"}},
    {"fr", {"les", "des", "est", "vous", "pas", "pour", "dans", "sur", "avec", "votre", "et", "une", "du", "au", "ce"}},
    {"it", {"il", "di", "che", "non", "per", "della", "gli", "sono", "questo", "nel", "alla", "delle", "e", "dei"}},
    {"es", {"el", "los", "las", "para", "por", "este", "esta", "pero", "y", "su", "sus", "muy"}},
    {"pl", {"nie", "jest", "przez", "lub", "jak", "tylko", "jego", "oraz", "przed", "tego", "w", "aby", "mnie"}},
    {"cs", {"je", "jsou", "pro", "nebo", "jako", "jeho", "ale", "pouze", "kde", "jste", "v", "ve", "byl"}},
}};

const std::array<double, 64>& russianLetterModel() {
    static const std::array<double, 64> model = [] {
        std::array<double, 64> m{};
        for (size_t i = 0; i < 64; ++i) {
            // Indices 0..31 are capitals and 32..63 small letters. Index 46, with frequency 109.7,
            // gives ln(0.1097 * 0.9), about -2.32; its capital at index 14 gives about -4.51.
            m[i] = std::log(russianLetterFrequencies[i % 32] / 1000) + std::log(i < 32 ? 0.1 : 0.9);
        }
        return m;
    }();
    return model;
}

char16_t windows1251Char(uint8_t byte) {
    if (byte >= 0xC0) return static_cast<char16_t>(byte + 0x350);
    if (byte >= 0x80) return kWindows1251High[byte - 0x80];
    return byte;
}

uint8_t bestCyrillicShift(const std::array<uint64_t, 64>& counts) {
    const std::array<double, 64>& model = russianLetterModel();
    double best = -std::numeric_limits<double>::infinity();
    uint8_t bestShift = 0;
    for (size_t s = 0; s < 64; ++s) {
        double score = 0;
        // Counts times log-probabilities add up to the log-likelihood of all letters under
        // rotation s. The mask wraps negative differences: j = 2 with s = 5 reads model entry 61.
        for (size_t j = 0; j < 64; ++j) score += static_cast<double>(counts[j]) * model[(j - s) & 63];
        // The strict comparison keeps the smallest rotation among equals, so an empty histogram
        // gives 0.
        if (score > best) {
            best = score;
            bestShift = static_cast<uint8_t>(s);
        }
    }
    return bestShift;
}

EncodingGuess guessEncoding(const StringTable& table) {
    EncodingGuess guess;
    // Returning here leaves misencoded false and shift 0, so fixCyrillic called with this guess
    // changes nothing.
    if (table.language == 6 || table.language == 8) {
        guess.reason = "the header's language has the game's multibyte fonts";
        return guess;
    }
    std::array<uint64_t, 64> histogram{};
    for (const StringTable::Label& label : table.labels) {
        for (const StringTable::Text& text : label.texts) {
            for (char16_t c : text.text) {
                if (isAsciiLetter(c)) {
                    ++guess.asciiLetters;
                } else if (c >= 0xC0 && c <= 0xFF) {
                    ++histogram[c - 0xC0];
                    // 0xD7 and 0xF7 are the multiplication and division signs in Latin-1 but
                    // letters in Windows-1251. They feed the histogram, yet don't count as
                    // evidence of letters.
                    if (c != 0xD7 && c != 0xF7) ++guess.latin1Letters;
                } else if (c >= 0x400 && c <= 0x4FF) {
                    ++guess.cyrillicLetters;
                }
            }
        }
    }
    if (guess.latin1Letters >= kMinLatin1ForShift) guess.shift = bestCyrillicShift(histogram);
    // A single real Cyrillic letter rules out the misencoded verdict, even when a shift was
    // computed above.
    if (guess.cyrillicLetters > 0) {
        guess.reason = "it has real Cyrillic (Unicode)";
    } else if (guess.latin1Letters >= kMinLatin1ForShift &&
               guess.latin1Letters * 100 >= (guess.asciiLetters + guess.latin1Letters) * 25) {
        // A quarter of the letters is enough: 300 Latin-1 beside 700 ASCII letters give 30000 >=
        // 25000, while 50 beside 950 give only 5000 and pass for ordinary accents.
        guess.misencoded = true;
        guess.reason = "most of its letters are in U+00C0-U+00FF (Windows-1251's Cyrillic)";
    } else {
        guess.reason = "its letters are mostly A-Z (accents as Latin-1)";
    }
    return guess;
}

void StringTable::fixCyrillic(bool misencoded, uint8_t shift) {
    if (!misencoded) return;
    // What each of U+0080..U+00FF becomes, rotated back within its block of 64.
    std::array<char16_t, 128> map{};
    for (unsigned u = 0x80; u <= 0xFF; ++u) {
        // The top two bits keep the byte in its block, and the low six step back by shift. With
        // shift 5, 0xC2 becomes 0xC0 + 61 = 0xFD, which maps to U+044D.
        const unsigned e = (u & 0xC0) + (((u & 0x3F) - shift) & 63);
        map[u - 0x80] = windows1251Char(static_cast<uint8_t>(e));
    }
    for (Label& label : labels) {
        for (Text& text : label.texts) {
            for (char16_t& c : text.text) {
                // One unit replaces one unit, so lengths stay the same. Label names aren't
                // touched, which keeps the index right.
                if (c >= 0x80 && c <= 0xFF) c = map[c - 0x80];
            }
        }
    }
}

LanguageGuess guessLanguage(const StringTable& table, bool misencoded) {
    LanguageGuess guess;
    // Decided before any counting, so words and share stay 0. The flag still holds after
    // fixCyrillic has rewritten the texts.
    if (misencoded) {
        guess.code = "ru";
        guess.reason = "its letters are Windows-1251's (a Russian translation)";
        return guess;
    }
    if (table.language == 6 || table.language == 8) {
        guess.code = table.language == 6 ? "ja" : "ko";
        guess.reason = "the header's language (the game's multibyte fonts)";
        return guess;
    }

    const auto& rows = stopWordRows();
    std::array<uint64_t, 7> hits{};
    uint64_t cyrillicWords = 0;
    uint64_t hangulWords = 0;
    std::string word;
    bool cyrillic = false;
    bool hangul = false;
    auto endWord = [&] {
        // Cyrillic letters set a flag without being added to word, hence the second test. Runs of
        // separators count no word, and a word mixing scripts counts as Cyrillic first, then
        // Hangul.
        if (!word.empty() || cyrillic) {
            ++guess.words;
            if (cyrillic) {
                ++cyrillicWords;
            } else if (hangul) {
                ++hangulWords;
            } else if (auto it = rows.find(word); it != rows.end()) {
                ++hits[it->second];
            }
        }
        word.clear();
        cyrillic = false;
        hangul = false;
    };
    for (const StringTable::Label& label : table.labels) {
        if (label.texts.empty()) continue;
        for (char16_t c : label.texts.front().text) {
            if (c >= 0x400 && c <= 0x4FF) {
                cyrillic = true;
            } else if (isHangul(c)) {
                hangul = true;
                word += '\x01';
            } else if (isAsciiLetter(c)) {
                word += asciiLower(static_cast<char>(c));
            } else if (endsWord(c)) {
                endWord();
            } else {
                // The placeholder keeps a word from matching by its ASCII letters alone: "está"
                // becomes "est" plus 0x01 instead of the French "est".
                word += '\x01';
            }
        }
        // The end of a text ends its last word, so words of neighbouring labels don't run
        // together.
        endWord();
        // Checked between labels only, so the count may pass the limit by the rest of one text.
        if (guess.words >= kLanguageWordLimit) break;
    }

    const double words = static_cast<double>(guess.words);
    if (guess.words == 0) {
        guess.reason = "no text";
        return guess;
    }
    if (cyrillicWords * 2 > guess.words) {
        guess.code = "ru";
        guess.reason = "most of its words are Cyrillic";
        guess.share = static_cast<double>(cyrillicWords) / words;
        return guess;
    }
    if (hangulWords * 2 > guess.words) {
        guess.code = "ko";
        guess.reason = "most of its words are Hangul";
        guess.share = static_cast<double>(hangulWords) / words;
        return guess;
    }
    size_t winner = 0;
    for (size_t row = 1; row < hits.size(); ++row) {
        if (hits[row] > hits[winner]) winner = row;
    }
    // The runner-up has to start on a row other than the winner's. With hits of 5, 9 and 9 in the
    // first three rows, row 1 wins, and the runner-up moves from row 0 to row 2.
    size_t runnerUp = winner == 0 ? 1 : 0;
    for (size_t row = 0; row < hits.size(); ++row) {
        if (row != winner && hits[row] > hits[runnerUp]) runnerUp = row;
    }
    guess.share = static_cast<double>(hits[winner]) / words;
    guess.runnerUpShare = static_cast<double>(hits[runnerUp]) / words;
    // In 1000 words, 80 hits against 30 pass (0.08 >= 0.06), while 80 against 50 are too close.
    // The header then decides, but share and runnerUpShare keep the measured values.
    if (guess.share >= 0.03 && guess.share >= 2 * guess.runnerUpShare) {
        guess.code = std::string(stopWordLists[winner].code);
        guess.reason = "its common words";
        return guess;
    }
    static constexpr const char* kHeaderCodes[] = {"en", "en", "de", "fr", "es", "it"};
    // The bound keeps the index inside the six entries: language 3 gives "fr", while 7 or anything
    // above 8 gives an empty code.
    guess.code = table.language < 6 ? kHeaderCodes[table.language] : "";
    guess.reason = guess.code.empty() ? "its words say nothing clear and the header names no language"
                                      : "its words say nothing clear: the header's language";
    return guess;
}

} // namespace nox
