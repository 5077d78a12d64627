// The round-trip proof over generated programs: what the compiler makes comes back from the
// decompiler as source that compiles to the same bytes, structured wherever the source wrote
// no goto; and the goto form and the stub body each keep everything around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/decompile/driver.h"
#include "tests/support/program_generator.h"

namespace {

using nox::script::FunctionStatus;

nox::script::CompileOptions roundTripOptions() {
    nox::script::CompileOptions options;
    options.allowObjectVars = true;
    return options;
}

// The compile of source, with a script; a failure (and no script) when it doesn't compile.
nox::script::CompileResult compileResultOrFail(const std::string& source) {
    // The failure recorded here doesn't stop the test, so callers have to look at script before
    // they use it.
    nox::script::CompileResult result = nox::script::compile(source, roundTripOptions());
    if (!result.script) ADD_FAILURE() << result.diagnosticsText("source") << source;
    return result;
}

// When the compile fails, an empty script comes back after the failure has been recorded, and the
// caller carries on with that.
nox::script::ScriptFile compileOrFail(const std::string& source) {
    nox::script::CompileResult result = compileResultOrFail(source);
    if (!result.script) return {};
    return std::move(*result.script);
}

// Seeds of the property: a few hundred by default; VD_ROUND_TRIP_SEEDS asks for more, and
// VD_ROUND_TRIP_FIRST starts elsewhere than at 1.
std::uint64_t environmentNumber(const char* name, std::uint64_t fallback) {
    // An unset variable, text without a leading number and 0 all give the fallback, because
    // strtoull returns 0 when it finds no digits. Hence a run can't be asked to start at seed 0 or
    // to have no seeds.
    if (const char* text = std::getenv(name)) {
        const std::uint64_t value = std::strtoull(text, nullptr, 10);
        if (value > 0) return value;
    }
    return fallback;
}

vd::test::ProgramShape shapeOf(std::uint64_t seed) {
    vd::test::ProgramShape shape;
    shape.seed = seed;
    // 40 to 280 lines in steps of 40, and a depth from 2 to 5. Seed 9 gives 120 lines, depth 3 and
    // no object variables.
    shape.lines = 40 + static_cast<std::uint32_t>(seed % 7) * 40;
    shape.maxDepth = 2 + static_cast<std::uint32_t>(seed % 4);
    shape.objectVars = seed % 3 != 0;
    // One seed in five keeps the programs these shapes came after.
    shape.bitsElementReads = shape.objectVars && seed % 5 != 0;
    shape.globalReadingInitialisers = seed % 5 != 0;
    // The switches go by different divisors, so that they combine in many ways instead of turning
    // on together. Seed 10 has object variables, object bits and shared object reads, but neither
    // pass-through reads nor cross-type joins, since 10 is above both of their bounds.
    shape.objectBits = seed % 4 != 0;
    shape.sharedObjectReads = shape.objectVars && seed % 7 < 4;
    shape.passThroughObjectReads = shape.objectVars && seed % 11 < 6;
    shape.crossTypeJoins = shape.objectVars && seed % 13 < 8;
    return shape;
}

// The generator's list of functions with a goto is searched for a function's name both bare and in
// quotes; this makes the quoted form.
std::string quotedName(const std::string& name) { return "\"" + name + "\""; }

TEST(DecompileRoundTrip, GeneratedProgramsComeBackByteForByte) {
    const std::uint64_t first = environmentNumber("VD_ROUND_TRIP_FIRST", 1);
    const std::uint64_t seeds = environmentNumber("VD_ROUND_TRIP_SEEDS", 300);
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The tagged program also tells which functions were given a goto, and the status check
        // below depends on it.
        const vd::test::GeneratedProgram program = vd::test::generateTaggedProgram(shapeOf(seed));
        const nox::script::CompileResult compiled = compileResultOrFail(program.source);
        // Ends the whole test, not just this seed; the failure has already been recorded.
        if (!compiled.script) return;
        const nox::script::ScriptFile& script = *compiled.script;

        // Without and with the compiler's own names and types.
        for (const bool withInfo : {false, true}) {
            SCOPED_TRACE(withInfo ? "with symbol information" : "without symbol information");
            nox::script::DecompileOptions options;
            if (withInfo) options.compileInfo = &compiled.info;
            const nox::script::DecompileResult result = nox::script::decompile(script, options);
            ASSERT_TRUE(result.compiles) << result.source;
            ASSERT_TRUE(result.roundTrips) << result.source;
            // Functions 0 and 1 of the script have no status. Entry i belongs to function i + 2,
            // and the same shift is used wherever a status is matched with a function.
            ASSERT_EQ(result.status.size(), script.functions.size() - 2);
            bool clean = true;
            for (std::size_t i = 0; i < result.status.size(); ++i) {
                const std::string& name = script.functions[i + 2].name;
                const bool mayGoto = program.gotoFunctions.count(name) != 0 ||
                                     program.gotoFunctions.count(quotedName(name)) != 0;
                // Gotos in the result are accepted only where the source itself may hold one; any
                // other function must come back structured.
                EXPECT_TRUE(result.status[i] == FunctionStatus::Clean ||
                            (mayGoto && result.status[i] == FunctionStatus::Gotos))
                    << name << " ends " << static_cast<int>(result.status[i]);
                clean = clean && result.status[i] == FunctionStatus::Clean;
            }
            // Notes are allowed as soon as one function kept its gotos. The call of front() is
            // evaluated only when the check fails, when there is a note to show.
            if (clean) {
                EXPECT_TRUE(result.notes.empty()) << result.notes.front();
            }

            // Our own recompile, compared with the given bytes; without symbol information,
            // decompiled once more it gives the same text.
            const nox::script::ScriptFile again = compileOrFail(result.source);
            ASSERT_EQ(again.write(), script.write()) << result.source;
            if (!withInfo) {
                EXPECT_EQ(nox::script::decompile(again, {}).source, result.source);
            }
        }
    }
}

