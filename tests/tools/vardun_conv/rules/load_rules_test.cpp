/*
 * Writes whole rules folders to temporary places and checks what vd::loadRules makes of them. The
 * loader reads the tables into one vd::Rules, then the body files its library rows name, the
 * overrides and the remaining tables; the first problem in that order ends the load with a message
 * naming the file. The key file is the exception: its problem is stored in the Rules and the load
 * goes on. The later tests vary encodings and line ends one file at a time and compare the result,
 * or the message, with that of the plain folder.
 */
#include "tools/vardun_conv/rules/load_rules.h"

#include <gtest/gtest.h>

#include <map>

#include "formats/bytes/game_keys.h"
#include "formats/bytes/text.h"
#include "tests/support/game_keys_fixture.h"
#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/rules/rules_test_util.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace {

using vd::test::errorOf;
using vd::test::TempFolder;

// In upper case on purpose: the loader stores the hash in lower case.
const std::string kSha = std::string(64, 'A');

TEST(LoadRules, MinimalFolderLeavesEverythingElseEmpty) {
    TempFolder folder("vd_load_rules");
    vd::test::writeMinimalRules(folder);
    const vd::Rules rules = vd::loadRules(folder.path());
    EXPECT_EQ(rules.maps.size(), 2u);
    EXPECT_EQ(rules.library.size(), 1u);
    EXPECT_EQ(rules.libraryNames, (std::set<std::string>{"Keep"}));
    EXPECT_TRUE(rules.needs.empty() && rules.sites.empty() && rules.overrides.empty() && rules.knownStubs.empty());
    EXPECT_TRUE(rules.csfFiles.empty() && rules.csfLabels.empty() && rules.creatureWords.empty());
    EXPECT_TRUE(rules.creatureFunctions.empty() && rules.voices.empty() && rules.sourceMaps.empty());
    // The flag tells a folder without source_maps.tsv from one whose table has no rows; the empty
    // list alone can't.
    EXPECT_FALSE(rules.hasSourceMaps);
    EXPECT_TRUE(rules.modifiersPatch.empty());
    EXPECT_TRUE(rules.releaseDir.empty());
    // A missing key file is not a rules error; the problem is kept for the first cipher.
    EXPECT_FALSE(rules.gameKeys);
    // Just the file's name is looked for, as the folder's path differs from run to run.
    EXPECT_NE(rules.gameKeysProblem.find(nox::kGameKeysFileName), std::string::npos) << rules.gameKeysProblem;
}

