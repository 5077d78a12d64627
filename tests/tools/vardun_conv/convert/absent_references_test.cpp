// A string, function or variable that the input names and lacks is still missing from the
// converted script, and the code check still tells of it: the converter's own strings and
// functions come after the input's, and only the converter's own instructions name them.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/script/decompile/decompiler.h"
#include "tests/support/assembler.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"
#include "tools/vardun_conv/convert/code_model.h"
#include "tools/vardun_conv/convert/round_trip.h"

namespace {

using vd::LibraryKind;
using vd::Note;
using vd::test::listing;
using vd::test::row;

// Five functions and one string: VdStub comes at 5, then VdDispatch0 when the map calls
// Dispatcher, then VdHost when it calls GetHost. The converted script's strings are VdStub's two
// and VdHost's one.
std::string mapScript(const std::string& global, const std::string& body, const std::string& init) {
    return "string \"s\"\nfunc GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1,1\n" + global +
           "    Return\nfunc Dispatcher args=1 symbols=1\n    Return\nfunc F symbols=1\n" + body +
           "    Return\nfunc MapInitialize\n" + init + "    CallScript F\n    Return\n";
}

const std::string kDispatch = "    PushInt 3\n    CallScript Dispatcher\n";
const std::string kHost = "    CallBuiltin GetHost\n";

vd::Rules dispatchRules() {
    vd::Rules rules;
    rules.libraryNames = {"Dispatcher", "OnUse"};
    rules.library = {row("Dispatcher", LibraryKind::Dispatch), row("OnUse", LibraryKind::Call, "VdOnUse")};
    return rules;
}

std::string problem(const nox::script::ScriptFile& script, size_t f) {
    return nox::script::checkFunctionCode(script, f).value_or("none");
}

TEST(AbsentReferences, TheCodeCheckTellsOfThemAfterTheConversionAsBefore) {
    struct Case {
        const char* what;
        std::string global, body, init;
        size_t function;
        std::string before, after;
        std::string moved; // the names the MapInitialize pass lists; empty: none moved
    };
    const Case cases[] = {
        {"a string one past the input's", "", "    PushString 1\n    CallBuiltin PrintToAll\n", "", 3,
         "F at 0: no string 1", "F at 0: no string 2", ""},
        {"a string five past", "", "    PushString 5\n    CallBuiltin PrintToAll\n", kHost, 3,
         "F at 0: no string 5", "F at 0: no string 7", ""},
        {"VdStub's index", "", "    CallScript 5\n", "", 3, "F at 0: no function 5", "F at 0: no function 6", ""},
        {"VdDispatch0's index", "", "    PushInt 1\n    CallScript 6\n", kDispatch, 3, "F at 2: no function 6",
         "F at 2: no function 8", ""},
        {"VdHost's index", "", "    CallScript 7\n", kDispatch + kHost, 3, "F at 0: no function 7",
         "F at 0: no function 10", ""},
        // GLOBAL's statements: the faulty ones stay where the check tells of them, and the sound
        // ones move, with the runtime functions that the passes made them call.
        {"GLOBAL: a string", "    PushString 1\n    CallBuiltin PrintToAll\n" + kHost, "", "", 1,
         "GLOBAL at 0: no string 1", "GLOBAL at 0: no string 3", "VdHost"},
        {"GLOBAL: VdStub's index", "    CallScript 5\n" + kDispatch, "", "", 1, "GLOBAL at 0: no function 5",
         "GLOBAL at 0: no function 7", "VdDispatch0"},
        {"GLOBAL: VdDispatch0's index", kDispatch + "    CallScript 6\n", "", "", 1, "GLOBAL at 4: no function 6",
         "GLOBAL at 0: no function 8", "VdDispatch0"},
        {"GLOBAL: VdHost's index", kHost + kDispatch + "    CallScript 7\n", "", "", 1,
         "GLOBAL at 6: no function 7", "GLOBAL at 0: no function 10", "VdHost, VdDispatch0"},
        {"GLOBAL: a variable", "    LoadVarInt 1 9\n    CallBuiltin ObjectOn\n" + kHost, "", "", 1,
         "GLOBAL at 0: no variable 9", "GLOBAL at 0: no variable 9", "VdHost"},
        {"GLOBAL: an object variable", "    LoadVarInt 0 -2\n    CallBuiltin ObjectOn\n" + kHost, "", "", 1,
         "GLOBAL at 0: no variable -2", "GLOBAL at 0: no variable -2", "VdHost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const nox::script::ScriptFile script = vd::test::assembleScript(mapScript(c.global, c.body, c.init));
        ASSERT_EQ(problem(script, c.function), c.before);
        const vd::ScriptConversion conversion = vd::test::convert(script, dispatchRules());
        const nox::script::ScriptFile& out = conversion.script;
        EXPECT_EQ(problem(out, c.function), c.after);
        for (size_t f = 0; f < out.functions.size(); ++f)
            if (f != c.function) {
                EXPECT_EQ(problem(out, f), "none") << out.functions[f].name;
            }
        const std::vector<Note> moved{{"GLOBAL", "set-up calls moved to MapInitialize's start, after the "
                                                 "initialisers: " + c.moved}};
        EXPECT_EQ(conversion.tally.warnings, c.moved.empty() ? std::vector<Note>{} : moved);
        // convertChecks reports it: the map isn't clean.
        const vd::CheckResult checks = vd::convertChecks(script, out);
        EXPECT_FALSE(checks.checkClean);
        EXPECT_EQ(checks.checkProblems, std::vector<std::string>{"check: " + c.after});
    }
}

// A function value that names no function of the input: a timer's, the engine's item-use
// call's and UOperatorLoadFunction's name as far past the converted script's functions, and the
// decompiler tells of the timer's as before.
TEST(AbsentReferences, FunctionValuesPastTheInputsFunctionsNameNoneOfTheConverters) {
    const std::string text = "string \"s\"\nfunc GLOBAL\n    Return\nfunc GLOBAL symbols=1,1,1,1,1\n    Return\n"
                             "func Dispatcher args=1 symbols=1\n    Return\nfunc OnUse args=2 symbols=1,1\n    Return\n"
                             "func UOperatorLoadFunction result=1 args=1 symbols=1\n    LoadVarInt 0 0\n"
                             "    Return0\n    Return\n"
                             "func F symbols=1\n    PushInt 1\n    PushInt 7\n    CallBuiltin SecondTimer\n"
                             "    PushInt 8\n    LoadVarInt 0 0\n    CallScript OnUse\n"
                             "    LoadVarPtr 1 4\n    PushInt 9\n    CallScript UOperatorLoadFunction\n    StoreInt\n"
                             "    Return\nfunc MapInitialize\n" +
                             kDispatch + "    CallScript F\n    Return\n";
    const nox::script::ScriptFile script = vd::test::assembleScript(text);
    vd::Rules rules = dispatchRules();
    rules.libraryNames.insert("UOperatorLoadFunction");
    rules.library.push_back(row("UOperatorLoadFunction", LibraryKind::Identity));
    const vd::ScriptConversion conversion = vd::test::convert(script, rules);
    // Seven functions, then VdStub and VdDispatch0: the values stay at the end, one and two
    // past it.
    const uint32_t timer = *nox::script::findBuiltin("SecondTimer");
    ASSERT_EQ(conversion.script.functions.size(), 9u);
    EXPECT_EQ(listing(conversion.script, "F"),
              "args 0 result 0\nPushInt 1\nPushInt 9\nCallBuiltin " + std::to_string(timer) +
                  "\nPushInt 10\nLoadVarInt 0 0\nCallScript OnUse\nLoadVarPtr 1 4\nPushInt 11\nStoreInt\nReturn\n");
    const std::string note = "F: different: a function argument that isn't a function";
    const nox::script::DecompileResult before = nox::script::decompile(script, {});
    EXPECT_NE(std::find(before.notes.begin(), before.notes.end(), note), before.notes.end());
    const vd::RoundTrip trip = vd::roundTripCheck(script, conversion.script, {});
    const std::vector<std::string>& lines = trip.checks.checkProblems;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "decompile: " + note), lines.end());
}

