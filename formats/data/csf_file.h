// A CSF string table kept as stored, for editing (strings.patch) and writing back: every
// label in order with its duplicates, every text's tag and every unit, zeros and all. Reading
// and writing an unchanged file gives back its bytes. The format is described in
// string_table.h; here a text's tag alone says whether its units are stored inverted.
//
// Read failures are FormatError "csf: <message> at offset <n>".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nox {

struct CsfText {
    uint32_t tag = 0;             // one of the four text tags
    std::vector<uint16_t> units;  // as stored, inverted or not
    std::string speech;           // for "WRTS" and "WrtS"; else empty

    // The units up to the first 0, complemented for " rtS" and "WrtS" (where a unit that
    // becomes 0 also ends the text).
    std::u16string text() const;
    // The units become the text's up to its first 0, complemented for the inverted tags.
    void setText(std::u16string_view text);
};

struct CsfLabel {
    std::string name;  // bytes as stored
    std::vector<CsfText> texts;
};

struct CsfFile {
    uint32_t version = 0;
    uint32_t headerLabelCount = 0;  // as read
    uint32_t headerTextCount = 0;   // as read
    uint32_t reserved = 0;          // the header word at offset 16
    uint32_t language = 0;          // read and written only from version 2
    uint64_t labelsAtRead = 0;
    uint64_t textsAtRead = 0;
    std::vector<CsfLabel> labels;  // file order

    static CsfFile read(std::span<const uint8_t> bytes);

    // The header counts are the counts as read moved by what was added or removed since, held
    // within 0..0xFFFFFFFF; a file read and written unchanged comes back byte for byte.
    std::vector<uint8_t> write() const;

    // Appends a label with one plain (" RTS") text.
    CsfLabel& addLabel(std::string name, std::u16string_view text);

    uint64_t textCount() const;
};

} // namespace nox