TEST(LoadRules, CompleteFolder) {
    TempFolder folder("vd_load_rules");
    vd::test::writeMinimalRules(folder);
    // The body's path is written with a backslash and must still find bodies/sub/make.bq.
    folder.write("library.tsv", "Keep\tkeep\nSay*\tcall\tVdSay:1,2\nMake\tbody\tsub\\make.bq\t0123456789abcdef\n");
    // A byte order mark, a comment, CRLF line ends and a padded repeat of Keep must all come down
    // to the two names Keep and Say.
    folder.write("library_names.txt", "\xEF\xBB\xBF# names\r\nKeep\r\nSay\r\n  Keep  \r\n");
    folder.write("bodies/sub/make.bq", "void Make() {}\n");
    folder.write("needs.tsv", "VdSay\tG1\tinterim\tsoon\n");
    folder.write("sites.tsv", "map02\tF\tdeathSelf\n");
    folder.write("csf.tsv", "file\tnox.csf\ten\nlabel\tMap01\tA*\n");
    // The words are given as 5, 1, 3 to show that the loader sorts them.
    folder.write("creatures.tsv", "word\t5\ta\tint\nword\t1\tb\tint\nword\t3\tc\tint\nvoice\t2\tV\n");
    // The first line is where the override's recorded hash comes from.
    folder.write("overrides/Map01/F.bq", "// vd-original-hash: 1111111111111111\nvoid F() {}\n");
    folder.write("known_stubs.tsv", "Map01\tG\tlibrary\t2222222222222222\n");
    // The second row adds a function to the map named by the first, so the two rows make one
    // entry.
    folder.write("source_maps.tsv", "Map01\t10\t" + kSha + "\nMap01\tfunction\tF\t3333333333333333\n");
    folder.write("modifiers.patch", "NEW x\r\n");
    const std::filesystem::path keys = vd::test::testDataDir() / "game_keys.synthetic.txt";
    folder.write(nox::kGameKeysFileName, vd::readTextFile(keys));

    const vd::Rules rules = vd::loadRules(folder.path());
    EXPECT_EQ(rules.libraryNames, (std::set<std::string>{"Keep", "Say"}));
    ASSERT_EQ(rules.library.size(), 3u);
    // The body holds the file's text, not the path from the row.
    EXPECT_EQ(rules.library[2].body, "void Make() {}\n");
    // "Say*" stands for each name beginning with Say, and the result points into the library list
    // itself.
    EXPECT_EQ(rules.findRoutine("SayHello"), &rules.library[1]);
    EXPECT_EQ(rules.needs.size(), 1u);
    EXPECT_EQ(rules.sites.size(), 1u);
    EXPECT_EQ(rules.csfFiles.size(), 1u);
    EXPECT_EQ(rules.csfLabels.size(), 1u);
    ASSERT_EQ(rules.creatureWords.size(), 3u);
    // Ordered by word number: 1, 3, 5.
    EXPECT_EQ(rules.creatureWords[0].word, 1u);
    EXPECT_EQ(rules.creatureWords[1].word, 3u);
    EXPECT_EQ(rules.creatureWords[2].word, 5u);
    EXPECT_EQ(rules.voices.size(), 1u);
    ASSERT_EQ(rules.overrides.size(), 1u);
    EXPECT_EQ(rules.overrides[0].recordedHash, "1111111111111111");
    // The map was written as Map01; the lookup ignores its letter case.
    ASSERT_NE(rules.findKnownStub("MAP01", "G"), nullptr);
    EXPECT_TRUE(rules.hasSourceMaps);
    ASSERT_EQ(rules.sourceMaps.size(), 1u);
    EXPECT_EQ(rules.sourceMaps[0].sha256, std::string(64, 'a'));
    EXPECT_EQ(rules.sourceMaps[0].functions.at("F"), "3333333333333333");
    // The patch keeps its CRLF, as the loader hands the text on unchanged.
    EXPECT_EQ(rules.modifiersPatch, "NEW x\r\n");
    ASSERT_TRUE(rules.gameKeys) << rules.gameKeysProblem;
    // The table must equal the one read straight from the original file, which shows that the copy
    // in the rules folder was used.
    EXPECT_EQ(rules.gameKeys->table, nox::loadGameKeys(keys).table);
    EXPECT_TRUE(rules.gameKeysProblem.empty());
}

TEST(LoadRules, CommentOnlySourceMapsStillCount) {
    TempFolder folder("vd_load_rules");
    vd::test::writeMinimalRules(folder);
    folder.write("source_maps.tsv", "# written by --write-sources\n");
    const vd::Rules rules = vd::loadRules(folder.path());
    // The file's presence sets the flag, whether or not it has rows.
    EXPECT_TRUE(rules.hasSourceMaps);
    EXPECT_TRUE(rules.sourceMaps.empty());
}

TEST(LoadRules, BadKeyFileIsKeptAsTheKeysProblem) {
    TempFolder folder("vd_load_rules");
    vd::test::writeMinimalRules(folder);
    folder.write(nox::kGameKeysFileName, "thing.bin 99\n");
    // The load must not throw here; the message with its line number waits in gameKeysProblem.
    const vd::Rules rules = vd::loadRules(folder.path());
    EXPECT_FALSE(rules.gameKeys);
    EXPECT_NE(rules.gameKeysProblem.find("line 1"), std::string::npos) << rules.gameKeysProblem;
}

