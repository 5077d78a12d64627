/*
 * Checks how override sources in a folder tree become rows of Rules::overrides, and how the text
 * of one source is read. The loading tests write files to a temporary folder, start from
 * rulesWithMaps(), since a folder's name has to match a known map, and run loadOverrides. They
 * then compare the rows, or the exact error text with the path at fault. The last two tests hand
 * strings straight to the parsing functions and need no folder.
 */
#include "tools/vardun_conv/rules/overrides.h"

#include <gtest/gtest.h>

#include "tests/support/rules_folder.h"
#include "tests/tools/vardun_conv/rules/rules_test_util.h"

namespace {

using vd::test::errorOf;
using vd::test::TempFolder;

// Gives the text of the load's failure, or an empty string on success, so one table column can
// hold both outcomes.
std::string loadError(const TempFolder& folder, vd::Rules& rules) {
    return errorOf([&] { vd::loadOverrides(rules, folder.path() / "overrides"); });
}

TEST(Overrides, FilesLoadInSortedOrderWithTheirMarkers) {
    TempFolder folder("vd_overrides");
    // Written first but expected last, so the order of creation can't pass for the sorted order.
    folder.write("overrides/map02/Zed.bq", "void Zed() {}\n");
    // The hash is the first word after the colon, put in lower case: 00AABBCCddeeff11 becomes
    // 00aabbccddeeff11. The second hash line must not replace it, and a word after vd-if-present
    // does no harm.
    folder.write("overrides/map01/Foo@v2.bq", "  // vd-original-hash:  00AABBCCddeeff11 more words\r\n"
                                              "// vd-original-hash: 2222222222222222\n"
                                              "   // vd-if-present remark\n");
    folder.write("overrides/map01/Foo@v1.bq", "// vd-original-hash:\t1111111111111111\nint x; // vd-if-present\n");
    // The three leading bytes are a UTF-8 byte order mark, which must not reach the stored source.
    folder.write("overrides/map01/foo.bq", "\xEF\xBB\xBFvoid foo() {}\n");
    // The function's name ends at the first @; a@b is all version.
    folder.write("overrides/map01/Bar@a@b.bq", "// vd-original-hash:\n// vd-original-hash: 3333333333333333\n");
    vd::Rules rules = vd::test::rulesWithMaps();
    vd::loadOverrides(rules, folder.path() / "overrides");
    ASSERT_EQ(rules.overrides.size(), 5u);
    const char* files[] = {"overrides/map01/Bar@a@b.bq", "overrides/map01/Foo@v1.bq", "overrides/map01/Foo@v2.bq",
                           "overrides/map01/foo.bq", "overrides/map02/Zed.bq"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(rules.overrides[i].file, files[i]);
    const vd::Override& bar = rules.overrides[0];
    EXPECT_EQ(bar.map, "map01");
    EXPECT_EQ(bar.function, "Bar");
    EXPECT_EQ(bar.recordedHash, ""); // the first marker line decides, even when empty
    const vd::Override& v1 = rules.overrides[1];
    EXPECT_EQ(v1.function, "Foo");
    EXPECT_EQ(v1.recordedHash, "1111111111111111");
    EXPECT_FALSE(v1.ifPresent); // the marker stands after code
    const vd::Override& v2 = rules.overrides[2];
    EXPECT_EQ(v2.recordedHash, "00aabbccddeeff11");
    EXPECT_TRUE(v2.ifPresent);
    EXPECT_EQ(rules.overrides[3].function, "foo");
    EXPECT_EQ(rules.overrides[3].source, "void foo() {}\n");
    EXPECT_EQ(rules.overrides[4].map, "map02");
}

TEST(Overrides, FolderProblems) {
    const std::string layout = " (overrides/<Map>/<Function>.bq)";
    // Each case is one bad file alone in the tree. A nested folder is refused under its own name,
    // not that of the file in it. An @ needs text on both sides: @v1 lacks the function, F@ the
    // version.
    const struct {
        const char* file;
        std::string error;
    } cases[] = {
        {"overrides/stray.bq", "overrides/stray.bq: not a map's folder" + layout},
        {"overrides/Map09/F.bq", "overrides/Map09: no such map in maps.tsv"},
        {"overrides/Map01/F.BQ", "overrides/Map01/F.BQ: not a .bq file" + layout},
        {"overrides/Map01/F.txt", "overrides/Map01/F.txt: not a .bq file" + layout},
        {"overrides/Map01/sub/F.bq", "overrides/Map01/sub: not a .bq file" + layout},
        {"overrides/Map01/@v1.bq", "overrides/Map01/@v1.bq: <Function>@<version>.bq names both"},
        {"overrides/Map01/F@.bq", "overrides/Map01/F@.bq: <Function>@<version>.bq names both"},
    };
    for (const auto& c : cases) {
        TempFolder folder("vd_overrides");
        folder.write(c.file, "void F() {}\n");
        vd::Rules rules = vd::test::rulesWithMaps();
        EXPECT_EQ(loadError(folder, rules), c.error) << c.file;
    }
}

TEST(Overrides, ProblemsComeInSortedOrder) {
    TempFolder folder("vd_overrides");
    // All four entries are wrong, but the error is for the first in sorted order: capital M comes
    // before a and z, and Map01 before Map09.
    for (const char* name : {"overrides/zz.bq", "overrides/Map09/F.bq", "overrides/aa.bq", "overrides/Map01/G.txt"}) {
        folder.write(name, "");
    }
    vd::Rules rules = vd::test::rulesWithMaps();
    EXPECT_EQ(loadError(folder, rules), "overrides/Map01/G.txt: not a .bq file (overrides/<Map>/<Function>.bq)");
}

TEST(Overrides, VersionsOfOneFunctionNeedTheirOwnHashes) {
    const std::string same = " is an override of the same function";
    const struct {
        const char* firstMap;
        const char* firstHash;
        const char* secondHash;
        std::string error;
    } cases[] = {
        {"map01", "", "1111111111111111",
         "overrides/map01/Foo@v1.bq: overrides/map01/Foo.bq" + same + " (versions of one need each its own hash)"},
        {"map01", "1111111111111111", "1111111111111111",
         "overrides/map01/Foo@v1.bq: overrides/map01/Foo.bq" + same + " for the same hash"},
        {"map01", "1111111111111111", "2222222222222222", ""},
        // Folders told apart only by case: on a file system that ignores case they are one
        // folder, named as first made.
        {"MAP01", "1111111111111111", "1111111111111111", "overrides/<second>/Foo@v1.bq: overrides/MAP01/Foo.bq" + same + " for the same hash"},
    };
    for (const auto& c : cases) {
        TempFolder folder("vd_overrides");
        // An empty hash makes an empty file, with no marker line at all.
        auto marker = [](std::string hash) { return hash.empty() ? std::string() : "// vd-original-hash: " + hash + "\n"; };
        // Has to come first: where case is ignored, this write fixes the folder's spelling.
        folder.write(std::string("overrides/") + c.firstMap + "/Foo.bq", marker(c.firstHash));
        folder.write("overrides/map01/Foo@v1.bq", marker(c.secondHash));
        std::string expected = c.error;
        if (const size_t at = expected.find("<second>"); at != std::string::npos) {
            // Each file is looked up through the other's folder spelling. Both are found only if
            // map01 and MAP01 are one folder, and then the second file is listed under MAP01.
            const bool oneFolder = std::filesystem::exists(folder.path() / "overrides" / "map01" / "Foo.bq") &&
                                   std::filesystem::exists(folder.path() / "overrides" / "MAP01" / "Foo@v1.bq");
            expected.replace(at, 8, oneFolder ? "MAP01" : "map01");
        }
        vd::Rules rules = vd::test::rulesWithMaps();
        EXPECT_EQ(loadError(folder, rules), expected) << c.firstMap << c.firstHash << c.secondHash;
        if (c.error.empty()) {
            EXPECT_EQ(rules.overrides.size(), 2u);
        }
    }
}

TEST(Overrides, EmptyFolderGivesNone) {
    TempFolder folder("vd_overrides");
    // The folder exists but holds nothing, which is no error.
    folder.makeFolder("overrides");
    vd::Rules rules = vd::test::rulesWithMaps();
    vd::loadOverrides(rules, folder.path() / "overrides");
    EXPECT_TRUE(rules.overrides.empty());
}

// The marker has to begin its line and include the colon. The length of the word after it is not
// checked, so AbC12 gives abc12.
TEST(RecordedOriginalHash, FirstMarkerDecides) {
    EXPECT_EQ(vd::recordedOriginalHash("x\n// vd-original-hash:  AbC12 word\n// vd-original-hash: fff"), "abc12");
    EXPECT_EQ(vd::recordedOriginalHash("// vd-original-hash:"), "");
    EXPECT_EQ(vd::recordedOriginalHash("// vd-original-hash"), "");
    EXPECT_EQ(vd::recordedOriginalHash("x // vd-original-hash: 12"), "");
    EXPECT_EQ(vd::recordedOriginalHash(""), "");
}

TEST(SplitOverrideSource, FindsTheOneDefinition) {
    // Comments don't count in the search, so a commented-out Foo is neither the definition nor a
    // second one. The name must match as a whole word after an accepted return type: FooBar, _Foo,
    // a bare call and bool Foo() all give no definition. A lone void between the parentheses means
    // zero arguments.
    const struct {
        const char* source;
        int arguments; // -1: no signature
        bool returnsValue;
        std::string error;
    } cases[] = {
        {"int Foo(int a, string b) { return 1; }", 2, true, ""},
        {"void Foo( void ) {}", 0, false, ""},
        {"void\nFoo\n(\n)\n{}", 0, false, ""},
        {"object Foo(object o) {}", 1, true, ""},
        {"/* void Foo() {} */ float Foo(int a) {}", 1, true, ""},
        {"// void Foo() {}\nvoid Foo(int a, int b, int c) {}", 3, false, ""},
        // A "//" inside a string literal starts no comment.
        {"void Bar() { string s = \"a//b\"; } int Foo(int a) {}", 1, true, ""},
        {"void Bar() { string s = \"a\\\"//b\"; } int Foo(int a) {}", 1, true, ""},
        {"void Foo() {} int Foo(int a) {}", -1, false, "defines Foo more than once"},
        {"void Bar() { Foo(); }", -1, false, "defines no function Foo"},
        {"void FooBar() {} void MyFoo() {} void _Foo() {}", -1, false, "defines no function Foo"},
        {"bool Foo() {}", -1, false, "defines no function Foo"},
        {"void Foo(", -1, false, "defines no function Foo"},
        {"void Foo() {} void Foo(", 0, false, ""}, // no ')' after the second: the first decides
        {"Foo", -1, false, "defines no function Foo"},
        {"", -1, false, "defines no function Foo"},
        {"/* unterminated void Foo() {}", -1, false, "defines no function Foo"},
    };
    for (const auto& c : cases) {
        vd::Override override;
        override.function = "Foo";
        override.source = c.source;
        std::string error;
        const auto signature = vd::splitOverrideSource(override, error);
        if (c.arguments < 0) {
            EXPECT_FALSE(signature) << c.source;
            EXPECT_EQ(error, c.error) << c.source;
        } else {
            // Has to be ASSERT, since the lines below read through signature.
            ASSERT_TRUE(signature) << c.source << ": " << error;
            EXPECT_EQ(signature->arguments, c.arguments) << c.source;
            EXPECT_EQ(signature->returnsValue, c.returnsValue) << c.source;
        }
    }
}

} // namespace
