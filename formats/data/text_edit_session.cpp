#include "formats/data/text_edit_session.h"

#include <algorithm>

#include "formats/bytes/byte_io.h"
#include "formats/data/text_grammar.h"

namespace nox::things {

namespace {

using Record = TextTable::Record;
using Entry = TextTable::Entry;

size_t shifted(size_t x, std::ptrdiff_t d) { return x + static_cast<size_t>(d); }

void shiftEntry(Entry& e, std::ptrdiff_t d) {
    e.start = shifted(e.start, d);
    e.end = shifted(e.end, d);
    e.valueStart = shifted(e.valueStart, d);
    e.valueEnd = shifted(e.valueEnd, d);
    if (e.prefixEnd != 0) {
        e.prefixStart = shifted(e.prefixStart, d);
        e.prefixEnd = shifted(e.prefixEnd, d);
    }
}

void shiftRecord(Record& r, std::ptrdiff_t d) {
    r.nameStart = shifted(r.nameStart, d);
    r.nameEnd = shifted(r.nameEnd, d);
    r.start = shifted(r.start, d);
    r.end = shifted(r.end, d);
    r.endLineStart = shifted(r.endLineStart, d);
    for (Entry& e : r.entries) shiftEntry(e, d);
}

// A carried SOLO/ARENA word's positions (the type is private to TextTable).
template <class Carried>
void shiftCarried(Carried& c, std::ptrdiff_t d) {
    if (c.variant == kVariantPlain) return;
    c.prefixStart = shifted(c.prefixStart, d);
    c.prefixEnd = shifted(c.prefixEnd, d);
    c.lineEnd = shifted(c.lineEnd, d);
}

// Fenwick tree over a difference array: add(i, d) shifts records i.. by d; sum(i) is record i's
// shift.
void treeAdd(std::vector<std::ptrdiff_t>& tree, size_t i, std::ptrdiff_t d) {
    for (size_t k = i + 1; k <= tree.size(); k += k & (~k + 1)) tree[k - 1] += d;
}

std::ptrdiff_t treeSum(const std::vector<std::ptrdiff_t>& tree, size_t i) {
    std::ptrdiff_t s = 0;
    for (size_t k = i + 1; k > 0; k -= k & (~k + 1)) s += tree[k - 1];
    return s;
}

} // namespace

TextTableEditSession::TextTableEditSession(TextTable& table) : table(table), wasActive(table.pending_.active) {
    if (wasActive) return;
    table.pending_.active = true;
    table.pending_.tree.assign(table.records.size(), 0);
}

TextTableEditSession::~TextTableEditSession() {
    if (wasActive) return;
    table.releaseHeld();
    settleAll(table);
    table.pending_.active = false;
    table.pending_.tree.clear();
}

void TextTableEditSession::settleAll(TextTable& t) {
    std::vector<std::ptrdiff_t>& tree = t.pending_.tree;
    if (tree.size() != t.records.size()) return;
    for (size_t i = 0; i < tree.size(); ++i) {
        const std::ptrdiff_t s = treeSum(tree, i);
        if (s == 0) continue;
        shiftRecord(t.records[i], s);
        shiftCarried(t.carried_[i], s);
    }
    std::fill(tree.begin(), tree.end(), 0);
}

TextTable::Record& TextTable::addressed(size_t record) {
    if (!pending_.active || record >= pending_.tree.size()) return records[record];
    const std::ptrdiff_t s = treeSum(pending_.tree, record);
    if (s != 0) {
        shiftRecord(records[record], s);
        shiftCarried(carried_[record], s);
        treeAdd(pending_.tree, record, -s);
        if (record + 1 < pending_.tree.size()) treeAdd(pending_.tree, record + 1, s);
    }
    return records[record];
}

void TextTable::releaseHeld() {
    if (heldStart_ >= held_.size()) return;
    text.append(held_, heldStart_, std::string::npos);
    std::string().swap(held_);
    heldStart_ = 0;
}

TextTable::Record& TextTable::opened(size_t record) {
    Record& r = addressed(record);
    if (!pending_.active || kind != TextKind::Modifier || pending_.tree.size() != records.size()) return r;
    // The text that the edit and its re-read look at: the record, its END line, and the next
    // record's name line, which a re-read reads before it finds the index the same again.
    const size_t held = held_.size() - heldStart_;
    const size_t whole = text.size() + held;
    const size_t want = record + 2 < records.size()
                            ? records[record + 2].start + static_cast<size_t>(treeSum(pending_.tree, record + 2))
                            : whole;
    // Holding bytes back costs what one edit would have moved; a small margin spares going back
    // and forth over a few lines.
    constexpr size_t kMargin = 256;
    if (text.size() < want) {
        const size_t take = std::min(want - text.size(), held);
        text.append(held_, heldStart_, take);
        heldStart_ += take;
        if (heldStart_ == held_.size()) {
            std::string().swap(held_);
            heldStart_ = 0;
        }
    } else if (text.size() > want + kMargin) {
        const size_t give = text.size() - want;
        if (heldStart_ >= give) {
            heldStart_ -= give;
            held_.replace(heldStart_, give, text, want, give);
        } else if (held == 0) {
            // Nothing held yet: the text's own buffer becomes the held one, not copied, and the
            // window is a new buffer with room for the whole text and some growth (only the
            // bytes written to it take memory), so the text is held once until the end.
            held_ = std::move(text);
            heldStart_ = want;
            text = std::string();
            text.reserve(held_.size() + held_.size() / 8 + 4096);
            text.append(held_, 0, want);
            return r;
        } else {
            std::string rest = text.substr(want);
            rest.append(held_, heldStart_, std::string::npos);
            held_ = std::move(rest);
            heldStart_ = 0;
        }
        text.resize(want);
    }
    return r;
}

void TextTable::replaceText(size_t record, size_t pos, size_t oldLength, std::string_view with) {
    text.replace(pos, oldLength, with);
    dirty = true;
    afterEdit(record, pos, oldLength, with.size());
}

void TextTable::afterEdit(size_t record, size_t pos, size_t oldLength, size_t newLength) {
    if (!pending_.active) {
        parse();
        return;
    }
    TextTableEditSession::reindexAfterEdit(*this, record, pos, oldLength, newLength);
}

void TextTableEditSession::reindexAfterEdit(TextTable& t, size_t record, size_t pos, size_t oldLength,
                                            size_t newLength) {
    const std::ptrdiff_t delta = static_cast<std::ptrdiff_t>(newLength) - static_cast<std::ptrdiff_t>(oldLength);
    const size_t oldEditEnd = pos + oldLength;
    const size_t newEditEnd = pos + newLength;
    if (oldEditEnd < t.contentEnd) {
        t.contentEnd = shifted(t.contentEnd, delta);
    } else {
        // Only zero bytes followed the edit: the content now ends inside or before it.
        t.releaseHeld();
        size_t e = newEditEnd;
        while (e > 0 && t.text[e - 1] == '\0') --e;
        t.contentEnd = e;
    }
    const TextGrammar grammar(t);
    try {
        if (t.kind == TextKind::Gamedata) {
            if (t.records.empty()) {
                t.parse();
                return;
            }
            Record& r = t.records[0];
            std::vector<Entry>& entries = r.entries;
            // Just past a ';' the reading is in its first state: no SOLO or ARENA pending. An
            // entry without its ';' ran to the end of the text and is read again.
            size_t first = static_cast<size_t>(
                std::partition_point(entries.begin(), entries.end(), [&](const Entry& e) { return e.end <= pos; }) -
                entries.begin());
            while (first > 0 && t.text[entries[first - 1].end - 1] != ';') --first;
            const size_t restart = first > 0 ? entries[first - 1].end : 0;
            size_t j = first;
            bool synced = false;
            std::vector<Entry> fresh;
            grammar.gamedataFrom(restart, fresh, [&](size_t entryEnd) {
                if (entryEnd < newEditEnd) return false;
                while (j < entries.size() && (entries[j].end < oldEditEnd || shifted(entries[j].end, delta) < entryEnd)) ++j;
                synced = j < entries.size() && shifted(entries[j].end, delta) == entryEnd;
                return synced;
            });
            const size_t replaceEnd = synced ? j + 1 : entries.size();
            if (delta != 0) {
                for (size_t k = replaceEnd; k < entries.size(); ++k) shiftEntry(entries[k], delta);
            }
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(first),
                          entries.begin() + static_cast<std::ptrdiff_t>(replaceEnd));
            entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(fresh.begin()),
                           std::make_move_iterator(fresh.end()));
            r.end = r.endLineStart = t.contentEnd;
            return;
        }