TEST(LoadRules, TheFirstProblemInLoadingOrderWins) {
    const struct {
        std::vector<std::pair<std::string, std::string>> files; // written over the minimal folder
        const char* remove;                                      // a file taken away, or ""
        std::string error;                                       // "<dir>" stands for the folder
    } cases[] = {
        // A missing required file is reported before a bad line of another.
        {{{"library.tsv", "x\tbogus\n"}}, "library_names.txt", "can't read <dir>/library_names.txt"},
        {{{"library.tsv", "x\tbogus\n"}}, "maps.tsv", "can't read <dir>/maps.tsv"},
        {{{"library.tsv", "x\tbogus\n"}, {"maps.tsv", "bad\n"}}, "", "library.tsv line 1: unknown kind bogus"},
        {{{"maps.tsv", "\n\n# c\nbad\n"}, {"needs.tsv", "bad\n"}}, "",
         "maps.tsv line 4: needs ordinal, source and output"},
        {{{"needs.tsv", "bad\n"}, {"sites.tsv", "bad\n"}}, "",
         "needs.tsv line 1: needs name, gap, missing or interim, and why"},
        {{{"sites.tsv", "Map03\tF\tdeathSelf\n"}, {"csf.tsv", "bad\n"}}, "", "sites.tsv line 1: Map03 isn't in maps.tsv"},
        {{{"csf.tsv", "bad\n"}, {"creatures.tsv", "bad\n"}}, "",
         "csf.tsv line 1: needs a kind (file or label) and two values"},
        {{{"creatures.tsv", "bad\n"}, {"library.tsv", "B\tbody\tmissing.bq\n"}}, "",
         "creatures.tsv line 1: needs a kind (word, function or voice) and its values"},
        {{{"library.tsv", "B\tbody\tmissing.bq\n"}, {"overrides/x.bq", ""}}, "", "can't read <dir>/bodies/missing.bq"},
        {{{"overrides/x.bq", ""}, {"known_stubs.tsv", "bad\n"}}, "",
         "overrides/x.bq: not a map's folder (overrides/<Map>/<Function>.bq)"},
        {{{"known_stubs.tsv", "bad\n"}, {"source_maps.tsv", "bad\n"}}, "", "known_stubs.tsv line 1: needs map and function"},
        {{{"source_maps.tsv", "bad\n"}}, "", "source_maps.tsv line 1: needs name, size and SHA-256"},
        // Files named by rules stay inside the rules folder.
        {{{"library.tsv", "B\tbody\t../maps.tsv\n"}}, "", "library.tsv line 1: a body's file is a path inside the bodies folder"},
        {{{"maps.tsv", "1\tA\tx\n2\tB\tX\n"}}, "", "maps.tsv line 2: the output X and line 1's x (A) are one file on Windows, which ignores letter case in file names"},
    };
    for (const auto& c : cases) {
        TempFolder folder("vd_load_rules");
        vd::test::writeMinimalRules(folder);
        for (const auto& [name, text] : c.files) folder.write(name, text);
        // The check for an empty name matters: joined to the folder, it would point at the folder
        // itself.
        if (*c.remove) std::filesystem::remove(folder.path() / c.remove);
        std::string expected = c.error;
        if (expected.find("<dir>") != std::string::npos) {
            std::filesystem::path file = folder.path();
            // The 6 skips "<dir>/", so "can't read <dir>/bodies/missing.bq" leaves
            // "bodies/missing.bq".
            std::string_view rest = std::string_view(expected).substr(expected.find("<dir>/") + 6);
            // Joins the path part by part, so that the platform's own separator stands between the
            // parts as in the loader's message. For "bodies/missing.bq" the loop adds "bodies" and
            // leaves "missing.bq" for the line after it.
            for (size_t slash; (slash = rest.find('/')) != std::string_view::npos; rest.remove_prefix(slash + 1)) {
                file /= nox::utf8ToPath(rest.substr(0, slash));
            }
            // rest is a view into expected, so the new text has to be complete before it replaces
            // the old one.
            expected = "can't read " + nox::pathToUtf8(file / nox::utf8ToPath(rest));
        }
        EXPECT_EQ(errorOf([&] { vd::loadRules(folder.path()); }), expected) << c.error;
    }
}

