// The script compiler's entry: source text in, the game's compiled script (or none) out, with
// symbol information and diagnostics sorted by position.
//
//   lexer -> compile flags -> parser -> (no error so far) code generation of the program
//
// compile never throws for bad source: every problem is a Diagnostic, and a compile with any
// error gives no script. Only exhausted memory escapes as the standard library's exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/script/ast.h"
#include "formats/script/compile_records.h"
#include "formats/script/script_file.h"

namespace nox::script {

CompileResult compile(std::string_view source, const CompileOptions& options);

// The program's code generation over the parser's declarations: the two GLOBAL functions, the
// script's functions in the order of their first declaration, one string table. Gives the script
// exactly as the section reader reads it back, or none when any error was reported (also one
// made before, by the lexer or the parser). The declarations' trees are consumed on the way.
std::optional<ScriptFile> compileProgram(Compiler& compiler, std::vector<Decl> decls,
                                         std::string_view source, const CompileOptions& options,
                                         CompileInfo& info);

// The calls of Wait written as a plain name, nested ones and ones in dead code included.
std::uint64_t countWaitCalls(const Stmt& stmt);
std::uint64_t countWaitCalls(const Expr& expr);

} // namespace nox::script
