// The four grammars of TextTable (private to the library). Each can run over the whole text or
// resume at a record (gamedata.bin: at an entry's end), where the reading is in a known state,
// and stop where a caller recognises a state it has seen before: a patch re-reads only the
// records it edits.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "formats/data/text_table.h"

namespace nox::things {

class TextGrammar {
public:
    using Record = TextTable::Record;
    using Entry = TextTable::Entry;
    using Carried = TextTable::CarriedVariant;
    // Asked at each record's name (or, for gamedata.bin, past each entry's ';'): true stops the
    // reading there, before that record.
    using RecordStop = std::function<bool(size_t pos, const Carried& carried, std::string_view section)>;
    using EntryStop = std::function<bool(size_t entryEnd)>;

    explicit TextGrammar(const TextTable& table) : t(table), text(table.text) {}

    void parseAll(std::vector<Record>& records, std::vector<Carried>& carried) const;

    // gamedata.bin: entries from pos (just past a ';', or 0) with no SOLO/ARENA pending.
    void gamedataFrom(size_t pos, std::vector<Entry>& out, const EntryStop& stop) const;
    // The other kinds: records from pos, expecting a record's name, in the given state (the
    // monster.bin variant carried in, the modifier.bin section the reading is in).
    void recordsFrom(size_t pos, Carried carried, std::string_view section, std::vector<Record>& out,
                     std::vector<Carried>& carriedOut, const RecordStop& stop) const;

    // The monster.bin carried variant as it acts from pos on (plain when its line ended).
    static Carried carriedAt(const Carried& c, size_t pos);

private:
    void monsterFrom(size_t pos, Carried carried, std::vector<Record>& out, std::vector<Carried>& carriedOut,
                     const RecordStop& stop) const;
    void soundsetFrom(size_t pos, std::vector<Record>& out, const RecordStop& stop) const;
    void modifierFrom(size_t pos, bool inSection, std::string_view section, std::vector<Record>& out,
                      const RecordStop& stop) const;

    const TextTable& t;
    const std::string& text;
};

} // namespace nox::things
