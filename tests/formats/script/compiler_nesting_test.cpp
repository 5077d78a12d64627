#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <functional>
#include <string>

#include "compiler_test_util.h"

namespace {

using vd::test::diagnosticLines;
using vd::test::parseSource;

// Runs work on a thread whose stack reserve is stackBytes, as the window program's worker.
// On Windows the reserve must be asked for directly: winpthreads passes its size as the commit
// size only, and the thread would get the executable's default reserve.
void runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
#if defined(_WIN32)
    auto entry = [](LPVOID argument) -> DWORD {
        (*static_cast<const std::function<void()>*>(argument))();
        return 0;
    };
    HANDLE thread = CreateThread(nullptr, stackBytes, entry,
                                 const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
#else
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, entry,
                             const_cast<std::function<void()>*>(&work)),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
#endif
}

// The window program's worker thread. AddressSanitizer makes every frame several times larger,
// so a sanitized build gets proportionally more.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t workerStack = std::size_t{4} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::size_t workerStack = std::size_t{4} << 20;
#else
constexpr std::size_t workerStack = std::size_t{1} << 20;
#endif
#else
constexpr std::size_t workerStack = std::size_t{1} << 20;
#endif

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// Each shape nests n levels of one construct: before + n x open + inner + n x close + after.
struct Shape {
    const char* name;
    const char* before;
    const char* open;
    const char* inner;
    const char* close;
    const char* after;

    std::string make(std::size_t n) const {
        return before + repeat(open, n) + inner + repeat(close, n) + after;
    }
};

const Shape shapes[] = {
    {"parentheses", "void f() { x = ", "(", "1", ")", "; }"},
    {"calls", "void f() { ", "f(", "", ")", "; }"},
    {"quoted calls", "void f() { ", "\"g\"(", "", ")", "; }"},
    {"prefix operators", "void f() { x = ", "-!~+", "1", "", "; }"},
    {"indexes", "void f() { x = a", "[a", "", "]", "; }"},
    {"index chain", "void f() { x = a", "[1]", "", "", "; }"},
    {"left operator chain", "void f() { x = 1", " + 1", "", "", "; }"},
    {"right operator nesting", "void f() { x = ", "1 + (", "1", ")", "; }"},
    {"assignment chain", "void f() { ", "x = ", "1", "", "; }"},
    {"blocks", "void f() { ", "{", "", "}", " }"},
    {"ifs", "void f() { ", "if (1) ", ";", "", " }"},
    {"else ifs", "void f() { if (1) ; ", "else if (1) ; ", "", "", "}"},
    {"whiles and fors", "void f() { ", "while (1) for (;;) ", ";", "", " }"},
    {"switches", "void f() { ", "switch (x) {", "", "}", " }"},
    {"global initialiser", "int g = ", "(", "1", ")", ";"},
};

const std::string tooDeep = "nested too deeply (more than 256 levels of statements and expressions)";

std::size_t countText(const std::vector<nox::script::Diagnostic>& diagnostics,
                      const std::string& text) {
    std::size_t count = 0;
    for (const auto& d : diagnostics) count += d.text == text;
    return count;
}

TEST(ParserNesting, DeepSourcesAbortOnceWithinAOneMegabyteStack) {
    for (const Shape& shape : shapes) {
        runWithStack(workerStack, [&] {
            // Within the limit: parses without a message.
            const auto shallow = parseSource(shape.make(60));
            EXPECT_EQ(diagnosticLines(shallow.diagnostics), "") << shape.name;
            EXPECT_FALSE(shallow.aborted) << shape.name;
            // Far beyond it: one too_deep message, and the parse ends.
            const auto deep = parseSource(shape.make(50000) + " int after;");
            EXPECT_TRUE(deep.aborted) << shape.name;
            ASSERT_FALSE(deep.diagnostics.empty()) << shape.name;
            EXPECT_EQ(deep.diagnostics.front().text, tooDeep) << shape.name;
            EXPECT_EQ(countText(deep.diagnostics, tooDeep), 1u) << shape.name;
            for (const auto& decl : deep.decls) EXPECT_NE(decl.name, "after") << shape.name;
        });
    }
}

TEST(ParserNesting, ThreeHundredLevelsReportOnce) {
    auto parsed = parseSource("int x = " + repeat("(", 300) + "1" + repeat(")", 300) + ";");
    EXPECT_EQ(diagnosticLines(parsed.diagnostics), "1:137: " + tooDeep);
    // The 255th operator's right operand is the 257th level.
    parsed = parseSource("int x = 1" + repeat(" + 1", 300) + ";");
    EXPECT_EQ(diagnosticLines(parsed.diagnostics), "1:1029: " + tooDeep);
    parsed = parseSource("void f() { x = " + repeat("(", 300) + "1" + repeat(")", 300) + "; }");
    EXPECT_EQ(parsed.diagnostics.size(), 1u) << diagnosticLines(parsed.diagnostics);
    parsed = parseSource("void f() { x = 1" + repeat(" + 1", 300) + "; }");
    EXPECT_EQ(parsed.diagnostics.size(), 1u) << diagnosticLines(parsed.diagnostics);
}

TEST(ParserNesting, LimitIsExactlyTwoHundredFiftySixLevels) {
    // A global initialiser: parseBinary takes one level, each prefix operator one more.
    EXPECT_EQ(diagnosticLines(parseSource("int x = " + repeat("-", 255) + "1;").diagnostics), "");
    EXPECT_EQ(diagnosticLines(parseSource("int x = " + repeat("-", 256) + "1;").diagnostics),
              "1:264: " + tooDeep);
}

} // namespace
