#include "tools/vardun_conv/driver/developer_modes.h"

#include <set>
#include <string>

#include "formats/bytes/text.h"
#include "formats/map/editable_map.h"
#include "formats/map/map_container.h"
#include "formats/script/decompile/decompiler.h"
#include "formats/script/handler_functions.h"
#include "formats/script/opcodes.h"
#include "tools/vardun_conv/convert/converter_frame.h"
#include "tools/vardun_conv/convert/map_conversion.h"
#include "tools/vardun_conv/driver/export_folder.h"
#include "tools/vardun_conv/driver/map_issues.h"
#include "tools/vardun_conv/driver/source_maps.h"
#include "tools/vardun_conv/rules/function_hash.h"

namespace vd {

namespace fs = std::filesystem;
using nox::script::Opcode;

// Must end in a line break: writeKnownMode appends the first row straight after it.
const std::string_view kKnownStubsHeader =
    "# The VdTodo stubs already known (vardun_conv --write-known): map, function, library or memory, the hash\n"
    "# (functionHash) of each original seen. A stub of the standalone tool's maps not listed here gets its big\n"
    "# warning (new custom code); a listed one a notice. Made again whenever the rules or the sources change.\n";

namespace {

std::string stem(const fs::path& file) { return nox::pathToUtf8(file.stem()); }

// The map's compiled script, or none for a map without a ScriptObject section.
std::optional<nox::script::ScriptFile> mapScript(const nox::map::MapFile& map) {
    // An empty result tells the callers to skip the map; the test comes first so that
    // scriptObjectOf is asked only of a map that has the section.
    if (map.find("ScriptObject") == nullptr) return std::nullopt;
    return nox::script::readScriptFile(nox::map::scriptObjectOf(map).code);
}

// The version of an override file "<Function>@<version>.bq"; empty without one.
std::string overrideVersion(const Override& row) {
    const std::string name = nox::pathToUtf8(nox::utf8ToPath(row.file).stem());
    const size_t at = name.find('@');
    return at == std::string::npos ? std::string() : name.substr(at + 1);
}

// substr cuts the count to what is there, so a text shorter than the prefix compares unequal
// instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

} // namespace

// Every refusal stands before the write, so a refused run leaves an existing list as it was.
int writeSourcesMode(const Options& options, const std::vector<fs::path>& mapFiles, const Sink& sink) {
    // The note is one comment line of the list: a line break would begin a row of its own.
    if (splitsTsvRow(options.sourcesNote)) {
        return sink.fail("--sources-note must be one line: it holds a line break or a tab",
                         "--sources-note는 한 줄이어야 합니다. 줄바꿈이나 탭이 들어 있습니다");
    }
    // The list is UTF-8 text, which the loader reads whole: a note of other bytes would refuse it.
    if (options.sourcesNote.find('\0') != std::string::npos ||
        nox::utf8Length(options.sourcesNote) != options.sourcesNote.size()) {
        return sink.fail("--sources-note must be UTF-8 text", "--sources-note는 UTF-8 텍스트여야 합니다");
    }
    for (const fs::path& argument : options.mapsFolders) {
        // An argument that isn't a folder, such as a single map file, is judged by the folder it
        // lies in.
        const fs::path folder = fs::is_directory(fs::status(argument)) ? argument : argument.parent_path();
        if (isInside(options.writeSources, folder)) {
            return sink.fail("--write-sources must not be in the maps folder",
                             "--write-sources는 맵 폴더 안에 둘 수 없습니다");
        }
    }
    const fs::path release = releaseFolder(options);
    writeTextFile(options.writeSources, writeSourcesList(mapFiles, options.sourcesNote, releaseDataFiles(release)),
                  false, {});
    sink.print("%zu source maps listed in %s\n", mapFiles.size(), nox::pathToUtf8(options.writeSources).c_str());
    return 0;
}

// Prints two groups of lines per map: first the override rows for that map, each hash compared
// with the recorded one, then the functions named in the options.
void hashesMode(const Options& options, const Rules& rules, const std::vector<fs::path>& mapFiles, const Sink& sink) {
    for (const fs::path& file : mapFiles) {
        const std::optional<nox::script::ScriptFile> script = mapScript(nox::map::readMapFile(file));
        if (!script) continue;
        const std::string name = stem(file);
        for (const Override& row : rules.overrides) {
            if (asciiLower(row.map) != asciiLower(name)) continue;
            const std::optional<size_t> index = script->findFunction(row.function);
            // The placeholder stands in for a hash, so a row with a recorded hash whose function
            // is gone from the map prints as DIFFERENT.
            const std::string hash = index ? functionHash(*script, *index) : "(no such function)";
            std::string verdict = "no hash recorded";
            if (!row.recordedHash.empty()) {
                verdict = row.recordedHash == hash ? "matches" : "recorded " + row.recordedHash + ": DIFFERENT";
            }
            sink.print("%-10s %-28s %s  %s: %s\n", tsvField(name).c_str(), tsvField(row.function).c_str(), hash.c_str(),
                       overrideVersion(row).c_str(), verdict.c_str());
        }
        for (const std::string& function : options.functions) {
            const std::optional<size_t> index = script->findFunction(function);
            // The same function list is tried on every map, so a map lacking the name is passed
            // over silently, unlike an override row.
            if (!index) continue;
            const std::string hash = functionHash(*script, *index);
            sink.print("%-10s %-28s %s  %s %s\n", tsvField(name).c_str(), tsvField(function).c_str(), hash.c_str(),
                       "// vd-original-hash:", hash.c_str());
        }
    }
}

nox::script::ScriptFile stripOtherFunctions(const nox::script::ScriptFile& script, size_t mapFunctions, size_t keepA,
                                            size_t keepB) {
    nox::script::ScriptFile copy = script;
    // Functions are emptied in place, not erased, so indexes in the kept code still mean the same
    // functions. With 8 functions, mapFunctions 5, keepA 3 and keepB 4, only function 2 is
    // emptied; 0, 1 and those from 5 on stay whole.
    for (size_t i = 2; i < mapFunctions && i < copy.functions.size(); ++i) {
        if (i == keepA || i == keepB) continue;
        nox::script::Function& f = copy.functions[i];
        if (f.resultFlag != 0) {
            f.code = {static_cast<uint32_t>(Opcode::PushInt), 0, static_cast<uint32_t>(Opcode::Return0),
                      static_cast<uint32_t>(Opcode::Return)};
        } else {
            f.code = {static_cast<uint32_t>(Opcode::Return)};
        }
        // Replaces the whole symbol list, so entries for the old body's locals go with it; three
        // arguments give {1, 1, 1}.
        f.setSymbols(std::vector<uint32_t>(f.argumentCount, 1));
    }
    return copy;
}

void conflictsMode(const Rules& rules, const nox::things::ThingDb& things, const std::vector<fs::path>& mapFiles,
                   const Sink& sink) {
    const MapResult result = convertMap(mapFiles.front(), things, rules);
    if (!result.conversion) {
        sink.print("canary: %s\n", "(none)");
        return;
    }
    const nox::script::ScriptFile& converted = result.conversion->script;
    const nox::script::DecompileOptions defaults{};
    const nox::script::DecompileResult whole = nox::script::decompile(converted, defaults);
    std::optional<size_t> canary;
    for (const std::string& note : whole.notes) {
        if (note.find("is a object") == std::string::npos) continue;
        const size_t colon = note.find(':');
        if (colon == std::string::npos) continue;
        // The text before the first colon is taken as the function's name; a note whose prefix
        // names no function is passed over and the search goes on.
        canary = converted.findFunction(std::string_view(note).substr(0, colon));
        if (canary) break;
    }
    if (!canary) {
        sink.print("canary: %s\n", "(none)");
        return;
    }
    const std::string& canaryName = converted.functions[*canary].name;
    sink.print("canary: %s\n", tsvField(canaryName).c_str());
    // The input script's count bounds the map's own functions; converted functions at or past it
    // are neither tried nor emptied.
    const size_t mapFunctions = result.inputScript ? result.inputScript->functions.size() : converted.functions.size();
    for (size_t i = 2; i < mapFunctions && i < converted.functions.size(); ++i) {
        if (i == *canary) continue;
        const std::string& name = converted.functions[i].name;
        const nox::script::DecompileResult part =
            nox::script::decompile(stripOtherFunctions(converted, mapFunctions, i, *canary), defaults);
        for (const std::string& note : part.notes) {
            // The colon keeps "Foo" from matching a note on "FooBar". A canary that gives a note
            // even without the other function shows up under every name tried.
            if (startsWith(note, canaryName + ":") || startsWith(note, name + ":")) {
                sink.print("  %s: %s\n", tsvField(name).c_str(), tsvField(note).c_str());
                break;
            }
        }
    }
}

void surveyMode(const Rules& rules, const nox::things::ThingDb& things, const std::vector<fs::path>& mapFiles,
                const Sink& sink) {
    for (const fs::path& file : mapFiles) {
        const nox::map::MapFile map = nox::map::readMapFile(file);
        const std::optional<nox::script::ScriptFile> script = mapScript(map);
        if (!script) continue;
        MapContext context;
        // The handler names come from the map's loaded objects, not its script, which is why this
        // mode needs the thing database; they must be set before the survey reads the context.
        context.handlers = nox::map::handlerFunctions(nox::map::loadEditableMap(map, things));
        const std::map<std::string, size_t> calls = surveyLibraryCalls(*script, rules, context);
        sink.print("%s: %zu library names\n", tsvField(stem(file)).c_str(), calls.size());
        for (const auto& [name, count] : calls) {
            sink.print("  %-40s %5zu  %s\n", tsvField(name).c_str(), count,
                       rules.findRoutine(name) != nullptr ? "(in the table)" : "");
        }
    }
}

void writeKnownMode(const Options& options, const Rules& rules, const nox::things::ThingDb& things,
                    const std::vector<fs::path>& mapFiles, const Sink& sink) {
    // The set sorts the lines and drops duplicates, so the list doesn't depend on the order of the
    // maps.
    std::set<std::string> lines;
    for (const fs::path& file : mapFiles) {
        // The carriage return redraws one progress line, and the padding covers what a longer name
        // before it left.
        sink.print("\r  %-24s", tsvField(stem(file)).c_str());
        const std::string text = mapTodoText(convertMap(file, things, rules));
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            // Blank lines are dropped and a last line needs no line break: "a\n\nb" gives "a" and
            // "b".
            if (end > start) lines.insert(text.substr(start, end - start));
            start = end + 1;
        }
    }
    std::string list(kKnownStubsHeader);
    for (const std::string& line : lines) list += line + "\n";
    // Written only after the last map is converted, so an exception on the way leaves the earlier
    // list untouched.
    writeTextFile(options.writeKnown, list, false, {});
    sink.print("\r%zu known stubs written to %s\n", lines.size(), nox::pathToUtf8(options.writeKnown).c_str());
}

} // namespace vd
