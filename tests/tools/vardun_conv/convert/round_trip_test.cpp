#include "tools/vardun_conv/convert/round_trip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/program_generator.h"
#include "tests/tools/vardun_conv/convert/convert_test_util.h"

namespace {

using vd::test::compileSource;

// count functions F0, F1, ... each adding its own number to its argument.
std::string manyFunctions(int count) {
    // Each function adds a different constant, so no two have the same code, and Fi lands at index
    // i + 2 of the compiled script. With a count of 3 the script has 5 functions.
    std::string source;
    for (int i = 0; i < count; ++i)
        source += "int F" + std::to_string(i) + "(int a)\n{\n    int b = a + " + std::to_string(i) +
                  ";\n    return b;\n}\n";
    return source;
}

size_t countStarting(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
}

// The lines of the problem list that don't begin "decompile: ".
std::vector<std::string> afterNotes(const vd::CheckResult& checks) {
    std::vector<std::string> lines;
    bool notes = true;
    for (const std::string& line : checks.checkProblems) {
        if (notes && line.starts_with("decompile: "))
            continue;
        notes = false;
        lines.push_back(line);
    }
    return lines;
}

TEST(RoundTripCheck, GeneratedProgramsPassEveryCheck) {
    // The seed drives the shape as well as the program. Seed 1 gives 73 lines at depth 2, seed 16
    // gives 60 + 208 % 200 = 68 lines at depth 1, and every third seed asks for all constructs.
    // The seeds are fixed, so a failure can be repeated from the number in its message.
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        vd::test::ProgramShape shape;
        shape.seed = seed;
        shape.lines = 60 + static_cast<uint32_t>(seed * 13 % 200);
        shape.maxDepth = 1 + static_cast<uint32_t>(seed % 4);
        shape.everyConstruct = seed % 3 == 0;
        const nox::script::ScriptFile s = compileSource(vd::test::generateProgram(shape));
        const vd::RoundTrip trip = vd::roundTripCheck(s, s, {});
        const vd::CheckResult& c = trip.checks;
        EXPECT_TRUE(c.noMemoryBuiltins && c.indicesKept && c.checkClean && c.recompileIdentical) << "seed " << seed;
        EXPECT_EQ(countStarting(c.checkProblems, "recompile: "), 0u) << "seed " << seed;
        // An assert, because the next line reads the recompiled script.
        ASSERT_TRUE(trip.recompiled) << "seed " << seed;
        // Compares the written bytes, which is stricter than the flag: a difference the comparison
        // overlooks would still show here.
        EXPECT_EQ(trip.recompiled->write(), s.write()) << "seed " << seed;
    }
}

TEST(RoundTripCheck, RecompileDifferencesAreCappedAfterTheStringLine) {
    const nox::script::ScriptFile before = compileSource(manyFunctions(30));
    // The loop starts at 2 to leave the two GLOBAL functions alone, so the first difference
    // reported is F0's.
    nox::script::ScriptFile converted = before;
    // A word the source can't carry: every function comes back different.
    for (size_t i = 2; i < converted.functions.size(); ++i)
        converted.functions[i].symbUnused = 7;
    const vd::RoundTrip trip = vd::roundTripCheck(before, converted, {});
    EXPECT_FALSE(trip.checks.recompileIdentical);
    ASSERT_TRUE(trip.recompiled);
    // The changed word is neither code, name nor argument count, so the other three checks still
    // pass and recompileIdentical fails alone.
    EXPECT_TRUE(trip.checks.noMemoryBuiltins && trip.checks.indicesKept && trip.checks.checkClean);
    const std::vector<std::string> lines = afterNotes(trip.checks);
    ASSERT_EQ(lines.size(), 25u);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with("recompile: F" + std::to_string(i) + ": ")) << lines[i];
    EXPECT_EQ(countStarting(trip.checks.checkProblems, "decompile: "), 30u) << "every function's note is kept";
}

