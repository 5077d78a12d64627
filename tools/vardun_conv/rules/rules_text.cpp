/*
 * Holds the text handling under the rules parsers: reading a file, checking its encoding and line
 * ends, walking its lines and splitting them into columns. Table text passes checkRulesText before
 * its first line reaches a callback. The list functions serve the opposite direction and refuse a
 * field that wouldn't read back as it was written.
 */
#include "tools/vardun_conv/rules/rules_text.h"

#include <exception>
#include <stdexcept>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"

namespace vd {

namespace {

// Tabs are left alone because they separate columns: trimming "a\tb\t" must not lose its empty
// third column.
bool isTrimmed(char c) { return c == '\n' || c == '\r' || c == ' '; }

} // namespace

std::string_view trim(std::string_view text) {
    while (!text.empty() && isTrimmed(text.front())) text.remove_prefix(1);
    while (!text.empty() && isTrimmed(text.back())) text.remove_suffix(1);
    return text;
}

// Blank and comment lines are skipped but still counted, so the numbers in messages match the
// file. The line is trimmed before the test for '#', so an indented comment is one too, and the CR
// of a CRLF line end goes with it.
void forEachLine(std::string_view text, const std::function<void(std::string_view, int)>& callback) {
    size_t start = 0;
    int number = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        const std::string_view line = trim(text.substr(start, end == std::string_view::npos ? text.size() - start : end - start));
        ++number;
        if (!line.empty() && line.front() != '#') callback(line, number);
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

// n tabs give n + 1 columns, so "a\t\tb" has an empty one in the middle and an empty line gives a
// single empty column. The views point into line and must not outlive its text.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> columns;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            columns.push_back(line.substr(start));
            return columns;
        }
        columns.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

std::string toLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = nox::asciiLower(c);
    return out;
}

std::string readTextFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    try {
        bytes = nox::readFile(path);
    } catch (const std::exception&) {
        throw std::runtime_error("can't read " + nox::pathToUtf8(path));
    }
    // A byte order mark left in place would become part of the first line, hiding a leading '#' or
    // altering the first column.
    return std::string(nox::withoutByteOrderMark({reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
}

void checkRulesText(std::string_view name, std::string_view text, RulesText kind) {
    // This comes first so that a file in another encoding gets one message about the whole file,
    // not a complaint about some line in it.
    if (const std::string other = nox::otherEncodingText(text); !other.empty()) {
        throw std::runtime_error(std::string(name) + other);
    }
    if (kind == RulesText::Table) {
        // utf8Length stops at the first bad byte, so a result short of the full size is also the
        // offset whose line is reported.
        if (const size_t bad = nox::utf8Length(text); bad != text.size()) {
            rulesLineError(name, static_cast<int>(nox::lineAt(text, bad)), nox::kNotUtf8Text);
        }
    }
    // Split at LF alone, a text with CR line ends would be one line: a table one row or comment,
    // a source one line for the compiler.
    if (const size_t cr = findCrInsideLine(text); cr != std::string_view::npos) {
        rulesLineError(name, static_cast<int>(nox::lineAt(text, cr)), kCrInsideLineText);
    }
}

void forEachTableLine(std::string_view name, std::string_view text,
                      const std::function<void(std::string_view, int)>& callback) {
    checkRulesText(name, text, RulesText::Table);
    forEachLine(text, callback);
}

// Never returns. The parsers rely on that, for instance when they dereference an optional right
// after reporting that it is empty.
void rulesLineError(std::string_view fileName, int number, std::string_view text) {
    std::string message(fileName);
    message += " line ";
    message += std::to_string(number);
    message += ": ";
    message += text;
    throw std::runtime_error(message);
}

// Adds to counter without resetting it, so one counter can run over several texts. Lines come
// trimmed, so a bare "NEW" with nothing after it isn't counted.
void countNewTypeLines(std::string_view text, int& counter) {
    forEachLine(text, [&](std::string_view line, int) {
        if (line.size() >= 4 && line.substr(0, 4) == "NEW ") ++counter;
    });
}

bool splitsTsvRow(std::string_view text) { return text.find_first_of("\t\r\n") != std::string_view::npos; }

std::string tsvField(std::string_view text) { return nox::shownText(text); }

std::string listFieldFault(std::string_view text, bool first) {
    // Must stay first: front and back below need a text that isn't empty.
    if (text.empty()) return "it is empty";
    if (text.find('\0') != std::string_view::npos) return "it holds a zero byte, which no rules file holds";
    if (nox::utf8Length(text) != text.size()) return "it is not UTF-8 text, and rules files are UTF-8";
    if (splitsTsvRow(text)) return "it holds a tab or a line break, which would split its row";
    if (isTrimmed(text.front()) || isTrimmed(text.back())) return "it begins or ends with a blank, which the loader trims";
    // Only the first column can turn a row into a comment; a '#' at the start of a later one is
    // harmless.
    if (first && text.front() == '#') return "it begins with #, which makes its row a comment";
    return {};
}

// Returns the text unchanged or throws; nothing is escaped or repaired, as the reader has no way
// to undo it.
std::string listField(std::string_view text, bool first, std::string_view what, std::string_view list) {
    if (const std::string fault = listFieldFault(text, first); !fault.empty()) {
        throw std::runtime_error("can't list " + std::string(what) + " \"" + tsvField(text) + "\" in " +
                                 std::string(list) + ": " + fault);
    }
    return std::string(text);
}

} // namespace vd