// Symbol information that belongs to another compile: each symbol's type and each result type
// replaced by a random code (0 void and 5 function name no value type, 9 none at all), by a
// value type other than its own, or some entries left out and the names of a scope shuffled;
// or only the object variables' types replaced, by a random value type (its own or another) or
// by a string.
enum class WrongInfo { RandomCodes, OtherTypes, LeftOutAndShuffled, ObjectVariables, ObjectVariablesAsStrings };

nox::script::CompileInfo wrongInfo(const nox::script::CompileInfo& given, WrongInfo how,
                                   std::uint64_t seed) {
    // The seed and the kind together fix the whole sequence, so a failing case can be repeated.
    // The kind is mixed in so that the kinds don't draw the same numbers. A state of 0 would stay
    // 0 through every shift, and each pick would then be 0.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(how) + 1;
    const auto pick = [&](std::uint32_t n) {  // xorshift64
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<std::uint32_t>(state % n);
    };
    const auto wrongType = [&](std::uint8_t type) -> std::uint8_t {
        switch (how) {
        case WrongInfo::OtherTypes: {
            // Draws from three codes and steps over the symbol's own. For type 2 the draws 1, 2
            // and 3 give 1, 3 and 4, so its own type can't come out. A type outside 1 to 4 needs
            // no step and gets 1 to 3.
            const std::uint8_t other = static_cast<std::uint8_t>(1 + pick(3));  // 1 to 3
            return type >= 1 && type <= 4 && other >= type ? other + 1 : other;
        }
        // Left-out-and-shuffled information comes through here as well, so its remaining symbols
        // also get random codes, which may happen to be the right ones.
        default: {
            static const std::uint8_t codes[] = {0, 1, 2, 3, 4, 5, 9};
            return codes[pick(7)];
        }
        }
    };
    const auto scope = [&](std::vector<nox::script::SymbolInfo>& symbols) {
        if (how == WrongInfo::LeftOutAndShuffled) {
            // Each symbol is dropped with a chance of about one in four. The scope is then thinner
            // than the script, with gaps in its indices.
            std::erase_if(symbols, [&](const nox::script::SymbolInfo&) { return pick(4) == 0; });
            // Shuffles the names from the back, each position swapping with one at or before it.
            // Only names move; the indices stay, so a name ends up on another symbol of the same
            // scope.
            for (std::size_t i = symbols.size(); i > 1; --i) {
                std::swap(symbols[i - 1].name, symbols[pick(static_cast<std::uint32_t>(i))].name);
            }
        }
        for (nox::script::SymbolInfo& symbol : symbols) symbol.type = wrongType(symbol.type);
    };
    // Works on a copy, since the caller uses the correct information again for the next kind.
    nox::script::CompileInfo info = given;
    // These two kinds leave globals, locals and result types correct and return before the general
    // replacement below.
    if (how == WrongInfo::ObjectVariables || how == WrongInfo::ObjectVariablesAsStrings) {
        for (nox::script::SymbolInfo& symbol : info.objectVars) {
            symbol.type = how == WrongInfo::ObjectVariablesAsStrings
                              ? nox::script::typeString
                              : static_cast<std::uint8_t>(nox::script::typeInt + pick(4));
        }
        return info;
    }
    // The scopes draw from one shared sequence, so changing their order here would give every seed
    // different wrong information.
    scope(info.globals);
    scope(info.objectVars);
    for (nox::script::FunctionInfo& function : info.functions) {
        scope(function.locals);
        function.resultType = wrongType(function.resultType);
    }
    return info;
}