// A script the decompiler refuses whole has no source: it isn't compiled (the empty text would
// give two empty functions in its place), and the refusal is why it can't be rebuilt.
TEST(RoundTripCheck, ARefusedScriptIsNotCompiled) {
    const nox::script::ScriptFile before = compileSource(manyFunctions(3));
    nox::script::ScriptFile converted = before;
    // Index 2 is F0. One function that can't be read is enough for the whole script to be refused,
    // although F1 and F2 are untouched.
    converted.functions[2].code = {4, 1, 71, 4, 2}; // no final Return: nothing decompiles
    const vd::RoundTrip trip = vd::roundTripCheck(before, converted, {});
    EXPECT_TRUE(trip.source.empty());
    EXPECT_FALSE(trip.recompiled);
    EXPECT_TRUE(trip.compileWarnings.empty());
    ASSERT_FALSE(trip.refusal.empty());
    // The refusal is passed on word for word as the rebuild problem, and again as the first check
    // problem behind its prefix. No recompile line may follow, since there is nothing to compare.
    EXPECT_EQ(trip.rebuildProblem, trip.refusal);
    ASSERT_FALSE(trip.checks.checkProblems.empty());
    EXPECT_EQ(trip.checks.checkProblems.front(), "decompile: " + trip.refusal);
    EXPECT_EQ(countStarting(trip.checks.checkProblems, "recompile: "), 0u);
}

// The rebuilt script is whole when every function comes back with its code; strings alone
// don't count. Otherwise the first function that doesn't is named, with how many more.
TEST(RoundTripCheck, ARebuildIsWholeOnlyWithEveryFunctionAndItsCode) {
    const nox::script::ScriptFile converted = compileSource(manyFunctions(3));
    // Gives a changed copy, so each variant differs from converted by its own change and nothing
    // else.
    const auto with = [&](const std::function<void(nox::script::ScriptFile&)>& change) {
        nox::script::ScriptFile s = converted;
        change(s);
        return s;
    };
    const nox::script::ScriptFile stringsOnly = with([](auto& s) { s.strings.push_back("more"); });
    const nox::script::ScriptFile fewer = with([](auto& s) { s.functions.pop_back(); });
    // Index 3 is F1, the function the message below must name.
    const nox::script::ScriptFile emptied = with([](auto& s) { s.functions[3].code = {71}; });
    // F0 and F2 are both cut, with F1 whole between them: the message names F0 and counts F2 as
    // the one other.
    const nox::script::ScriptFile two = with([](auto& s) { s.functions[2].code = {71}; s.functions[4].code = {71}; });
    EXPECT_EQ(vd::rebuildProblem(converted, &converted, {}), "");
    EXPECT_EQ(vd::rebuildProblem(converted, &stringsOnly, {}), "");
    EXPECT_EQ(vd::rebuildProblem(converted, &fewer, {}), "its source gives 4 functions, not 5");
    const std::string f1 = converted.functions[3].name;
    // The first number is the length of the converted function's code, the second that of the
    // rebuilt one, here cut to a single word.
    EXPECT_EQ(vd::rebuildProblem(converted, &emptied, {}),
              f1 + " doesn't come back whole from its source (code differs at word 0 (" +
                  std::to_string(converted.functions[3].code.size()) + " vs 1 words))");
    EXPECT_TRUE(vd::rebuildProblem(converted, &two, {}).ends_with("), and 1 other function"));
    nox::script::Diagnostic error;
    error.text = "bad";
    error.line = 3;
    // A null script means the source didn't compile, and then the first error is given with its
    // line, here 3.
    EXPECT_TRUE(vd::rebuildProblem(converted, nullptr, {error}).starts_with("its source doesn't compile (source:3:"));
}

TEST(RoundTripCheck, ASourceThatDoesNotCompileListsTwentyFiveErrors) {
    // 41 functions, of which F0 at index 2 already has the name; renaming the rest makes 40
    // definitions too many. The same damaged script is passed on both sides.
    nox::script::ScriptFile s = compileSource(manyFunctions(41));
    for (size_t i = 2; i < s.functions.size(); ++i)
        s.functions[i].name = "F0"; // 40 second definitions
    const vd::RoundTrip trip = vd::roundTripCheck(s, s, {});
    EXPECT_FALSE(trip.recompiled);
    EXPECT_FALSE(trip.checks.recompileIdentical);
    const std::vector<std::string> lines = afterNotes(trip.checks);
    // One heading and 25 errors, though there are at least 40. The cap is on the problem list
    // alone: compileWarnings keeps every error, and the warnings besides.
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], "the decompiled source doesn't compile");
    for (size_t k = 1; k < lines.size(); ++k)
        EXPECT_TRUE(lines[k].starts_with("compile: source:") && lines[k].find(": error: ") != std::string::npos)
            << lines[k];
    const size_t errors = static_cast<size_t>(std::count_if(trip.compileWarnings.begin(), trip.compileWarnings.end(),
                                                            [](const std::string& d) { return d.find(": error: ") != std::string::npos; }));
    EXPECT_GE(errors, 40u);
    EXPECT_GT(trip.compileWarnings.size(), errors) << "the warnings are kept as well";
}

