#include "tools/vardun_conv/convert/overrides.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

#include "formats/script/compile_messages.h"
#include "formats/script/compiler.h"
#include "formats/script/decompile/decompiler.h"
#include "tools/vardun_conv/convert/code_model.h"
#include "tools/vardun_conv/convert/converter_frame.h"
#include "tools/vardun_conv/convert/round_trip.h"
#include "tools/vardun_conv/rules/function_hash.h"
#include "tools/vardun_conv/rules/overrides.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace script = nox::script;

namespace {

// The map's function of that name at an index above 1, or none.
std::optional<size_t> mapFunction(const script::ScriptFile& s, const std::string& name) {
    std::optional<size_t> i = s.findFunction(name);
    if (!i || *i < 2)
        return std::nullopt;
    return i;
}

size_t countLineFeeds(std::string_view text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

// The name of a function head: a line that begins with a letter and holds a blank before its
// first '('; the text between the first blank and that '(', trimmed. None for any other line.
std::optional<std::string_view> headName(std::string_view line) {
    if (line.empty() || !std::isalpha(static_cast<unsigned char>(line.front())))
        return std::nullopt;
    // For "int Foo(int a)" the blank is at 3 and the parenthesis at 7, so the three characters
    // from 4 on, "Foo", are the name. Indented lines and lone braces have already failed the
    // letter test.
    const size_t paren = line.find('(');
    const size_t blank = line.find(' ');
    if (paren == std::string_view::npos || blank == std::string_view::npos || blank > paren)
        return std::nullopt;
    std::string_view name = line.substr(blank + 1, paren - blank - 1);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\r' || name.front() == '\n'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\n'))
        name.remove_suffix(1);
    return name;
}

// A stub body for a head of the given first word, and its line count with the head.
std::pair<std::string_view, int32_t> stubBody(std::string_view firstWord) {
    // The count is the number of line feeds in the stub, whose first one ends the head line:
    // "\n{\n}\n" gives 3. compileOverride adds it to its line counter, so text and count must
    // change together.
    if (firstWord == "void")
        return {"\n{\n}\n", 3};
    if (firstWord == "string")
        return {"\n{\n    return \"\";\n}\n", 4};
    if (firstWord == "float")
        return {"\n{\n    return 0.0;\n}\n", 4};
    return {"\n{\n    return 0;\n}\n", 4};
}

} // namespace

std::string signatureText(uint32_t arguments, bool returns) {
    return std::to_string(arguments) + (arguments == 1 ? " argument" : " arguments") +
           (returns ? " and returns a value" : " and returns nothing");
}

std::string overrideDiagnosticText(const std::vector<OverridePlacement>& placements, const script::Diagnostic& d) {
    const auto line = static_cast<int64_t>(d.line);
    for (const OverridePlacement& p : placements)
        if (line >= p.firstLine && line < int64_t{p.firstLine} + p.lineCount)
            return p.override->file + ":" + std::to_string(line - p.firstLine + 1) + ":" + std::to_string(d.column) +
                   ": " + d.text;
    return "the map's source, line " + std::to_string(d.line) + " (not an override's): " + d.text;
}

