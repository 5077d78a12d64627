// Whole ObjectData sections: every record that decodes, nested generator templates included,
// re-encodes to exactly its stored bytes; the encoder never refuses what the decoder accepted.
// Type ids (and template names) map onto every xfer class and onto the type bits that change
// layouts (charged wands, shopkeepers, FEMALE_NPC, WOUNDED_NPC).
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/map/object_data.h"
#include "formats/map/object_xfer.h"

namespace {

nox::map::XferInfo typeFor(uint32_t key) {
    nox::map::XferInfo info;
    info.xferClass = std::string(nox::map::xferClassTable[key % 28].name);
    const uint32_t variant = key / 28;
    if (variant & 1) info.classBits |= nox::map::kWandClassBit;
    if (variant & 2) info.subclassBits |= 1u << 19 | nox::map::kShopkeeperSubclassBit;
    if (variant & 4) info.subclassBits |= nox::map::kOblivionOrbSubclassBit | nox::map::kFemaleNpcSubclassBit;
    if (variant & 8) info.subclassBits |= nox::map::kWoundedNpcSubclassBit;
    return info;
}

nox::map::XferInfo lookup(const nox::map::ObjectRecord& record, std::string_view name) {
    if (name.empty()) return typeFor(record.typeId);
    uint32_t key = 0;
    for (char c : name) key = key * 31 + static_cast<uint8_t>(c);
    return typeFor(key % 448);
}

// Decodes a record and everything nested in it; throws what the reader refuses.
void decodeDeep(const nox::map::ObjectRecord& record, std::string_view name, size_t depth) {
    const nox::map::XferInfo info = lookup(record, name);
    const nox::map::ObjectXfer x = nox::map::readObjectXfer(record.data);
    const auto data = nox::map::decodeXferData(info.xferClass, x.xferVersion, x.classData, info,
                                               nox::map::objectXferHeaderSize(x));
    if (const auto* g = std::get_if<nox::map::OutOfLine<nox::map::MonsterGeneratorXfer>>(&data)) {
        if (depth >= nox::map::kMaxObjectNesting) throw nox::FormatError("nested too deep");
        for (const auto& group : (*g)->groups) {
            for (const auto& t : group) {
                decodeDeep(t.record, t.name, depth + 1);
                for (const auto& item : t.inventory) decodeDeep(item, {}, depth + 1);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nox::map::ObjectData objects;
    try {
        objects = nox::map::readObjectData(std::span<const uint8_t>(data, size));
    } catch (const nox::FormatError&) {
        return 0;
    }
    for (const nox::map::ObjectRecord& record : objects.records) {
        try {
            decodeDeep(record, {}, 0);
        } catch (const nox::FormatError&) {
            continue;
        }
        nox::ByteWriter w;
        w.crcOn = true;
        try {
            nox::map::writeObjectRecordData(w, record, {}, lookup);
        } catch (const nox::FormatError&) {
            std::abort();
        }
        if (w.bytes != record.data) std::abort();
    }
    return 0;
}
