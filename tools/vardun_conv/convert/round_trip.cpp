#include "tools/vardun_conv/convert/round_trip.h"

#include <algorithm>
#include <set>

#include "formats/script/builtins.h"
#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/opcodes.h"
#include "formats/script/value_sets.h"

namespace vd {

namespace script = nox::script;

// The options keep a pointer to handlers, so the caller's vector must outlive every use of them; a
// temporary passed here would dangle once the calling expression ends.
script::CompileOptions checkedCompileOptions(const std::vector<std::string>& handlers) {
    // Built once, on the first call, and kept until the program ends, which keeps the pointer
    // stored in the options valid after the return.
    static const script::ValueSets valueSets = script::makeValueSets(script::ValueSetSources{});
    script::CompileOptions options;
    options.embedSource = false;
    options.checks = true;
    options.mapCalledFunctions = &handlers;
    options.valueSets = &valueSets;
    options.allowObjectVars = false;
    options.legacySource = false;
    return options;
}

// Returns the builtin numbers outside the accepted ones, each once and in ascending order, because
// they pass through a set.
std::vector<int32_t> extraBuiltins(const script::ScriptFile& scriptFile) {
    constexpr uint32_t callBuiltin = 69;
    std::set<int32_t> found;
    for (const script::Function& f : scriptFile.functions) {
        const std::vector<uint32_t>& w = f.code;
        // Steps over whole instructions, so an operand that happens to be 69 isn't taken for a
        // builtin call.
        for (size_t p = 0; p < w.size(); p += 1 + script::operandCount(w[p])) {
            // A call cut off at the end of the code has no number to read.
            if (w[p] != callBuiltin || p + 1 >= w.size())
                continue;
            // Read as signed, so a word with all bits set becomes -1 and is reported instead of
            // passing as a large number.
            const auto number = static_cast<int32_t>(w[p + 1]);
            if ((number >= 0 && number <= 210) || number == static_cast<int32_t>(script::luauCallNumber) ||
                number == static_cast<int32_t>(script::luauCallReturnNumber))
                continue;
            found.insert(number);
        }
    }
    return {found.begin(), found.end()};
}

namespace {

FailureKind codeFaultKind(const script::ScriptFile& before, const script::ScriptFile& converted, size_t function,
                          script::CodeFault fault) {
    // The map's own function of that index and name, when it passes the check, had the code
    // right: what fails now is the converter's making.
    const bool own = function < before.functions.size() && before.functions[function].name == converted.functions[function].name;
    // The order matters: own is false for an index past the input's functions, so findCodeProblem
    // is never asked about one. A function the conversion appended therefore counts as the
    // converter's fault.
    if (!own || !script::findCodeProblem(before, function)) return FailureKind::Converter;
    return script::namesWhatItLacks(fault) ? FailureKind::ScriptLacks : FailureKind::Unlowered;
}

} // namespace

// Runs its three checks independently: a failure in one still lets the others add their lines, so
// a single run shows everything found.
CheckResult convertChecks(const script::ScriptFile& before, const script::ScriptFile& converted) {
    CheckResult result;
    const std::vector<int32_t> extra = extraBuiltins(converted);
    result.noMemoryBuiltins = extra.empty();
    for (int32_t number : extra)
        result.checkProblems.push_back("builtin " + std::to_string(number) + " is still called");

    // Functions may be appended but not lost: 300 before and 310 after is fine, 299 is not.
    result.indicesKept = converted.functions.size() >= before.functions.size();
    const size_t common = std::min(before.functions.size(), converted.functions.size());
    for (size_t i = 0; i < common; ++i) {
        const script::Function& was = before.functions[i];
        const script::Function& now = converted.functions[i];
        if (was.name == now.name && was.argumentCount == now.argumentCount && was.resultFlag == now.resultFlag)
            continue;
        result.indicesKept = false;
        result.checkProblems.push_back("function " + std::to_string(i) + " (" + was.name + ") isn't kept: " +
                                       now.name + ", " + std::to_string(now.argumentCount) + " arguments");
    }

    result.checkClean = true;
    // Covers the appended functions too, not just those shared with the input.
    for (size_t i = 0; i < converted.functions.size(); ++i) {
        std::optional<script::CodeProblem> problem = script::findCodeProblem(converted, i);
        if (!problem) continue;
        result.checkClean = false;
        result.checkProblems.push_back("check: " + problem->text);
        // The first failing function decides codeFault; later ones only add lines.
        if (result.codeFault == FailureKind::None) result.codeFault = codeFaultKind(before, converted, i, problem->fault);
    }
    return result;
}

namespace {

// The recompile's difference lines for two scripts whose bytes differ.
void listDifferences(const script::ScriptFile& converted, const script::ScriptFile& recompiled,
                     std::vector<std::string>& lines) {
    if (converted.strings != recompiled.strings)
        lines.push_back("recompile: the strings differ");
    const size_t common = std::min(converted.functions.size(), recompiled.functions.size());
    size_t differences = 0;
    for (size_t i = 0; i < common; ++i) {
        std::string d = script::diffFunction(converted.functions[i], recompiled.functions[i]);
        if (d.empty())
            continue;
        // Only function lines count towards the cap; the lines on strings and on the function
        // count are written regardless.
        if (++differences <= kRoundTripLineCap)
            lines.push_back("recompile: " + converted.functions[i].name + ": " + d);
    }
    if (converted.functions.size() != recompiled.functions.size())
        lines.push_back("recompile: " + std::to_string(recompiled.functions.size()) + " functions, not " +
                        std::to_string(converted.functions.size()));
}

} // namespace

// Returns an empty text when each function comes back whole, else a phrase saying what went wrong.
// A null recompiled means the compile gave no script, and then the first error, skipping warnings,
// is quoted.
std::string rebuildProblem(const script::ScriptFile& converted, const script::ScriptFile* recompiled,
                           const std::vector<script::Diagnostic>& diagnostics) {
    if (!recompiled) {
        for (const script::Diagnostic& d : diagnostics)
            if (!d.warning)
                return "its source doesn't compile (" + d.formatted("source") + ")";
        return "its source doesn't compile";
    }
    // Has to come before the loop below, which indexes both lists with the same i.
    if (recompiled->functions.size() != converted.functions.size())
        return "its source gives " + std::to_string(recompiled->functions.size()) + " functions, not " +
               std::to_string(converted.functions.size());
    std::string first;
    size_t others = 0;
    for (size_t i = 0; i < converted.functions.size(); ++i) {
        const std::string d = script::diffFunction(converted.functions[i], recompiled->functions[i]);
        if (d.empty())
            continue;
        if (first.empty())
            first = converted.functions[i].name + " doesn't come back whole from its source (" + d + ")";
        else
            ++others;
    }
    // Only the first differing function is described. With three of them, the text names the first
    // and ends with ", and 2 other functions".
    if (others != 0)
        first += ", and " + std::to_string(others) + (others == 1 ? " other function" : " other functions");
    return first;
}

RoundTrip roundTripCheck(const script::ScriptFile& before, const script::ScriptFile& converted,
                         const std::vector<std::string>& handlers) {
    RoundTrip trip;
    script::DecompileResult decompiled = script::decompile(converted, script::DecompileOptions{});
    trip.source = std::move(decompiled.source);
    // The later test for a refusal looks at this text, not at the flag, so a refusal without notes
    // needs words of its own.
    if (decompiled.refused)
        trip.refusal = decompiled.notes.empty() ? "the decompiler refuses it" : decompiled.notes.back();
    std::vector<std::string> notes;
    notes.reserve(decompiled.notes.size());
    for (const std::string& note : decompiled.notes)
        notes.push_back("decompile: " + note);
    trip.gotoFunctions = static_cast<uint64_t>(
        std::count(decompiled.status.begin(), decompiled.status.end(), script::FunctionStatus::Gotos));

    trip.checks = convertChecks(before, converted);
    std::vector<std::string>& lines = trip.checks.checkProblems;
    lines.insert(lines.begin(), notes.begin(), notes.end());
    // A refused script has no source: compiling the empty text would give two empty functions
    // in its place.
    if (!trip.refusal.empty()) {
        // Leaves recompiled empty and recompileIdentical false, as after a failed compile.
        trip.rebuildProblem = trip.refusal;
        return trip;
    }

    script::CompileResult compiled = script::compile(trip.source, checkedCompileOptions(handlers));
    trip.compileWarnings.reserve(compiled.diagnostics.size());
    for (const script::Diagnostic& d : compiled.diagnostics)
        trip.compileWarnings.push_back(d.formatted("source"));

    if (compiled.script) {
        trip.recompiled = std::move(*compiled.script);
        // Both scripts are written out and their bytes compared, so differences outside the
        // functions count as well.
        trip.checks.recompileIdentical = converted.write() == trip.recompiled->write();
        if (!trip.checks.recompileIdentical)
            listDifferences(converted, *trip.recompiled, lines);
    } else {
        lines.push_back("the decompiled source doesn't compile");
        size_t errors = 0;
        for (const script::Diagnostic& d : compiled.diagnostics) {
            // Warnings don't use up the cap; they are already in compileWarnings with the other
            // diagnostics.
            if (d.warning)
                continue;
            if (++errors > kRoundTripLineCap)
                break;
            lines.push_back("compile: " + d.formatted("source"));
        }
    }
    // Runs on both branches, since a failed compile also has to give a reason, which it takes from
    // the diagnostics.
    trip.rebuildProblem = rebuildProblem(converted, trip.recompiled ? &*trip.recompiled : nullptr, compiled.diagnostics);
    return trip;
}

} // namespace vd