        std::vector<Record>& records = t.records;
        std::vector<std::ptrdiff_t>& tree = t.pending_.tree;
        const size_t n = records.size();
        // Resume at the last record that begins at or before the edit: the records before it
        // ended before the edit and read the same.
        size_t first = 0;
        size_t restart = 0;
        TextTable::CarriedVariant carried;
        std::string section;
        if (n > 0) {
            first = std::min(record, n - 1);
            while (first > 0 && t.addressed(first).start > pos) --first;
            if (t.addressed(first).start <= pos) {
                restart = records[first].start;
                carried = t.carried_[first];
                section = records[first].section;
                // The marker stands before the edit, but the edit may have moved the end of its line.
                if (carried.variant != kVariantPlain) carried.lineEnd = nextLineStart(t.text, carried.prefixEnd);
            }
        }
        size_t j = first;
        bool synced = false;
        std::vector<Record> fresh;
        std::vector<TextTable::CarriedVariant> freshCarried;
        // A record's END line may begin before the record: the records behind the edit keep
        // their positions only once a line feed stands between the edit and them.
        size_t lineFeedScan = newEditEnd;
        bool lineFeedSeen = false;
        grammar.recordsFrom(restart, carried, section, fresh, freshCarried,
                            [&](size_t at, const TextTable::CarriedVariant& state, std::string_view sectionNow) {
                                if (at < newEditEnd) return false;
                                for (; !lineFeedSeen && lineFeedScan < at; ++lineFeedScan) lineFeedSeen = t.text[lineFeedScan] == '\n';
                                if (!lineFeedSeen) return false;
                                while (j < n) {
                                    const Record& old = t.addressed(j);
                                    if (old.start >= oldEditEnd && shifted(old.start, delta) >= at) break;
                                    ++j;
                                }
                                if (j >= n || shifted(records[j].start, delta) != at || records[j].section != sectionNow) {
                                    return false;
                                }
                                TextTable::CarriedVariant before = TextGrammar::carriedAt(t.carried_[j], records[j].start);
                                shiftCarried(before, delta);
                                synced = before == state;
                                return synced;
                            });
        if (!synced && t.heldStart_ < t.held_.size()) {
            // The re-read ran into the held text: read the whole text again.
            t.parse();
            return;
        }
        const size_t replaceEnd = synced ? j : n;
        if (fresh.size() == replaceEnd - first) {
            for (size_t i = first; i < replaceEnd; ++i) {
                const std::ptrdiff_t s = treeSum(tree, i);
                if (s != 0) {
                    treeAdd(tree, i, -s);
                    if (i + 1 < n) treeAdd(tree, i + 1, s);
                }
                if (records[i].name != fresh[i - first].name || records[i].section != fresh[i - first].section) {
                    ++t.recordsGeneration_;
                }
                t.countKeys(records[i], false);
                t.countKeys(fresh[i - first], true);
                records[i] = std::move(fresh[i - first]);
                t.carried_[i] = freshCarried[i - first];
            }
            if (delta != 0 && replaceEnd < n) treeAdd(tree, replaceEnd, delta);
            return;
        }
        settleAll(t);
        for (size_t k = replaceEnd; k < n; ++k) {
            shiftRecord(records[k], delta);
            shiftCarried(t.carried_[k], delta);
        }
        const auto at = [&](size_t i) { return static_cast<std::ptrdiff_t>(i); };
        for (size_t k = first; k < replaceEnd; ++k) t.countKeys(records[k], false);
        for (const Record& r : fresh) t.countKeys(r, true);
        records.erase(records.begin() + at(first), records.begin() + at(replaceEnd));
        records.insert(records.begin() + at(first), std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
        t.carried_.erase(t.carried_.begin() + at(first), t.carried_.begin() + at(replaceEnd));
        t.carried_.insert(t.carried_.begin() + at(first), freshCarried.begin(), freshCarried.end());
        tree.assign(records.size(), 0);
        ++t.recordsGeneration_;
    } catch (const FormatError&) {
        // Read the whole text again so the error names the line of the whole text (parse takes
        // the held text back first).
        t.parse();
    }
}

} // namespace nox::things
