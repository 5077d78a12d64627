/*
 * Edits a TextTable's text in place and applies patches to it. A patch text has its comments
 * blanked and is parsed into a second TextTable. Its records are then walked in order: each is
 * found in the target table by name, copied from a LIKE model or appended whole, and the entries
 * of a found or copied record become setKey and removeKey calls. These work out byte offsets from
 * the parsed records and make at most one splice per call, so no offset is used after the edit it
 * was taken for. Refusals are collected as texts while the rest of the patch still applies.
 */
#include "formats/data/text_patch.h"

#include <algorithm>
#include <unordered_map>

#include "formats/bytes/text.h"
#include "formats/data/text_edit_session.h"
#include "formats/data/text_routines.h"

namespace nox::things {

namespace {

using Record = TextTable::Record;
using Entry = TextTable::Entry;

// The blanks of a patch line and of a written line's indentation: space, TAB, CR.
constexpr bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The search starts at the character before pos, so a pos that already is a line's start comes
// back unchanged: in "a\nb", 2 gives 2.
size_t lineStartOf(const std::string& text, size_t pos) {
    if (pos == 0) return 0;
    const size_t lf = text.rfind('\n', pos - 1);
    return lf == std::string::npos ? 0 : lf + 1;
}

const char* variantWord(uint8_t variant) {
    if (variant == kVariantSolo) return "SOLO ";
    if (variant == kVariantArena) return "ARENA ";
    return "";
}

// A leading '-' on a patch key asks for the key's removal. Callers compare the sizes of the key
// and its bare form to tell a removal from a setting.
std::string_view bareKeyOf(std::string_view key) {
    return !key.empty() && key.front() == '-' ? key.substr(1) : key;
}

// Gives texts such as "Name.SOLO KEY"; a record without a name leaves out the name and its dot.
std::string locationWithKey(const Record& patchRecord, uint8_t variant, std::string_view key) {
    std::string loc;
    if (!patchRecord.name.empty()) loc += patchRecord.name + ".";
    loc += variantWord(variant);
    loc += key;
    return loc;
}

} // namespace

// --- values ---------------------------------------------------------------------------------

std::optional<std::string> normalizeTextValue(TextKind kind, std::string_view value) {
    value = trimSpaces(value);
    const auto isWhite = [](char c) { return isAsciiSpace(c) || c == '\0'; };
    std::string out;
    if (kind == TextKind::Monster || kind == TextKind::Soundset) {
        // One word: blanks around a '+' join its parts, any other blank makes two words.
        bool afterWhite = false;
        for (char c : value) {
            if (isWhite(c)) {
                afterWhite = true;
                continue;
            }
            // "a + b" passes and becomes "a+b": the '+' may follow a blank, and 'b' may because
            // the output then ends in '+'. "a b" is refused, since its second part would be read
            // as a separate word.
            if (afterWhite && c != '+' && (out.empty() || out.back() != '+')) return std::nullopt;
            afterWhite = false;
            out += c;
        }
        if (out.empty()) return std::nullopt;
        return out;
    }
    for (char c : value) {
        // A ';' inside the value would end the statement early, so it is dropped, and a line break
        // becomes a space: "a;b\nc" gives "ab c". Unlike the one-word kinds, an empty result is
        // allowed here.
        if (c == ';') continue;
        out += isWhite(c) ? ' ' : c;
    }
    return std::string(trimSpaces(out));
}

// --- edits ----------------------------------------------------------------------------------

std::string TextTable::formatEntryLine(size_t record, uint8_t variant, std::string_view key,
                                       std::string_view value) const {
    // The new line copies its look from the record's last entry: the indentation of that entry's
    // line and the blanks between its key and value. at() throws for an index out of range.
    const Record& r = records.at(record);
    std::string indent;
    std::string separator;
    if (!r.entries.empty()) {
        const Entry& last = r.entries.back();
        const size_t ls = lineStartOf(text, last.start);
        size_t p = ls;
        while (p < last.start && isBlank(text[p])) ++p;
        indent = text.substr(ls, p - ls);
        // Walks back from the value over blanks only, so the separator is exactly what stands
        // between key and value, such as a TAB. It is used only by the kinds written without " =
        // ".
        size_t q = last.valueStart;
        while (q > last.start && q <= text.size() && isBlank(text[q - 1])) --q;
        if (last.valueStart <= text.size()) separator = text.substr(q, last.valueStart - q);
    } else if (kind != TextKind::Gamedata) {
        indent = "    ";
    }
    // Without at least one blank the key and the value would run together into one word.
    if (separator.empty()) separator = " ";
    std::string line = indent + variantWord(variant);
    line += key;
    if (kind == TextKind::Gamedata || kind == TextKind::Modifier) {
        line += " = ";
        line += value;
        line += ';';
    } else {
        line += separator;
        line += value;
    }
    line += lineBreak();
    return line;
}

size_t TextTable::beforeEnd(const Record& r) const {
    // A record with no END of its own inside the content takes new lines at the content's end. The
    // check on r.end also keeps the subtraction below from wrapping.
    if (r.endLineStart >= contentEnd || r.end < 3) return contentEnd;
    const size_t endWord = r.end - 3;
    // Anything but white space or zero bytes ahead of END on its line means the record's text
    // shares that line, as in "NAME KEY 1 END". The insertion point is then the END word itself,
    // otherwise the start of its line.
    for (size_t p = r.endLineStart; p < endWord; ++p) {
        if (!isAsciiSpace(text[p]) && text[p] != '\0') return endWord;
    }
    return r.endLineStart;
}

void TextTable::insertEntryLine(size_t record, size_t position, uint8_t variant, std::string_view key,
                                std::string_view value) {
    opened(record);
    std::string line = formatEntryLine(record, variant, key, value);
    // A position in the middle of a line, such as just before an END word, needs a line break
    // first, or the new entry would join the text before it.
    if (position != 0 && text[position - 1] != '\n') line.insert(0, lineBreak());
    replaceText(record, position, 0, line);
}

void TextTable::setKeyVariant(size_t record, std::string_view key, uint8_t variant, std::string_view value) {
    const Record& r = opened(record);
    // The entry whose value counts now for the wanted variant. For a plain setting there is one
    // only when SOLO and ARENA are ruled by the same entry; two empty results also compare equal
    // and leave it unset.
    std::optional<size_t> governing;
    if (variant != kVariantPlain) {
        governing = r.lastEntryFor(key, variant);
    } else if (const auto solo = r.lastEntryFor(key, kVariantSolo); solo == r.lastEntryFor(key, kVariantArena)) {
        governing = solo;
    }
    // Only a line of exactly this variant is rewritten in place. A plain line that rules SOLO at
    // present must stay as it is, because it may rule ARENA as well; it gets a SOLO line after it
    // instead.
    if (governing && r.entries[*governing].variant == variant) {
        const Entry& e = r.entries[*governing];
        // An equal value makes no edit, so the text stays byte for byte the same.
        if (e.value != value) replaceText(record, e.valueStart, e.valueEnd - e.valueStart, value);
        return;
    }
    // A line that shares the END's line (a record written on one line) gets the new line put
    // before the END word: before the line it would land ahead of the record's name.
    const size_t endLimit = beforeEnd(r);
    size_t position = endLimit;
    std::string keyText(key);
    if (governing) {
        const Entry& e = r.entries[*governing];
        // The new line must come after the governing one to be read later than it. When the
        // governing line runs into the END's line, the next line start lies past the END, and the
        // limit from beforeEnd stands.
        const size_t after = nextLineStart(text, e.end);
        if (after <= r.endLineStart) position = after;
        // Keeps the spelling the file already uses for this key rather than the caller's.
        keyText = e.key;
    }
    position = std::min(position, contentEnd);
    insertEntryLine(record, position, variant, keyText, value);
}

// False means that nothing was changed: the record index is out of range or the value can't be
// written for this kind. A variant given for soundset.bin or modifier.bin is ignored, and the key
// is set plain.
bool TextTable::setKey(size_t record, std::string_view key, uint8_t variant, std::string_view value) {
    if (record >= records.size()) return false;
    const std::optional<std::string> v = normalizeTextValue(kind, value);
    if (!v) return false;
    if ((kind == TextKind::Gamedata || kind == TextKind::Monster) && variant != kVariantPlain) {
        setKeyVariant(record, key, variant, *v);
        return true;
    }
    const Record& r = opened(record);
    const std::optional<size_t> solo = r.lastEntryFor(key, kVariantSolo);
    const std::optional<size_t> arena = r.lastEntryFor(key, kVariantArena);
    // Equal results mean one entry rules both modes or none does, so one plain setting is enough.
    if (solo == arena) {
        setKeyVariant(record, key, kVariantPlain, *v);
        return true;
    }
    // Separate SOLO and ARENA lines govern the key: a plain line after both is read last.
    const Entry& later = r.entries[std::max(solo.value_or(0), arena.value_or(0))];
    const std::string keyText = later.key;
    size_t position = nextLineStart(text, later.end);
    if (position > r.endLineStart) position = std::min(beforeEnd(r), contentEnd);
    insertEntryLine(record, position, kVariantPlain, keyText, *v);
    return true;
}

// Removes each entry of the key with exactly this variant and returns how many went. Removing the
// plain key leaves its SOLO and ARENA entries alone. 0 means that nothing matched and the text is
// untouched.
size_t TextTable::removeKey(size_t record, std::string_view key, uint8_t variant) {
    if (record >= records.size()) return 0;
    const Record& r = opened(record);
    std::vector<size_t> targets;
    for (size_t i = 0; i < r.entries.size(); ++i) {
        // Indexes are gathered in rising order; the binary search and the joining of ranges below
        // depend on that.
        if (r.entries[i].variant == variant && equalsNoCase(r.entries[i].key, key)) targets.push_back(i);
    }
    if (targets.empty()) return 0;
    const auto sharesPrefix = [&](const Entry& a, const Entry& b) {
        // A prefixEnd of 0 marks an entry without a SOLO/ARENA word. Entries under one word carry
        // the same prefix offsets, which is how they are recognised as a group.
        return a.prefixEnd != 0 && a.prefixStart == b.prefixStart && a.prefixEnd == b.prefixEnd;
    };
    std::vector<std::pair<size_t, size_t>> ranges;
    for (size_t t = 0; t < targets.size(); ++t) {
        const Entry& e = r.entries[targets[t]];
        size_t start = e.start;
        // The SOLO/ARENA word goes with the first of its lines when all its lines go; a word
        // outside the record (carried over from the record before on the same line) stays.
        if (kind == TextKind::Monster && e.prefixEnd != 0 && e.prefixStart >= r.nameEnd) {
            bool sharedByOther = false;
            for (size_t i = 0; i < r.entries.size() && !sharedByOther; ++i) {
                const bool isTarget = std::binary_search(targets.begin(), targets.end(), i);
                sharedByOther = !isTarget && sharesPrefix(r.entries[i], e);
            }
            // Only the first removed entry of a group reaches back to the word. If the later ones
            // did too, their ranges would overlap the first and the joining below would go wrong.
            const bool firstOfWord = t == 0 || !sharesPrefix(r.entries[targets[t - 1]], e);
            if (!sharedByOther && firstOfWord) start = e.prefixStart;
        }
        size_t end = e.end;
        const size_t ls = lineStartOf(text, start);
        // When nothing but white space surrounds the entry, its whole line goes, line break
        // included, so no empty line is left. Otherwise just the entry's own bytes go, and its
        // neighbours on the line stay.
        bool wholeLine = std::all_of(text.begin() + static_cast<std::ptrdiff_t>(ls),
                                     text.begin() + static_cast<std::ptrdiff_t>(start), isAsciiSpace);
        size_t q = end;
        while (q < text.size() && text[q] != '\n' && isAsciiSpace(text[q])) ++q;
        wholeLine = wholeLine && (q >= text.size() || text[q] == '\n');
        if (wholeLine) {
            start = ls;
            end = q >= text.size() ? text.size() : q + 1;
        }
        ranges.emplace_back(start, end);
    }
    const size_t from = ranges.front().first;
    const size_t to = ranges.back().second;
    // All the ranges go in one replacement, since a first edit would shift the offsets of the
    // rest. For ranges 10-20 and 30-35, the bytes 10 to 35 are replaced by the kept bytes 20 to
    // 30.
    std::string kept;
    size_t p = from;
    for (const auto& [s, e] : ranges) {
        kept.append(text, p, s - p);
        p = e;
    }
    kept.append(text, p, to - p);
    replaceText(record, from, to - from, kept);
    return targets.size();
}

void TextTable::appendRecordText(std::string_view recordText) {
    releaseHeld();
    std::string inserted;
    // The record must start on a line of its own, and the check after it makes sure that its last
    // line is ended too. The text goes in at contentEnd, which need not be the end of the whole
    // text.
    if (contentEnd != 0 && text[contentEnd - 1] != '\n') inserted += lineBreak();
    inserted += recordText;
    if (inserted.empty() || inserted.back() != '\n') inserted += lineBreak();
    replaceText(records.size(), contentEnd, 0, inserted);
}

size_t TextTable::appendToSection(std::string_view section, std::string_view recordText) {
    releaseHeld();
    std::string recordLines(recordText);
    if (recordLines.empty() || recordLines.back() != '\n') recordLines += lineBreak();
    // Only the last record's section is considered, as the records are in file order. A section
    // that stands earlier in the file is not reopened but gets a second block at the end.
    if (!records.empty() && records.back().section == section) {
        // Only the section's own END standing last, with no line break after it, takes the
        // record before it; a file that ends with a line break gets a new block.
        const Record& last = addressed(records.size() - 1);
        for (size_t p = nextLineStart(text, last.end); p < contentEnd; p = nextLineStart(text, p)) {
            size_t s = p;
            // isBlank doesn't include the line feed, so a line that has one keeps it here and
            // compares as "END\n", which is not "END". This is what limits the match to an END
            // without a line break.
            size_t e = std::min(nextLineStart(text, p), contentEnd);
            while (s < e && (isBlank(text[s]) || text[s] == '\0')) ++s;
            while (e > s && (isBlank(text[e - 1]) || text[e - 1] == '\0')) --e;
            if (s == e) continue;
            if (std::string_view(text).substr(s, e - s) != "END") break;
            replaceText(records.size() - 1, p, 0, recordLines);
            // The size is read again after the edit, so the index is that of the record just
            // added.
            return records.size() - 1;
        }
    }
    // A complete block with section line, record and END, begun on a fresh line.
    std::string block;
    if (contentEnd != 0 && text[contentEnd - 1] != '\n') block += lineBreak();
    block += section;
    block += lineBreak();
    block += recordLines;
    block += "END";
    block += lineBreak();
    replaceText(records.size(), contentEnd, 0, block);
    return records.size() - 1;
}

// --- patches --------------------------------------------------------------------------------

namespace {

// A patch text as its reader takes it: a leading byte-order mark dropped, comments blanked.
void preparePatchText(std::string& text) {
    // The mark has to go before the lines are looked at, or it would count as part of the first
    // line's text.
    if (text.size() > 2 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    for (size_t lineStart = 0; lineStart < text.size();) {
        const size_t lf = text.find('\n', lineStart);
        const size_t lineEnd = lf == std::string::npos ? text.size() : lf;
        size_t p = lineStart;
        while (p < lineEnd && isBlank(text[p])) ++p;
        size_t comment = std::string::npos;
        // "//" opens a comment only as the first thing on a line, so a value such as "a//b" keeps
        // it. A '#' does so at the line's start or after a blank: "a #b" loses "#b", "a#b" stays
        // whole.
        if (lineEnd - p >= 2 && text[p] == '/' && text[p + 1] == '/') {
            comment = p;
        } else {
            for (size_t q = p; q < lineEnd; ++q) {
                if (text[q] == '#' && (q == p || isBlank(text[q - 1]))) {
                    comment = q;
                    break;
                }
            }
        }
        if (comment != std::string::npos) {
            size_t end = lineEnd;
            // The CR of a CRLF stays, so the text's line-break style can still be recognised.
            // Filling with spaces instead of erasing keeps line numbers and offsets as they were.
            if (end > comment && text[end - 1] == '\r') --end;
            std::fill(text.begin() + static_cast<std::ptrdiff_t>(comment), text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
        }
        lineStart = lf == std::string::npos ? text.size() : lf + 1;
    }
}

std::string_view modifierLineTrimmed(std::string_view line) {
    // Zero bytes are dropped here as well, which isBlank would leave.
    const auto trimmed = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; };
    while (!line.empty() && trimmed(line.front())) line.remove_prefix(1);
    while (!line.empty() && trimmed(line.back())) line.remove_suffix(1);
    return line;
}

// The name a patch's record line gives: the second word of NEW <name> LIKE <record>, else the
// whole line.
std::string_view patchRecordName(std::string_view line) {
    std::vector<std::string_view> words;
    for (size_t p = 0; p < line.size();) {
        while (p < line.size() && isBlank(line[p])) ++p;
        const size_t start = p;
        while (p < line.size() && !isBlank(line[p])) ++p;
        if (p > start) words.push_back(line.substr(start, p - start));
    }
    // It takes exactly four words: "NEW A LIKE B" gives "A", while "NEW A LIKE" is returned whole.
    if (words.size() == 4 && equalsNoCase(words[0], "NEW") && equalsNoCase(words[2], "LIKE")) return words[1];
    return line;
}

} // namespace

// Finds the section, and the record and statement if there are any, that a modifier patch leaves
// open at its end. It walks the lines through three states and remembers where each thing began.
// The result is empty when all is closed, or when a line between sections is not a section's name.
std::optional<OpenModifierPatch> openModifierPatch(std::string text) {
    preparePatchText(text);
    enum class State { between, section, record } state = State::between;
    OpenModifierPatch open;
    size_t pendingLine = 0; // the first line of the statement being read
    size_t lastLine = 0;    // the statement's last line read so far that isn't empty
    size_t number = 0;
    // The bound is inclusive, so the empty line after a last line break is counted as well; lf + 1
    // then passes the size and ends the loop. Line numbers start at 1.
    for (size_t lineStart = 0; lineStart <= text.size();) {
        const size_t lf = std::min(text.find('\n', lineStart), text.size());
        const std::string_view line = modifierLineTrimmed(std::string_view(text).substr(lineStart, lf - lineStart));
        ++number;
        lineStart = lf + 1;
        if (line.empty()) continue;
        switch (state) {
        case State::between:
            // The reader refuses any other line here: such a text is never read into.
            if (std::find(modifierSections.begin(), modifierSections.end(), line) == modifierSections.end()) {
                return std::nullopt;
            }
            // A new section starts with a clean result, so nothing found in a closed section is
            // reported for this one.
            open = OpenModifierPatch{std::string(line), number, {}, 0, 0};
            state = State::section;
            break;
        case State::section:
            if (line == "END") {
                state = State::between;
            } else {
                open.record = std::string(patchRecordName(line));
                open.recordLine = number;
                state = State::record;
            }
            break;
        case State::record:
            // END closes the record only between statements. While one is pending it is read as
            // part of that statement, and the record stays open.
            if (pendingLine == 0 && line == "END") {
                open.record.clear();
                open.recordLine = 0;
                state = State::section;
                break;
            }
            if (pendingLine == 0) pendingLine = number;
            if (line == "END" && open.statementLine == 0) {
                open.statementLine = pendingLine;
                open.unendedLine = lastLine;
            }
            lastLine = number;
            // A statement may span lines and ends only where a line's last character is ';'.
            if (line.back() == ';') pendingLine = 0;
            break;
        }
    }
    if (state == State::between) return std::nullopt;
    // The text ran out inside a statement that met no END.
    if (pendingLine != 0 && open.statementLine == 0) {
        open.statementLine = pendingLine;
        open.unendedLine = lastLine;
    }
    return open;
}

TextTable readTextPatch(TextKind kind, std::string text) {
    preparePatchText(text);
    TextTable table;
    table.kind = kind;
    // The fields are filled before parse() runs, as it works on the table's own state. The CRLF
    // search reads table.text, since the parameter has been moved from.
    table.text = std::move(text);
    table.crlf = table.text.find("\r\n") != std::string::npos;
    table.patch = true;
    table.parse();
    return table;
}

std::string textLocation(const Record& patchRecord, const Entry& entry) {
    return locationWithKey(patchRecord, entry.variant, entry.key);
}

std::string noKeyText(TextKind kind, std::string_view key) {
    return std::string(textKindName(kind)) + " takes no key " + std::string(key) +
           " there (refused: the game would stop reading the file or refuse it)";
}

// Adds a copy of the model record under the new name and returns its index. All checks come before
// the first edit, so a refusal leaves the table untouched and adds one text to problems.
std::optional<size_t> addLikeRecord(TextTable& table, const Record& patchRecord, bool allowNew,
                                    std::vector<std::string>& problems) {
    const std::string loc = patchRecord.section + "/NEW " + patchRecord.name;
    if (!allowNew) {
        problems.push_back(loc + ": modifier.bin takes no new record here (only a mod's own data adds one: each "
                                 "side's merge is checked to be the same)");
        return std::nullopt;
    }
    if (patchRecord.name == "END") {
        problems.push_back(loc + ": not a record's name (the readers take END as the section's end)");
        return std::nullopt;
    }
    // The record's line is read back trimmed: a name with a zero byte at an end would read as
    // another name (or as no line at all, its keys then read as records).
    if (modifierLineTrimmed(patchRecord.name) != patchRecord.name) {
        problems.push_back(loc + ": not a record's name (the readers drop a zero byte at a line's ends)");
        return std::nullopt;
    }
    const std::optional<size_t> model = table.findRecord(patchRecord.like, patchRecord.section);
    if (!model) {
        problems.push_back(loc + ": modifier.bin has no " + patchRecord.like + " in " + patchRecord.section +
                           " to make it like");
        return std::nullopt;
    }
    const bool newIsModifier = isModifierSection(patchRecord.section);
    size_t modifierCount = 0;
    for (const Record& r : table.records) {
        const bool isModifier = isModifierSection(r.section);
        modifierCount += isModifier ? 1 : 0;
        // The modifier sections share one set of names, so a name used in any of them is taken for
        // all of them. In the other sections only the same section counts.
        if (r.name == patchRecord.name && (r.section == patchRecord.section || (isModifier && newIsModifier))) {
            problems.push_back(loc + ": modifier.bin has a record of that name already");
            return std::nullopt;
        }
    }
    // With 254 modifiers there is room for one more; with 255 the next would need the id 0xFF.
    if (newIsModifier && modifierCount >= 255) {
        problems.push_back(loc + ": modifier.bin has 255 modifiers already (an id is one byte, 0xFF none)");
        return std::nullopt;
    }
    TextTableEditSession session(table);
    const Record& like = session.record(*model);
    // The blanks before the model's name are copied too, so the new record's first line is
    // indented like the model's.
    size_t indentStart = like.nameStart;
    while (indentStart > 0 && (table.text[indentStart - 1] == ' ' || table.text[indentStart - 1] == '\t')) --indentStart;
    // Only the name changes: the rest, from just after the model's name to its end, is copied as
    // it stands. The patch's own entries are set on this copy afterwards by applyPatch.
    std::string recordText = table.text.substr(indentStart, like.nameStart - indentStart) + patchRecord.name;
    recordText.append(table.text, like.nameEnd, like.end - like.nameEnd);
    return table.appendToSection(patchRecord.section, recordText);
}

namespace {

// findRecord through an index of the record names, so that a patch of P records over a table
// of N records costs P + N lookups' worth instead of P times N. The index is taken again
// whenever the table's records were renamed, added, dropped or renumbered since it was taken.
class RecordFinder {
public:
    // Holds a reference only, so the table must outlive the finder. The index is built at the
    // first lookup that needs it.
    explicit RecordFinder(const TextTable& table) : table(table) {}

