#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "formats/bytes/file_names.h"
#include "formats/bytes/text.h"
#include "tests/support/utf8_encode.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

TEST(FileNames, PlainFileNames) {
    for (std::string_view good : {"out01", "Map 2", "a.b", "..a", "CONSOLE", "com10", "LPT10", "COM", "lpt", "NULx",
                                  ".hidden", "Caf\xc3\xa9", "COM\xC2\xB4"}) {
        EXPECT_TRUE(nox::isPlainFileName(good)) << good;
    }
    for (std::string_view bad : {"", ".", "..", "../up", "a/b", "a\\b", "C:x", "/root", "a?", "a*", "a\"b", "a<b", "a|b",
                                 "a.", "a ", "a\tb", "nul\x7f", "CON", "con.map", "Nul", "COM1", "lpt9.txt", "AUX .x",
                                 "COM\xC2\xB9", "lpt\xC2\xB3.map", "CONIN$", "conout$.txt"}) {
        EXPECT_FALSE(nox::isPlainFileName(bad)) << bad;
    }
}

// The pairs Windows takes as one file, from Unicode's case charts: its upper-case table maps
// each letter to one letter and knows nothing of full mappings, normalisation or the planes
// above the first.
const std::pair<std::string_view, std::string_view> kSame[] = {
    {"caf\xc3\xa9", "CAF\xc3\x89"},                 // é É
    {"\xc3\xbf", "\xc5\xb8"},                       // ÿ Ÿ, far apart
    {"\xc4\x81", "\xc4\x80"},                       // ā Ā, alternating pairs
    {"\xcf\x83", "\xce\xa3"},                       // σ Σ
    {"\xc7\x86", "\xc7\x84"},                       // ǆ Ǆ
    {"\xd0\xb2\xd0\xb0\xd1\x80", "\xd0\x92\xd0\x90\xd0\xa0"}, // вар ВАР
    {"\xe1\xb8\x81", "\xe1\xb8\x80"},               // ḁ Ḁ
    {"\xef\xbd\x81", "\xef\xbc\xa1"},               // fullwidth ａ Ａ
    {"\xe2\x93\x90", "\xe2\x92\xb6"},               // circled ⓐ Ⓐ
    {"\xe1\xbe\xb3", "\xe1\xbe\xbc"},               // ᾳ ᾼ: the title case where the upper case is two letters
    {"MiXeD", "mixed"},
};

// Pairs that only look alike, that a full mapping would join, or whose upper case belongs to
// another letter: two files.
const std::pair<std::string_view, std::string_view> kApart[] = {
    {"\xcf\x82", "\xce\xa3"},                       // final sigma ς, Σ (σ's)
    {"\xcf\x83", "\xcf\x82"},                       // σ ς
    {"\xc7\x85", "\xc7\x86"},                       // ǅ, ǆ (Ǆ's)
    {"\xc2\xb5", "\xce\x9c"},                       // micro sign µ, Greek Μ (μ's)
    {"\xc4\xb1", "I"},                               // dotless ı, I (i's)
    {"\xc5\xbf", "S"},                               // long ſ, S (s's)
    {"\xc3\x9f", "SS"},                             // ß has no one-letter upper case
    {"\xc3\x9f", "\xe1\xba\x9e"},                   // ß ẞ: ẞ is upper case already
    {"\xe2\x84\xaa", "k"},                          // Kelvin sign K k
    {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},       // Deseret 𐐨 𐐀: above the first plane
    {"caf\xc3\xa9", "cafe\xcc\x81"},                // é and e + combining acute
    {"a", "b"},
    {"ab", "a"},
};

TEST(FileNames, OneFileWhereWindowsIgnoresCase) {
    for (const auto& [a, b] : kSame) {
        EXPECT_TRUE(nox::sameFileName(a, b)) << a << " " << b;
        EXPECT_EQ(nox::foldFileName(a), nox::foldFileName(b));
    }
    for (const auto& [a, b] : kApart) EXPECT_FALSE(nox::sameFileName(a, b)) << a << " " << b;
    // Upper case is what the comparison keeps; bytes that aren't UTF-8 pass as they are.
    EXPECT_EQ(nox::foldFileName("caf\xc3\xa9.map"), "CAF\xc3\x89.MAP");
    EXPECT_EQ(nox::foldFileName("a\xff\xc3(b"), "A\xff\xc3(B");
    EXPECT_EQ(nox::foldFileName("\xed\xa0\x80"), "\xed\xa0\x80"); // an encoded surrogate
}

// The file system's own answer: on Windows each pair of one name is one file, each other pair two.
TEST(FileNames, TheFileSystemAgrees) {
#ifndef _WIN32
    GTEST_SKIP() << "the file systems here tell letter case apart";
#else
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vd_file_names_" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const auto oneFile = [&](std::string_view a, std::string_view b) {
        const fs::path first = folder / nox::utf8ToPath(std::string(a) + ".map");
        std::ofstream(first) << "x";
        const bool found = fs::exists(folder / nox::utf8ToPath(std::string(b) + ".map"));
        fs::remove(first);
        return found;
    };
    for (const auto& [a, b] : kSame) EXPECT_TRUE(oneFile(a, b)) << a << " " << b;
    for (const auto& [a, b] : kApart) EXPECT_FALSE(oneFile(a, b)) << a << " " << b;
    // Every letter of the first plane: one that folds is one file with its folded form; one that
    // doesn't, but that the system's own CharUpperW changes, is another file than that.
    int differ = 0;
    for (uint32_t cp = 0x80; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::string letter = nox::pathToUtf8(std::filesystem::path(std::wstring(1, static_cast<wchar_t>(cp))));
        const std::string folded = nox::foldFileName(letter);
        wchar_t upper[2] = {static_cast<wchar_t>(cp), 0};
        CharUpperW(upper);
        if (folded != letter) {
            if (!oneFile(letter, folded) && ++differ <= 10) ADD_FAILURE() << std::hex << cp << " folds, but is another file";
        } else if (upper[0] != static_cast<wchar_t>(cp)) {
            const std::string other = nox::pathToUtf8(std::filesystem::path(std::wstring(1, upper[0])));
            if (oneFile(letter, other) && ++differ <= 10) ADD_FAILURE() << std::hex << cp << " doesn't fold, but is one file";
        }
    }
    EXPECT_EQ(differ, 0);
    fs::remove_all(folder);
#endif
}

// The C library's own case tables, from its own copy of the Unicode data, as a second source:
// every character of the first plane folds as towupper puts it in the UTF-8 locale, where
// towlower takes the result back to it.
TEST(FileNames, FoldsAsTheCLibraryUpperCases) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows C library's towupper knows only its code page's letters";
#else
    const char* const before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const auto utf8 = vd::test::utf8Of;
    int differ = 0;
    for (uint32_t cp = 1; cp < 0x10000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        auto upper = static_cast<uint32_t>(std::towupper(static_cast<wint_t>(cp)));
        // Windows folds a letter only when its upper case lowers back to it.
        if (static_cast<uint32_t>(std::towlower(static_cast<wint_t>(upper))) != cp) upper = cp;
        if (nox::foldFileName(utf8(cp)) != utf8(upper) && ++differ <= 10) ADD_FAILURE() << std::hex << cp << " " << upper;
    }
    EXPECT_EQ(differ, 0);
    std::setlocale(LC_CTYPE, saved.c_str());
#endif
}

} // namespace