script::ScriptFile compileOverride(const script::ScriptFile& mapScript, const script::ScriptFile& firstScript,
                                   const std::vector<const Override*>& overrides, const MapContext& context,
                                   std::vector<Note>& warnings) {
    std::map<std::string, const Override*, std::less<>> filed;
    for (const Override* o : overrides) {
        auto fail = [&](const std::string& text) { throw std::runtime_error(o->file + ": " + text); };
        const std::optional<size_t> i = mapFunction(mapScript, o->function);
        if (!i)
            fail(o->map + " has no function " + o->function);
        std::string error;
        const std::optional<OverrideSignature> signature = splitOverrideSource(*o, error);
        if (!signature)
            fail(error);
        // The replaced function keeps the map's argument count and result flag, since just its
        // code and symbols are exchanged at the end. The source must therefore agree with both, or
        // the map's callers would no longer match the code they reach.
        const script::Function& f = mapScript.functions[*i];
        const bool mapReturns = f.resultFlag != 0;
        if (static_cast<uint32_t>(signature->arguments) != f.argumentCount || signature->returnsValue != mapReturns)
            fail(o->function + " takes " +
                 signatureText(static_cast<uint32_t>(signature->arguments), signature->returnsValue) +
                 "; the map's takes " + signatureText(f.argumentCount, mapReturns));
        filed[o->function] = o;
    }

    const script::DecompileResult decompiled = script::decompile(firstScript, script::DecompileOptions{});
    // A script the decompiler refuses whole (one that names a string or function it lacks, a
    // GLOBAL it can't print) has no source to place an override in: its reason is the override's.
    if (decompiled.refused && !filed.empty())
        throw std::runtime_error(filed.begin()->second->file + ": the map's converted script doesn't decompile (" +
                                 (decompiled.notes.empty() ? std::string("refused") : decompiled.notes.back()) + ")");
    const std::string_view text = decompiled.source;

    // The assembled source: the decompiled globals and heads, the overrides' texts in their
    // functions' places, and every other function with a stub body that gives its result's
    // default.
    std::string source;
    source.reserve(text.size());
    std::vector<OverridePlacement> placements;
    // The 1-based number of the next line to be appended to source. It must grow by exactly the
    // line feeds appended, or diagnostics would be attributed to the wrong override or the wrong
    // line.
    int32_t counter = 1;
    bool skipping = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        // Moved on before the line is looked at, so that the test for an opening brace below sees
        // the following line.
        pos = next;
        if (skipping) {
            // Just a closing brace alone in the first column ends the skipped body; an indented
            // one belongs to an inner block. The line itself is dropped too, because the inserted
            // text brings its own.
            if (line == "}")
                skipping = false;
            continue;
        }
        const std::optional<std::string_view> name = headName(line);
        // A head opens a body only when the next line is "{" alone; a prototype is copied.
        const bool opensBody = name && text.substr(pos).starts_with("{\n");
        if (opensBody) {
            if (auto o = filed.find(*name); o != filed.end()) {
                const std::string& body = o->second->source;
                source += body;
                if (body.empty() || body.back() != '\n')
                    source += '\n';
                // Counts the line feed added above when the text lacks a final one: "a\nb" and
                // "a\nb\n" both give 2.
                const auto lines = static_cast<int32_t>(countLineFeeds(body) + (body.empty() || body.back() != '\n'));
                placements.push_back({o->second, counter, lines});
                counter += lines;
                // The placement holds the Override pointer and not this iterator, so it stays
                // valid after the erase.
                filed.erase(o);
            } else {
                const auto [stub, lines] = stubBody(line.substr(0, line.find(' ')));
                source += line;
                source += stub;
                counter += lines;
                pos += 2; // the "{" line
            }
            skipping = true;
            continue;
        }
        source += line;
        source += '\n';
        ++counter;
    }
    if (!filed.empty()) {
        const Override* first = filed.begin()->second;
        throw std::runtime_error(first->file + ": the map's decompiled source has no " + first->function);
    }

    script::CompileResult compiled = script::compile(source, checkedCompileOptions(context.handlers));
    // Warnings are left out of the message, so it lists just what stopped the compilation.
    if (!compiled.script) {
        std::string message = "an override doesn't compile:";
        for (const script::Diagnostic& d : compiled.diagnostics)
            if (!d.warning)
                message += "\n  " + overrideDiagnosticText(placements, d);
        throw std::runtime_error(message);
    }
    const script::ScriptFile& r = *compiled.script;
    // Warnings from stubs and copied declarations fall outside the placements and are dropped.
    // Placements don't overlap, so the first one that holds the line settles it.
    for (const script::Diagnostic& d : compiled.diagnostics)
        for (const OverridePlacement& p : placements)
            if (int64_t{d.line} >= p.firstLine && int64_t{d.line} < int64_t{p.firstLine} + p.lineCount) {
                // Every other function is a stub here, so nothing is left to call the override's
                // own function, whatever calls it in the map.
                const std::string& own = p.override->function;
                if (d.text != script::message(script::Msg::FunctionUnused, {{"name", own}}))
                    warnings.push_back({own, "override: " + overrideDiagnosticText(placements, d)});
                break;
            }
    // Equal function counts and equal symbol counts in function 1, which holds the globals, show
    // that the overrides declared nothing extra. The indices used below rely on this. The size
    // tests come first so that functions[1] exists in both scripts.
    const bool sameGlobals = r.functions.size() >= 2 && firstScript.functions.size() >= 2 &&
                             r.functions[1].symbolSizes.size() == firstScript.functions[1].symbolSizes.size();
    if (r.functions.size() != firstScript.functions.size() || !sameGlobals)
        throw std::runtime_error(placements.front().override->file +
                                 (placements.size() >= 2 ? " (or another override)" : "") +
                                 ": an override holds its function alone (no other function, no global)");

    // Starts from the unconverted script, not the first run's output, because the last run
    // converts the whole script again.
    script::ScriptFile result = mapScript;
    const int getHost = builtinNumber("GetHost");
    std::unordered_map<std::string, int32_t> stringIndex;
    // Runs from the last string down so that the lowest index wins among duplicates: for "a", "b",
    // "a" the entry for "a" is first 2, then 0.
    for (size_t s = result.strings.size(); s-- > 0;)
        stringIndex[result.strings[s]] = static_cast<int32_t>(s);
    const size_t mapCount = mapScript.functions.size();
    for (const OverridePlacement& p : placements) {
        const Override& o = *p.override;
        const size_t i = *mapFunction(mapScript, o.function);
        std::string error;
        std::optional<Code> code = decodeCode(r.functions[i], error);
        if (!code)
            throw std::logic_error(o.file + ": " + error);
        for (Ins& ins : code->ins) {
            if (ins.opcode == op::PushString) {
                // The compiled code counts strings in its own table, so the index is translated by
                // value. With 30 strings in the result, a text already at 2 becomes 2, and a new
                // one gets 30 and is appended at once, which keeps map and table in step. An index
                // past the compiled table is read as the empty string.
                const auto s = static_cast<size_t>(static_cast<uint32_t>(ins.argument));
                const std::string& value = s < r.strings.size() ? r.strings[s] : std::string();
                auto [at, added] = stringIndex.try_emplace(value, static_cast<int32_t>(result.strings.size()));
                if (added)
                    result.strings.push_back(value);
                ins.argument = at->second;
            } else if (ins.opcode == op::CallScript) {
                const auto callee = static_cast<size_t>(static_cast<uint32_t>(ins.argument));
                // Indices below mapCount mean the same function in the map's script. Higher ones
                // are functions the first run added, which the result doesn't have, so such a call
                // must be replaced or refused.
                if (callee < mapCount)
                    continue;
                const std::string name = callee < r.functions.size() ? r.functions[callee].name : "#" + std::to_string(callee);
                if (name != "VdHost")
                    throw std::runtime_error(o.file + ": calls " + name + ", the converter's own (only VdHost may be called)");
                ins.opcode = op::CallBuiltin;
                ins.argument = getHost;
            }
        }
        // Symbol sizes go along with the code that uses them, and the offsets are derived from the
        // sizes, so they are computed last.
        script::Function& target = result.functions[i];
        target.code = encodeCode(*code);
        target.symbolSizes = r.functions[i].symbolSizes;
        computeSymbolOffsets(target);
    }
    // The map's own code that names a string the map's script lacks names none of the strings
    // the overrides add: as far past the end as before.
    const size_t mapStrings = mapScript.strings.size();
    // With 10 map strings and 3 added, an operand of 12 would now name an added string. It was 2
    // past the end, so it becomes pastEnd(13, 2).
    if (result.strings.size() > mapStrings) {
        std::vector<bool> placed(result.functions.size(), false);
        for (const OverridePlacement& p : placements)
            placed[*mapFunction(mapScript, p.override->function)] = true;
        for (size_t i = 0; i < result.functions.size(); ++i) {
            // An overridden function's operands already index the enlarged table and must not be
            // shifted.
            if (placed[i])
                continue;
            std::vector<uint32_t>& words = result.functions[i].code;
            // Steps over each instruction with its operands, so an operand that happens to equal
            // the PushString opcode isn't taken for one. The bound keeps words[p + 1] inside the
            // code.
            for (size_t p = 0; p + 1 < words.size(); p += 1 + script::operandCount(words[p]))
                if (words[p] == static_cast<uint32_t>(op::PushString) && words[p + 1] >= mapStrings)
                    words[p + 1] = pastEnd(result.strings.size(), words[p + 1] - static_cast<uint32_t>(mapStrings));
        }
    }
    result.rebuildIndex();
    return result;
}

