#include "formats/script/compiler.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <utility>

#include "formats/script/compile_messages.h"
#include "formats/script/lexer.h"
#include "formats/script/parser.h"

namespace nox::script {
namespace {

struct FlagEffects {
    bool ignoreObjectType = false;
    bool rawObjectVars = false;
};

// Reads the compile flags in source order: each known one sets its effect, any other gets a
// warning at its comment.
FlagEffects readFlags(const std::vector<CompileFlag>& flags, std::vector<Diagnostic>& diagnostics) {
    FlagEffects effects;
    for (const CompileFlag& flag : flags) {
        if (flag.name == "ignore_object_type") {
            effects.ignoreObjectType = true;
        } else if (flag.name == "raw_object_vars") {
            effects.rawObjectVars = true;
        } else if (flag.name != "source_version 2") {
            diagnostics.push_back(
                {true, flag.line, flag.column, message(Msg::UnknownFlag, {{"name", flag.name}})});
        }
    }
    return effects;
}

// The syntax tree of the source and the flags' effects. The diagnostics get the lexer's errors,
// then the flags' warnings, then the parser's messages: the list of lexing the whole source,
// reading its flags and parsing it after, one step after the other.
//
// The parser takes the tokens from the lexer as it goes, so that the token list of a large
// source is never held whole. Its messages go to a list of their own until the end, behind the
// lexer's errors and the flags' warnings, which are complete only when the lexer is at its end;
// the parser asks for the last of those then, for its drop of a repeated place.
std::vector<Decl> parseSource(std::string_view source, std::vector<Diagnostic>& diagnostics,
                              FlagEffects& effects) {
    std::vector<CompileFlag> flags;
    bool flagsRead = false;
    const auto finishAhead = [&]() -> const Diagnostic* {
        if (!flagsRead) {
            effects = readFlags(flags, diagnostics);
            flagsRead = true;
        }
        return diagnostics.empty() ? nullptr : &diagnostics.back();
    };
    Lexer lexer(source, diagnostics);
    std::vector<Diagnostic> parserMessages;
    std::vector<Decl> decls = Parser(lexer, flags, parserMessages, finishAhead).parseProgram();
    // The parse can stop early; the rest of the source still gives its flags and errors.
    while (lexer.next(flags).kind != TokenKind::End) {
    }
    finishAhead();
    diagnostics.insert(diagnostics.end(), std::make_move_iterator(parserMessages.begin()),
                       std::make_move_iterator(parserMessages.end()));
    return decls;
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

    FlagEffects effects;
    std::vector<Decl> decls = parseSource(source, result.diagnostics, effects);

    const bool failed = std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                                    [](const Diagnostic& d) { return !d.warning; });
    if (!failed) {
        Compiler compiler(result.diagnostics, result.info, effects.ignoreObjectType,
                          effects.rawObjectVars);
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
