// Bringing a version-1 script source up to the current form: version 1 evaluates the arguments
// of a script function's call first to last, the current compiler last to first, so every such
// call of two or more arguments gets its arguments written in reverse order, the rewritten text
// is recompiled and kept only when the caller accepts the result.
//
// The records are shared with the decompiler, which reports a migration in its result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/script/ast.h"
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

// A call whose arguments get written in reverse order: the source ranges {begin, end} of its
// arguments, first to last, as the parser recorded them (they point into the parsed tree).
struct ReversibleCall {
    std::span<const std::pair<std::uint32_t, std::uint32_t>> args;

    std::uint32_t begin() const { return args.front().first; }
};

struct ReversibleCalls {
    std::vector<ReversibleCall> calls;  // in the order visited
    std::uint64_t skipped = 0;          // would need reversing, but an argument's range is unknown
};

// Every call of a script function (a function the source declares, by definition or prototype)
// with two or more arguments, in the globals' initialisers and in every function body. A plain
// name of a builtin that scripts may not define is the builtin; a quoted name never is. The
// walk recurses once per nesting level of the tree, which the parser bounds.
ReversibleCalls collectReversibleCalls(const std::vector<Decl>& decls);

// The text of source[from, to) with the arguments of every call in calls (sorted by the start
// of their first argument) that begins in the range written in reverse order, calls nested in
// the arguments included. cursor is the position in calls of the next call to take; it is
// shared by all levels and left behind the last call taken. The text between arguments (the
// commas, blanks and comments) stays where it was.
std::string reverseCallArguments(std::string_view source, std::span<const ReversibleCall> calls,
                                 std::size_t& cursor, std::uint32_t from, std::uint32_t to);

// Rewrites a version-1 source, asks request.goAhead, recompiles the result with
// request.options and keeps it when request.accept takes the script. Never throws for bad
// source; the callbacks must be set (an empty one throws std::bad_function_call).
MigrationResult migrateLegacySource(std::string_view source, const MigrationRequest& request);

} // namespace nox::script
