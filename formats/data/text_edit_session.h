// Applying a patch edits one TextTable many times. Re-reading the whole text after each edit
// would make an n-line patch over an S-byte table cost n times S; inside a session each edit
// re-reads only the records it touched, up to the first record whose reading starts in the same
// state as before, and the positions of the records behind it are shifted when a record is next
// addressed (or all at once when the session ends). The index is then what parse() makes of
// the text. Private to the library.
#pragma once

#include <cstddef>

#include "formats/data/text_table.h"

namespace nox::things {

class TextTableEditSession {
public:
    explicit TextTableEditSession(TextTable& table);
    ~TextTableEditSession();
    TextTableEditSession(const TextTableEditSession&) = delete;
    TextTableEditSession& operator=(const TextTableEditSession&) = delete;

    // The record with its positions up to date, and its text there to read.
    const TextTable::Record& record(size_t index) { return table.opened(index); }

    // Applies every pending shift.
    static void settleAll(TextTable& table);
    // Re-reads the index after text[pos, pos + oldLength) became newLength bytes.
    static void reindexAfterEdit(TextTable& table, size_t record, size_t pos, size_t oldLength, size_t newLength);

private:
    TextTable& table;
    bool wasActive;
};

} // namespace nox::things
