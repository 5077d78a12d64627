// The decompile driver: up to three rounds of printing the source, compiling it and comparing
// the result with the given script, each round lowering the form of the functions that did not
// come back; and the answer from an embedded source.
#include "formats/script/decompile/driver.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <vector>

#include "formats/script/builtins.h"
#include "formats/script/compiler.h"
#include "formats/script/text_catalog.h"

namespace nox::script {

namespace {

const std::string& noCompileText() {
    static const TextEntry* const entry =
        registerText("editor.script.decompile.no_compile", "doesn't compile: {error}");
    return entry->current;
}
const std::string& stringsDifferText() {
    static const TextEntry* const entry =
        registerText("editor.script.decompile.strings_differ", "the string constants differ");
    return entry->current;
}
const std::string& countDiffersText() {
    static const TextEntry* const entry =
        registerText("editor.script.decompile.count_differs", "the function count differs");
    return entry->current;
}

// The compile of a round: no checks, object variables allowed, the current source form.
CompileOptions roundOptions(bool embedSource) {
    CompileOptions options;
    options.embedSource = embedSource;
    options.allowObjectVars = true;
    return options;
}

// Whether a compile error names the object type ("is a object, not a int", "doesn't work on
// objects"); an object variable ("object.hp") doesn't count.
bool namesObjectType(const std::string& text) {
    const std::string_view word = typeName(typeObject);
    const auto identifier = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
    };
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        std::size_t end = at + word.size();
        if (end < text.size() && text[end] == 's') ++end;
        const bool starts = at == 0 || !identifier(text[at - 1]);
        const bool ends = end == text.size() || (!identifier(text[end]) && text[end] != '.');
        if (starts && ends) return true;
    }
    return false;
}

// The script refused whole (a failed validation, or a printing failure outside a function's
// body): no source at all, so that no caller takes an empty or partial one for the script, every
// user function Different, and the reason as the last note.
void giveUp(DecompileResult& result, std::size_t functions, const char* text) {
    result.notes.emplace_back(text);
    result.refused = true;
    result.source.clear();
    result.compiles = result.roundTrips = false;
    result.status.assign(functions > 2 ? functions - 2 : 0, FunctionStatus::Different);
}

void runRounds(Decompiler& decompiler, DecompileResult& result, std::vector<int> level) {
    const ScriptFile& given = *decompiler.script;
    const std::size_t n = given.functions.size();
    std::vector<std::string> reason(n);
    std::vector<char> retried(n, 0);  // spared a lower form once for new types
    // The level and reason the first round would have given a spared function. They stand
    // unless a later compile gives the function back or names it: until then it is not Clean.
    std::vector<int> sparedLevel(n, -1);  // -1: none waiting
    std::vector<std::string> sparedReason(n);
    const auto takeSpared = [&](std::size_t k) {
        level[k] = sparedLevel[k];
        reason[k] = std::move(sparedReason[k]);
        sparedLevel[k] = -1;
    };
    level.resize(n, 0);
    for (std::size_t k = 0; k < std::min<std::size_t>(2, n); ++k) level[k] = 0;
    for (int& entry : level) entry = std::clamp(entry, 0, 2);

    for (int round = 0; round < 3; ++round) {
        std::string source;
        try {
            source = decompiler.sourceText(level, reason);
        } catch (const std::exception& failure) {
            // The globals, or the file around the functions, can't be printed: there is no
            // whole source, in this round or from an earlier one.
            giveUp(result, n, failure.what());
            return;
        }
        result.source = std::move(source);
        const CompileResult compiled = compile(result.source, roundOptions(false));
        result.compiles = compiled.script.has_value();
        bool changed = false;
        if (compiled.script) {
            const ScriptFile& back = *compiled.script;
            if (back.strings != given.strings) result.notes.push_back(stringsDifferText());
            if (back.functions.size() != n) {
                result.notes.push_back(countDiffersText());
                break;
            }
            for (std::size_t k = 0; k < n; ++k) {
                sparedLevel[k] = -1;  // given back, the same or not
                const std::string difference = diffFunction(given.functions[k], back.functions[k]);
                if (difference.empty()) continue;
                if (k >= 2) {
                    if (level[k] < 2) {
                        reason[k] = difference;
                        ++level[k];
                        changed = true;
                    }
                } else {
                    result.notes.push_back(given.functions[k].name + " (function " +
                                           std::to_string(k) + "): " + difference);
                }
            }
            if (!changed) {
                result.roundTrips = given.write() == back.write();
                break;
            }
        } else {
            // The function an error stands in, or 0 outside the user functions.
            const auto placeOf = [&](const Diagnostic& diagnostic) -> std::size_t {
                const auto& map = decompiler.lineMap;
                const auto place = std::upper_bound(
                    map.begin(), map.end(), diagnostic.line,
                    [](std::uint32_t line, const auto& entry) { return line < entry.first; });
                return place == map.begin() ? 0 : std::prev(place)->second;
            };
            // An object type error can come from an object's bits met as an int or a float
            // (__bits and __bitsf leave no code to tell), which types that read objects as int
            // print without. The first round answers such errors with those types instead of
            // lowering a function; the function's other errors in that round may follow from
            // them and wait for the next round too. A retried function that fails to compile
            // again goes to its stub at once, so that it still gets there within the rounds.
            std::vector<char> answered(n, 0);  // places whose errors the new types answer
            if (round == 0 && !decompiler.ignoreObjectType) {
                for (const Diagnostic& diagnostic : compiled.diagnostics) {
                    if (!diagnostic.warning && namesObjectType(diagnostic.text)) {
                        answered[placeOf(diagnostic)] = 1;
                    }
                }
                if (std::find(answered.begin(), answered.end(), 1) != answered.end()) {
                    decompiler.retypeIgnoringObjects();
                    changed = true;
                    for (std::size_t k = 2; k < n; ++k) {
                        retried[k] = answered[k];
                        if (answered[k] != 0) sparedLevel[k] = level[k];
                    }
                }
            }
            for (const Diagnostic& diagnostic : compiled.diagnostics) {
                if (diagnostic.warning) continue;
                const std::size_t f = placeOf(diagnostic);
                if (answered[f] != 0) {
                    if (f >= 2) {
                        sparedReason[f] = "doesn't compile: " + diagnostic.text;
                        sparedLevel[f] = std::min(sparedLevel[f] + 1, 2);
                    }
                    continue;
                }
                if (f >= 2) {
                    sparedLevel[f] = -1;
                    // A stub that doesn't compile keeps its level but says why.
                    reason[f] = "doesn't compile: " + diagnostic.text;
                    if (level[f] < 2) {
                        level[f] = retried[f] != 0 ? 2 : level[f] + 1;
                        changed = true;
                    }
                } else {
                    result.notes.push_back(formatText(
                        noCompileText(), {{"error", diagnostic.formatted("decompiled")}}));
                }
            }
            // A spared function that a later failed compile doesn't name is still given back by
            // no compile: when nothing else asks for another round, it takes the first round's
            // level and is printed so in the next one.
            if (round > 0 && !changed) {
                for (std::size_t k = 2; k < n; ++k) {
                    if (sparedLevel[k] >= 0) {
                        takeSpared(k);
                        changed = true;
                    }
                }
            }
            if (!changed) break;
        }
    }
    // Rounds that ended before a compile could give a spared function back (the function count
    // differed, or the last round failed elsewhere).
    for (std::size_t k = 2; k < n; ++k) {
        if (sparedLevel[k] >= 0) takeSpared(k);
    }

    for (std::size_t k = 2; k < n; ++k) {
        result.status.push_back(static_cast<FunctionStatus>(level[k]));
    }
    for (std::size_t k = 2; k < n; ++k) {
        if (level[k] == 0 || reason[k].empty()) continue;
        result.notes.push_back(given.functions[k].name + ": " +
                               (level[k] == 1 ? "gotos: " : "different: ") + reason[k]);
    }
}

