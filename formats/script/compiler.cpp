#include "formats/script/compiler.h"

#include <algorithm>
#include <exception>
#include <new>

#include "formats/script/compile_messages.h"
#include "formats/script/lexer.h"
#include "formats/script/parser.h"

namespace nox::script {

CompileResult compile(std::string_view source, const CompileOptions& options) {
    CompileResult result;
    // Token positions are 32-bit offsets into the source.
    if (source.size() > 0xFFFFFFFFu) {
        result.diagnostics.push_back(
            {false, 1, 1, message(Msg::SourceTooLarge, {{"n", std::to_string(source.size())}})});
        return result;
    }

    std::vector<CompileFlag> flags;
    Lexer lexer(source, result.diagnostics);
    std::vector<Token> tokens = lexer.tokenize(flags);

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

    Parser parser(std::move(tokens), result.diagnostics);
    const std::vector<Decl> decls = parser.parseProgram();

    const bool failed = std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                                    [](const Diagnostic& d) { return !d.warning; });
    if (!failed) {
        Compiler compiler(result.diagnostics, result.info, ignoreObjectType, rawObjectVars);
        try {
            result.script = compileProgram(compiler, decls, source, options, result.info);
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