// A GLOBAL that doesn't decode keeps its own words, but what they name and the input lacks is
// named past the converted script's ends as well.
TEST(AbsentReferences, AGlobalThatDoesNotDecodeNamesPastTheEndsToo) {
    const nox::script::ScriptFile script = vd::test::assembleScript(
        mapScript("    PushString 1\n    CallBuiltin PrintToAll\n    CallScript 5\n    Jump 99\n", "", ""));
    ASSERT_EQ(problem(script, 1), "GLOBAL at 0: no string 1");
    const vd::ScriptConversion conversion = vd::test::convert(script, dispatchRules());
    ASSERT_EQ(conversion.script.functions.size(), 6u);
    ASSERT_EQ(conversion.script.strings.size(), 2u);
    EXPECT_EQ(conversion.script.functions[1].code,
              vd::test::assembleCode("PushString 2\nCallBuiltin PrintToAll\nCallScript 6\nJump 99\nReturn\n"));
}

TEST(AbsentReferences, TheAbsentFormKeepsTheDistancePastTheEnd) {
    vd::Code code;
    code.ins = {code.make(vd::op::PushString, 2),  code.make(vd::op::PushString, 3),
                code.make(vd::op::CallScript, 4),  code.make(vd::op::CallScript, -1),
                code.make(vd::op::PushInt, 9),     code.make(vd::op::LoadVarInt, 0, 7)};
    vd::markAbsentReferences(code, 3, 4);
    EXPECT_EQ(code.ins[0].argument, 2); // string 2 of 3
    EXPECT_EQ(code.ins[1].argument, vd::kAbsent);
    EXPECT_EQ(code.ins[1].argument2, 0);
    EXPECT_EQ(code.ins[2].argument, vd::kAbsent);
    EXPECT_EQ(code.ins[2].argument2, 0);
    EXPECT_EQ(code.ins[3].argument, vd::kAbsent);
    EXPECT_EQ(static_cast<uint32_t>(code.ins[3].argument2), 0xFFFFFFFFu - 4);
    EXPECT_EQ(code.ins[4].argument, 9);
    EXPECT_EQ(code.ins[5].argument2, 7);
    EXPECT_EQ(vd::pastEnd(10, 0), 10u);
    EXPECT_EQ(vd::pastEnd(10, 5), 15u);
    EXPECT_EQ(vd::pastEnd(10, 0xFFFFFFFFu - 4), 0xFFFFFFFFu);
}

} // namespace
