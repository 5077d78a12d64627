/*
 * Covers the path from a map to its translated texts: finding the folder that holds the string
 * tables, resolving a rule's file name inside it, and merging the labels wanted for one map across
 * several tables. The tests build real files in temporary folders, because case-insensitive lookup
 * and size limits depend on the file system. File rows say which tables are read and in which
 * language, and label rows say which texts a map wants. Problems with a table come back as notes
 * while the remaining tables are still used.
 */
#include "tools/vardun_conv/convert/string_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/data/csf_file.h"
#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"

namespace {

namespace fs = std::filesystem;
using vd::ReleaseText;

struct Label {
    std::string name;
    std::u16string text;
    bool hasText = true;
};

// A CSF file of the labels, each with one plain text (or none).
fs::path writeTable(const fs::path& path, const std::vector<Label>& labels, uint32_t language = 0) {
    nox::CsfFile file;
    file.version = 3;
    file.language = language;
    for (const Label& l : labels) {
        // A label without text gets an empty list of texts, which is not the same as one text of
        // length zero.
        if (l.hasText)
            file.addLabel(l.name, l.text);
        else
            file.labels.push_back({l.name, {}});
    }
    // A table may lie in a subfolder such as "ru", which has to exist before the file is written.
    fs::create_directories(path.parent_path());
    const std::vector<uint8_t> bytes = file.write();
    nox::writeFile(path, bytes);
    return path;
}

// A file of size zero bytes, sparse where the file system allows.
void writeSized(const fs::path& path, uint64_t size) {
    { std::ofstream(path, std::ios::binary); }
    // The stream lives in its own block, so the file exists and is closed before it is resized.
    fs::resize_file(path, size);
}

vd::CsfFile fileRow(std::string path, std::string language) { return {std::move(path), std::move(language)}; }
vd::CsfRule labelRow(std::string map, std::string label, bool prefix = false) {
    return {std::move(map), std::move(label), prefix};
}

std::u16string repeat(std::u16string_view piece, size_t n) {
    std::u16string out;
    for (size_t i = 0; i < n; ++i)
        out += piece;
    return out;
}

TEST(ReadStringTables, TextsPerLanguageAndEveryNote) {
    vd::test::TempFolder release("vd_csf");
    const fs::path root = release.path();
    // Three of these five labels count for Map01: "quest:nothing" has no text, and "Other" is
    // asked for by Map02 alone.
    writeTable(root / "en.csf", {{"Quest:Intro", u"Hello"},
                                 {"Quest:Side", u"Side"},
                                 {"quest:nothing", u"", false},
                                 {"Other", u"not wanted"},
                                 {"Ko:Only", u"en too"}});
    // A Russian table stored in a shifted alphabet: "\xEF\xE1\xE6" is "оае" rotated by one.
    writeTable(root / "ru" / "shifted.csf", {{"QUEST:INTRO", repeat(u"\xEF\xE1\xE6 ", 20)}, {"RuOnly", u"\xEF"}});
    // The header languages 8 and 2 make the "auto" rows of these tables read as ko and de. The
    // shifted table keeps 0 in its header, yet its "auto" row must still come out as ru.
    writeTable(root / "ko.csf", {{"quest:intro", u"\xC548\xB155"}, {"Ko:Only", u"\xD55C"}}, 8);
    writeTable(root / "second_en.csf", {{"Quest:Intro", u"later"}, {"RUONLY", u"late en"}});
    writeTable(root / "de.csf", {{"Quest:Intro", u"x"}}, 2);
    nox::writeFile(root / "broken.csf", std::vector<uint8_t>{1, 2, 3, 4});

    vd::Rules rules;
    // Row order matters twice: notes come in this order, and the first table that gives a text in
    // a language keeps it. So "Hello" from en.csf stands against "later" from second_en.csf, which
    // still supplies the English for RuOnly.
    rules.csfFiles = {fileRow("en.csf", "en"),          fileRow("RU\\Shifted.CSF", "auto"),
                      fileRow("missing.csf", "ru"),     fileRow("ko.csf", "auto"),
                      fileRow("second_en.csf", "en"),   fileRow("de.csf", "auto"),
                      fileRow("broken.csf", "en")};
    // Map and label names match in any case. "Quest:Intro" is matched by both the exact row and
    // the prefix row but must be returned once.
    rules.csfLabels = {labelRow("MAP01", "quest:intro"), labelRow("Map01", "Quest:", true),
                       labelRow("map01", "RuOnly"),      labelRow("Map01", "quest:nothing"),
                       labelRow("Map01", "Ko:Only"),     labelRow("Map01", "Nowhere:Label"),
                       labelRow("Map01", "Absent:", true), labelRow("Map02", "Other")};
    std::vector<std::string> notes;
    const std::vector<ReleaseText> texts = vd::readStringTables("Map01", root, rules, &notes);

    // The long text gives the shifted table 60 letters in all, while RuOnly has a single one. Both
    // must be rotated back by the same shift, so 0xEF becomes 0xEE, the Cyrillic "о".
    const std::string oae = "\xD0\xBE\xD0\xB0\xD0\xB5 "; // "оае "
    std::string russian;
    for (int i = 0; i < 20; ++i)
        russian += oae;
    russian.pop_back(); // the table's texts are tidied: no blank at the end
    // The fields are the label, then Korean, Russian and English, with an empty string where no
    // table has the text. Labels come in the order and spelling in which the tables first give
    // them, not in rule order: Ko:Only precedes RuOnly although its row comes later.
    const std::vector<ReleaseText> expected = {
        {"Quest:Intro", "\xEC\x95\x88\xEB\x85\x95", russian, "Hello"},
        {"Quest:Side", "", "", "Side"},
        {"Ko:Only", "\xED\x95\x9C", "", "en too"},
        {"RuOnly", "", "\xD0\xBE", "late en"}, // rotated back as well
    };
    EXPECT_EQ(texts, expected);
    // File notes come first, then the labels not found. The exact rows "quest:nothing" and
    // "Nowhere:Label" are reported, but the prefix row "Absent:" matches nothing and gets no note.
    const std::vector<std::string> expectedNotes = {
        "csf: en.csf (en): 3 texts",
        "csf: RU\\Shifted.CSF (ru, Windows-1251 shifted 1): 2 texts",
        "csf: missing.csf isn't in the release",
        "csf: ko.csf (ko): 2 texts",
        "csf: second_en.csf (en): 1 texts",
        "csf: de.csf reads as \"de\", not en, ru or ko: not used",
        "csf: broken.csf couldn't be read (csf: " ,
        "csf: quest:nothing is in none of the release's string tables",
        "csf: Nowhere:Label is in none of the release's string tables",
    };
    // The sizes must agree before the loop indexes both lists. Only the start of each note is
    // compared, because the one for broken.csf goes on with the reader's own error text.
    ASSERT_EQ(notes.size(), expectedNotes.size());
    for (size_t i = 0; i < notes.size(); ++i)
        EXPECT_TRUE(notes[i].starts_with(expectedNotes[i])) << notes[i];

    // Another map's rows, and no folder, give nothing and no note.
    notes.clear();
    EXPECT_TRUE(vd::readStringTables("Map03", root, rules, &notes).empty());
    EXPECT_TRUE(vd::readStringTables("Map01", fs::path(), rules, &notes).empty());
    EXPECT_TRUE(notes.empty());
    // The notes are optional: a null pointer must leave the texts unchanged.
    EXPECT_EQ(vd::readStringTables("Map01", root, rules, nullptr), expected);
}

TEST(ReadStringTables, SixteenMiBIsTheLargestTableRead) {
    vd::test::TempFolder release("vd_csf_size");
    // Both files hold only zeros, so neither is a valid table. The note tells how far each one
    // got: edge.csf passes the size check and fails in the reader, while over.csf, one byte
    // longer, is turned away for its size.
    writeSized(release.path() / "edge.csf", vd::kStringTableMaxBytes);
    writeSized(release.path() / "over.csf", vd::kStringTableMaxBytes + 1);
    vd::Rules rules;
    rules.csfFiles = {fileRow("edge.csf", "en"), fileRow("over.csf", "en")};
    rules.csfLabels = {labelRow("M", "L*", true)};
    std::vector<std::string> notes;
    EXPECT_TRUE(vd::readStringTables("m", release.path(), rules, &notes).empty());
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_TRUE(notes[0].starts_with("csf: edge.csf couldn't be read (")) << notes[0];
    EXPECT_EQ(notes[1], "csf: over.csf is too large to be a string table: not read");
}

TEST(StringTableFolder, TheMapsFolderAndThreeAbove) {
    vd::test::TempFolder tree("vd_csf_folder");
    // With the map in a/b/c/d, the folders searched are d, c, b and a. The temporary folder itself
    // is the fourth above and must not be reached.
    const fs::path mapFolder = tree.makeFolder("a/b/c/d");
    const fs::path map = mapFolder / "Map01.map";
    nox::writeFile(map, std::vector<uint8_t>{0});
    vd::Rules rules;
    rules.csfFiles = {fileRow("Strings\\Nox.csf", "en"), fileRow("other.csf", "ru")};

    struct Case {
        const char* what;
        std::string tableAt; // relative to the temporary folder; empty: no table
        fs::path expected;
    };
    const Case cases[] = {
        {"in the map's folder, any case", "a/b/c/d/strings/NOX.CSF", mapFolder},
        {"three above", "a/strings/nox.csf", tree.path() / "a"},
        {"the second row", "a/b/other.csf", tree.path() / "a" / "b"},
        {"four above: not found", "strings/nox.csf", fs::path()},
        {"a folder of the table's name is no table", "a/b/c/other.csf/", fs::path()},
    };
    for (const Case& c : cases) {
        vd::test::TempFolder scratch("vd_unused");
        // A trailing slash marks a case that makes a folder in place of a file.
        if (c.tableAt.back() == '/')
            tree.makeFolder(c.tableAt);
        else
            tree.write(c.tableAt, "x");
        EXPECT_EQ(vd::stringTableFolder(map, rules), c.expected) << c.what;
        // Each table is removed before the next case; one left in a nearer folder would be found
        // first and hide the case being tested.
        fs::remove_all(tree.path() / c.tableAt);
    }

    // A table now lies right beside the map, so the next check shows that a release folder given
    // in the rules wins over the search. It is returned even though "elsewhere" was never created.
    tree.write("a/b/c/d/strings/nox.csf", "x");
    vd::Rules given = rules;
    given.releaseDir = tree.path() / "elsewhere";
    EXPECT_EQ(vd::stringTableFolder(map, given), given.releaseDir) << "the release folder, unchecked";
    vd::Rules noFiles;
    noFiles.releaseDir = given.releaseDir;
    // Without file rows there is nothing to look for, so even the given release folder is not
    // returned.
    EXPECT_EQ(vd::stringTableFolder(map, noFiles), fs::path()) << "no file rows";
}

TEST(JoinReleasePath, SeparatorsAndCase) {
    vd::test::TempFolder tree("vd_csf_join");
    tree.write("Data/Strings/en.csf", "x");
    // Compared as files: a file system that ignores case may keep the spelling as given.
    EXPECT_TRUE(fs::equivalent(vd::joinReleasePath(tree.path(), "data\\STRINGS/EN.csf"),
                               tree.path() / "Data" / "Strings" / "en.csf"));
    // The doubled backslash leaves an empty part, which is skipped. The existing folder is still
    // matched as "Data", and the missing last part keeps the spelling it was given.
    const fs::path missing = vd::joinReleasePath(tree.path(), "data\\\\missing.csf");
    EXPECT_EQ(missing.filename(), fs::path("missing.csf"));
    EXPECT_TRUE(fs::equivalent(missing.parent_path(), tree.path() / "Data"));
    // A name that starts with a separator stays absolute and is not placed under the release
    // folder.
    EXPECT_EQ(vd::joinReleasePath(tree.path(), "/x.csf"), fs::path("/") / "x.csf");
}

} // namespace
