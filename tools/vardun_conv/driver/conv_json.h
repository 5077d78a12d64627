// A map's conversion record, report/<output>.conv.json: what each pass did to the map, the
// texts and portraits lifted out of its script, its exits, warnings and round-trip outcome.
// One key a line, in a fixed order; lists of objects one entry a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/convert/records.h"

namespace vd {

// The length of the well-formed UTF-8 sequence that begins at text[at] (1 for ASCII), or 0 when
// the bytes there are no such sequence (a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF or a sequence cut short).
size_t utf8SequenceLength(std::string_view text, size_t at);

// The bytes as a JSON string literal, quotes included: tab, line feed and carriage return as
// \t \n \r, '"' and '\' escaped, other bytes below 0x20 and DEL as \u00xx; well-formed UTF-8
// copied but for the C1 controls (U+0080 to U+009F) and the characters that reorder a line
// (nox::isBidiControl), written as \u and their four lower-case hex digits, so the text a JSON
// reader gives is the same and no byte a terminal or a line's display acts on stands raw; any
// other byte of 0x80-0xFF written as \u00xx (the byte read as Latin-1), so the record is valid
// UTF-8 whatever code page a name came in.
std::string quoteJson(std::string_view bytes);

// Appends one key line: two blanks, the quoted key, ": ", the value, "," unless last, "\n".
void appendJsonField(std::string& out, std::string_view key, std::string_view value, bool last = false);

// ["a", "b"] on one line; "[]" when empty.
std::string jsonStrings(const std::vector<std::string>& strings);

// An object list of {"function": ..., "what": ...}, one entry a line; "[]" when empty.
std::string jsonNotes(const std::vector<Note>& notes);

// {"a": 1, "b": 2} in ascending byte order of the names; "{}" when empty.
std::string jsonCounts(const std::map<std::string, uint64_t>& counts);

// The whole record. roundTrip is null when the check didn't run; warnings is mapWarnings'.
std::string writeConvJson(std::string_view source, std::string_view output, const ConversionTally& tally,
                          const RoundTrip* roundTrip, uint64_t exitsRenamed, const std::vector<std::string>& warnings,
                          const std::vector<ExitRename>& exits);

} // namespace vd