// What the issue of wrong symbol information may cost: a program that comes back without symbol
// information comes back with wrong symbol information too, and a function reported Clean is
// the same function when its source is compiled again.
TEST(DecompileRoundTrip, WrongSymbolInformationLosesNoProgram) {
    const std::uint64_t first = environmentNumber("VD_ROUND_TRIP_FIRST", 1);
    const std::uint64_t seeds = environmentNumber("VD_ROUND_TRIP_SEEDS", 300);
    std::uint64_t programs = 0, shared = 0, decompiles = 0, roundTrips = 0, sharedRoundTrips = 0;
    std::uint64_t lostPerKind[5] = {};  // programs that don't round-trip, per kind of wrong information
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const vd::test::GeneratedProgram program = vd::test::generateTaggedProgram(shapeOf(seed));
        const nox::script::CompileResult compiled = compileResultOrFail(program.source);
        if (!compiled.script) return;
        const nox::script::ScriptFile& script = *compiled.script;
        // The promise covers only programs that come back without symbol information, so that is
        // settled first. A failure here then can't be put down to the wrong information.
        ASSERT_TRUE(nox::script::decompile(script, {}).roundTrips);
        const bool sharedReads = shapeOf(seed).sharedObjectReads;
        ++programs;
        shared += sharedReads;

        for (const WrongInfo how : {WrongInfo::RandomCodes, WrongInfo::OtherTypes, WrongInfo::LeftOutAndShuffled,
                                    WrongInfo::ObjectVariables, WrongInfo::ObjectVariablesAsStrings}) {
            SCOPED_TRACE("wrong symbol information, kind " + std::to_string(static_cast<int>(how)));
            const nox::script::CompileInfo info = wrongInfo(compiled.info, how, seed);
            nox::script::DecompileOptions options;
            options.compileInfo = &info;
            const nox::script::DecompileResult result = nox::script::decompile(script, options);
            // Compiled directly and not through the helper, because a source that doesn't compile
            // is a possible outcome here, to be compared with what the result claims.
            const nox::script::CompileResult back =
                nox::script::compile(result.source, roundTripOptions());
            ASSERT_EQ(back.script.has_value(), result.compiles);
            ASSERT_EQ(result.status.size(), script.functions.size() - 2);
            for (std::size_t i = 0; i < result.status.size(); ++i) {
                // Only the claim of a Clean status is tested: other statuses promise no equal
                // code, and without a recompiled script there is nothing to compare. An empty
                // difference means that the two functions are the same.
                if (result.status[i] != FunctionStatus::Clean || !back.script) continue;
                ASSERT_EQ(back.script->functions.size(), script.functions.size());
                EXPECT_EQ(nox::script::diffFunction(script.functions[i + 2],
                                                    back.script->functions[i + 2]),
                          "")
                    << script.functions[i + 2].name << " is Clean in\n" << result.source;
            }
            EXPECT_TRUE(result.roundTrips) << ::testing::PrintToString(result.notes) << "\n" << result.source;
            // The result's own verdict is checked against the bytes in both directions, so it may
            // neither claim a round trip that fails nor deny one that holds.
            if (back.script) EXPECT_EQ(back.script->write() == script.write(), result.roundTrips);
            ++decompiles;
            // Adding the bool counts 1 for a round trip and 0 otherwise. The counters serve only
            // the printed summary; the checks above decide the test.
            roundTrips += result.roundTrips;
            lostPerKind[static_cast<int>(how)] += result.roundTrips ? 0 : 1;
            sharedRoundTrips += sharedReads && result.roundTrips;
        }
    }
    // The summary is printed whenever the variable is set, whatever its value, and stays out of
    // default runs.
    if (std::getenv("VD_ROUND_TRIP_SEEDS")) {
        std::printf("%llu programs (%llu with object variables read only through shared code), %llu decompiles "
                    "with wrong symbol information: %llu round-trip (%llu of the %llu with shared reads)\n",
                    static_cast<unsigned long long>(programs), static_cast<unsigned long long>(shared),
                    static_cast<unsigned long long>(decompiles), static_cast<unsigned long long>(roundTrips),
                    static_cast<unsigned long long>(sharedRoundTrips), static_cast<unsigned long long>(shared * 5));
        // Must keep the order of the WrongInfo values, because lostPerKind is indexed by them.
        const char* const kinds[] = {"random codes", "other types", "left out and shuffled", "object variables",
                                     "object variables as strings"};
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            std::printf("  %-28s %llu programs lost\n", kinds[k], static_cast<unsigned long long>(lostPerKind[k]));
        }
    }
}

