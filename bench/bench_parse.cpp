// Lexing and parsing of generated script sources of growing length: both must grow linearly.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/script/lexer.h"
#include "formats/script/parser.h"

namespace {

// About `lines` lines of typical map script: globals, functions with locals, loops, conditions,
// calls with string arguments, comments.
std::string generateSource(int lines) {
    // These three fixed lines are the count that written starts from, so a line added here has to
    // be added there as well.
    std::string source = "//@raw_object_vars\nint counter = 0;\nstring name = \"guard\";\n";
    int written = 3;
    for (int f = 0; written < lines; ++f) {
        const std::string n = std::to_string(f);
        source += "// function " + n + "\nvoid Handler" + n + "(object self, int amount)\n{\n";
        source += "    int i, total[4];\n    float scale = 1.5e0;\n";
        source += "    for (i = 0; i < amount; i += 1)\n    {\n";
        // Modulo, shift, a hex literal and a literal with a leading zero share one expression, so
        // the lexer meets several number forms and the parser several precedence levels.
        source += "        total[i % 4] = total[i % 4] + (i << 2) * 0x10 - 010;\n";
        // After the C++ escapes are taken off, function 0 prints "step \"0\"\n": the script string
        // holds escaped quotes and an escaped newline of its own.
        source += "        if (i == 3 && !IsDead(self)) { Print(\"step \\\"" + n + "\\\"\\n\"); }\n";
        source += "        else { counter = counter + 1; }\n    }\n";
        source += "    switch (amount) { case 1: break; default: MoveObject(self, 10.0, -20.5); }\n";
        source += "    /* wait a little */ Wait(30);\n    return;\n}\n";
        // Each function block is 15 lines of text. Asked for 1000 lines, the loop stops after 67
        // functions with 3 + 67 * 15 = 1008, so the result can run over by up to 14 lines.
        written += 15;
    }
    return source;
}

void BM_Lex(benchmark::State& state) {
    const std::string source = generateSource(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Both lists are made anew in each pass, so that nothing piles up from one pass to the
        // next.
        std::vector<nox::script::Diagnostic> diagnostics;
        std::vector<nox::script::CompileFlag> flags;
        nox::script::Lexer lexer(source, diagnostics);
        benchmark::DoNotOptimize(lexer.tokenize(flags));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

void BM_LexAndParse(benchmark::State& state) {
    const std::string source = generateSource(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<nox::script::Diagnostic> diagnostics;
        std::vector<nox::script::CompileFlag> flags;
        nox::script::Lexer lexer(source, diagnostics);
        nox::script::Parser parser(lexer.tokenize(flags), diagnostics);
        std::vector<nox::script::Decl> decls = parser.parseProgram();
        // Lexer and parser report into the same list, so this one check covers both. Without it, a
        // change of the grammar could leave the benchmark timing error handling instead of normal
        // parsing.
        if (!diagnostics.empty()) state.SkipWithError("the generated source has errors");
        benchmark::DoNotOptimize(decls);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
}

} // namespace

BENCHMARK(BM_Lex)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexAndParse)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