// Each file of the folder with a row that loads, as an editor saves it in another encoding: in
// UTF-16 every one is refused by its name; bytes that aren't UTF-8 refuse a table at their line
// and are kept in a source (a body, an override, modifiers.patch).
TEST(LoadRules, AFileInAnotherEncodingIsRefusedByItsName) {
    const struct {
        std::string file, text;
        std::string shown;  // the name the messages give
        // True for files read as rows, where bytes that aren't UTF-8 are refused; false for
        // sources, which keep such bytes.
        bool table;
    } files[] = {
        {"maps.tsv", "1\tMap01\tout01\n2\tMap02\tout02\n", "maps.tsv", true},
        {"library.tsv", "Keep\tkeep\nB\tbody\tb.bq\n", "library.tsv", true},
        {"library_names.txt", "Keep\n", "library_names.txt", true},
        {"needs.tsv", "VdSay\tG1\tmissing\tlater\n", "needs.tsv", true},
        {"sites.tsv", "Map01\tF\tdeathSelf\n", "sites.tsv", true},
        {"csf.tsv", "file\tnox.csf\ten\n", "csf.tsv", true},
        {"creatures.tsv", "voice\t2\tV\n", "creatures.tsv", true},
        {"known_stubs.tsv", "Map01\tG\tlibrary\n", "known_stubs.tsv", true},
        {"source_maps.tsv", "Map01\t10\t" + kSha + "\n", "source_maps.tsv", true},
        {"modifiers.patch", "NEW x\n", "modifiers.patch", false},
        {"bodies/b.bq", "void B() {}\n", "bodies/b.bq", false},
        {"overrides/Map01/F.bq", "void F() {}\n", "overrides/Map01/F.bq", false},
    };
    // The listed files go over the minimal ones, so each row that names another file, such as B
    // with b.bq, finds it.
    const auto write = [&](const TempFolder& folder) {
        vd::test::writeMinimalRules(folder);
        for (const auto& f : files) folder.write(f.file, f.text);
    };
    {
        TempFolder folder("vd_load_rules");
        write(folder);
        // The folder must load as it stands; otherwise a refusal below could come from a file
        // other than the changed one.
        EXPECT_EQ(errorOf([&] { vd::loadRules(folder.path()); }), "");
    }
    for (const auto& f : files) {
        std::string littleEndian = "\xFF\xFE", bigEndian = "\xFE\xFF";
        for (const char c : f.text) {
            // The texts are plain ASCII, so a zero byte after each character makes little-endian
            // UTF-16, and one before it big-endian. The braces build a string of two characters,
            // which keeps the zero byte.
            littleEndian += std::string{c, '\0'};
            bigEndian += std::string{'\0', c};
        }
        // A second line whose comment (or text) holds Windows-1252 bytes.
        const std::string legacy = "# " + f.text.substr(0, f.text.find('\n') + 1) + "# caf\xE9\n" + f.text;
        const std::string utf16 = f.shown + ": saved as UTF-16; rules files are UTF-8 (save it as UTF-8)";
        // The third text is the little-endian one without its two-byte mark, which must be
        // recognised as UTF-16 all the same.
        const std::pair<std::string, std::string> cases[] = {
            {littleEndian, utf16},
            {bigEndian, utf16},
            {littleEndian.substr(2), utf16},
            {legacy, f.table ? f.shown + " line 2: not UTF-8 text; rules files are UTF-8" : ""},
        };
        for (const auto& [bytes, error] : cases) {
            TempFolder folder("vd_load_rules");
            // The whole good set is written first, then the one file is replaced with its changed
            // bytes.
            write(folder);
            folder.write(f.file, bytes);
            EXPECT_EQ(errorOf([&] { vd::loadRules(folder.path()); }), error) << f.file;
        }
    }
    // A source keeps its bytes as they are.
    TempFolder folder("vd_load_rules");
    write(folder);
    folder.write("bodies/b.bq", "void B() { PrintToAll(\"caf\xE9\"); }\n");
    // Entry 1 is B, the second row of library.tsv. The lone E9 byte must come through unchanged.
    EXPECT_EQ(vd::loadRules(folder.path()).library[1].body, "void B() { PrintToAll(\"caf\xE9\"); }\n");
}

TEST(LoadRules, AFolderWhereARulesFileShouldBeCantBeRead) {
    for (const char* name : {"needs.tsv", "maps.tsv", "source_maps.tsv"}) {
        TempFolder folder("vd_load_rules");
        vd::test::writeMinimalRules(folder);
        // remove just returns false when there is no such file, so the loop also suits names that
        // the minimal folder lacks.
        std::filesystem::remove(folder.path() / name);
        const auto path = folder.makeFolder(name);
        // source_maps.tsv may be absent, but a folder of that name must not pass for an absent
        // file.
        EXPECT_EQ(errorOf([&] { vd::loadRules(folder.path()); }), "can't read " + nox::pathToUtf8(path)) << name;
    }
}

TEST(LoadRules, OverridesThatAreAFileAreIgnored) {
    TempFolder folder("vd_load_rules");
    vd::test::writeMinimalRules(folder);
    folder.write("overrides", "not a folder");
    // Unlike a table's name taken by a folder, a plain file named overrides counts as having no
    // overrides.
    EXPECT_TRUE(vd::loadRules(folder.path()).overrides.empty());
}

