/*
 * Serialises labels and their UTF-16 texts into an in-memory CSF image, header first and then one
 * record per label, and can pass that image straight to the table parser.
 */
#include "tests/support/csf_writer.h"

#include "formats/bytes/byte_io.h"

namespace vd::test {

std::vector<uint8_t> encodeCsf(const std::vector<CsfEntry>& entries) {
    nox::ByteWriter w;
    std::uint32_t textCount = 0;
    // The header needs the total over all labels before any record is written: labels with 2 and 1
    // texts give 3.
    for (const CsfEntry& e : entries) textCount += static_cast<std::uint32_t>(e.texts.size());
    w.putU32(nox::kCsfMagic);
    w.putU32(3);
    w.putU32(static_cast<std::uint32_t>(entries.size()));
    w.putU32(textCount);
    w.putU32(0);  // reserved
    w.putU32(0);  // language
    for (const CsfEntry& e : entries) {
        w.putU32(nox::kCsfLabelTag);
        w.putU32(static_cast<std::uint32_t>(e.texts.size()));
        w.putU32(static_cast<std::uint32_t>(e.label.size()));
        w.putBytes(nox::asBytes(e.label));
        for (const std::u16string& text : e.texts) {
            w.putU32(nox::kCsfTagPlain);
            // Counts UTF-16 units, not bytes: u"Fireball" stores 8, followed by 16 bytes.
            w.putU32(static_cast<std::uint32_t>(text.size()));
            for (const char16_t unit : text) w.putU16(unit);
        }
    }
    return w.bytes;
}

nox::StringTable makeStringTable(const std::vector<CsfEntry>& entries) {
    return nox::StringTable::parse(encodeCsf(entries));
}

} // namespace vd::test