void drive(Decompiler& decompiler, DecompileResult& result, const std::vector<int>& startLevels) {
    result = DecompileResult{};
    const ScriptFile& script = *decompiler.script;
    if (decompiler.options->useEmbedded) {
        bool versionLine = false;
        if (std::optional<std::string> source = embeddedSource(script, &versionLine)) {
            result.source = std::move(*source);
            result.embedded = true;
            const CompileResult compiled = compile(result.source, roundOptions(true));
            result.compiles = compiled.script.has_value();
            result.roundTrips = result.compiles && decompiler.matchesEmbedded(*compiled.script);
            if (!versionLine && !result.roundTrips) decompiler.migrateEmbedded(result);
            return;
        }
    }
    const std::size_t n = script.functions.size();
    if (n == 0) {
        result.source = "// (no script)\n";
        result.compiles = result.roundTrips = script.strings.empty();
        return;
    }
    try {
        decompiler.validate();
    } catch (const std::exception& failure) {
        giveUp(result, n, failure.what());
        return;
    }
    runRounds(decompiler, result, startLevels);
}

} // namespace

void Decompiler::run(DecompileResult& result) { drive(*this, result, {}); }

bool Decompiler::matchesEmbedded(const ScriptFile& compiled) const {
    if (compiled.strings.empty() || script->strings.empty()) return false;
    const std::vector<std::uint8_t> mine = script->write();
    const std::vector<std::uint8_t> theirs = compiled.write();
    // "SCRIPT03", "STRG" and the count; then, past the first string (its length word and its
    // bytes, which hold the embedded source), everything.
    const std::size_t mineSkip = 20 + script->strings.front().size();
    const std::size_t theirsSkip = 20 + compiled.strings.front().size();
    if (mine.size() < mineSkip || theirs.size() < theirsSkip) return false;
    return std::equal(mine.begin(), mine.begin() + 16, theirs.begin()) &&
           std::equal(mine.begin() + mineSkip, mine.end(), theirs.begin() + theirsSkip,
                      theirs.end());
}

void Decompiler::migrateEmbedded(DecompileResult& result) const {
    // Version-1 sources evaluated a script call's arguments first to last; the current form
    // evaluates them last to first. Only a source that still gives the script in the older
    // form is rewritten.
    CompileOptions legacy = roundOptions(true);
    legacy.legacySource = true;
    const CompileResult old = compile(result.source, legacy);
    if (!old.script || old.script->write() != script->write()) return;

    CompileResult recompiled;
    MigrationRequest request;
    request.goAhead = [] { return true; };
    request.options = roundOptions(true);
    request.accept = [this](const ScriptFile& compiled) { return matchesEmbedded(compiled); };
    request.out = &recompiled;
    MigrationResult migrated = migrateLegacySource(result.source, request);
    if (migrated.status == 0) return;
    if (migrated.status != 4) {
        result.source = migrated.source;
        result.compiles = recompiled.script.has_value();
        result.roundTrips = migrated.status == 1;
    }
    result.migration = std::move(migrated);
}

DecompileResult decompile(const ScriptFile& script, const DecompileOptions& options) {
    DecompileResult result;
    Decompiler decompiler(script, options);
    decompiler.run(result);
    return result;
}

DecompileResult decompileAtLevels(const ScriptFile& script, const DecompileOptions& options,
                                  const std::vector<int>& startLevels) {
    DecompileResult result;
    Decompiler decompiler(script, options);
    drive(decompiler, result, startLevels);
    return result;
}

} // namespace nox::script
