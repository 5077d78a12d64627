// The compile's peak memory over sources whose one function gives many string locals built
// strings, 100 KB to 4 MB, with the checks on and off: each compile runs in a child process of
// its own, whose peak resident size is the counter peak_MB (bytes_per_source_byte beside it).
// Shapes: "set" (string sK; sK = IntToString(K); PrintToAll(sK);), "append" (the same with
// sK += IntToString(c); before the print), "branch" (sK set under an if, read after it, a join for
// every local), "set, then branch" (a join after every local is set) and "set, then loop" (the
// same with a loop, whose jump back makes the check iterate).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "formats/script/compiler.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

std::string builtStringSource(int shape, size_t bytes) {
    std::string text = "void MapInitialize()\n{\n    int c;\n    c = 2;\n";
    for (size_t k = 0; text.size() < bytes; ++k) {
        const std::string s = "s" + std::to_string(k);
        text += "    string " + s + ";\n";
        if (shape == 2) {
            text += "    if (c > 1) { " + s + " = IntToString(" + std::to_string(k) + "); }\n";
        } else if (shape == 3) {
            text += "    " + s + " = IntToString(" + std::to_string(k) + ");\n    if (c > 1) { c = c + 1; }\n";
        } else if (shape == 4) {
            text += "    " + s + " = IntToString(" + std::to_string(k) + ");\n    while (c > 5) { c = c - 1; }\n";
        } else {
            text += "    " + s + " = IntToString(" + std::to_string(k) + ");\n";
            if (shape == 1) text += "    " + s + " += IntToString(c);\n";
        }
        text += "    PrintToAll(" + s + ");\n";
    }
    return text + "}\n";
}

void BM_CompileBuiltStrings(benchmark::State& state) {
    const int shape = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(state.range(1)) * 1000;
    const bool checks = state.range(2) != 0;
    const char* const names[] = {"set", "append", "branch", "set, then branch", "set, then loop"};
    state.SetLabel(std::string(names[shape]) + (checks ? ", checks on" : ", checks off"));
#ifndef _WIN32
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = fork();
        if (child == 0) {
            // A shared machine: a compile past 6 GB fails in the child instead of taking it all.
            const rlimit cap{rlim_t{6} << 30, rlim_t{6} << 30};
            setrlimit(RLIMIT_AS, &cap);
            nox::script::CompileOptions options;
            options.checks = checks;
            const nox::script::CompileResult result = nox::script::compile(builtStringSource(shape, bytes), options);
            _exit(result.script ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("the compile failed (or passed 6 GB)");
        state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["bytes_per_source_byte"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / static_cast<double>(bytes);
    }
#else
    for (auto _ : state) state.SkipWithError("needs fork");
#endif
}
BENCHMARK(BM_CompileBuiltStrings)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {100, 250, 1000, 2000, 4000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

} // namespace

BENCHMARK_MAIN();