void convertScript(ScriptConversion& out, const script::ScriptFile& mapScript, const Rules& rules,
                   MapContext& context) {
    std::vector<const Override*> candidates;
    // Map names are compared without regard to case. Without a map name no override is a
    // candidate.
    if (!context.mapName.empty()) {
        const std::string lowerMap = toLower(context.mapName);
        for (const Override& o : rules.overrides)
            if (toLower(o.map) == lowerMap)
                candidates.push_back(&o);
    }
    // A context that already lists overridden functions is converted as it stands, without another
    // round of overrides.
    if (candidates.empty() || !context.overridden.empty()) {
        applyConverter(rules, out, mapScript, context, 1);
        return;
    }

    // Notes and overridden names are recorded in copies, so the caller's context doesn't carry
    // them into a later call.
    MapContext working = context;
    // One override per function: the first candidate of the name, unless a later one records
    // the hash the map's function has now. Names in order of first appearance.
    std::vector<std::string> order;
    std::map<std::string, const Override*> kept;
    std::map<std::string, std::string> currentHash;
    for (const Override* o : candidates) {
        auto [at, added] = kept.try_emplace(o->function, o);
        if (added) {
            order.push_back(o->function);
            continue;
        }
        // An override without a hash can be kept by coming first, but never displaces another.
        if (o->recordedHash.empty())
            continue;
        // The hash is computed at most once per function, and just when a second candidate needs
        // it. If the recorded hashes are h1, h2 and the map's is h2, the second replaces the
        // first; among several matches the last one wins.
        if (!currentHash.contains(o->function))
            if (std::optional<size_t> i = mapFunction(mapScript, o->function))
                currentHash[o->function] = functionHash(mapScript, *i);
        if (auto h = currentHash.find(o->function); h != currentHash.end() && h->second == o->recordedHash)
            at->second = o;
    }

    std::vector<Refusal> refusals;
    std::vector<const Override*> applying;
    for (const std::string& name : order) {
        const Override& o = *kept[name];
        const std::optional<size_t> found = mapScript.findFunction(o.function);
        const bool mapHas = found && *found >= 2;
        std::optional<Refusal> refusal;
        // Tested before anything else, so that an override that failed in an earlier call isn't
        // compiled again and the repeated call can finish.
        if (auto r = working.overrideRefusals.find(o.function); r != working.overrideRefusals.end()) {
            // A failure of this override begins with its file, which the refusal names already.
            const std::string_view failure = r->second;
            const std::string own = o.file + ": ";
            refusal = Refusal{o.function, o.file, RefusalWhy::DoesntFit,
                              std::string(failure.starts_with(own) ? failure.substr(own.size()) : failure)};
        } else if (!mapHas) {
            // A missing function is passed over silently when all candidates of that name allow
            // it; a single one that doesn't is enough for a refusal.
            const bool allIfPresent = std::all_of(candidates.begin(), candidates.end(), [&](const Override* c) {
                return c->function != o.function || c->ifPresent;
            });
            if (allIfPresent)
                continue;
            refusal = Refusal{o.function, o.file, RefusalWhy::NoFunction, o.map + " has no function " + o.function};
        } else {
            const std::string hash = functionHash(mapScript, *found);
            if (o.recordedHash.empty()) {
                refusal = Refusal{o.function, o.file, RefusalWhy::NoHash,
                                  "the override records no hash of the function it replaces (a \"// "
                                  "vd-original-hash: " + hash + "\" line, if it was written for this map's)"};
            } else if (o.recordedHash == hash) {
                applying.push_back(&o);
            } else {
                // Lists the hashes of all candidates of this name, not just the kept one, for
                // example "h1, none, h3".
                std::string recorded;
                for (const Override* c : candidates) {
                    if (c->function != o.function)
                        continue;
                    if (!recorded.empty())
                        recorded += ", ";
                    recorded += c->recordedHash.empty() ? "none" : c->recordedHash;
                }
                refusal = Refusal{o.function, o.file, RefusalWhy::Changed,
                                  "the map's " + o.function + " has changed: its hash is " + hash +
                                      ", the override was written for " + recorded};
            }
        }
        if (!refusal)
            continue;
        // The note reads the refusal's detail, so it has to be made before the refusal is moved
        // away.
        if (mapHas)
            working.overrideNotes[o.function] = "its override " + o.file + " isn't applied: " + refusal->detail;
        refusals.push_back(std::move(*refusal));
    }

    // Refusals are stored after the run, so that whatever the run does to the tally can't displace
    // them.
    if (applying.empty()) {
        applyConverter(rules, out, mapScript, working, 1);
        out.tally.overridesRefused = std::move(refusals);
        return;
    }

    // Just the script of this run is used, as the source to compile against; its tally is
    // discarded.
    ScriptConversion first;
    applyConverter(rules, first, mapScript, working, 0);
    std::vector<Note> overrideWarnings;
    const script::ScriptFile patched = compileOverride(mapScript, first.script, applying, working, overrideWarnings);
    // Copied after the first run, so it holds the refusal notes as well; the names added here tell
    // the last run which functions now have override code.
    MapContext finalContext = working;
    for (const Override* o : applying)
        finalContext.overridden.insert(o->function);
    // Results gather in a local, so an exception from the checks below leaves out untouched.
    ScriptConversion final;
    applyConverter(rules, final, patched, finalContext, 1);
    final.tally.overridesRefused = std::move(refusals);
    for (const Override* o : applying) {
        // A memory to-do left in an override's function is an error, while an override that
        // nothing reaches is still applied and just earns a warning.
        for (const Note& note : final.tally.todoMemory)
            if (note.function == o->function)
                throw std::runtime_error(o->file + ": still not plain map script (" + note.what + ")");
        if (std::find(final.tally.deadStubs.begin(), final.tally.deadStubs.end(), o->function) !=
            final.tally.deadStubs.end())
            final.tally.warnings.push_back({o->function, o->file + ": nothing reaches it (an VdDead stub)"});
        final.tally.overrides.push_back({o->function, o->file});
    }
    for (Note& note : overrideWarnings)
        final.tally.warnings.push_back(std::move(note));
    out = std::move(final);
}

} // namespace vd
