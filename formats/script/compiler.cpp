#include "formats/script/compiler.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

#include "formats/script/compile_messages.h"
#include "formats/script/lexer.h"
#include "formats/script/parser.h"

namespace nox::script {
namespace {

// The syntax tree of the source, with the lexer's and the parser's messages.
//
// The parser takes the tokens from the lexer as it goes, so that the token list of a large
// source is never held whole. The messages are then those of lexing the whole source first and
// parsing after, as long as the lexer reports nothing: the flags' warnings and the parser's
// messages never share a position, and the order is settled by position at the end. A source
// the lexer reports on is lexed whole and parsed again, so that its lexer and parser messages
// keep that order and the parser's recoveries see the lexer's errors.
std::vector<Decl> parseSource(std::string_view source, std::vector<CompileFlag>& flags,
                              std::vector<Diagnostic>& diagnostics) {
    const std::size_t messagesBefore = diagnostics.size();
    std::vector<Diagnostic> lexerMessages;
    {
        Lexer lexer(source, lexerMessages);
        Parser parser(lexer, flags, diagnostics);
        std::vector<Decl> decls = parser.parseProgram();
        // The parse can stop early; the rest of the source still gives its flags and errors.
        while (lexer.next(flags).kind != TokenKind::End) {
        }
        if (lexerMessages.empty()) return decls;
    }
    diagnostics.resize(messagesBefore);
    flags.clear();
    Lexer lexer(source, diagnostics);
    Parser parser(lexer.tokenize(flags), diagnostics);
    return parser.parseProgram();
}

} // namespace

CompileResult compile(std::string_view source, const CompileOptions& options) {
    CompileResult result;
    // Token positions are 32-bit offsets into the source.
    if (source.size() > 0xFFFFFFFFu) {
        result.diagnostics.push_back(
            {false, 1, 1, message(Msg::SourceTooLarge, {{"n", std::to_string(source.size())}})});
        return result;
    }

    std::vector<CompileFlag> flags;
    std::vector<Decl> decls = parseSource(source, flags, result.diagnostics);

    bool ignoreObjectType = false;
    bool rawObjectVars = false;
    for (const CompileFlag& flag : flags) {
        if (flag.name == "ignore_object_type") {
            ignoreObjectType = true;
        } else if (flag.name == "raw_object_vars") {
            rawObjectVars = true;
        } else if (flag.name != "source_version 2") {
            result.diagnostics.push_back({true, flag.line, flag.column,
                                         message(Msg::UnknownFlag, {{"name", flag.name}})});
        }
    }

    const bool failed = std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                                    [](const Diagnostic& d) { return !d.warning; });
    if (!failed) {
        Compiler compiler(result.diagnostics, result.info, ignoreObjectType, rawObjectVars);
        try {
            result.script = compileProgram(compiler, std::move(decls), source, options, result.info);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            // A fault of code generation itself; the source gets a diagnostic, never a throw.
            compiler.addError(programPos, message(Msg::InternalCheck, {{"why", e.what()}}));
            result.script.reset();
        }
        result.objectVarsRefused = compiler.objectVarsRefused;
    }

    std::stable_sort(result.diagnostics.begin(), result.diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         return a.line != b.line ? a.line < b.line : a.column < b.column;
                     });
    return result;
}

} // namespace nox::script
