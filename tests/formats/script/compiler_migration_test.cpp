/*
 * Runs the migration of version-1 script sources, which reverses the argument order in calls of
 * script functions, and checks the new text, the counts and the status. A request carries two
 * callbacks: goAhead is asked once there is something to rewrite, and accept once the rewritten
 * source has compiled. Both count their calls in a Counted, which shows how far a run got. The
 * last tests compare compiled bytes with those of the legacy compile and run the deepest nesting
 * on the worker stack.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "compiler_test_util.h"
#include "formats/script/compiler.h"
#include "formats/script/migration.h"
#include "tests/support/nesting.h"
#include "tests/support/program_generator.h"

namespace {

using nox::script::CompileOptions;
using nox::script::CompileResult;
using nox::script::MigrationRequest;
using nox::script::MigrationResult;
using nox::script::ScriptFile;

// The callbacks that request() builds hold a reference to it, so it has to outlive the migration
// that uses them.
struct Counted {
    int goAheadCalls = 0;
    int acceptCalls = 0;
};

// By default both questions are answered yes. The answers are copied into the lambdas, while the
// counters are captured by reference. Callers that don't look at the compile result leave out
// null.
MigrationRequest request(Counted& counted, bool goAhead = true, bool accept = true,
                         CompileResult* out = nullptr) {
    MigrationRequest r;
    r.goAhead = [&counted, goAhead] {
        ++counted.goAheadCalls;
        return goAhead;
    };
    r.accept = [&counted, accept](const ScriptFile&) {
        ++counted.acceptCalls;
        return accept;
    };
    r.out = out;
    return r;
}

// Declarations the rewrite cases share: script functions of two and three arguments, one known
// only by its prototype, one that takes a builtin's overridable name.
const std::string kDefined =
    "int f(int a, int b, int c) { return a; }\n"
    "int g(int a, int b) { return a; }\n"
    "int IsFriendly(int a, int b) { return a; }\n"
    "int one(int a) { return a; }\n";
// Has to stay below kDefined: strings at namespace scope in one file are built in the order of
// their definitions.
const std::string kHead = kDefined + "int p(int a, string b);\n";

TEST(Migration, RewritesScriptCallsOnly) {
    struct Case {
        const char* name;
        std::string body;      // inside "void t() { ... }"
        std::string expected;  // the same after the rewrite
        // Counts calls, not arguments. In the nested row f and g count once each, and f's middle
        // argument keeps its place.
        std::uint64_t rewritten;
    };
    // Whole argument texts trade places and what stands between them stays. In the comments row, 1
    // and "s, t" swap around the comment, the comma and the line break, and the comma inside the
    // string isn't taken for a separator. A builtin call such as Random(1, 2) moves as one
    // argument with its own order kept, and a call with a single argument isn't counted.
    const std::vector<Case> cases = {
        {"nested", "f(1, g(2, 3), 4);", "f(4, g(3, 2), 1);", 2},
        {"separators stay in place", "g(x+1,  y);", "g(y,  x+1);", 1},
        {"comments between arguments",
         "g(1 /* a, b */, // c)\n  \"s, t\");", "g(\"s, t\" /* a, b */, // c)\n  1);", 1},
        {"prototype only", "p(1, \"x\");", "p(\"x\", 1);", 1},
        {"overridable builtin name declared", "IsFriendly(1, 2);", "IsFriendly(2, 1);", 1},
        {"quoted callee", "\"g\"(1, 2);", "\"g\"(2, 1);", 1},
        {"builtin call inside", "g(Random(1, 2), 3);", "g(3, Random(1, 2));", 1},
        {"script call inside builtin", "Random(g(1, 2), 3);", "Random(g(2, 1), 3);", 1},
        {"argument of one-argument call", "one(g(1, 2));", "one(g(2, 1));", 1},
        {"in a condition", "if (g(1, 2)) x = f(a, b, c);", "if (g(2, 1)) x = f(c, b, a);", 2},
    };
    for (const Case& c : cases) {
        Counted counted;
        const std::string source = kHead + "void t() { " + c.body + " }\n";
        // goAhead answers no, which ends the run with status 2 before a compile but still returns
        // the rewritten text. The bodies can therefore use names such as x that nothing declares.
        const MigrationResult result =
            nox::script::migrateLegacySource(source, request(counted, false));
        EXPECT_EQ(result.status, 2) << c.name;
        EXPECT_EQ(result.source, kHead + "void t() { " + c.expected + " }\n") << c.name;
        EXPECT_EQ(result.rewrittenCalls, c.rewritten) << c.name;
        EXPECT_EQ(result.skippedCalls, 0u) << c.name;
        EXPECT_EQ(counted.goAheadCalls, 1) << c.name;
        EXPECT_EQ(counted.acceptCalls, 0) << c.name;
    }
}