// What the loader read from a folder, every file's rows (and the lines of the sources, trimmed
// as their readers trim them) in one text, to compare two loads of the same rules.
std::string loaded(const vd::Rules& r) {
    std::string out;
    // Writes each line with its number, so an extra or lost line shows up even where it is empty.
    // Sources go through here because their raw bytes keep the line ends of the file and would
    // differ between loads that mean the same.
    const auto lines = [&](std::string_view text) {
        vd::forEachLine(text, [&](std::string_view line, int number) {
            out += std::to_string(number) + ":" + std::string(line) + "|";
        });
        out += "\n";
    };
    for (const std::string& name : r.libraryNames) out += name + ",";
    out += "\n";
    for (const auto& m : r.maps) out += std::to_string(m.ordinal) + m.source + m.output + (m.plain ? "p" : "") + ",";
    out += "\n";
    for (const auto& l : r.library) {
        out += l.name + std::to_string(static_cast<int>(l.kind)) + l.target + l.hash;
        for (const int v : l.values) out += ":" + std::to_string(v);
        out += ",";
        // The body goes in by lines, while the other fields of a routine go in as they are.
        lines(l.body);
    }
    for (const auto& [name, need] : r.needs) out += name + need.gap + (need.interim ? "i" : "m") + need.why + ",";
    out += "\n";
    for (const auto& s : r.sites) out += s.map + s.function + std::to_string(static_cast<int>(s.kind)) + s.routine + ",";
    out += "\n";
    for (const auto& f : r.csfFiles) out += f.path + f.language + ",";
    for (const auto& l : r.csfLabels) out += l.map + l.label + ",";
    out += "\n";
    for (const auto& w : r.creatureWords) out += std::to_string(w.word) + w.name + ",";
    for (const auto& [number, name] : r.voices) out += std::to_string(number) + name + ",";
    out += "\n";
    for (const auto& o : r.overrides) {
        out += o.map + o.function + o.recordedHash + (o.ifPresent ? "?" : "") + "\n";
        // By lines as well, for the same reason as a routine's body.
        lines(o.source);
    }
    for (const auto& [key, hashes] : r.knownStubs) {
        out += key;
        for (const std::string& hash : hashes) out += ":" + hash;
        out += ",";
    }
    out += "\n";
    for (const auto& m : r.sourceMaps) {
        out += m.name + std::to_string(m.size) + m.sha256;
        for (const auto& [function, hash] : m.functions) out += ":" + function + "=" + hash;
        out += ",";
    }
    out += "\n";
    lines(r.modifiersPatch);
    if (r.gameKeys) {
        for (const int number : r.gameKeys->keyNumbers) out += std::to_string(number) + ",";
        for (const uint8_t byte : r.gameKeys->table) out += std::to_string(byte) + ",";
    } else {
        // A load that lost its keys gets a text of its own, so it can't compare equal to one that
        // has them.
        out += "no keys: " + r.gameKeysProblem;
    }
    return out;
}