TEST(ConvertChecks, BuiltinsIndicesAndCodeLines) {
    // Foo is 2, A 3, B 4 and C 5; the cases edit the functions by these indices.
    const nox::script::ScriptFile before = compileSource("void Foo() { }\nvoid A() { }\nvoid B() { }\nvoid C() { }\n");
    ASSERT_EQ(before.functions[5].name, "C");
    struct Case {
        const char* what;
        std::function<void(nox::script::ScriptFile&)> edit;
        std::vector<std::string> lines;
        bool builtins, indices, clean;
    };
    // Each case gives the exact problem lines and three flags, so it also shows which checks must
    // not react. In the builtins case 300 is called twice but listed once, after 212, and 1034
    // gets no line. A missing function clears the index flag without a line of its own, while one
    // appended at the end moves no index and is accepted.
    const std::vector<Case> cases = {
        {"unchanged", [](auto&) {}, {}, true, true, true},
        {"builtins 300 and 212",
         [](auto& s) { s.functions[2].code = {69, 300, 69, 212, 69, 300, 69, 1034, 71}; },
         {"builtin 212 is still called", "builtin 300 is still called", "check: Foo at 0: no builtin 300"}, false,
         true, false},
        {"renamed at index 5", [](auto& s) { s.functions[5].name = "Bar"; },
         {"function 5 (C) isn't kept: Bar, 0 arguments"}, true, false, true},
        {"an argument more", [](auto& s) {
             // The new argument gets its one-word symbol as well, so the function's code check
             // still passes and the index check fails alone.
             s.functions[3].argumentCount = 1;
             s.functions[3].setSymbols({1});
         }, {"function 3 (A) isn't kept: A, 1 arguments"}, true, false, true},
        {"one function fewer", [](auto& s) { s.functions.pop_back(); }, {}, true, false, true},
        {"one function more", [](auto& s) { s.functions.push_back(s.functions[2]); s.functions.back().name = "X"; },
         {}, true, true, true},
    };
    for (const Case& c : cases) {
        nox::script::ScriptFile converted = before;
        c.edit(converted);
        const vd::CheckResult r = vd::convertChecks(before, converted);
        EXPECT_EQ(r.checkProblems, c.lines) << c.what;
        EXPECT_EQ(r.noMemoryBuiltins, c.builtins) << c.what;
        EXPECT_EQ(r.indicesKept, c.indices) << c.what;
        EXPECT_EQ(r.checkClean, c.clean) << c.what;
        // convertChecks doesn't recompile, so this flag stays at its default even for an unchanged
        // script.
        EXPECT_FALSE(r.recompileIdentical) << c.what;
    }
    EXPECT_EQ(vd::extraBuiltins(before), std::vector<int32_t>{});

    nox::script::ScriptFile broken = before;
    // The code is three words long and the jump goes to 99. Index 4 is B, the name the problem
    // line has to carry.
    broken.functions[4].code = {19, 99, 71}; // a jump past the end
    const vd::CheckResult r = vd::convertChecks(before, broken);
    EXPECT_FALSE(r.checkClean);
    ASSERT_EQ(r.checkProblems.size(), 1u);
    EXPECT_TRUE(r.checkProblems[0].starts_with("check: ")) << r.checkProblems[0];
    EXPECT_NE(r.checkProblems[0].find("B"), std::string::npos) << r.checkProblems[0];
}