    std::optional<size_t> find(std::string_view name, std::string_view section) {
        if (table.kind == TextKind::Gamedata) return table.findRecord(name, section);
        if (!builtAt || *builtAt != table.recordsGeneration()) build();
        // For modifier.bin a section narrows the lookup to that section; an empty one matches the
        // name in any section.
        const auto it = byName.find(keyOf(name, table.kind == TextKind::Modifier ? section : std::string_view()));
        if (it == byName.end()) return std::nullopt;
        return it->second;
    }

private:
    // Monster: the name in lower case; modifier: the section and the name (names and sections
    // never hold a line break); soundset and a modifier lookup in any section: the name.
    std::string keyOf(std::string_view name, std::string_view section) const {
        std::string key;
        if (!section.empty()) {
            key.append(section);
            key += '\n';
        }
        if (table.kind != TextKind::Monster) return key.append(name);
        for (char c : name) key += asciiLower(c);
        return key;
    }

    void build() {
        byName.clear();
        for (size_t i = 0; i < table.records.size(); ++i) {
            const TextTable::Record& r = table.records[i];
            if (table.kind == TextKind::Soundset) {
                // Plain assignment lets a later record replace an earlier one, while try_emplace
                // below keeps the first. The two must not be swapped, or a doubled name would lead
                // to the other record.
                byName[r.name] = i;  // the last of a name
                continue;
            }
            byName.try_emplace(keyOf(r.name, {}), i);  // the first of a name
            // A modifier record is filed twice, under its name alone and under section and name,
            // to serve both forms of lookup.
            if (table.kind == TextKind::Modifier) byName.try_emplace(keyOf(r.name, r.section), i);
        }
        builtAt = table.recordsGeneration();
    }