TEST(Migration, NothingToRewriteAsksNothing) {
    // Reasons to leave a call alone: a single argument, a builtin callee, a name that nothing
    // declares. Declaring Random doesn't make it a script function, whereas the declared
    // IsFriendly in the test above is rewritten.
    const std::vector<std::string> sources = {
        kHead + "void t() { one(1); Random(1, 2); MoveObject(a, 1.0, 2.0); }\n",
        kHead + "void t() { h(1, 2); }\n",  // neither declared nor a builtin
        "int Random(int a, int b);\nvoid t() { Random(1, 2); }\n",  // a builtin's own name
        "",
    };
    for (const std::string& source : sources) {
        Counted counted;
        // Both answers would be yes, so the zero counts below mean that the questions weren't put,
        // not that they were refused.
        const MigrationResult result = nox::script::migrateLegacySource(source, request(counted));
        EXPECT_EQ(result.status, 0) << source;
        EXPECT_EQ(result.source, source);
        EXPECT_EQ(result.rewrittenCalls, 0u);
        EXPECT_EQ(counted.goAheadCalls, 0) << source;
        EXPECT_EQ(counted.acceptCalls, 0) << source;
    }
}

TEST(Migration, Statuses) {
    const std::string good = kDefined + "int x;\nvoid t() { x = g(1, 2); }\n";
    const std::string goodRewritten = kDefined + "int x;\nvoid t() { x = g(2, 1); }\n";
    const std::string broken = kHead + "void t() { x = g(1, 2); }\n";  // x is undeclared
    const std::string brokenRewritten = kHead + "void t() { x = g(2, 1); }\n";
    struct Case {
        const std::string* source;
        bool goAhead;
        bool accept;
        std::uint8_t status;
        const std::string* expected;
        std::uint64_t rewritten;
        int acceptCalls;
        bool compiled;  // out received a compile
    };
    // The ways a rewrite can end: 1 when accepted, 2 when goAhead refuses, 3 when the rewritten
    // source doesn't compile, 4 when accept refuses. Status 3 still returns the rewritten text,
    // whereas 4 gives back the original and reports 0 rewritten calls, although its compile
    // succeeded.
    const std::vector<Case> cases = {
        {&good, true, true, 1, &goodRewritten, 1, 1, true},
        {&good, false, true, 2, &goodRewritten, 1, 0, false},
        {&broken, true, true, 3, &brokenRewritten, 1, 0, true},
        {&good, true, false, 4, &good, 0, 1, true},
    };
    for (const Case& c : cases) {
        Counted counted;
        CompileResult out;
        // A marker that a compile has to replace. If it is still there afterwards, out wasn't
        // written.
        out.diagnostics.push_back({true, 9, 9, "untouched"});
        const MigrationResult result =
            nox::script::migrateLegacySource(*c.source, request(counted, c.goAhead, c.accept, &out));
        // A uint8_t would be streamed as a character, so the trace gets an int.
        const int status = c.status;
        SCOPED_TRACE(status);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.source, *c.expected);
        EXPECT_EQ(result.rewrittenCalls, c.rewritten);
        EXPECT_FALSE(result.parseErrors);
        EXPECT_EQ(counted.goAheadCalls, 1);
        EXPECT_EQ(counted.acceptCalls, c.acceptCalls);
        const bool untouched = out.diagnostics.size() == 1 && out.diagnostics[0].text == "untouched";
        EXPECT_EQ(!untouched, c.compiled);
        if (c.compiled) {
            EXPECT_EQ(out.script.has_value(), c.status != 3);
        }
    }
}

TEST(Migration, CallsWithBrokenArgumentsAreSkippedAndCounted) {
    // The parser records no ranges for an argument list with an error in it: that call stays as
    // written, the calls around and inside it are still rewritten.
    const std::string source = kHead + "void t() { g(1, 2); f(g(3, 4), +, 5); }\n";
    Counted counted;
    const MigrationResult result = nox::script::migrateLegacySource(source, request(counted, false));
    EXPECT_TRUE(result.parseErrors);
    EXPECT_EQ(result.skippedCalls, 1u);
    EXPECT_EQ(result.status, 2);
    // These are g(1, 2) and the g(3, 4) inside the skipped f.
    EXPECT_EQ(result.rewrittenCalls, 2u);
    EXPECT_EQ(result.source, kHead + "void t() { g(2, 1); f(g(4, 3), +, 5); }\n");

    // Skipped calls are reported with status 0 too.
    const MigrationResult alone = nox::script::migrateLegacySource(
        kHead + "void t() { f(1, +, 5); }\n", request(counted));
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(alone.skippedCalls, 1u);
    EXPECT_TRUE(alone.parseErrors);
}

