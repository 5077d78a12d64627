// The walk over a CSF file's header and label records that StringTable and CsfFile share (the
// format is described in string_table.h). Private to formats/data.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "formats/bytes/byte_io.h"
#include "formats/data/string_table.h"

namespace nox::csf {

struct Header {
    uint32_t version = 0;
    uint32_t labelCount = 0;
    uint32_t textCount = 0;
    uint32_t reserved = 0;
    uint32_t language = 0;  // 0 below version 2, where it is not stored
};

inline Header readHeader(ByteReader& r) {
    if (r.readU32() != kCsfMagic) r.fail("not a CSF file");
    Header h;
    h.version = r.readU32();
    h.labelCount = r.readU32();
    h.textCount = r.readU32();
    h.reserved = r.readU32();
    if (h.version >= 2) h.language = r.readU32();
    return h;
}

// Reads label records to the end of the data. onLabel(name, textCount, reserve) starts a label,
// where reserve is the number of its texts the data left can hold at the least (a count from
// the file is never trusted for an allocation); onText(tag, unitCount) reads the text's units
// and returns the string its speech name goes into.
template <class OnLabel, class OnText>
void readLabels(ByteReader& r, OnLabel onLabel, OnText onText) {
    constexpr size_t kMinTextRecord = 8;  // tag and unit count
    while (r.remaining() != 0) {
        if (r.readU32() != kCsfLabelTag) r.fail("expected LBL");
        const uint32_t textCount = r.readU32();
        std::string name = r.readString(r.readU32());
        onLabel(std::move(name), textCount, std::min<size_t>(textCount, r.remaining() / kMinTextRecord));
        for (uint32_t i = 0; i < textCount; ++i) {
            const uint32_t tag = r.readU32();
            if (!isCsfTextTag(tag)) r.fail("unknown string tag");
            std::string& speech = onText(tag, r.readU32());
            if (csfTagHasSpeech(tag)) speech = r.readString(r.readU32());
        }
    }
}

} // namespace nox::csf
