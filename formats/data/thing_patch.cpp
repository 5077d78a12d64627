/*
 * Cuts thing.patch text into entries and writes entries back as text. The parser goes line by line
 * with one piece of state, whether a block is open, and reports problems without stopping. Before
 * the writer emits an entry, it passes the text through the same readerView, readHeader and
 * readKeyLine that parsing uses, and refuses an entry that would come back different with no
 * problem reported. A change to the reader's syntax therefore also changes what the writer
 * accepts.
 */
#include "formats/data/thing_patch.h"

#include <optional>
#include <stdexcept>

#include "formats/data/text_routines.h"

namespace nox::things {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

constexpr bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool isCommentStart(std::string_view text) { return startsWith(text, "#") || startsWith(text, "//"); }

// The position of the first '#' that follows a space or tab, or npos.
size_t trailingCommentAt(std::string_view text) {
    // Starts at 1 because a '#' needs a blank before it: "SPEED = 5 # fast" is cut at the '#',
    // "A#1" stays whole.
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '#' && isBlank(text[i - 1])) return i;
    }
    return std::string_view::npos;
}

void note(std::vector<std::string>* problems, std::string text) {
    if (problems) problems->push_back(std::move(text));
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A line as the reader sees it: trimmed, without a trailing comment; empty for a comment line
// or a blank one.
std::string_view readerView(std::string_view line) {
    // Trimming comes first so that an indented comment counts as one; the cut below leaves the
    // blank before '#', hence the second trim.
    line = trimSpaces(line);
    if (isCommentStart(line)) return {};
    if (const size_t hash = trailingCommentAt(line); hash != std::string_view::npos) line = trimSpaces(line.substr(0, hash));
    return line;
}

// A block header: the entry it opens, or nothing when it is neither form (a problem).
std::optional<ThingPatchEntry> readHeader(std::string_view line) {
    // Words come apart at blanks, so "NEW A LIKE B" gives four and opens a new type, while "Ghost
    // Two" gives two and fits neither form.
    const auto words = splitWords(line);
    ThingPatchEntry entry;
    if (words.size() == 1) {
        entry.name = line;
    } else if (words.size() == 4 && equalsNoCase(words[0], "NEW") && equalsNoCase(words[2], "LIKE")) {
        entry.name = words[1];
        entry.like = words[3];
    } else {
        return std::nullopt;
    }
    return entry;
}

// A key line inside a block (not END).
ThingPatchLine readKeyLine(std::string_view line) {
    ThingPatchLine keyLine;
    // front() needs a line that isn't empty; both callers have ruled an empty one out. "-MENUICON
    // = 3" becomes a removal of MENUICON that still carries the value 3.
    if (line.front() == '-') {
        keyLine.remove = true;
        line.remove_prefix(1);
    }
    if (const size_t eq = line.find('='); eq != std::string_view::npos) {
        keyLine.key = trimSpaces(line.substr(0, eq));
        keyLine.value = trimSpaces(line.substr(eq + 1));
        keyLine.hasEquals = true;
    } else {
        keyLine.key = trimSpaces(line);
    }
    return keyLine;
}

// Whether the reader gives the written line back as something else without a problem.
bool readsBackOtherwise(const ThingPatchLine& line, std::string_view written) {
    const std::string_view view = readerView(written);
    if (view.empty() || view != trimSpaces(written) || equalsNoCase(view, "END")) return true;
    const ThingPatchLine back = readKeyLine(view);
    if (back.key.empty() || (!back.hasEquals && !back.remove)) return false;  // a problem on reading
    if (back.remove != line.remove || back.key != line.key) return true;
    // lineText drops a removal's value, so it isn't compared. For a set line, the value " 5" is
    // written with two blanks after the '=', comes back as "5" and counts as different.
    return !line.remove && (back.hasEquals != line.hasEquals || back.value != line.value);
}

std::string headerText(const ThingPatchEntry& e) { return e.like.empty() ? e.name : "NEW " + e.name + " LIKE " + e.like; }

std::string lineText(const ThingPatchLine& line) {
    if (line.remove) return "-" + line.key;
    if (line.hasEquals) return line.key + " = " + line.value;
    return line.key;
}

// Why the reader would take this entry back as something else without a problem, or empty.
std::string unwritable(const ThingPatchEntry& e) {
    const std::string header = headerText(e);
    if (e.name.empty()) return "an empty name";
    if (hasLineBreak(header)) return "a line break in its header";
    const std::string_view view = readerView(header);
    if (view.empty() || view != trimSpaces(header)) return "its header \"" + header + "\" reads as a comment or is cut by one";
    // A name "NEW A LIKE B" without like would come back as a new type A and is refused. A name
    // "Ghost Two" passes, because the parser reports it and keeps the same name.
    if (const auto back = readHeader(view); back && (back->name != e.name || back->like != e.like)) {
        return "its header \"" + header + "\" reads as another block";
    }
    for (const ThingPatchLine& line : e.lines) {
        if (hasLineBreak(line.key) || (!line.remove && line.hasEquals && hasLineBreak(line.value))) {
            return "a line break in the line of " + line.key;
        }
        if (line.key.empty()) return "a line without a key";
        if (isCommentStart(line.key)) return "the key " + line.key + " starts with '#' or \"//\"";
        if (startsWith(line.key, "-")) return "the key " + line.key + " starts with '-'";
        if (line.key.find('=') != std::string::npos) return "the key " + line.key + " holds '='";
        const std::string written = lineText(line);
        // Catches what the checks above don't name, such as a bare key END, which would close the
        // block.
        if (readsBackOtherwise(line, written)) return "its line \"" + written + "\" reads back as another line";
    }
    return {};
}

} // namespace

