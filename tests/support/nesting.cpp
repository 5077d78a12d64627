/*
 * Runs a callable on a fresh thread of a chosen stack size and blocks until it ends, through
 * CreateThread on Windows and pthreads elsewhere, and builds repeated text for deeply nested
 * sources.
 */
#include "tests/support/nesting.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace vd::test {

bool runWithStack(std::size_t stackBytes, const std::function<void()>& work) {
#if defined(_WIN32)
    // The reserve must be asked for directly: winpthreads passes its size as the commit size
    // only, and the thread would get the executable's default reserve.
    auto entry = [](LPVOID argument) -> DWORD {
        (*static_cast<const std::function<void()>*>(argument))();
        return 0;
    };
    // The thread gets the address of work, not a copy, which holds because this function waits for
    // the thread before it returns.
    HANDLE thread = CreateThread(nullptr, stackBytes, entry, const_cast<std::function<void()>*>(&work),
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
#else
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0;
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    // Creation is tried only if the size was accepted. The join below depends on started, as
    // thread has no value otherwise.
    started = started && pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)) == 0;
    if (started) pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
    return started;
#endif
}

std::string repeatText(std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

} // namespace vd::test