    const TextTable& table;
    std::optional<uint64_t> builtAt;
    std::unordered_map<std::string, size_t> byName;
};

} // namespace

namespace {

// Strict and lenient application share this loop. passedOver receives pairs of record and entry
// index in the patch, not in the table. A problem skips its entry or record only; edits made
// before it stay.
TextPatchResult applyPatch(TextTable& table, const TextTable& patch, bool allowNew, bool lenient,
                           std::vector<std::pair<size_t, size_t>>* passedOver) {
    TextPatchResult result;
    TextTableEditSession session(table);
    RecordFinder finder(table);
    for (size_t pi = 0; pi < patch.records.size(); ++pi) {
        const Record& p = patch.records[pi];
        std::optional<size_t> target;
        if (!p.like.empty()) {
            // A refused NEW record skips all its entries, which have no record to go to. An
            // accepted one falls through to the entry loop, so its entries are set on the copy
            // like any other edits.
            target = addLikeRecord(table, p, allowNew, result.problems);
            if (!target) continue;
            result.added.push_back(p.section + "/" + p.name);
        } else {
            target = finder.find(p.name, p.section);
        }
        if (target) {
            for (size_t ei = 0; ei < p.entries.size(); ++ei) {
                const Entry& e = p.entries[ei];
                const std::string loc = textLocation(p, e);
                const std::string_view bare = bareKeyOf(e.key);
                const bool removal = bare.size() != e.key.size();
                const bool known = table.isKnownKey(p.section, bare);
                // Strict mode refuses any unknown key. Lenient mode lets an unknown key be set,
                // but passes over its removal, as there can be nothing to take away.
                if (!known && !(lenient && !removal)) {
                    if (!lenient) result.problems.push_back(loc + ": " + noKeyText(table.kind, bare));
                    if (lenient && passedOver) passedOver->emplace_back(pi, ei);
                } else if (removal) {
                    // A known key may still be absent from this record, or present only in another
                    // variant. Strict mode reports that; lenient mode just notes it.
                    if (table.removeKey(*target, bare, e.variant) == 0) {
                        if (!lenient) result.problems.push_back(loc + ": nothing to remove");
                        if (lenient && passedOver) passedOver->emplace_back(pi, ei);
                    } else {
                        result.removed.push_back(locationWithKey(p, e.variant, bare));
                    }
                } else if (!table.setKey(*target, e.key, e.variant, e.value)) {
                    result.problems.push_back(loc + ": no value the game could read back (a key with nothing after it)");
                } else {
                    // Set although the family lacked the key: alone the line would be refused.
                    if (!known && passedOver) passedOver->emplace_back(pi, ei);
                    result.changes.push_back(loc);
                }
            }
            continue;
        }
        if (table.kind == TextKind::Modifier) {
            result.problems.push_back(p.section + "/" + p.name + ": modifier.bin has no such record (a mod adds one with NEW " +
                                      p.name + " LIKE <record>)");
            continue;
        }
        // A new monster.bin or soundset.bin record goes in as the patch writes it, or not at all.
        std::optional<std::string> refusal;
        // All entries are checked before anything is written, so one bad key keeps the whole
        // record out. This holds in lenient mode too.
        for (const Entry& e : p.entries) {
            const std::string_view bare = bareKeyOf(e.key);
            if (bare.size() != e.key.size()) {
                refusal = "a new record has nothing to remove";
            } else if (!table.isKnownKey(p.section, e.key)) {
                refusal = noKeyText(table.kind, e.key);
            }
            if (refusal) break;
        }
        if (refusal) {
            result.problems.push_back(p.name + " (new): " + *refusal);
            continue;
        }
        // The record's end is cut to the patch text's size, and an end at or before the start
        // gives an empty piece instead of a wrapped length.
        const size_t end = std::min(p.end, patch.text.size());
        table.appendRecordText(std::string_view(patch.text).substr(p.start, end > p.start ? end - p.start : 0));
        result.added.push_back(p.name);
    }
    return result;
}

} // namespace

TextPatchResult applyTextPatch(TextTable& table, const TextTable& patch, bool allowNew) {
    return applyPatch(table, patch, allowNew, false, nullptr);
}

TextPatchResult applyTextPatchLeniently(TextTable& table, const TextTable& patch,
                                        std::vector<std::pair<size_t, size_t>>* passedOver, bool* setUnknown) {
    std::vector<std::pair<size_t, size_t>> passed;
    // The list comes back with two kinds of entries mixed: removals that did nothing, and settings
    // of unknown keys that were made. The loop below tells them apart by the leading '-'.
    TextPatchResult result = applyPatch(table, patch, true, true, &passed);
    if (setUnknown) *setUnknown = false;
    for (const auto& [r, e] : passed) {
        const bool removal = bareKeyOf(patch.records[r].entries[e].key).size() != patch.records[r].entries[e].key.size();
        // Removals are appended to the caller's list, which isn't cleared first. Settings of
        // unknown keys only raise the flag, which is reset above on each call.
        if (removal && passedOver) passedOver->emplace_back(r, e);
        if (!removal && setUnknown) *setUnknown = true;
    }
    return result;
}

} // namespace nox::things
