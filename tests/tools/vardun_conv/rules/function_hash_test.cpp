/*
 * Checks the hash that identifies a script function by its content. functionHashText writes a
 * function as a head (version, argument count, result flag, symbol sizes) and one line per
 * instruction, with strings and called functions written out instead of their indexes;
 * functionHash is the FNV-1a 64 of that text in 16 hex digits. The tests build small scripts in
 * memory and compare both, then write scripts into map files to check the per-map tables of name
 * and hash.
 */
#include "tools/vardun_conv/rules/function_hash.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "formats/bytes/text.h"
#include "formats/script/opcodes.h"
#include "tests/support/map_builder.h"
#include "tests/support/rules_folder.h"

namespace {

using nox::script::Function;
using nox::script::ScriptFile;

Function makeFunction(std::string name, std::vector<uint32_t> code, uint32_t arguments = 0, uint32_t result = 0,
                      std::vector<uint32_t> symbols = {}) {
    Function f;
    f.name = std::move(name);
    f.argumentCount = arguments;
    f.resultFlag = result;
    f.symbolSizes = std::move(symbols);
    // The code is a flat list of 32-bit words, each opcode followed directly by its operands.
    f.code = std::move(code);
    return f;
}

// A script of GLOBAL, GLOBAL and the given functions.
ScriptFile scriptWith(std::vector<Function> functions, std::vector<std::string> strings = {}) {
    ScriptFile script;
    script.strings = std::move(strings);
    // The first GLOBAL has one symbol of size 0, the second has none, so their hashes differ. The
    // given functions start at index 2, which is the index most tests ask for.
    script.functions.push_back(makeFunction("GLOBAL", {}, 0, 0, {0}));
    script.functions.push_back(makeFunction("GLOBAL", {}));
    for (Function& f : functions) script.functions.push_back(std::move(f));
    script.rebuildIndex();
    return script;
}

TEST(Fnv1a64, PublishedVectors) {
    EXPECT_EQ(vd::fnv1a64(""), 0xCBF29CE484222325ull);
    EXPECT_EQ(vd::fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
    EXPECT_EQ(vd::fnv1a64("foobar"), 0x85944171F73967E8ull);
}

TEST(FunctionHash, TheDocumentedExample) {
    // LoadVarInt 0 0, PushInt 1, IntAdd, Return
    const ScriptFile script = scriptWith({makeFunction("Inc", {0, 0, 0, 4, 1, 7, 72}, 1, 1, {1, 1})});
    // The head reads: 1 argument, result 1, two symbols of size 1, with a comma after each size.
    // In the code, word 0 takes two operands, 4 takes one, and 7 and 72 take none, which makes
    // four lines out of seven words.
    EXPECT_EQ(vd::functionHashText(script, 2), "vd1;1;1;1,1,;0 0 0\n4 1\n7\n72\n");
    // FNV-1a 64 of that text, computed apart from this code.
    EXPECT_EQ(vd::functionHash(script, 2), "77e8f11a4f99d89d");
}

TEST(FunctionHash, EmptyFunctionAndLeadingZeros) {
    const ScriptFile script = scriptWith({makeFunction("Empty", {})});
    EXPECT_EQ(vd::functionHashText(script, 2), "vd1;0;0;;");
    // The leading zero must stay, so that the text is 16 digits long.
    EXPECT_EQ(vd::functionHash(script, 2), "03afbbc4f50c43b8");
    EXPECT_EQ(vd::functionHashText(script, 0), "vd1;0;0;0,;"); // function 0's implicit symbol
    // The script holds functions 0 to 2, so 3 is the first index out of range.
    EXPECT_THROW(vd::functionHash(script, 3), std::out_of_range);
}

TEST(FunctionHash, OperandTexts) {
    // Word 6 writes its string after the length in bytes: "a", LF, "b" and a two-byte letter make
    // s5. The length keeps a string with a line break from passing for further instructions. An
    // index with no string or function behind it is written as # and the number. Other operands
    // are printed as unsigned decimals, so the float bits 0x3F800000 become 1065353216.
    const struct {
        std::vector<uint32_t> code;
        std::string text; // after the head "vd1;0;0;;"
    } cases[] = {
        {{6, 1}, "6 s0:\n"},
        {{6, 2}, "6 s5:a\nb\xC3\xA9\n"},
        {{6, 7}, "6 s2:#7\n"},
        {{70, 2}, "70 f:Empty\n"},
        {{70, 9}, "70 f:#9\n"},
        {{69}, "69\n"},                  // cut short: no operand read past the end
        {{0, 1}, "0 1\n"},
        {{4, 0xFFFFFFFF, 5, 0x3F800000, 19, 0}, "4 4294967295\n5 1065353216\n19 0\n"},
        {{200, 71, 74, 4}, "200\n71\n74\n4\n"}, // unknown words take no operands
        {{4, 2}, "4 2\n"},                 // its own index outside the prologue is a number
    };
    for (const auto& c : cases) {
        const ScriptFile script = scriptWith({makeFunction("Empty", c.code)}, {"x", "", "a\nb\xC3\xA9"});
        EXPECT_EQ(vd::functionHashText(script, 2), "vd1;0;0;;" + c.text) << c.text;
    }
}

TEST(FunctionHash, SelfNamingPrologue) {
    const uint32_t link = 0x4B4E494C;
    // Only the first case ends in "4 self": the code must begin with 4 and the link word, then 2
    // with 0 as its first operand, then 4 with the function's own index. Another index, another
    // first operand, another opening number or an instruction in between leaves the plain number.
    const struct {
        std::vector<uint32_t> code;
        std::string text;
    } cases[] = {
        {{4, link, 2, 0, 5, 4, 2}, "4 1263421772\n2 0 5\n4 self\n"},
        {{4, link, 2, 0, 5, 4, 3}, "4 1263421772\n2 0 5\n4 3\n"},
        {{4, link, 2, 1, 5, 4, 2}, "4 1263421772\n2 1 5\n4 2\n"},
        {{4, 7, 2, 0, 5, 4, 2}, "4 7\n2 0 5\n4 2\n"},
        {{4, link, 71, 2, 0, 5, 4, 2}, "4 1263421772\n71\n2 0 5\n4 2\n"},
    };
    for (const auto& c : cases) {
        const ScriptFile script = scriptWith({makeFunction("F", c.code)});
        EXPECT_EQ(vd::functionHashText(script, 2), "vd1;0;0;;" + c.text) << c.text;
    }
}

TEST(FunctionHash, IndependentOfNumberingButNotOfContent) {
    const uint32_t link = 0x4B4E494C;
    // F pushes "hello", calls G, and names itself in its prologue.
    const std::vector<uint32_t> codeA = {4, link, 2, 0, 0, 4, 2, 6, 0, 70, 3, 71};
    const ScriptFile a = scriptWith({makeFunction("F", codeA, 0, 1), makeFunction("G", {71})}, {"hello", "other"});
    // The same function at index 3, its string at index 1, G at index 2.
    const std::vector<uint32_t> codeB = {4, link, 2, 0, 0, 4, 3, 6, 1, 70, 2, 71};
    // The result is 7 here and 1 in the other script; both count simply as set.
    const ScriptFile b = scriptWith({makeFunction("G", {71}), makeFunction("F", codeB, 0, 7)}, {"other", "hello"});
    EXPECT_EQ(vd::functionHash(a, 2), vd::functionHash(b, 3));

    const ScriptFile changed = scriptWith({makeFunction("F", codeA, 0, 1), makeFunction("G", {71})}, {"hellp", "other"});
    EXPECT_NE(vd::functionHash(a, 2), vd::functionHash(changed, 2));
    // A function's own name and symbUnused aren't part of the text, while the name of a function
    // it calls is.
    Function renamed = makeFunction("Other", codeA, 0, 1);
    renamed.symbUnused = 99;
    const ScriptFile sameCode = scriptWith({std::move(renamed), makeFunction("G", {71})}, {"hello", "other"});
    EXPECT_EQ(vd::functionHash(a, 2), vd::functionHash(sameCode, 2));
}

// Regression: functionHash built the whole canonical text before hashing it, so a function
// that pushes one long string many times needed memory far beyond the size of its map. It now
// hashes the text as it is made; the value must stay that of the text.
TEST(FunctionHash, HashesTheTextAsItIsMade) {
    const uint32_t link = 0x4B4E494C;
    // Starts with the prologue, a missing string, a known and a missing function and an unknown
    // word, so that the streamed hash meets each of these forms.
    std::vector<uint32_t> code = {4, link, 2, 0, 0, 4, 2, 6, 9, 70, 3, 70, 8, 200};
    for (int i = 0; i < 1024; ++i) {
        code.push_back(6);
        code.push_back(i % 2);
    }
    code.push_back(69); // cut short
    const ScriptFile script =
        scriptWith({makeFunction("F", code, 2, 5, {1, 3}), makeFunction("G", {71})}, {std::string(16384, 'q'), "a\nb"});
    const std::string text = vd::functionHashText(script, 2);
    // The 512 pushes of the 16384-byte string alone make 1024 * 8192 bytes; the rest of the text
    // takes it above that.
    ASSERT_GT(text.size(), 1024u * 8192u);
    EXPECT_EQ(vd::functionHash(script, 2),
              nox::format("%016llx", static_cast<unsigned long long>(vd::fnv1a64(text))));
    EXPECT_THROW(vd::functionHashText(script, 4), std::out_of_range);
}

std::vector<uint8_t> scriptBytes() {
    return scriptWith({makeFunction("Twin", {71}), makeFunction("Twin", {72}), makeFunction("Solo", {})}).write();
}

TEST(MapFunctionHashes, EveryFunctionOfAMap) {
    vd::test::TempFolder folder("vd_function_hash");
    const auto path = vd::test::MapBuilder().script(scriptBytes()).writeTo(folder.path() / "a.map");
    const ScriptFile script = nox::script::readScriptFile(scriptBytes());
    const std::map<std::string, std::string> expected = {
        {"GLOBAL", vd::functionHash(script, 0)}, {"Twin", vd::functionHash(script, 2)}, {"Solo", vd::functionHash(script, 4)}};
    // The two Twins must differ, or the table couldn't show that the first function of a repeated
    // name is the one kept.
    EXPECT_NE(vd::functionHash(script, 2), vd::functionHash(script, 3));
    EXPECT_EQ(vd::mapFunctionHashes(path), expected);
    EXPECT_EQ(vd::readMapFunctionHashes(path), expected);
}

TEST(MapFunctionHashes, FailuresAreToldFromMapsWithoutScript) {
    vd::test::TempFolder folder("vd_function_hash");
    const auto noScript = vd::test::MapBuilder().raw("MapInfo", {}).writeTo(folder.path() / "plain.map");
    // A map with no script, or an empty one, is a normal result and doesn't throw.
    EXPECT_TRUE(vd::readMapFunctionHashes(noScript).empty());
    const auto emptyScript = vd::test::MapBuilder().script({}).writeTo(folder.path() / "empty.map");
    EXPECT_TRUE(vd::readMapFunctionHashes(emptyScript).empty());

    std::vector<uint8_t> bad = scriptBytes();
    // Cuts the script short inside its last function, so reading it fails.
    bad.resize(bad.size() - 6);
    const auto badScript = vd::test::MapBuilder().script(bad).writeTo(folder.path() / "bad.map");
    const auto missing = folder.path() / "missing.map";
    for (const auto& path : {badScript, missing}) {
        // On a failure mapFunctionHashes gives an empty table, just as for a map without script;
        // readMapFunctionHashes throws, so a caller can tell the two apart.
        EXPECT_TRUE(vd::mapFunctionHashes(path).empty());
        EXPECT_ANY_THROW(vd::readMapFunctionHashes(path));
    }
}

} // namespace
