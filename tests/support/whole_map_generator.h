// Generated map scripts that run every converter pass at once, and their judge. A program holds
// language chains (texts said in place and texts stored in locals, one beside GetHost()),
// library routines of every row kind (call with and without fixed values, drop with used
// values, dispatch, keep, identity) over routines of every result type, routines no rule
// covers, GLOBAL set-up statements, reads through the pack's memory routines and call sites that
// sites.tsv rows rewrite, with the rules folder those rows need.
//
// The judge converts a program with convertMap (the whole converter and its round trip) and
// tells whether the map was written whole (or how it was refused), then runs the original
// against the written script in the test interpreter for every language. The interpreter's
// engine is written from the rows' meanings: a call row is an engine call of its target with
// the row's values before the routine's arguments, a dropped routine gives the default of its
// result type and does nothing, an identity routine gives its argument, a dispatch routine runs
// the map function of the index it gets, a routine no rule covers is a to-do stub that logs and
// gives the default of its type, a text call says the wording of the player's language. The
// original runs with each site row's fix made by hand in its source (the map as the rules say
// it was meant), so that only the converter's own work is compared.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vd::test {

struct WholeMapRoutine {
    std::string name;
    std::string kind;   // library.tsv kind, or "none" for a library name without a row
    std::string target; // a call row's Vd<Name>
    std::vector<int> values;
    char result = 'v';           // 'v' none, 'i' int, 'f' float, 's' string, 'o' object
    std::vector<char> params;    // parameter types
    bool text = false;           // a call row whose target is a text call
};

struct WholeMapProgram {
    uint64_t seed = 0;
    // Script source; "$G:<global>$" stands for the global's symbol number and "$W:<global>$"
    // for its first word among the globals, filled in once the source's globals are laid out
    // (resolveGlobalMarks).
    std::string source;
    std::string intended; // the source with every site row's fix made by hand
    std::string globalSetUp; // letters of tests/support/global_variants.h appended to GLOBAL
    std::string libraryTsv;
    std::string libraryNames;
    std::string sitesTsv; // may hold "$G:..$" marks too
    std::vector<WholeMapRoutine> routines;
    std::vector<std::string> globals;          // user globals in declaration order
    std::set<std::string> storedTextFunctions; // functions whose locals hold texts a chain stored
    std::set<std::string> mayStub;             // callers a dropped call's used value may stub (its arguments act)
    std::set<std::string> features;            // what the program holds, for the report
    // What each use function's statements hold: "<row kind> of <type> <use>", the use one of
    // "as a statement", "stored", "into a map function", "into a text call", "in a sum".
    std::map<std::string, std::set<std::string>> functionFeatures;
};

WholeMapProgram generateWholeMap(uint64_t seed);

// One program's outcome: "written" (whole and alike in every language), or the first fault.
struct WholeMapVerdict {
    std::string outcome; // "written", "refused", "differs", "error"
    std::string reason;  // the fault's class: a refusal's kind and reason, a difference's kind
    std::string detail;  // the first lines that tell the fault
    bool ok() const { return outcome == "written"; }
    std::string line() const; // outcome and reason on one line
};

// Writes the program's map and rules into folder/whole_map (made anew), converts and judges it.
WholeMapVerdict judgeWholeMap(const WholeMapProgram& program, const std::string& folder);

// The causes of issue 80's faults that a program holds and that can explain its verdict:
//   "typed-defaults"      a string value the converter makes (a call row's wrapper, a dropped
//                         call's used value, a routine no rule covers) that is used
//   "text-ids"            a stored text given to the journal beside GetHost()
//   "read-only-builtins"  a caller stubbed for a dropped call's used value whose only acting
//                         argument is GetHost()
// Empty for a written program.
std::set<std::string> knownFaultCauses(const WholeMapProgram& program, const WholeMapVerdict& verdict);

// The source with its marks filled in from the globals of the script it compiles to.
std::string resolveGlobalMarks(const std::string& text, const WholeMapProgram& program,
                               const std::vector<uint32_t>& globalSizes);

} // namespace vd::test
