/*
 * Exercises how calls that print texts per language become numbered texts: giving out ids,
 * fingerprinting code, reading joined strings into a pattern with placeholders, and merging
 * language branches. Most tests drive a Converter held by Prepared directly, so they can set its
 * state, such as the id base, before calling one step. Limits get special attention: past the
 * number of texts per map or the size of an alignment table, the conversion must decline and
 * record why.
 */
#include <gtest/gtest.h>

#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/language_fixture.h"

namespace {

using namespace vd::test;
using vd::Ins;

// Ids start at the base plus one. The first field of a record plays no part in equality, so the
// record with 9 shares 30001, while a different text or different flags take a new number.
TEST(TextIds, NumberedFromTheMapBaseAndSharedByEqualTexts) {
    const nox::script::ScriptFile script = compileSource("void MapInitialize() { }");
    vd::Rules rules;
    Prepared p(script, rules);
    p.context.textIdBase = 30000;
    vd::Converter& c = p.converter;
    const vd::TextRecord first{0, "k", "r", "e", "", 0, false};
    EXPECT_EQ(c.textId(first), 30001);
    EXPECT_EQ(c.textId({0, "k", "r", "e2", "", 0, false}), 30002);
    EXPECT_EQ(c.textId({9, "k", "r", "e", "", 0, false}), 30001);
    EXPECT_EQ(c.textId({0, "k", "r", "e", "", vd::kUntoldKorean, false}), 30003);
    ASSERT_EQ(c.tally.languageTexts.size(), 3u);
    EXPECT_EQ(c.tally.languageTexts[0].id, 30001);

    // An attempt taken back leaves no id behind, so the next text takes the next number.
    const vd::TextSnapshot snapshot(c);
    // This text takes 30004 only until the restore, which removes its record and frees the number
    // for the next text.
    EXPECT_EQ(c.textId({0, "a", "b", "c", "", 0, false}), 30004);
    snapshot.restore(c);
    EXPECT_EQ(c.tally.languageTexts.size(), 3u);
    EXPECT_EQ(c.textId({0, "x", "y", "z", "", 0, false}), 30004);

    // The map's ids end before the next map's: the 10001st text gets none.
    for (int i = 0; c.texts.size() < vd::kMaxTextsPerMap; ++i)
        ASSERT_TRUE(c.textId({0, "", "", std::to_string(i), "", 0, false}));
    // The loop adds a distinct text each time until the map holds 10000, so the last id is 40000.
    EXPECT_EQ(c.tally.languageTexts.back().id, 30000 + 10000);
    EXPECT_EQ(c.textId({0, "", "", "one more", "", 0, false}), std::nullopt);
    // A full map refuses new texts only; one it already holds still gets its id.
    EXPECT_EQ(c.textId(first), 30001);
}

TEST(TextIds, AChainNeedingMoreThanAMapHoldsStays) {
    const nox::script::ScriptFile script = compileSource(
        kLanguageRoutines + "void MapInitialize() {\n" +
        chain("PrintAll(\"k\");", "PrintAll(\"r\");", "PrintAll(\"e\");") + "}\n");
    const vd::Rules rules = languageRules();
    Prepared p(script, rules);
    vd::Converter& c = p.converter;
    // Fills the map completely before the language pass runs, so the chain's own text can get no
    // id. The pass must then change nothing and leave one fallback, whose reason joins two
    // messages with "; ".
    for (size_t i = 0; i < vd::kMaxTextsPerMap; ++i)
        c.textId({0, "", "", std::to_string(i), "", 0, false});
    const size_t f = *script.findFunction("MapInitialize");
    EXPECT_EQ(c.languagePass(f), 0u);
    ASSERT_EQ(c.tally.languageFallbacks.size(), 1u);
    EXPECT_EQ(c.tally.languageFallbacks[0].what,
              "more than 10000 texts in one map; more than 10000 texts in one map");
}

TEST(Fingerprints, InstructionsByNumbersAndStringsByText) {
    const std::vector<std::string> strings{"ab", "ab"};
    // Each instruction gives its opcode, its argument as an unsigned number (-1 prints as
    // 4294967295) and its third number; the fourth is left out. A string push (opcode 6) gives the
    // length and text instead, as in "s2:ab", unless its index lies outside the table: index 7 of
    // two strings stays as numbers.
    EXPECT_EQ(vd::fingerprint({{4, -1, 0, 1}, {6, 0, 0, 2}, {6, 7, 0, 3}}, strings),
              "4:4294967295:0;s2:ab;6:7:0;");
    // Different indexes and different last numbers, but the same text, so the fingerprints must be
    // equal.
    EXPECT_EQ(vd::fingerprint({{6, 0, 0, 1}}, strings), vd::fingerprint({{6, 1, 0, 9}}, strings));
}

TEST(JoinedTexts, ValuesNumberedOnceAndHandedOnInChunksOfThree) {
    const nox::script::ScriptFile script = compileSource(
        "void MapInitialize() { int n = 2; Print(\"a\" + IntToString(n) + \"b\" + IntToString(n)); }");
    vd::Rules rules;
    Prepared p(script, rules);
    vd::Converter& c = p.converter;
    const size_t f = *script.findFunction("MapInitialize");
    c.currentFunction = static_cast<int32_t>(f);
    vd::Code& code = c.codes[f];
    const vd::Tree tree = vd::buildTree(code, c.view(f));
    // Opcode 73 joins two strings. The joins nest to the left, so the last one in the code is the
    // outermost and covers the whole text.
    int top = -1;
    for (size_t k = 0; k < code.ins.size(); ++k)
        if (code.ins[k].opcode == 73)
            top = static_cast<int>(k);
    std::vector<vd::JoinedValue> values;
    std::string error;
    EXPECT_EQ(c.readJoinedText(code, tree, top, values, error), "a{1}b{1}");
    // Both IntToString calls read the same variable, so they share placeholder {1} and one value.
    // The stored code is the bare load of the int, without the conversion to a string.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].kind, 'i');
    ASSERT_EQ(values[0].code.size(), 1u);
    EXPECT_EQ(values[0].code[0].opcode, vd::op::LoadVarInt);

    // Four values: VdTextArgs with the first three, VdTextMore with the fourth and two zeros.
    std::vector<vd::JoinedValue> four;
    for (int v = 1; v <= 4; ++v)
        four.push_back({'i', {{vd::op::PushInt, v * 10, 0, 0}}});
    // Each call takes six instructions: the function name, the text id, three values and the call
    // itself. The fourth value starts a second call that repeats the id 30007 and fills its two
    // free places with zeros.
    const std::vector<Ins> calls = c.textArgsCalls(code, 30007, four);
    std::vector<std::pair<int32_t, int32_t>> shape;
    // The index of an interned string depends on what the table already holds, so it is compared
    // as 0 here. The names are checked below at positions 0 and 6, where the two calls begin.
    for (const Ins& ins : calls)
        shape.push_back({ins.opcode, ins.opcode == vd::op::PushString ? 0 : ins.argument});
    const std::vector<std::pair<int32_t, int32_t>> expected{
        {6, 0}, {4, 30007}, {4, 10}, {4, 20}, {4, 30}, {69, 1034},
        {6, 0}, {4, 30007}, {4, 40}, {4, 0},  {4, 0},  {69, 1034}};
    EXPECT_EQ(shape, expected);
    EXPECT_EQ(c.out.strings[static_cast<size_t>(calls[0].argument)], "VdTextArgs");
    EXPECT_EQ(c.out.strings[static_cast<size_t>(calls[6].argument)], "VdTextMore");
}

TEST(JoinedTexts, ALongChainOfJoinsIsReadWithoutRecursion) {
    const nox::script::ScriptFile script = compileSource("void MapInitialize() { Print(\"x\"); }");
    vd::Rules rules;
    Prepared p(script, rules);
    vd::Converter& c = p.converter;
    const int32_t x = c.internString("x");
    vd::Code code;
    code.ins.push_back(code.make(vd::op::PushString, x));
    const int parts = 300000;
    // Each round pushes one more "x" and joins it to everything before it, giving a tree 299999
    // joins deep. A reader that called itself once per level could run out of stack.
    for (int i = 1; i < parts; ++i) {
        code.ins.push_back(code.make(vd::op::PushString, x));
        code.ins.push_back(code.make(73));
    }
    const vd::Tree tree = vd::buildTree(code, c.view(2));
    std::vector<vd::JoinedValue> values;
    std::string error;
    const std::optional<std::string> text =
        c.readJoinedText(code, tree, static_cast<int>(code.ins.size()) - 1, values, error);
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(*text, std::string(parts, 'x'));

    // Extends the same chain with a string index outside the table. The tree is built again
    // because the old one describes the code before these two instructions.
    code.ins.push_back(code.make(vd::op::PushString, 99999));
    code.ins.push_back(code.make(73));
    const vd::Tree bad = vd::buildTree(code, c.view(2));
    EXPECT_EQ(c.readJoinedText(code, bad, static_cast<int>(code.ins.size()) - 1, values, error), std::nullopt);
    EXPECT_EQ(error, "a string that isn't the script's");
}

// The unequal lengths rule out pairing the calls by position, so an alignment is needed. Its table
// would take at least 2100 * 2101 = 4412100 cells, above the limit of 4194304, and the chain is
// left with both reasons recorded.
TEST(TextCallMerge, AnAlignmentTableTooLargeIsRefused) {
    // 2100 calls against 2101: more cells than one alignment may take.
    std::string text = "func GLOBAL\n    Return\nfunc GLOBAL\n    Return\n"
                       "func CheckGameKorLanguage result=1\n    PushInt 0\n    Return\n"
                       "func PrintTo args=2 symbols=1,1\n    Return\n"
                       "func MapInitialize\n    CallScript CheckGameKorLanguage\n    JumpIfNot english\n";
    for (int i = 0; i < 2100; ++i)
        text += "    PushString \"k\"\n    PushInt 1\n    CallScript PrintTo\n";
    text += "    Jump done\nenglish:\n";
    for (int i = 0; i < 2101; ++i)
        text += "    PushString \"e\"\n    PushInt 2\n    CallScript PrintTo\n";
    text += "done:\n    Return\n";
    const nox::script::ScriptFile script = vd::test::assembleScript(text);
    vd::MapContext context;
    vd::ScriptConversion conversion;
    vd::applyConverter(languageRules(), conversion, script, context, 1);
    ASSERT_EQ(conversion.tally.languageFallbacks.size(), 1u);
    EXPECT_EQ(conversion.tally.languageFallbacks[0].what,
              "branches of different lengths; too many text calls to align (more than 4194304 table cells)");
}

} // namespace
