// A seeded generator of random script programs that are valid: every variable is declared
// before use, every expression is typed, every call gives its callee the right number and types
// of arguments, every label a goto names exists. Programs cover the statement forms (locals,
// if/else, while, for, switch with cases and default, break, continue, return, labels and
// gotos), every operator, arrays, globals with initialisers, builtin and script calls, and
// functions given to timers. The same seed gives the same text on every platform.
#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace vd::test {

struct ProgramShape {
    std::uint64_t seed = 1;
    std::uint32_t lines = 200;     // about this many lines in all
    std::uint32_t maxDepth = 3;    // nesting of statements and of expressions
    bool objectVars = false;       // also declare and use object variables
    // Also every construct that the decompiler must give back: globals initialised out of index
    // order, "//@raw_object_vars", bodies printed in another order than their prototypes, a
    // quoted function name, a test with Waits, assert, assignments as values, boundary
    // literals, string bytes 0x01-0xFF, ("x"); statements, bare strings first and last in a
    // body, gotos and labels. Off, the same seed gives the same text as before these existed.
    bool everyConstruct = false;
    // Script functions of two to four parameters, called more often and nested in each other's
    // arguments, with comments (holding commas and parentheses) between arguments. Off, the
    // same seed gives the same text as before this existed.
    bool manyArgumentCalls = false;
    // Elements of the float object-variable array read through __bits where an int is wanted,
    // beside the float stores into it that any program makes. Needs objectVars. Off, the same
    // seed gives the same text as before this existed.
    bool bitsElementReads = false;
    // Second declarations of globals with initialisers that read and assign other globals,
    // later ones included. Off, the same seed gives the same text as before this existed.
    bool globalReadingInitialisers = false;
    // An object array among the globals (and, with objectVars, among the object variables);
    // object variables and elements read through __bitsf where a float is wanted (arguments and
    // results of float functions included) and float ones through __bits where an int is
    // wanted, beside the reads where an object or a float is wanted (==, !=, WallOpen). Off,
    // the same seed gives the same text as before this existed.
    bool objectBits = false;
    // Object variables, scalars and arrays of every type, read only through code that other
    // code shares: returned by a function beside an element of another object variable that a
    // statement of its own type reads, returned by a function whose caller reads its result as
    // its type, or given to a function whose parameter is read as its type. Needs objectVars.
    // Off, the same seed gives the same text as before this existed.
    bool sharedObjectReads = false;
    // Object variables, scalars and arrays of every type, read only through a function that
    // gives its parameter back, a parameter that nothing reads and that a scalar of the same
    // type is given too, or a return beside an element of a number of another type (through
    // __bits or __bitsf). Needs objectVars. Off, the same seed gives the same text as before
    // this existed.
    bool passThroughObjectReads = false;
    // Object variable arrays joined across types through shared code, ahead of the other
    // bodies: two float arrays returned through __bits by one int function that also returns an
    // int global; a float array returned beside an int or object array read through __bitsf;
    // recursive functions that carry a parameter (an element read through __bits among them);
    // loops that carry a variable from element to element; string and object arrays indexed by
    // elements of number arrays, and those number arrays returned beside each other; elements
    // of one array read as its type and through __bits or __bitsf. One to three of them, and
    // one more per 2000 lines. Needs objectVars. Off, the same seed gives the same text as
    // before this existed.
    bool crossTypeJoins = false;
};

std::string generateProgram(const ProgramShape& shape);

struct GeneratedProgram {
    std::string source;
    // The functions in which the source itself writes a goto, __goto_if or __goto_ifnot: the
    // only ones whose decompiled form may need gotos.
    std::set<std::string> gotoFunctions;
};

// generateProgram with everyConstruct set, and the functions it tags.
GeneratedProgram generateTaggedProgram(ProgramShape shape);

} // namespace vd::test
