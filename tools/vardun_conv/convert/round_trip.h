// The proof that a converted script is plain map script the system's own tools carry as
// source: decompile it, compile the source again and compare the bytes, and hold the converted
// script against the map's script as it was before conversion. Findings are lines of the
// result; nothing is thrown for a script that fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/script/compile_records.h"
#include "formats/script/script_file.h"
#include "tools/vardun_conv/convert/records.h"

namespace vd {

// At most this many recompile differences and compile errors are written as lines each.
inline constexpr size_t kRoundTripLineCap = 25;

// The options under which converted code is compiled: builtin arguments checked against the
// value sets of no data files, handlers named as called by the map's objects, nothing embedded.
// The options point at handlers and at value sets built once per process.
nox::script::CompileOptions checkedCompileOptions(const std::vector<std::string>& handlers);

// The builtin numbers outside 0-210, 1034 and 1051 that the script's CallBuiltin instructions
// name, ascending, each once.
std::vector<int32_t> extraBuiltins(const nox::script::ScriptFile& script);

// Builtins still called, functions not kept at their index with their shape, and the code
// check of every converted function, with what the first failing function's problem is
// (codeFault: Converter when the map's own function of that index passes the check, else
// ScriptLacks for a name the script lacks and Unlowered for any other fault). recompileIdentical
// is left false.
CheckResult convertChecks(const nox::script::ScriptFile& before, const nox::script::ScriptFile& converted);

// Why recompiled (null when the source didn't compile, diagnostics being that compile's) isn't
// converted with every function and its code: no script, another function count, or the first
// function that comes back other than it is (emptied or cut short), with how many more do.
// Empty when every function comes back as converted; other strings alone don't count here.
std::string rebuildProblem(const nox::script::ScriptFile& converted, const nox::script::ScriptFile* recompiled,
                           const std::vector<nox::script::Diagnostic>& diagnostics);

// Decompiles converted, compiles the source with builtin arguments checked (handlers are the
// functions the map's objects call) and compares; the problem lines stand in the order:
// decompile notes, convertChecks lines, then recompile or compile lines. A script the
// decompiler refuses whole is not compiled (there is no source): recompiled stays empty and
// rebuildProblem is the refusal.
RoundTrip roundTripCheck(const nox::script::ScriptFile& before, const nox::script::ScriptFile& converted,
                         const std::vector<std::string>& handlers);

} // namespace vd
