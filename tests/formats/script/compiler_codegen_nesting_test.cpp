// Code generation walks the tree recursively: the deepest programs the parser lets through must
// compile within the window program's one-megabyte worker stack.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <functional>
#include <string>

#include "compiler_codegen_util.h"

namespace {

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
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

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

const char* const head = "int a[2]; int r(int v) { return v; } void f() { int x; x; ";

const Shape shapes[] = {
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
    for (const Shape& shape : shapes) {
        // The deepest nesting the parser accepts.
        std::size_t n = 256;
        while (n > 0 && !vd::test::parseSource(shape.make(n)).diagnostics.empty()) --n;
        ASSERT_GT(n, 60u) << shape.name;
        const std::string source = shape.make(n);
        runWithStack(workerStack, [&] {
            nox::script::CompileOptions options;
            options.checks = true;
            const auto result = nox::script::compile(source, options);
            EXPECT_TRUE(result.script) << shape.name << "\n" << result.diagnosticsText("deep");
            if (result.script) vd::test::expectSoundScript(*result.script);
        });
    }
}

} // namespace
