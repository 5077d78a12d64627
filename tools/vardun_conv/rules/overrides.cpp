/*
 * Collects hand-written function overrides from a two-level folder tree and works out the
 * signature each one defines. Loading first walks the whole tree and refuses anything out of
 * place, then reads the files in sorted order, takes the marker lines from each and tests it
 * against earlier versions of the same function. The signature search is a separate step on a
 * loaded override: it blanks the comments and then scans the text for a type word, the function's
 * name and an opening parenthesis. It is a text search, not a parser.
 */
#include "tools/vardun_conv/rules/overrides.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <vector>

#include "formats/bytes/text.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// Compared byte for byte, so a marker in other letter case or with other spacing is an ordinary
// comment.
constexpr std::string_view kHashMarker = "// vd-original-hash:";
constexpr std::string_view kIfPresentMarker = "// vd-if-present";
constexpr std::string_view kLayout = " (overrides/<Map>/<Function>.bq)";

// Sorted, so that problems are met in the same order on every system.
std::vector<fs::directory_entry> sortedEntries(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    return entries;
}

std::string nameOf(const fs::path& path) { return nox::pathToUtf8(path.filename()); }

// Hands visit each line trimmed, until it returns true. Text that ends in a line end yields one
// more, empty line, and empty text yields a single empty line.
template <class Visit>
void forEachRawLine(std::string_view text, Visit visit) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (visit(trim(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start)))) return;
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

bool isWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The source with its comments turned into blanks, line ends kept; string literals untouched.
std::string blankComments(std::string_view source) {
    // Characters are overwritten and none removed, so the result has the source's length and every
    // offset still fits.
    std::string text(source);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Strings are stepped over so that "//" inside one doesn't start a comment. A backslash
        // skips two characters, which keeps an escaped quote from ending the string but may carry
        // i past the end, hence the bounds test afterwards. An unclosed string stops at the line
        // end.
        if (c == '"') {
            ++i;
            while (i < text.size() && text[i] != '"' && text[i] != '\n') i += text[i] == '\\' ? 2 : 1;
            if (i < text.size() && text[i] == '"') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') text[i++] = ' ';
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            text[i] = text[i + 1] = ' ';
            i += 2;
            while (i < text.size() && !(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '/')) {
                if (text[i] != '\n' && text[i] != '\r') text[i] = ' ';
                ++i;
            }
            // False when the comment is never closed; the rest of the text is blank by then.
            if (i < text.size()) {
                text[i] = text[i + 1] = ' ';
                i += 2;
            }
        } else {
            ++i;
        }
    }
    return text;
}

bool isTypeWord(std::string_view word) {
    return word == "void" || word == "int" || word == "float" || word == "string" || word == "object";
}

} // namespace

std::string recordedOriginalHash(std::string_view source) {
    std::string hash;
    forEachRawLine(source, [&](std::string_view line) {
        if (line.size() < kHashMarker.size() || line.substr(0, kHashMarker.size()) != kHashMarker) return false;
        std::string_view rest = trim(line.substr(kHashMarker.size()));
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        // Drops anything after the first blank: "ABCD note" gives "abcd" once lower-cased. When
        // there is no blank, find_first_of returns npos and the whole rest is kept.
        rest = rest.substr(0, rest.find_first_of(" \t"));
        hash = toLower(rest);
        return true;
    });
    return hash;
}

bool hasIfPresentMarker(std::string_view source) {
    bool found = false;
    forEachRawLine(source, [&](std::string_view line) {
        // Overwritten on each line, but a match ends the walk at once, so true can't be lost
        // again. substr shortens itself on lines shorter than the marker.
        found = line.substr(0, kIfPresentMarker.size()) == kIfPresentMarker;
        return found;
    });
    return found;
}

