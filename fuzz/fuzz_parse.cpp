// Lexes and parses arbitrary bytes as script source: no crash, hang or unbounded recursion, and
// the token list is always complete.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "formats/script/lexer.h"
#include "formats/script/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    std::vector<nox::script::Diagnostic> diagnostics;
    std::vector<nox::script::CompileFlag> flags;
    nox::script::Lexer lexer(source, diagnostics);
    std::vector<nox::script::Token> tokens = lexer.tokenize(flags);
    if (tokens.empty() || tokens.back().kind != nox::script::TokenKind::End) std::abort();
    for (const nox::script::Token& token : tokens) {
        if (token.begin > token.end || token.end > size) std::abort();
    }
    nox::script::Parser parser(std::move(tokens), diagnostics);
    const std::vector<nox::script::Decl> decls = parser.parseProgram();
    if (parser.errorCount() > 0 && diagnostics.empty()) std::abort();
    return 0;
}