// The compiler itself is the oracle: a version-1 source compiled as version 1 and its migration
// compiled as version 2 give the same bytes.
TEST(Migration, MigratedSourceCompilesToTheLegacyBytes) {
    std::uint64_t rewrittenTotal = 0;
    int orderMattered = 0;
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        vd::test::ProgramShape shape;
        shape.seed = seed;
        shape.lines = 120;
        shape.maxDepth = 4;
        // The remainders by 2 and 3 combine over the seeds: 1 sets neither switch, 2 and 3 set one
        // each, and 6 sets both.
        shape.everyConstruct = seed % 2 == 0;
        shape.objectVars = seed % 3 == 0;
        shape.manyArgumentCalls = true;
        const std::string source = vd::test::generateProgram(shape);
        CompileOptions legacy;
        legacy.legacySource = true;
        legacy.allowObjectVars = true;
        const CompileResult old = nox::script::compile(source, legacy);
        ASSERT_TRUE(old.script.has_value()) << seed << "\n" << vd::test::diagnosticLines(old.diagnostics);

        Counted counted;
        MigrationRequest r = request(counted);
        // Has to match the legacy options above, since every third program is asked to have object
        // variables.
        r.options.allowObjectVars = true;
        CompileResult out;
        r.out = &out;
        const MigrationResult result = nox::script::migrateLegacySource(source, r);
        ASSERT_EQ(result.status, 1) << seed << "\n" << vd::test::diagnosticLines(out.diagnostics);
        ASSERT_TRUE(out.script.has_value());
        EXPECT_EQ(out.script->write(), old.script->write()) << seed;
        EXPECT_EQ(result.skippedCalls, 0u);
        EXPECT_FALSE(result.parseErrors);
        rewrittenTotal += result.rewrittenCalls;

        // The same source compiled as version 2 without the migration. If that gave the legacy
        // bytes too, the comparison above would prove nothing, so more than 30 of the 40 seeds
        // have to differ.
        CompileOptions current;
        current.allowObjectVars = true;
        const CompileResult unmigrated = nox::script::compile(source, current);
        ASSERT_TRUE(unmigrated.script.has_value());
        orderMattered += unmigrated.script->write() != old.script->write();
    }
    // Keeps the loop from passing on programs that have hardly a call to rewrite.
    EXPECT_GT(rewrittenTotal, 400u);
    EXPECT_GT(orderMattered, 30);
}

TEST(Migration, NestingLimitOnTheWorkerStack) {
    const std::string head = "int f(int a, int b);\nvoid t() { ";
    // nested(2) gives f(1, f(1, 1)): each inner call is the second argument of the one around it.
    const auto nested = [&](std::size_t n) {
        return head + vd::test::repeatText("f(1, ", n) + "1" + vd::test::repeatText(")", n) + "; }\n";
    };
    // The deepest nesting of calls that the parser takes.
    std::size_t limit = 0;
    // Searches downwards, so the first success is the deepest. If the real limit were above 600,
    // limit + 1 would parse as well and the check after the loop would fail.
    for (std::size_t n = 600; n > 0; --n) {
        if (vd::test::parseSource(nested(n)).diagnostics.empty()) {
            limit = n;
            break;
        }
    }
    ASSERT_GT(limit, 100u);
    ASSERT_FALSE(vd::test::parseSource(nested(limit + 1)).diagnostics.empty());

    ASSERT_TRUE(vd::test::runWithStack(vd::test::kWorkerStack, [&] {
        Counted counted;
        const MigrationResult result =
            nox::script::migrateLegacySource(nested(limit), request(counted, false));
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.rewrittenCalls, limit);
        // Reversing moves the nesting to the first argument: f(1, f(1, 1)) becomes f(f(1, 1), 1).
        // That is two openings, the innermost "1, 1)" and one ", 1)", hence limit - 1 closing
        // pieces.
        EXPECT_EQ(result.source, head + vd::test::repeatText("f(", limit) + "1, 1)" +
                                     vd::test::repeatText(", 1)", limit - 1) + "; }\n");
        // Past the limit the parse has to end with an error, and even 100000 levels mustn't use up
        // the worker stack.
        for (const std::size_t n : {limit + 1, std::size_t{100000}}) {
            const MigrationResult deep =
                nox::script::migrateLegacySource(nested(n), request(counted, false));
            EXPECT_TRUE(deep.parseErrors) << n;
        }
    }));
}

} // namespace
