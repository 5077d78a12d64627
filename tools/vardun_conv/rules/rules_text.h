// The text form shared by every rules file.
//
// A file is read as bytes; a leading UTF-8 byte-order mark is dropped and the rest is kept as
// UTF-8, never re-encoded. Lines are split at LF and trimmed of LF, CR and blank (not tab) at
// both ends; an empty line and a line beginning '#' are skipped. Lines are numbered from 1
// counting every line, skipped ones too, so a number names the line as an editor shows it.
// Columns are split at every tab (n tabs give n + 1 columns) and trimmed like lines when read.
// A refused row ends the load with "<file> line <n>: <text>".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/text.h"

namespace vd {

// Without LF, CR and blank at both ends.
std::string_view trim(std::string_view text);

// Calls back with every line that is neither empty nor a comment, trimmed, and its number.
void forEachLine(std::string_view text, const std::function<void(std::string_view line, int number)>& callback);

// The line's columns, split at every tab, untrimmed; views into line.
std::vector<std::string_view> splitTabs(std::string_view line);

// A copy with the ASCII letters lowered.
std::string toLower(std::string_view text);

// The whole file as bytes, without a leading byte-order mark. Throws std::runtime_error
// "can't read <path>" when the file can't be read.
std::string readTextFile(const std::filesystem::path& path);

// What a rules file is, for the check of its bytes: a table read line by line (the .tsv and
// .txt files), or a source (bodies, overrides, modifiers.patch), which may hold a map's own
// bytes in another encoding.
enum class RulesText { Table, Source };

// The refusal of a CR inside a line, after "<file> line <n>: ", and the look-up that finds it
// (CRs at a line's ends, trimmed as forEachLine trims, are line ends): one rule for every rules
// file, game_keys.txt too.
using nox::findCrInsideLine;
using nox::kCrInsideLineText;

// Refuses, before anything is read from it, a rules text (as readTextFile gives it) that is
// not UTF-8 text with LF or CRLF line ends, with std::runtime_error: "<name>" followed by
// nox::otherEncodingText's refusal (UTF-16, UTF-32, a zero byte); a table that is not UTF-8 from
// some line on, "<name> line <n>: not UTF-8 text; rules files are UTF-8"; a CR inside a line
// (findCrInsideLine), "<name> line <n>: " and kCrInsideLineText, n the line of the first byte at
// fault (counted as forEachLine counts). name is the file as messages show it.
void checkRulesText(std::string_view name, std::string_view text, RulesText kind);

// checkRulesText of a table, then forEachLine.
void forEachTableLine(std::string_view name, std::string_view text,
                      const std::function<void(std::string_view line, int number)>& callback);

// Throws std::runtime_error "<fileName> line <number>: <text>". fileName is the bare name.
[[noreturn]] void rulesLineError(std::string_view fileName, int number, std::string_view text);

// True when the text holds a tab, a carriage return or a line feed: written raw into a row of
// a tab-separated list, it would split the row.
bool splitsTsvRow(std::string_view text);

// The text as the log and the reports show a name (and a text quoting one) to a person: nox::shownText, so a tab, carriage return or line feed is the two
// characters \t, \r or \n, every other control byte and every byte that is not UTF-8 is
// escaped, and none breaks a line or reaches a terminal raw.
std::string tsvField(std::string_view text);

// Why the text can't stand as one column of a list the program writes for the rules folder
// (known_stubs.tsv, source_maps.tsv and stubs.tsv in their form), where the loader must read it
// back as these very bytes; empty when it can. first: the row's first column, where a leading
// '#' would make the row a comment. The faults: empty; a zero byte; not UTF-8; a tab, CR or LF
// (they split the row); a blank at either end (trimmed when read); '#' first.
std::string listFieldFault(std::string_view text, bool first);

// The text as such a column, byte for byte (never escaped: the list is read by the loader, not
// by a person). A text listFieldFault refuses throws std::runtime_error "can't list <what>
// \"<the text as tsvField shows it>\" in <list>: <fault>".
std::string listField(std::string_view text, bool first, std::string_view what, std::string_view list);

// Adds 1 to counter for every line of text that begins "NEW " (a patch's new type lines).
void countNewTypeLines(std::string_view text, int& counter);

} // namespace vd