// What a failed code check is follows from the code: a name the map's script lacks, a memory
// trick or code no compiler makes (the map's own, left as it was), or code the map had right and
// the conversion broke. The first failing function decides.
TEST(ConvertChecks, TheCodeFaultIsWhatTheFailureIs) {
    using vd::FailureKind;
    const nox::script::ScriptFile clean = compileSource("void Foo() { }\nvoid A() { }\nvoid B() { }\n");
    ASSERT_EQ(clean.functions.size(), 5u);
    // Every snippet fails the code check in its own way. 99 lies beyond the strings and functions
    // of this small script, and symbol 9 beyond the variables, so those snippets are well formed
    // and merely point at nothing.
    const std::vector<uint32_t> noString = {6, 99, 71}, noFunction = {70, 99, 71}, noVariable = {0, 0, 9, 71},
                                builtin211 = {69, 211, 71}, oddFlag = {0, 2, 1000, 71}, outside = {19, 99, 71},
                                unknownOpcode = {200, 71}, cutShort = {4};
    struct Case {
        const char* what;
        std::vector<uint32_t> mapCode;       // function 3 (A) of the map's script
        std::vector<uint32_t> convertedCode; // and of the converted one
        FailureKind fault;
    };
    const std::vector<uint32_t> none = {71};
    // Where both sides hold the same failing code, the fault is the map's own and its kind depends
    // on the code. Where the map's side is clean, the same snippets count as the converter's
    // fault. The last case shows that a fault in the map alone is no failure, since the converted
    // script is the one that must pass.
    const Case cases[] = {
        {"clean", none, none, FailureKind::None},
        {"a string it lacks", noString, noString, FailureKind::ScriptLacks},
        {"a function it lacks", noFunction, noFunction, FailureKind::ScriptLacks},
        {"a variable it lacks", noVariable, noVariable, FailureKind::ScriptLacks},
        {"builtin 211 left in", builtin211, builtin211, FailureKind::Unlowered},
        {"a global flag of 2", oddFlag, oddFlag, FailureKind::Unlowered},
        {"a jump outside", outside, outside, FailureKind::Unlowered},
        {"an unknown opcode", unknownOpcode, unknownOpcode, FailureKind::Unlowered},
        {"cut short", cutShort, cutShort, FailureKind::Unlowered},
        // The map's function was right: the converter broke it.
        {"a string the conversion lost", none, noString, FailureKind::Converter},
        {"a jump the conversion broke", none, outside, FailureKind::Converter},
        {"the map's fault mended", builtin211, none, FailureKind::None},
    };
    for (const Case& c : cases) {
        nox::script::ScriptFile map = clean, converted = clean;
        map.functions[3].code = c.mapCode;
        converted.functions[3].code = c.convertedCode;
        const vd::CheckResult r = vd::convertChecks(map, converted);
        EXPECT_EQ(r.checkClean, c.fault == FailureKind::None) << c.what;
        EXPECT_EQ(r.codeFault, c.fault) << c.what;
    }
    // A function the conversion added, and the first of two failing functions.
    nox::script::ScriptFile added = clean;
    // The added function is at index 5, where the map's script has none, so its missing string
    // can't be the map's fault. The same code in both scripts gives ScriptLacks above.
    added.functions.push_back(added.functions[2]);
    added.functions.back().name = "VdAdded";
    added.functions.back().code = noString;
    EXPECT_EQ(vd::convertChecks(clean, added).codeFault, FailureKind::Converter);
    // Function 3 fails as Unlowered and function 4 as ScriptLacks; the lower index decides.
    nox::script::ScriptFile two = clean;
    two.functions[3].code = builtin211;
    two.functions[4].code = noString;
    EXPECT_EQ(vd::convertChecks(two, two).codeFault, FailureKind::Unlowered);
}

TEST(RoundTripCheck, HandlersSilenceTheirUnusedWarningsAndWarningsAreNoProblems) {
    const nox::script::ScriptFile s = compileSource("void Named() { }\nvoid Unnamed() { }\n");
    const auto unusedWarning = [](const vd::RoundTrip& trip, std::string_view name) {
        return std::any_of(trip.compileWarnings.begin(), trip.compileWarnings.end(), [&](const std::string& w) {
            return w.find("warning: the function " + std::string(name) + " is never called") != std::string::npos;
        });
    };
    // Neither function is called and no handler is named, so both are warned about. The warnings
    // stay in compileWarnings and add nothing to the problem list.
    const vd::RoundTrip none = vd::roundTripCheck(s, s, {});
    EXPECT_TRUE(unusedWarning(none, "Named"));
    EXPECT_TRUE(unusedWarning(none, "Unnamed"));
    EXPECT_TRUE(none.checks.checkProblems.empty());
    // Naming a handler silences the warning for that function alone; Unnamed is still reported.
    const vd::RoundTrip named = vd::roundTripCheck(s, s, {"Named"});
    EXPECT_FALSE(unusedWarning(named, "Named"));
    EXPECT_TRUE(unusedWarning(named, "Unnamed"));
    EXPECT_TRUE(named.checks.recompileIdentical);
    EXPECT_TRUE(named.compileWarnings.front().starts_with("source:")) << named.compileWarnings.front();
}

} // namespace