// The words are views into text, which has to outlive them.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isBlank(text[pos])) ++pos;
        const size_t begin = pos;
        while (pos < text.size() && !isBlank(text[pos])) ++pos;
        if (pos > begin) words.push_back(text.substr(begin, pos - begin));
    }
    return words;
}

std::vector<ThingPatchEntry> parseThingPatch(std::string_view text, std::vector<std::string>* problems) {
    if (startsWith(text, kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    std::vector<ThingPatchEntry> entries;
    bool inBlock = false;
    size_t lineNumber = 0;
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        // Counts blank and comment lines too, so the number matches a text editor's.
        ++lineNumber;

        line = readerView(line);
        if (line.empty()) continue;

        if (!inBlock) {
            if (auto entry = readHeader(line)) {
                entries.push_back(std::move(*entry));
            } else {
                note(problems, "thing.patch line " + std::to_string(lineNumber) + ": \"" + std::string(line) +
                                   "\" is neither a type's name nor NEW <name> LIKE <type>");
                // Even an unreadable header opens a block; otherwise its key lines would be taken
                // for headers in turn.
                entries.push_back(ThingPatchEntry{std::string(line), {}, {}});
            }
            inBlock = true;
            continue;
        }

        if (equalsNoCase(line, "END")) {
            inBlock = false;
            continue;
        }
        ThingPatchLine keyLine = readKeyLine(line);
        if (keyLine.key.empty()) {
            note(problems, "thing.patch line " + std::to_string(lineNumber) + ": no key");
        } else if (keyLine.hasEquals || keyLine.remove) {
            entries.back().lines.push_back(std::move(keyLine));
        } else {
            // After a forgotten END the next block's name lands here, and its key lines go to the
            // block still open.
            note(problems, "thing.patch line " + std::to_string(lineNumber) + ": \"" + keyLine.key + "\" in " +
                               entries.back().name + " has no '=' (END missing?)");
        }
    }
    if (inBlock) note(problems, "thing.patch: " + entries.back().name + " has no END");
    return entries;
}

std::string writeThingPatch(const std::vector<ThingPatchEntry>& entries, std::string_view header) {
    if (entries.empty()) return {};
    // The first block follows directly, so the caller's header has to bring its own last line
    // break.
    std::string out(header);
    for (const ThingPatchEntry& e : entries) {
        if (std::string why = unwritable(e); !why.empty()) {
            throw std::invalid_argument("thing.patch: can't write the entry " + e.name + ": " + why);
        }
        out += headerText(e) + "\n";
        // The reader strips a leading byte-order mark, so with an empty header a first name
        // starting with those bytes would come back shorter.
        if (&e == &entries.front() && startsWith(out, kByteOrderMark) && !startsWith(header, kByteOrderMark)) {
            throw std::invalid_argument("thing.patch: can't write the entry " + e.name + ": the text would begin with a byte-order mark");
        }
        for (const ThingPatchLine& line : e.lines) out += "    " + lineText(line) + "\n";
        out += "END\n";
    }
    return out;
}

} // namespace nox::things