void loadOverrides(Rules& rules, const fs::path& overridesDir) {
    // Paths are gathered before any source is read, so a misplaced file anywhere in the tree is
    // reported ahead of a problem inside a file.
    std::vector<fs::path> files;
    for (const fs::directory_entry& folder : sortedEntries(overridesDir)) {
        const std::string mapName = nameOf(folder.path());
        const std::string shown = "overrides/" + mapName;
        if (!folder.is_directory()) throw std::runtime_error(shown + ": not a map's folder" + std::string(kLayout));
        if (!rules.findMap(mapName)) throw std::runtime_error(shown + ": no such map in maps.tsv");
        for (const fs::directory_entry& entry : sortedEntries(folder.path())) {
            if (!entry.is_regular_file() || nox::pathToUtf8(entry.path().extension()) != ".bq") {
                throw std::runtime_error(shown + "/" + nameOf(entry.path()) + ": not a .bq file" + std::string(kLayout));
            }
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());

    // Earlier entries of each lower-cased map and function, for the clash test.
    std::map<std::string, std::vector<size_t>> byFunction;
    for (const fs::path& path : files) {
        Override entry;
        entry.map = nameOf(path.parent_path());
        entry.file = "overrides/" + entry.map + "/" + nameOf(path);
        entry.function = nox::pathToUtf8(path.stem());
        // The first '@' splits the name: "Open@2" and "Open@a@b" both override Open, while "@2"
        // and "Open@" are refused.
        if (const size_t at = entry.function.find('@'); at != std::string::npos) {
            if (at == 0 || at + 1 == entry.function.size()) {
                throw std::runtime_error(entry.file + ": <Function>@<version>.bq names both");
            }
            entry.function.resize(at);
        }
        entry.source = readTextFile(path);
        checkRulesText(entry.file, entry.source, RulesText::Source);
        entry.recordedHash = recordedOriginalHash(entry.source);
        entry.ifPresent = hasIfPresentMarker(entry.source);

        // Only the map is lower-cased, as function names differ by case. A file name can't contain
        // '/', so two different pairs can't share a key.
        auto& earlier = byFunction[toLower(entry.map) + '/' + entry.function];
        for (size_t index : earlier) {
            // The map holds indexes, not pointers, because push_back may move the vector's
            // elements. This reference is used only before the push below.
            const Override& other = rules.overrides[index];
            // A file without a hash can stand only alone. Hashes "a1" and "b2" can live side by
            // side, but a third file with "a1", or with none, is refused.
            const bool unversioned = other.recordedHash.empty() || entry.recordedHash.empty();
            if (unversioned || other.recordedHash == entry.recordedHash) {
                throw std::runtime_error(entry.file + ": " + other.file + " is an override of the same function" +
                                         (unversioned ? " (versions of one need each its own hash)" : " for the same hash"));
            }
        }
        // The size before the push is the index the new entry is about to get.
        earlier.push_back(rules.overrides.size());
        rules.overrides.push_back(std::move(entry));
    }
}

std::optional<OverrideSignature> splitOverrideSource(const Override& override, std::string& error) {
    const std::string& name = override.function;
    const std::string text = blankComments(override.source);
    std::vector<OverrideSignature> found;
    size_t close = 0; // the first ')' after the latest '(', reused while it stays ahead
    // An empty name would be found at every position, so it skips the search and ends as "defines
    // no function".
    for (size_t at = name.empty() ? std::string::npos : text.find(name); at != std::string::npos;
         at = text.find(name, at + 1)) {
        const size_t after = at + name.size();
        // With the next test this demands a whole word: for Foo, neither MyFoo nor Foo2 counts.
        if (at > 0 && isWordByte(text[at - 1])) continue;
        if (after >= text.size() || isWordByte(text[after])) continue;
        size_t open = after;
        while (open < text.size() && isSpace(text[open])) ++open;
        if (open >= text.size() || text[open] != '(') continue;
        size_t wordEnd = at;
        while (wordEnd > 0 && isSpace(text[wordEnd - 1])) --wordEnd;
        size_t wordStart = wordEnd;
        while (wordStart > 0 && isWordByte(text[wordStart - 1])) --wordStart;
        const std::string_view type = std::string_view(text).substr(wordStart, wordEnd - wordStart);
        // Tells a definition from a call. In "return Foo(1)" the word before the name is "return",
        // and in "x = Foo(1)" there is none, so both are passed over.
        if (!isTypeWord(type)) continue;
        // Searching again only once the old position has been passed spares rescanning the same
        // stretch for each match.
        if (close <= open) close = text.find(')', open + 1);
        // Later matches lie further right, so they can't have a closing parenthesis either.
        if (close == std::string::npos) break;
        const std::string_view parameters = trim(std::string_view(text).substr(open + 1, close - open - 1));
        OverrideSignature signature;
        if (!parameters.empty() && parameters != "void") {
            // One more than the commas: "int a, string b" has one and gives 2. An empty list or a
            // lone "void" leaves 0.
            signature.arguments = static_cast<int>(std::count(parameters.begin(), parameters.end(), ',')) + 1;
        }
        signature.returnsValue = type != "void";
        found.push_back(signature);
    }
    // All matches were collected because a second definition must be an error, not be ignored. On
    // success error is left untouched.
    if (found.size() == 1) return found.front();
    error = found.empty() ? "defines no function " + name : "defines " + name + " more than once";
    return std::nullopt;
}

} // namespace vd
