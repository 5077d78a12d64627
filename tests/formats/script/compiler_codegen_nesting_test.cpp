// Code generation walks the tree recursively: the deepest programs the parser lets through must
// compile within the window program's one-megabyte worker stack.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiler_codegen_util.h"
#include "tests/support/nesting.h"

namespace {

using vd::test::kWorkerStack;
using vd::test::NestingShape;
using vd::test::runWithStack;

// Leaves the body of f open after "x; ", so the last string of each row that starts with it has to
// supply the closing brace. a, r and x are declared here because the rows use them.
const char* const head = "int a[2]; int r(int v) { return v; } void f() { int x; x; ";

// The global initialiser row does without the shared head: its nesting sits outside a function,
// and its last string adds an f that uses g.
const NestingShape shapes[] = {
    {"parentheses", head, "(", "1", ")", "; }"},
    {"calls", head, "r(", "1", ")", "; }"},
    {"prefix operators", head, "-~", "1", "", "; }"},
    {"indexes", head, "a[", "1", "]", "; }"},
    {"left operator chain", head, "", "1", " + 1", "; }"},
    {"right operator nesting", head, "1 + (", "1", ")", "; }"},
    {"assignment chain", head, "x = ", "1", "", "; }"},
    {"blocks", head, "{", "", "}", " }"},
    {"ifs and loops", head, "if (1) while (1) for (;;) ", ";", "", " }"},
    {"switches", head, "switch (x) { case 1: ", "", "}", " }"},
    {"global initialiser", "int g = ", "(", "1", ")", "; void f() { g; }"},
};

TEST(CompilerCodegenNesting, DeepestAcceptedProgramsCompileWithinTheWorkerStack) {
    for (const NestingShape& shape : shapes) {
        // The deepest nesting the parser accepts.
        std::size_t n = 256;
        while (n > 0 && !vd::test::parseSource(shape.make(n)).diagnostics.empty()) --n;
        // A shape whose text never parses would bring n down to 0 and then test nothing; this
        // floor makes such a row fail.
        ASSERT_GT(n, 60u) << shape.name;
        const std::string source = shape.make(n);
        ASSERT_TRUE(runWithStack(kWorkerStack, [&] {
            nox::script::CompileOptions options;
            options.checks = true;
            const auto result = nox::script::compile(source, options);
            EXPECT_TRUE(result.script) << shape.name << "\n" << result.diagnosticsText("deep");
            // EXPECT_TRUE carries on after a failure, so the optional is tested again before it is
            // dereferenced.
            if (result.script) vd::test::expectSoundScript(*result.script);
        }));
    }
}

} // namespace
