// The compiler's name rules for variables and the warnings about code that compiles but won't
// work as its author thinks on the game's server: variables never read, functions nothing calls,
// labels no goto uses, entry points that return a value, object variables reached from code the
// game runs with no object, and string locals that can hold a string the game already dropped.
//
// checkVariableName always applies; the function checks run after every compiled body
// (Compiler::checkFunction); the warning pass (Compiler::warningPass) and the local-variable
// warnings only with the compile's checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/script/compile_records.h"

namespace nox::script {

// True when the name is refused (its error already reported): a keyword, a builtin that scripts
// may not define, a script function, a global (a language name or another), and for a local a
// name declared in any open scope of the function.
bool checkVariableName(Compiler& compiler, const std::string& name, SourcePos pos, bool local);

// The first object variable reachable from the function through calls of script functions,
// depth first with the last recorded callee searched first: the variable's name when the
// function uses it itself, else "name (in function)".
std::optional<std::string> findObjectVarUse(const Compiler& compiler, const std::string& function);

// The text of the warning that a function run with no object reaches an object variable.
std::string noObjectMessage(std::string_view function, std::string_view used,
                            std::string_view caller);

// The built-string check over one compiled function: a warning for each string local given a
// built string that some path reads before the current call has set it.
void checkBuiltStringLocals(Compiler& compiler, const std::vector<std::uint32_t>& code,
                            std::uint32_t parameterCount);

} // namespace nox::script
