// Deeply nested sources, and a thread with the stack of the window program's worker, so that
// tests of recursive code (parser, code generation) prove it fits there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace vd::test {

// The worker's stack reserve: 1 MB. AddressSanitizer makes every frame several times larger, so
// a sanitized build gets proportionally more.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kWorkerStack = std::size_t{4} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kWorkerStack = std::size_t{4} << 20;
#else
inline constexpr std::size_t kWorkerStack = std::size_t{1} << 20;
#endif
#else
inline constexpr std::size_t kWorkerStack = std::size_t{1} << 20;
#endif

// Runs work on a new thread whose stack reserve is stackBytes and waits for it. Returns false
// when the thread could not be started.
bool runWithStack(std::size_t stackBytes, const std::function<void()>& work);

// piece written count times.
std::string repeatText(std::string_view piece, std::size_t count);

// A source that nests n levels of one construct: before + n x open + inner + n x close + after.
struct NestingShape {
    const char* name;
    const char* before;
    const char* open;
    const char* inner;
    const char* close;
    const char* after;

    std::string make(std::size_t n) const {
        return before + repeatText(open, n) + inner + repeatText(close, n) + after;
    }
};

} // namespace vd::test
