/*
 * Turns diagnostics into text, finds functions by name, recovers an embedded source and recognises
 * entry points. These are read-only helpers around a compile. embeddedSource undoes what
 * compileProgram does when it embeds a source, so both must agree on the marker, the version line
 * and their order.
 */
#include "formats/script/compile_records.h"

#include <array>

namespace nox::script {

std::string Diagnostic::formatted(std::string_view fileName) const {
    std::string out(fileName);
    out += ':';
    out += std::to_string(line);
    out += ':';
    out += std::to_string(column);
    out += warning ? ": warning: " : ": error: ";
    out += text;
    return out;
}

std::string CompileResult::diagnosticsText(std::string_view fileName) const {
    std::string out;
    for (const Diagnostic& diagnostic : diagnostics) {
        out += diagnostic.formatted(fileName);
        out += '\n';
    }
    return out;
}

const FunctionInfo* CompileInfo::findFunction(std::string_view name) const {
    for (const FunctionInfo& function : functions) {
        if (function.name == name) return &function;
    }
    return nullptr;
}

std::optional<std::string> embeddedSource(const ScriptFile& script, bool* versionLine) {
    if (versionLine) *versionLine = false;
    if (script.strings.empty()) return std::nullopt;
    // A view into the script's string; the returns below copy what they need.
    const std::string_view first = script.strings.front();
    if (!first.starts_with(embeddedSourceMarker)) return std::nullopt;
    const std::string_view rest = first.substr(embeddedSourceMarker.size());
    // A bare marker is what an empty source embeds; with functions beyond the two GLOBALs it
    // cannot be an embedded source.
    if (rest.empty() && script.functions.size() > 2) return std::nullopt;
    // The version line is cut off, so the caller gets the text as it was compiled. A source that
    // itself begins with this line, embedded as legacy, is indistinguishable from one with an
    // added line.
    if (rest.starts_with(embeddedVersionLine)) {
        if (versionLine) *versionLine = true;
        return std::string(rest.substr(embeddedVersionLine.size()));
    }
    return std::string(rest);
}

bool isEntryPoint(std::string_view name) {
    static constexpr std::array<std::string_view, 5> prefixes = {
        "MapInitialize", "MapEntry", "MapExit", "MapShutdown", "PlayerDeath"};
    for (std::string_view prefix : prefixes) {
        // A prefix is enough, so "MapEntry2" counts too.
        if (name.starts_with(prefix)) return true;
    }
    return false;
}

} // namespace nox::script