// Every file of the folder, each with two lines or more, in every line end an editor or a
// program may write: LF, CRLF, CR CR LF (a text-mode write of "\r\n" on Windows), LF CR, the
// four mixed, and a CRLF file whose last line ends in a CR alone, read exactly as the LF file
// is (game_keys.txt as well, whose refusal is the keys' problem, not the load's); CR line ends (a CR-only file is one line at LF) and a CR inside a line's text are refused
// at their line.
TEST(LoadRules, EveryLineEndOfEveryFileReadsAsTheLoaderSplitsIt) {
    std::string keyTable; // 448 bytes: half the key table
    // Each turn adds two hex digits: "0f" for 0, "18" for 1, as 1 * 7 picks the eighth digit of
    // the reversed row. std::string(1, ...) makes the plus join text; two chars would be added as
    // numbers.
    for (int i = 0; i < 448; ++i) keyTable += "0123456789abcdef"[i % 16] + std::string(1, "fedcba9876543210"[i * 7 % 16]);
    // These files make a complete folder without the minimal one. Each has at least two lines,
    // because the cases below change the second one, and each ends in LF, which the case with a CR
    // at the end relies on.
    const std::pair<std::string, std::string> files[] = {
        {"maps.tsv", "# ordinal\tsource\toutput\n1\tMap01\tout01\n2\tMap02\tout02\tplain\n"},
        {"library.tsv", "Keep\tkeep\nB\tbody\tb.bq\nSay\tcall\tVdSay:1,2\n"},
        {"library_names.txt", "Keep\nSay\n"},
        {"needs.tsv", "VdSay\tG1\tmissing\tlater\nVdX\tG2\tinterim\t\n"},
        {"sites.tsv", "Map01\tF\tdeathSelf\nMap02\tG\tdropCreate\tBanner\n"},
        {"csf.tsv", "file\tnox.csf\ten\nlabel\tMap01\tA*\n"},
        {"creatures.tsv", "voice\t2\tV\nword\t3\tspeed\tfloat\n"},
        {"known_stubs.tsv", "Map01\tG\tlibrary\t2222222222222222\nMap02\tH\tmemory\n"},
        {"source_maps.tsv", "Map01\t10\t" + kSha + "\nMap01\tfunction\tF\t3333333333333333\n"},
        {"modifiers.patch", "ARMOR_DEFINITIONS\n    Helm\n        DESC = X;\n    END\nEND\n"},
        {"bodies/b.bq", "void B()\n{ }\n"},
        {"overrides/Map01/F.bq", "// vd-original-hash: 1111111111111111\n// vd-if-present\nint F(int a)\n{\n    return a;\n}\n"},
        // Not a rules error when refused: kept as the keys' problem, the file named by its path.
        {std::string(nox::kGameKeysFileName),
         "# keys\nthing.bin 1\nmodifier.bin 2\ngamedata.bin 3\nmonster.bin 4\nsoundset.bin 5\nmap 6\ntable " + keyTable +
             "\ntable " + keyTable + "\n"},
    };
    const auto folderWith = [&](const TempFolder& folder, const std::string& file, const std::string& text) {
        // Writes the good text of each file except the named one, which gets the given text. An
        // empty name matches no file and so gives the plain LF folder.
        for (const auto& [name, lf] : files) folder.write(name, name == file ? text : lf);
    };
    // The text with each LF replaced by ends[i % size] (i counting the LFs from 0).
    const auto withEnds = [](const std::string& lf, std::vector<std::string> ends) {
        std::string out;
        size_t i = 0;
        for (const char c : lf) {
            // The ends are used in turn, starting again after the last one.
            if (c == '\n') out += ends[i++ % ends.size()];
            else out += c;
        }
        return out;
    };
    std::string reference;
    {
        TempFolder folder("vd_line_ends");
        folderWith(folder, "", "");
        // The result of the all-LF folder, which each accepted variant must reproduce exactly.
        reference = loaded(vd::loadRules(folder.path()));
    }
    for (const auto& [file, lf] : files) {
        std::string crAtEnd = withEnds(lf, {"\r\n"});
        // Replaces the last CR LF by one CR, so the file ends without any LF.
        crAtEnd.replace(crAtEnd.size() - 2, 2, "\r");
        // A CR before the last character of the second line.
        std::string crInside = lf;
        // The position is that of the second LF less one: in "Keep\nSay\n" the LF is at 8, so the
        // CR goes in at 7 and the line reads "Sa", CR, "y".
        crInside.insert(lf.find('\n', lf.find('\n') + 1) - 1, "\r");
        const std::string refused = " line ";
        const struct {
            const char* what;
            std::string text;
            int refusedAt; // 0: read as the LF file
        } cases[] = {
            {"LF", lf, 0},
            {"CRLF", withEnds(lf, {"\r\n"}), 0},
            {"CR CR LF", withEnds(lf, {"\r\r\n"}), 0},
            {"LF CR", withEnds(lf, {"\n\r"}), 0},
            {"mixed", withEnds(lf, {"\r\n", "\n", "\r\r\n", "\n\r"}), 0},
            {"mixed, another order", withEnds(lf, {"\n\r", "\r\r\n", "\n", "\r\n"}), 0},
            {"CRLF, a CR alone at the end", crAtEnd, 0},
            {"CR", withEnds(lf, {"\r"}), 1},
            {"a CR inside the second line", crInside, 2},
        };
        for (const auto& c : cases) {
            TempFolder folder("vd_line_ends");
            // One file at a time gets the changed line ends, so a difference points to that file's
            // reader.
            folderWith(folder, file, c.text);
            const std::string error = errorOf([&] { vd::loadRules(folder.path()); });
            // The key file needs checks of its own: even where its text is refused the load
            // succeeds, and the message sits in gameKeysProblem.
            if (file == nox::kGameKeysFileName) {
                ASSERT_EQ(error, "") << file << ", " << c.what;
                const vd::Rules rules = vd::loadRules(folder.path());
                if (c.refusedAt == 0) {
                    EXPECT_EQ(loaded(rules), reference) << file << ", " << c.what;
                } else {
                    // This message begins with the file's full path, where the other files are
                    // named relative to the rules folder.
                    EXPECT_EQ(rules.gameKeysProblem, nox::pathToUtf8(folder.path() / file) + " line " +
                                                         std::to_string(c.refusedAt) + ": " +
                                                         std::string(vd::kCrInsideLineText))
                        << file << ", " << c.what;
                }
                continue;
            }
            // The load has to succeed before its result is compared; a throw in the second call
            // would hide which file and case it was.
            if (c.refusedAt == 0) {
                ASSERT_EQ(error, "") << file << ", " << c.what;
                EXPECT_EQ(loaded(vd::loadRules(folder.path())), reference) << file << ", " << c.what;
            } else {
                // The same wording is expected for tables and for sources such as bodies/b.bq, so
                // a CR within a line is refused in both.
                EXPECT_EQ(error, file + " line " + std::to_string(c.refusedAt) + ": " + std::string(vd::kCrInsideLineText))
                    << file << ", " << c.what;
            }
        }
    }
}

