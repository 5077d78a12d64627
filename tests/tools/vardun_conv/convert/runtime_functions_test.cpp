/*
 * Tests the step that finishes a converted script: appending the runtime functions it needs,
 * numbering its strings anew and laying out variables that have grown. The first two tests run a
 * whole conversion and look at the resulting script. The last one sets growth amounts on a
 * prepared converter and calls the step directly.
 */
#include <gtest/gtest.h>

#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/converter_frame.h"

namespace {

using vd::LibraryKind;
using vd::test::compileSource;
using vd::test::row;

// Called with the map's own function count as first, it gives just the functions the conversion
// appended.
std::vector<std::string> namesFrom(const nox::script::ScriptFile& script, size_t first) {
    std::vector<std::string> names;
    for (size_t f = first; f < script.functions.size(); ++f)
        names.push_back(script.functions[f].name);
    return names;
}

TEST(RuntimeFunctions, WhatIsAppendedDependsOnDispatchAndHostCalls) {
    struct Case {
        const char* body; // MapInitialize's statements
        std::vector<std::string> added;
    };
    // VdStub is added in all four cases, the others when a call needs them, and VdHost comes last
    // when it is there. The checks below rely on that order when they look at added.back().
    const std::vector<Case> cases = {
        {"", {"VdStub"}},
        {"g = GetHost();", {"VdStub", "VdHost"}},
        {"D(1);", {"VdStub", "VdDispatch0"}},
        {"D(1); g = GetHost();", {"VdStub", "VdDispatch0", "VdHost"}},
    };
    for (const Case& c : cases) {
        const nox::script::ScriptFile script =
            compileSource(std::string("int g;\nvoid D(int i) { }\nvoid MapInitialize() { ") + c.body + " }\n");
        vd::Rules rules;
        rules.libraryNames = {"D"};
        // The row is there in every case, also where D isn't called, so it is the call and not the
        // row that brings in VdDispatch0.
        rules.library = {row("D", LibraryKind::Dispatch)};
        const vd::ScriptConversion conversion = vd::test::convert(script, rules);
        EXPECT_EQ(namesFrom(conversion.script, script.functions.size()), c.added) << c.body;
        const std::string code = vd::test::listing(conversion.script, "MapInitialize");
        if (c.added.back() == "VdHost") {
            EXPECT_NE(code.find("CallScript VdHost\n"), std::string::npos) << code;
        }
        EXPECT_EQ(conversion.tally.host, c.added.back() == "VdHost" ? 1u : 0u);
        // Goes over the appended functions too, as their code must pass the same check as the
        // map's.
        for (size_t f = 0; f < conversion.script.functions.size(); ++f)
            EXPECT_EQ(nox::script::checkFunctionCode(conversion.script, f), std::nullopt);
    }
}

TEST(RuntimeFunctions, StringConstantsAreRenumberedInOrderOfUse) {
    const nox::script::ScriptFile script = vd::test::assembleScript(R"(
string "unused"
string "a"
func GLOBAL
    Return
func GLOBAL
    Return
func MapInitialize
    PushString "a"
    CallBuiltin PrintToAll
    PushString "a"
    CallBuiltin PrintToAll
    PushString "a"
    CallBuiltin PrintToAll
    Return
)");
    vd::Rules rules;
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    // The unused string is gone, and each push gets an entry of its own: three pushes of "a" give
    // entries 0, 1 and 2. VdDead and VdTodo, which the map's script doesn't have, come after them.
    EXPECT_EQ(conversion.script.strings, (std::vector<std::string>{"a", "a", "a", "VdDead", "VdTodo"}));
    const uint32_t print = *nox::script::findBuiltin("PrintToAll");
    EXPECT_EQ(conversion.script.functions[2].code,
              (std::vector<uint32_t>{6, 0, 69, print, 6, 1, 69, print, 6, 2, 69, print, 72}));
}

TEST(RuntimeFunctions, GrownVariablesGetTheirNewSizesAndOffsets) {
    const nox::script::ScriptFile script =
        compileSource("int a;\nint b[3];\nint c;\nvoid MapInitialize() { int x[2]; int y; a = 1; }\n");
    vd::Rules rules;
    vd::test::Prepared p(script, rules);
    vd::Converter& converter = p.converter;
    const std::vector<uint32_t> globals = script.functions[1].symbolSizes;
    const size_t b = globals.size() - 2; // the globals follow the language globals
    // A key says whether the symbol is a global, then gives the function and the symbol. The value
    // is the number of words to add, not the new size: b grows from 3 to 4.
    converter.arrayGrowth[{true, 1, static_cast<int32_t>(b)}] = 1;
    converter.arrayGrowth[{false, 2, 0}] = 2;
    converter.arrayGrowth[{false, 2, 7}] = 5; // no such symbol: nothing changes
    converter.addRuntimeFunctions();
    const nox::script::Function& g = converter.out.functions[1];
    EXPECT_EQ(g.symbolSizes[b], 4u);
    // c has to move up behind the longer b, or the two would share a word.
    EXPECT_EQ(g.symbolOffsets[b + 1], g.symbolOffsets[b] + 4);
    EXPECT_EQ(g.localsSize, script.functions[1].localsSize + 1);
    const nox::script::Function& f = converter.out.functions[2];
    // x grows from 2 words to 4, y keeps its 1 and moves from offset 2 to 4, which makes 5 words
    // of locals.
    EXPECT_EQ(f.symbolSizes, (std::vector<uint32_t>{4, 1}));
    EXPECT_EQ(f.symbolOffsets, (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(f.localsSize, 5u);
}

} // namespace
