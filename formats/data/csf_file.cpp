/*
 * Turns the bytes of a CSF string table into editable labels and back, holding text units exactly
 * as stored so that inversion happens only on access through text() and setText(). Reading hands
 * two callbacks to the shared record walk, which fills labels in file order, and notes how many
 * labels and texts were found. Writing uses those notes to shift the header's own counts by the
 * later edits instead of recounting, so a header that disagrees with its records keeps its
 * disagreement.
 */
#include "formats/data/csf_file.h"

#include <algorithm>
#include <limits>

#include "formats/bytes/byte_io.h"
#include "formats/data/csf_records.h"
#include "formats/data/string_table.h"

namespace nox {

namespace {

// The header count as read, moved by the change in entries since, held within 32 bits.
uint32_t movedCount(uint32_t asRead, uint64_t now, uint64_t atRead) {
    // With a header count of 10, 12 entries found and 13 there now, the result is 11; a header
    // count of 1 with 5 found and 2 left gives -2, which becomes 0.
    const int64_t moved = int64_t{asRead} + (static_cast<int64_t>(now) - static_cast<int64_t>(atRead));
    return static_cast<uint32_t>(std::clamp<int64_t>(moved, 0, std::numeric_limits<uint32_t>::max()));
}

} // namespace

std::u16string CsfText::text() const {
    const bool invert = csfTagInverted(tag);
    std::u16string out;
    out.reserve(units.size());
    for (uint16_t u : units) {
        if (u == 0) break;
        // The complement works on a promoted int, and the cast keeps its low 16 bits: a stored
        // 0xFFFF under an inverted tag becomes 0 and ends the text.
        const auto c = static_cast<char16_t>(invert ? ~u : u);
        if (c == 0) break;
        out += c;
    }
    return out;
}

void CsfText::setText(std::u16string_view text) {
    const bool invert = csfTagInverted(tag);
    units.clear();
    units.reserve(text.size());
    for (char16_t c : text) {
        if (c == 0) break;
        units.push_back(static_cast<uint16_t>(invert ? ~c : c));
    }
}

CsfFile CsfFile::read(std::span<const uint8_t> bytes) {
    ByteReader r(bytes, "csf");
    const csf::Header header = csf::readHeader(r);
    CsfFile file;
    file.version = header.version;
    file.headerLabelCount = header.labelCount;
    file.headerTextCount = header.textCount;
    file.reserved = header.reserved;
    file.language = header.language;
    csf::readLabels(
        r,
        [&](std::string name, uint32_t textCount, size_t reserve) {
            CsfLabel& label = file.labels.emplace_back();
            label.name = std::move(name);
            label.texts.reserve(reserve);
            file.textsAtRead += textCount;
        },
        [&](uint32_t tag, uint32_t unitCount) -> std::string& {
            CsfText& text = file.labels.back().texts.emplace_back();
            text.tag = tag;
            const auto stored = r.take(r.checkCount(unitCount, 2) * 2);
            text.units.resize(unitCount);
            for (size_t k = 0; k < unitCount; ++k) text.units[k] = loadU16(stored.data() + 2 * k);
            // The walk assigns the speech name through this reference before it adds another text,
            // so growth of the vector can't leave it dangling.
            return text.speech;
        });
    file.labelsAtRead = file.labels.size();
    return file;
}

uint64_t CsfFile::textCount() const {
    uint64_t n = 0;
    for (const CsfLabel& label : labels) n += label.texts.size();
    return n;
}

std::vector<uint8_t> CsfFile::write() const {
    ByteWriter w;
    w.putU32(kCsfMagic);
    w.putU32(version);
    w.putU32(movedCount(headerLabelCount, labels.size(), labelsAtRead));
    w.putU32(movedCount(headerTextCount, textCount(), textsAtRead));
    w.putU32(reserved);
    if (version >= 2) w.putU32(language);
    // The patch rules keep every count and length far inside 32 bits; the casts below only
    // matter for a file built by hand past them.
    for (const CsfLabel& label : labels) {
        w.putU32(kCsfLabelTag);
        w.putU32(static_cast<uint32_t>(label.texts.size()));
        w.putU32(static_cast<uint32_t>(label.name.size()));
        w.putBytes(asBytes(label.name));
        for (const CsfText& text : label.texts) {
            w.putU32(text.tag);
            w.putU32(static_cast<uint32_t>(text.units.size()));
            const size_t at = w.bytes.size();
            w.bytes.resize(at + 2 * text.units.size());
            for (size_t k = 0; k < text.units.size(); ++k) storeU16(w.bytes.data() + at + 2 * k, text.units[k]);
            // A speech left on a text whose tag has none is not written, as the reader would take
            // its length for the next record's tag.
            if (csfTagHasSpeech(text.tag)) {
                w.putU32(static_cast<uint32_t>(text.speech.size()));
                w.putBytes(asBytes(text.speech));
            }
        }
    }
    // bytes is a member, so a plain return would copy it.
    return std::move(w.bytes);
}

CsfLabel& CsfFile::addLabel(std::string name, std::u16string_view text) {
    CsfLabel& label = labels.emplace_back();
    label.name = std::move(name);
    CsfText& first = label.texts.emplace_back();
    // setText looks at the tag, so the tag comes first.
    first.tag = kCsfTagPlain;
    first.setText(text);
    return label;
}

} // namespace nox