// The docs' examples (rules_folder.md): every block that names a rules file, those of one file
// joined in their order, make one rules folder, which loads, each file giving rows.
TEST(LoadRules, TheDocsExamplesLoad) {
    const std::string docs = vd::readTextFile(std::filesystem::path(VD_SOURCE_DIR) / "docs" / "rules_folder.md");
    std::map<std::string, std::string> files;
    // Here at is the LF before an opening fence, so at + 4 is the first character after the three
    // backticks, where the file's name stands.
    for (size_t at = docs.find("\n```"); at != std::string::npos; at = docs.find("\n```", at + 1)) {
        const size_t nameEnd = docs.find('\n', at + 4);
        const std::string name = docs.substr(at + 4, nameEnd - at - 4);
        // The search starts at the LF ending the name, so a block with nothing in it is closed
        // correctly too.
        const size_t end = docs.find("\n```", nameEnd);
        ASSERT_NE(end, std::string::npos);
        // A name without a dot is taken for a language and its block passed over. The length end -
        // nameEnd takes in the LF before the closing fence, so the last row keeps its line end and
        // the next block of the same file starts on a new line.
        if (name.find('.') != std::string::npos && name != "luau") files[name] += docs.substr(nameEnd + 1, end - nameEnd);
        // Moves past the closing fence, which the next search would otherwise take for an opening
        // one.
        at = end + 1;
    }
    for (const char* file : {"maps.tsv", "library.tsv", "library_names.txt", "needs.tsv", "sites.tsv", "csf.tsv",
                             "creatures.tsv", "known_stubs.tsv", "source_maps.tsv", "modifiers.patch"}) {
        // Checked by name first, so a missing example is reported as such and not as a failure to
        // load.
        EXPECT_EQ(files.count(file), 1u) << file << " has no example";
    }
    TempFolder folder("vd_docs_rules");
    // Nothing but the documented files is written, so the examples must supply the required files
    // and the bodies their library rows name.
    for (const auto& [name, text] : files) folder.write(name, text);
    vd::Rules rules;
    // Stops here when the load fails, since the checks below would then look at an empty Rules.
    ASSERT_EQ(errorOf([&] { rules = vd::loadRules(folder.path()); }), "");
    EXPECT_FALSE(rules.maps.empty() || rules.library.empty() || rules.libraryNames.empty() || rules.needs.empty());
    // The overrides aren't in the list of names above, because their paths depend on the map and
    // function; this is where their example is required.
    EXPECT_FALSE(rules.sites.empty() || rules.csfFiles.empty() || rules.creatureWords.empty() || rules.overrides.empty());
    EXPECT_FALSE(rules.knownStubs.empty() || rules.sourceMaps.empty() || rules.modifiersPatch.empty());
}

} // namespace
