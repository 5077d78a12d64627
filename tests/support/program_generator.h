// A seeded generator of random script programs that are valid: every variable is declared
// before use, every expression is typed, every call gives its callee the right number and types
// of arguments, every label a goto names exists. Programs cover the statement forms (locals,
// if/else, while, for, switch with cases and default, break, continue, return, labels and
// gotos), every operator, arrays, globals with initialisers, builtin and script calls, and
// functions given to timers. The same seed gives the same text on every platform.
#pragma once

#include <cstdint>
#include <string>

namespace vd::test {

struct ProgramShape {
    std::uint64_t seed = 1;
    std::uint32_t lines = 200;     // about this many lines in all
    std::uint32_t maxDepth = 3;    // nesting of statements and of expressions
    bool objectVars = false;       // also declare and use object variables
};

std::string generateProgram(const ProgramShape& shape);

} // namespace vd::test