// How close the declarations come to the source with the compiler's own symbol information:
// the types of the recompiled source's symbols (object variables, globals, locals, results)
// against the source's, per class of program. A report, not a check: it runs when
// VD_DECLARATION_REPORT names a file, which gets one line per program (seed, then object
// variables matching and declared, then all declarations matching and declared).
TEST(DecompileRoundTrip, DeclarationsMatchingTheSourceReport) {
    const char* reportPath = std::getenv("VD_DECLARATION_REPORT");
    if (reportPath == nullptr) GTEST_SKIP() << "VD_DECLARATION_REPORT names no file";
    // Opening for writing empties a report left by an earlier run.
    std::FILE* report = std::fopen(reportPath, "w");
    ASSERT_NE(report, nullptr) << reportPath;
    const std::uint64_t first = environmentNumber("VD_ROUND_TRIP_FIRST", 1);
    const std::uint64_t seeds = environmentNumber("VD_ROUND_TRIP_SEEDS", 300);
    // Per class: programs, object variables matching and declared, declarations matching and declared.
    struct Counts { std::uint64_t programs = 0, objectMatch = 0, objectAll = 0, match = 0, all = 0; };
    // The order has to match the conditions in the array in below, entry by entry. The number of
    // counters follows from this list.
    const char* const classes[] = {"every program", "no object variables", "object variables",
                                   "__bits element reads", "object bits", "shared object reads",
                                   "pass-through object reads", "cross-type joins"};
    Counts counts[std::size(classes)];
    for (std::uint64_t seed = first; seed < first + seeds; ++seed) {
        const vd::test::ProgramShape shape = shapeOf(seed);
        const vd::test::GeneratedProgram program = vd::test::generateTaggedProgram(shape);
        const nox::script::CompileResult compiled = compileResultOrFail(program.source);
        // Leaves the loop instead of the test, so that the file is still closed and the totals so
        // far are printed.
        if (!compiled.script) break;
        nox::script::DecompileOptions options;
        options.compileInfo = &compiled.info;
        const nox::script::DecompileResult result = nox::script::decompile(*compiled.script, options);
        const nox::script::CompileResult back = nox::script::compile(result.source, roundTripOptions());
        // The type the recompile gives each symbol the source declares, by index; none when
        // the source doesn't compile.
        Counts own;
        // Adds one scope's symbols to this program's counts. A null got means the scope has no
        // counterpart in the recompile: its symbols then count as declared but not as matching.
        // Symbols below from aren't counted at all.
        const auto compare = [&](const std::vector<nox::script::SymbolInfo>& given,
                                 const std::vector<nox::script::SymbolInfo>* got, std::size_t from, bool objectVars) {
            std::vector<int> gotType;
            if (got != nullptr) {
                for (const nox::script::SymbolInfo& other : *got) {
                    // Makes a table by index, since the two lists need not have the same order.
                    // Gaps are filled with -1, which no type code equals.
                    if (other.index >= gotType.size()) gotType.resize(other.index + 1, -1);
                    gotType[other.index] = other.type;
                }
            }
            for (const nox::script::SymbolInfo& symbol : given) {
                if (symbol.index < from) continue;
                const bool same = symbol.index < gotType.size() && gotType[symbol.index] == symbol.type;
                own.all += 1;
                own.match += same;
                // Object variables count twice, here and among all declarations, so the last two
                // columns of a line include the first two.
                own.objectAll += objectVars;
                own.objectMatch += objectVars && same;
            }
        };
        // Object variable 0 and the globals 0 to 3 are passed over, while locals are counted from
        // index 0.
        compare(compiled.info.objectVars, back.script ? &back.info.objectVars : nullptr, 1, true);
        compare(compiled.info.globals, back.script ? &back.info.globals : nullptr, 4, false);
        for (const nox::script::FunctionInfo& function : compiled.info.functions) {
            // Functions are paired by name. One whose name is not found in the recompile counts
            // all its locals and its result type as not matching.
            const nox::script::FunctionInfo* found = back.script ? back.info.findFunction(function.name) : nullptr;
            compare(function.locals, found != nullptr ? &found->locals : nullptr, 0, false);
            // The result type counts as one more declaration of the function.
            own.all += 1;
            own.match += found != nullptr && found->resultType == function.resultType;
        }
        std::fprintf(report, "%llu %llu %llu %llu %llu\n", static_cast<unsigned long long>(seed),
                     static_cast<unsigned long long>(own.objectMatch), static_cast<unsigned long long>(own.objectAll),
                     static_cast<unsigned long long>(own.match), static_cast<unsigned long long>(own.all));
        // A program counts in every class it fits, so the classes overlap and their totals don't
        // add up to the first line. Only the second and third split the programs between them.
        const bool in[] = {true, !shape.objectVars, shape.objectVars, shape.bitsElementReads, shape.objectBits,
                           shape.sharedObjectReads, shape.passThroughObjectReads, shape.crossTypeJoins};
        for (std::size_t c = 0; c < std::size(classes); ++c) {
            if (!in[c]) continue;
            counts[c].programs += 1;
            counts[c].objectMatch += own.objectMatch;
            counts[c].objectAll += own.objectAll;
            counts[c].match += own.match;
            counts[c].all += own.all;
        }
    }
    std::fclose(report);
    for (std::size_t c = 0; c < std::size(classes); ++c) {
        std::printf("%-26s %6llu programs: object variables %llu of %llu match, declarations %llu of %llu\n",
                    classes[c], static_cast<unsigned long long>(counts[c].programs),
                    static_cast<unsigned long long>(counts[c].objectMatch),
                    static_cast<unsigned long long>(counts[c].objectAll),
                    static_cast<unsigned long long>(counts[c].match), static_cast<unsigned long long>(counts[c].all));
    }
}

