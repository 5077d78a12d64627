// Bringing a version-1 script source up to the current form: version 1 evaluates the arguments
// of a script function's call first to last, the current compiler last to first, so every such
// call of two or more arguments gets its arguments written in reverse order, the rewritten text
// is recompiled and kept only when the caller accepts the result.
//
// The records are shared with the decompiler, which reports a migration in its result.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "formats/script/compile_records.h"
#include "formats/script/script_file.h"

namespace nox::script {

struct MigrationRequest {
    // Asked once, after the rewrite and before the recompile; false stops before compiling.
    std::function<bool()> goAhead;
    CompileOptions options;  // of the recompile
    // Whether the recompiled script is good enough to keep the rewritten text.
    std::function<bool(const ScriptFile&)> accept;
    CompileResult* out = nullptr;  // receives the recompile when set
};

struct MigrationResult {
    // 0 no call to rewrite; 1 rewritten, recompiled and accepted; 2 rewritten, goAhead said no;
    // 3 rewritten, the recompile gave no script; 4 rewritten and recompiled, accept refused it.
    std::uint8_t status = 0;
    std::string source;  // the rewritten text for 1 to 3, the given text for 0 and 4
    std::uint64_t rewrittenCalls = 0;  // calls reversed in source (0 when it is the given text)
    std::uint64_t skippedCalls = 0;    // calls left as written: an argument's range is unknown
    bool parseErrors = false;          // the given source had a lexer or parser error
};

} // namespace nox::script
