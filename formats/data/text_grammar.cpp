/*
 * Turns the text of a TextTable into records and entries that carry byte positions in that text,
 * with one reader for each text kind. parseAll reads from the start, while gamedataFrom and
 * recordsFrom can begin at a later boundary and ask a stop callback at each further one, which
 * lets an edit session re-read just the touched stretch. The caller must therefore pass a true
 * boundary and the state in force there: the SOLO/ARENA word for monster texts, the section for
 * modifier texts. Results are appended to the caller's vectors, and a malformed modifier text
 * throws FormatError.
 */
#include "formats/data/text_grammar.h"

#include <algorithm>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/text.h"
#include "formats/data/text_routines.h"

namespace nox::things {

namespace {

// monster.bin and soundset.bin: C white space or a zero byte.
constexpr bool isBlankOrZero(char c) { return isAsciiSpace(c) || c == '\0'; }
// gamedata.bin's word separators.
constexpr bool isWordBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// modifier.bin's line trim.
constexpr bool isLineTrim(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\0'; }

// The start of the line that holds a position, for positions met in increasing order: each
// byte is looked at once, also on a text of one long line.
class LineStarts {
public:
    // The first line start is found by searching backwards, so a reading resumed in the middle of
    // a line still gets it right: in "ab\ncd" with from 4 the start is 3.
    LineStarts(const std::string& text, size_t from) : text(text), scanned(from), start(lineStartOf(from)) {}

    // Moves the scan up to pos and remembers the last line feed passed; one at pos itself is not
    // counted. A position behind the scan is searched for separately and leaves the remembered
    // state alone.
    size_t of(size_t pos) {
        if (pos < scanned) return lineStartOf(pos);
        for (; scanned < pos; ++scanned) {
            if (text[scanned] == '\n') start = scanned + 1;
        }
        return start;
    }

private:
    size_t lineStartOf(size_t pos) const {
        // Without this check pos - 1 would wrap around and rfind would search from the end of the
        // text.
        if (pos == 0) return 0;
        const size_t lf = text.rfind('\n', pos - 1);
        return lf == std::string::npos ? 0 : lf + 1;
    }

    // Must stay declared before start: the constructor's lineStartOf call reads it while start is
    // being initialized.
    const std::string& text;
    size_t scanned;
    size_t start;
};

// Byte offsets into the text, with end exclusive.
struct Span {
    size_t start = 0;
    size_t end = 0;
};

// The view borrows from the text, so it is good only until the text changes.
std::string_view viewOf(const std::string& text, Span s) {
    return std::string_view(text).substr(s.start, s.end - s.start);
}

// gamedata.bin: the next word; a "//" inside a word drops it up to the end of its line.
std::optional<Span> gamedataWord(const std::string& text, size_t& pos) {
    // Each round tries one word. For "a//b c\nd" the second slash marks a comment, so "a" is
    // dropped too, the rest of the line is skipped, and the next round returns "d".
    for (;;) {
        while (pos < text.size() && isWordBlank(text[pos])) ++pos;
        if (pos >= text.size()) return std::nullopt;
        const size_t start = pos;
        bool comment = false;
        while (pos < text.size() && !isWordBlank(text[pos])) {
            // The pos > start test keeps both slashes inside this word and stops text[pos - 1]
            // from reading before the text.
            if (text[pos] == '/' && pos > start && text[pos - 1] == '/') {
                comment = true;
                break;
            }
            ++pos;
        }
        if (!comment) return Span{start, pos};
        pos = nextLineStart(text, pos);
    }
}

// soundset.bin: the next word that a blank ends; none when the text's end cuts one off.
std::optional<Span> soundsetWordSpan(const std::string& text, size_t& pos) {
    const std::optional<std::string_view> word = soundsetWord(text, pos);
    if (!word) return std::nullopt;
    // The word is a view into text itself, so the pointer difference is its offset; the end is
    // where soundsetWord left pos.
    return Span{static_cast<size_t>(word->data() - text.data()), pos};
}

// monster.bin: the next word, also one that the text's end cuts off.
std::optional<Span> monsterWord(const std::string& text, size_t& pos) {
    while (pos < text.size() && isBlankOrZero(text[pos])) ++pos;
    if (pos >= text.size()) return std::nullopt;
    const size_t start = pos;
    while (pos < text.size() && !isBlankOrZero(text[pos])) ++pos;
    return Span{start, pos};
}

// Ignores case. kVariantPlain doubles as the answer for a word that is no marker.
uint8_t markerVariant(std::string_view word) {
    if (equalsNoCase(word, "SOLO")) return kVariantSolo;
    if (equalsNoCase(word, "ARENA")) return kVariantArena;
    return kVariantPlain;
}

// Line feeds are not trimmed, which matters for spans over several lines. A span of nothing but
// trimmed characters comes back empty, at its old end.
Span trimLine(const std::string& text, Span s) {
    while (s.start < s.end && isLineTrim(text[s.start])) ++s.start;
    while (s.end > s.start && isLineTrim(text[s.end - 1])) --s.end;
    return s;
}

// A modifier.bin patch's "NEW name LIKE record": the name and the model's name.
std::optional<std::pair<Span, Span>> newLikeLine(const std::string& text, Span line) {
    std::vector<Span> words;
    size_t p = line.start;
    while (p < line.end) {
        while (p < line.end && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
        if (p >= line.end) break;
        const size_t s = p;
        while (p < line.end && text[p] != ' ' && text[p] != '\t' && text[p] != '\r') ++p;
        words.push_back({s, p});
        // A fifth word already rules the form out, so a long line is not split to its end.
        if (words.size() > 4) return std::nullopt;
    }
    if (words.size() != 4) return std::nullopt;
    if (!equalsNoCase(viewOf(text, words[0]), "NEW") || !equalsNoCase(viewOf(text, words[2]), "LIKE")) {
        return std::nullopt;
    }
    return std::pair{words[1], words[3]};
}

[[noreturn]] void modifierLineError(size_t line, const char* what) {
    throw FormatError(format("modifier.bin line %zu: %s", line, what));
}

} // namespace

// A marker reaches no further than its own line, and lineEnd is exclusive: with lineEnd 20,
// position 20 gets the plain state. Returning a fresh Carried instead of the expired one makes
// equal reading states compare equal, which the edit session relies on to find where it may stop.
TextGrammar::Carried TextGrammar::carriedAt(const Carried& c, size_t pos) {
    if (c.variant == kVariantPlain || c.lineEnd <= pos) return Carried{};
    return c;
}

void TextGrammar::parseAll(std::vector<Record>& records, std::vector<Carried>& carried) const {
    if (t.kind == TextKind::Gamedata) {
        // A gamedata text has no records of its own, so all its entries go into one nameless
        // record, which exists even when there are no entries.
        Record r;
        r.end = t.contentEnd;
        r.endLineStart = t.contentEnd;
        gamedataFrom(0, r.entries, nullptr);
        records.push_back(std::move(r));
        return;
    }
    recordsFrom(0, Carried{}, {}, records, carried, nullptr);
}

// pos must be 0 or just past a ';', because the reading starts with no marker pending.
void TextGrammar::gamedataFrom(size_t pos, std::vector<Entry>& out, const EntryStop& stop) const {
    uint8_t variant = kVariantPlain;
    size_t prefixStart = 0;
    for (;;) {
        const std::optional<Span> word = gamedataWord(text, pos);
        if (!word) return;
        const std::string_view w = viewOf(text, *word);
        if (w.front() == '#') {
            pos = nextLineStart(text, word->start);
            // A comment line also cancels a SOLO or ARENA word that was waiting for its entry.
            variant = kVariantPlain;
            continue;
        }
        if (const uint8_t v = markerVariant(w); v != kVariantPlain) {
            // Of several markers in a row the last decides the variant, but the first one's start
            // is kept, so the entry's range covers them all.
            if (variant == kVariantPlain) prefixStart = word->start;
            variant = v;
            continue;
        }
        // The word between key and value, as the '=' in "A = 10 ;", is passed over unchecked. If
        // the text ends with it, no entry is made.
        const std::optional<Span> middle = gamedataWord(text, pos);
        if (!middle || middle->end >= text.size()) return;
        Entry e;
        e.variant = variant;
        e.key = std::string(w);
        e.start = variant != kVariantPlain ? prefixStart : word->start;
        // In "A = 10 ;" the middle word ends at 3 and the ';' is at 7; trimming gives the value 4
        // to 6, "10", and the entry ends at 8.
        const size_t semi = text.find(';', middle->end);
        const size_t valueLimit = semi == std::string::npos ? text.size() : semi;
        size_t vs = middle->end;
        size_t ve = valueLimit;
        while (vs < ve && isAsciiSpace(text[vs])) ++vs;
        while (ve > vs && isAsciiSpace(text[ve - 1])) --ve;
        // An empty value sits right before the ';', so text inserted there lands inside the entry.
        if (vs == ve) vs = ve = valueLimit;
        e.valueStart = vs;
        e.valueEnd = ve;
        e.value = text.substr(vs, ve - vs);
        e.end = semi == std::string::npos ? text.size() : semi + 1;
        pos = e.end;
        variant = kVariantPlain;
        out.push_back(std::move(e));
        // Asked after the entry is stored, so the entry it stops at is part of out. The record
        // readers ask before reading a record, which then is not.
        if (stop && stop(pos)) return;
    }
}

void TextGrammar::recordsFrom(size_t pos, Carried carried, std::string_view section, std::vector<Record>& out,
                              std::vector<Carried>& carriedOut, const RecordStop& stop) const {
    switch (t.kind) {
    // Returns at once because monsterFrom fills carriedOut itself; the resize after the switch
    // would serve the other kinds.
    case TextKind::Monster: monsterFrom(pos, carried, out, carriedOut, stop); return;
    case TextKind::Soundset: soundsetFrom(pos, out, stop); break;
    case TextKind::Modifier: modifierFrom(pos, !section.empty(), section, out, stop); break;
    case TextKind::Gamedata: return;
    }
    carriedOut.resize(out.size());  // nothing is carried between the records of these kinds
}

void TextGrammar::monsterFrom(size_t pos, Carried carried, std::vector<Record>& out,
                              std::vector<Carried>& carriedOut, const RecordStop& stop) const {
    Carried state = carried;  // the SOLO/ARENA word in force and the end of its line
    LineStarts lines(text, pos);
    for (;;) {
        while (pos < text.size() && isBlankOrZero(text[pos])) ++pos;
        if (pos >= text.size()) return;
        // A marker can outlive its record: in "SOLO END Bat HP 5" on one line it still applies to
        // Bat's HP. The state at the name is stored with the record so a reading can resume there.
        const Carried atName = carriedAt(state, pos);
        if (stop && stop(pos, atName, {})) return;
        // Never empty here: the loop above left pos on a character that starts a word.
        const Span name = *monsterWord(text, pos);
        Record r;
        r.name = std::string(viewOf(text, name));
        r.nameStart = r.start = name.start;
        r.nameEnd = name.end;
        // Holds for a record that the text's end leaves open; an END word overwrites both.
        r.end = r.endLineStart = t.contentEnd;
        for (;;) {
            const std::optional<Span> word = monsterWord(text, pos);
            if (!word) break;
            const std::string_view w = viewOf(text, *word);
            if (equalsNoCase(w, "END")) {
                r.end = word->end;
                r.endLineStart = lines.of(word->start);
                break;
            }
            if (const uint8_t v = markerVariant(w); v != kVariantPlain) {
                // Replaces any earlier marker and stays in force for the rest of its line: after
                // "SOLO HP 5 MP 6" both entries get the variant and share one prefix, while a key
                // on the next line is plain.
                state = Carried{v, word->start, word->end, nextLineStart(text, word->end)};
                continue;
            }
            Entry e;
            e.key = std::string(w);
            e.start = word->start;
            if (const std::optional<Span> value = monsterWord(text, pos)) {
                e.valueStart = value->start;
                e.valueEnd = e.end = value->end;
                e.value = std::string(viewOf(text, *value));
            } else {
                // A key cut off from its value is kept, with an empty value at the end of the
                // text.
                e.valueStart = e.valueEnd = e.end = text.size();
            }
            // The key's position decides, so a value on the following line does not matter.
            if (state.variant != kVariantPlain && word->start < state.lineEnd) {
                e.variant = state.variant;
                e.prefixStart = state.prefixStart;
                e.prefixEnd = state.prefixEnd;
            } else {
                state = Carried{};
            }
            r.entries.push_back(std::move(e));
        }
        out.push_back(std::move(r));
        carriedOut.push_back(atName);
    }
}

void TextGrammar::soundsetFrom(size_t pos, std::vector<Record>& out, const RecordStop& stop) const {
    LineStarts lines(text, pos);
    for (;;) {
        const std::optional<Span> name = soundsetWordSpan(text, pos);
        if (!name) return;
        if (stop && stop(name->start, Carried{}, {})) return;
        Record r;
        r.name = std::string(viewOf(text, *name));
        r.nameStart = r.start = name->start;
        r.nameEnd = name->end;
        r.end = r.endLineStart = t.contentEnd;
        // Set when nothing after this record may be read; the record is still stored with the
        // entries it has.
        bool readingEnds = false;
        for (;;) {
            const std::optional<Span> key = soundsetWordSpan(text, pos);
            if (!key) {
                readingEnds = true;
                break;
            }
            const std::string_view k = viewOf(text, *key);
            // Compared exactly, unlike the END of a monster record, which ignores case.
            if (k == "END") {
                r.end = key->end;
                r.endLineStart = lines.of(key->start);
                break;
            }
            const std::optional<Span> value = soundsetWordSpan(text, pos);
            // A key without a complete value is dropped here, whereas monsterFrom keeps it.
            if (!value) {
                readingEnds = true;
                break;
            }
            Entry e;
            e.key = std::string(k);
            e.start = key->start;
            e.valueStart = value->start;
            e.valueEnd = e.end = value->end;
            e.value = std::string(viewOf(text, *value));
            r.entries.push_back(std::move(e));
            // The game stops reading the file at a key it does not know.
            if (!t.patch && std::find(soundsetKeys.begin(), soundsetKeys.end(), k) == soundsetKeys.end()) {
                // The entry is already stored, so the unknown key stays in the index as the last
                // one read.
                readingEnds = true;
                break;
            }
        }
        out.push_back(std::move(r));
        if (readingEnds) return;
    }
}

void TextGrammar::modifierFrom(size_t pos, bool inSection, std::string_view sectionIn, std::vector<Record>& out,
                               const RecordStop& stop) const {
    enum class State { BetweenSections, InSection, InRecord };
    State state = inSection ? State::InSection : State::BetweenSections;
    std::string section(sectionIn);
    // Points into out, which is safe from reallocation because out grows only in InSection, when
    // no record is open.
    Record* record = nullptr;
    std::vector<Entry> entries;  // the open record's, moved into it when it closes
    size_t pendingStart = std::string::npos;  // the first byte of an entry not yet ended by ';'
    size_t lineNumber = 0;
    // Line numbers count from pos: a resumed reading that fails is read again from the start.
    for (size_t lineStart = pos; lineStart <= text.size();) {
        const size_t lf = text.find('\n', lineStart);
        const size_t lineEnd = lf == std::string::npos ? text.size() : lf;
        ++lineNumber;
        const Span line = trimLine(text, {lineStart, lineEnd});
        const std::string_view l = viewOf(text, line);
        const size_t here = lineStart;
        // A last line without a line feed sets the start past text.size(), which ends the loop.
        // After a final line feed one empty line is still visited and skipped.
        lineStart = lf == std::string::npos ? text.size() + 1 : lf + 1;
        if (l.empty()) continue;
        switch (state) {
        case State::BetweenSections:
            if (std::find(modifierSections.begin(), modifierSections.end(), l) == modifierSections.end()) {
                modifierLineError(lineNumber, "unknown section");
            }
            section = std::string(l);
            state = State::InSection;
            break;
        case State::InSection: {
            if (l == "END") {
                state = State::BetweenSections;
                break;
            }
            // Asked with the trimmed start of the name line, the same position that becomes the
            // record's start.
            if (stop && stop(line.start, Carried{}, section)) return;
            Record r;
            r.name = std::string(l);
            r.section = section;
            if (t.patch) {
                if (const auto newLike = newLikeLine(text, line)) {
                    r.name = std::string(viewOf(text, newLike->first));
                    r.like = std::string(viewOf(text, newLike->second));
                }
            }
            // In a NEW line the name range still covers the whole line, not just the new name.
            r.nameStart = r.start = line.start;
            r.nameEnd = line.end;
            r.end = r.endLineStart = t.contentEnd;
            out.push_back(std::move(r));
            record = &out.back();
            state = State::InRecord;
            break;
        }
        case State::InRecord: {
            // Inside an unfinished entry END is ordinary value text: "K = a", "END", "b;" on three
            // lines gives the value "a END b".
            if (pendingStart == std::string::npos && l == "END") {
                record->end = line.end;
                record->endLineStart = here;
                // A large file holds many records: each takes exactly the room its entries need.
                record->entries.assign(std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
                entries.clear();
                record = nullptr;
                state = State::InSection;
                break;
            }
            if (pendingStart == std::string::npos) pendingStart = line.start;
            // Only a ';' at the end of the line closes an entry, so "A = 1; B = 2;" is one entry
            // with the value "1; B = 2".
            if (l.back() != ';') break;
            const size_t semi = line.end - 1;
            const size_t eq = text.find('=', pendingStart);
            // The search is not bounded by the entry, so an '=' found past the ';' belongs to
            // later text and counts as missing.
            if (eq == std::string::npos || eq > semi) modifierLineError(lineNumber, "expected KEY = value");
            Entry e;
            e.start = pendingStart;
            e.end = line.end;
            e.key = std::string(viewOf(text, trimLine(text, {pendingStart, eq})));
            // This range is the raw text, line feeds included, so its length can differ from that
            // of the joined e.value.
            Span value = trimLine(text, {eq + 1, semi});
            if (value.start == value.end) value = {semi, semi};
            e.valueStart = value.start;
            e.valueEnd = value.end;
            // The value's lines, each trimmed, the non-empty ones joined by one space.
            for (size_t p = eq + 1; p <= semi;) {
                // Clamped to the ';', so the last piece ends there and p = semi + 1 leaves the
                // loop.
                const size_t nl = std::min(text.find('\n', p), semi);
                const std::string_view piece = viewOf(text, trimLine(text, {p, nl}));
                if (!piece.empty()) {
                    if (!e.value.empty()) e.value += ' ';
                    e.value += piece;
                }
                p = nl + 1;
            }
            entries.push_back(std::move(e));
            // Until this is reset, an END line would not close the record.
            pendingStart = std::string::npos;
            break;
        }
        }
    }
    // A record the text's end leaves open keeps what it read.
    if (record) record->entries = std::move(entries);
}

} // namespace nox::things