TEST(DecompileRoundTrip, TheGotoFormOfEveryFunctionRoundTrips) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const nox::script::ScriptFile script =
            compileOrFail(vd::test::generateTaggedProgram(shapeOf(seed)).source);
        // One level per function of the script, functions 0 and 1 included. Level 1 asks for the
        // goto form.
        const std::vector<int> levels(script.functions.size(), 1);
        const nox::script::DecompileResult result =
            nox::script::decompileAtLevels(script, {}, levels);
        ASSERT_TRUE(result.roundTrips) << result.source;
        // Even a function that could be written without a goto must report Gotos here, which shows
        // that the level asked for was the one used.
        for (const FunctionStatus status : result.status) EXPECT_EQ(status, FunctionStatus::Gotos);
        EXPECT_EQ(compileOrFail(result.source).write(), script.write());
    }
}

TEST(DecompileRoundTrip, AStubKeepsTheStringsAndEveryOtherFunction) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const nox::script::ScriptFile script =
            compileOrFail(vd::test::generateTaggedProgram(shapeOf(seed)).source);
        // Walks through the functions from index 2 on as the seeds change: with five functions,
        // seed 7 picks 2 + 7 % 3 = 3. The remainder needs a script with more than two functions.
        const std::size_t stub = 2 + seed % (script.functions.size() - 2);
        std::vector<int> levels(script.functions.size(), 0);
        // Level 2 asks for the stub body; the others keep level 0.
        levels[stub] = 2;
        const nox::script::DecompileResult result =
            nox::script::decompileAtLevels(script, {}, levels);
        ASSERT_TRUE(result.compiles) << result.source;
        // A stub compiles but doesn't have the code of the function it stands for, so the program
        // as a whole may not claim a round trip.
        EXPECT_FALSE(result.roundTrips);
        const nox::script::ScriptFile back = compileOrFail(result.source);
        // The whole string table is compared, order included, so strings used by the stubbed
        // function alone must still be there in their places.
        EXPECT_EQ(back.strings, script.strings);
        ASSERT_EQ(back.functions.size(), script.functions.size());
        for (std::size_t k = 0; k < script.functions.size(); ++k) {
            const std::string difference = nox::script::diffFunction(script.functions[k], back.functions[k]);
            if (k == stub) {
                // The stub's index is at least 2, so k - 2 can't wrap around. Functions 0 and 1
                // have no status but are still compared in the other branch.
                EXPECT_EQ(result.status[k - 2], FunctionStatus::Different);
            } else {
                EXPECT_EQ(difference, "") << script.functions[k].name;
            }
        }
    }
}

} // namespace
