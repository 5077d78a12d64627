// Whole ObjectData sections: every class placed into a map, decoded and re-encoded record by
// record, and damaged copies that must either decode and re-encode to their own bytes or fail.
#include <gtest/gtest.h>

#include <random>

#include "formats/map/list_sections.h"
#include "formats/map/map_container.h"
#include "formats/map/object_data.h"
#include "formats/map/object_inventory.h"
#include "formats/map/object_xfer.h"
#include "tests/formats/map/xfer_test_util.h"
#include "tests/support/map_builder.h"
#include "tests/support/object_builder.h"

namespace {

using namespace nox::map;

// Type lookups of one map, as the map CRC makes them: template types by name, others by the
// map's ObjectTOC.
XferInfoLookup mapLookup(const ObjectTOC& toc) {
    return [toc](const ObjectRecord& record, std::string_view typeName) {
        std::string name(typeName);
        if (name.empty()) {
            for (const ObjectTocEntry& e : toc.entries) {
                if (e.id == record.typeId) name = e.name;
            }
        }
        const nox::things::ThingType* type = xfertest::fixtureDb().typeByName(name);
        if (type == nullptr) throw nox::FormatError("no type " + name);
        return xferInfoOf(*type);
    };
}

// Decodes a record and every record nested in it; the reader's refusals pass through.
void decodeDeep(const ObjectRecord& record, std::string_view typeName, const XferInfoLookup& lookup, size_t depth = 0) {
    const XferInfo info = lookup(record, typeName);
    const ObjectXfer x = readObjectXfer(record.data);
    const XferData data = decodeXferData(info.xferClass, x.xferVersion, x.classData, info, objectXferHeaderSize(x));
    if (const auto* g = std::get_if<OutOfLine<MonsterGeneratorXfer>>(&data)) {
        if (depth >= kMaxObjectNesting) throw nox::FormatError("deep");
        for (const auto& group : (*g)->groups) {
            for (const GeneratorTemplate& t : group) {
                decodeDeep(t.record, t.name, lookup, depth + 1);
                for (const ObjectRecord& item : t.inventory) decodeDeep(item, {}, lookup, depth + 1);
            }
        }
    }
}

struct Zoo {
    MapFile map;
    ObjectTOC toc;
    ObjectData objects;
};

Zoo everyClassMap() {
    vd::test::ObjectBuilder objects(xfertest::fixtureDb());
    vd::test::placeEveryXferClass(objects);
    vd::test::MapBuilder map;
    objects.addTo(map);
    // Back through the container reader, as a map file is read.
    Zoo zoo;
    zoo.map = parseMapContainer(map.plain());
    zoo.toc = readObjectTOC(zoo.map.find("ObjectTOC")->bytes);
    zoo.objects = readObjectData(zoo.map.find("ObjectData")->bytes);
    return zoo;
}

TEST(ObjectDataXfer, EveryClassOfAMapReencodesByteForByte) {
    const Zoo zoo = everyClassMap();
    const XferInfoLookup lookup = mapLookup(zoo.toc);
    std::set<size_t> classes;
    std::vector<ObjectXfer> headers;
    for (const ObjectRecord& record : zoo.objects.records) {
        nox::ByteWriter w;
        writeObjectRecordData(w, record, {}, lookup);
        EXPECT_EQ(w.bytes, record.data) << "type id " << record.typeId;
        const ObjectXfer x = readObjectXfer(record.data);
        const XferInfo info = lookup(record, {});
        classes.insert(decodeXferData(info.xferClass, x.xferVersion, x.classData, info, objectXferHeaderSize(x)).index());
        headers.push_back(x);
    }
    EXPECT_EQ(classes.size(), 29u) << "every class and the raw form";
    // The carried objects form the tree they were placed as.
    const auto tree = buildInventoryTree(headers);
    const InventoryNode& chest = tree.back();
    ASSERT_EQ(chest.children.size(), 2u);
    EXPECT_EQ(chest.children[0].children.size(), 2u);
    EXPECT_EQ(chest.index + 5, headers.size());
}

TEST(ObjectDataXfer, ReencodedRecordsCutTheirStepsLikeTheirEncoders) {
    // The deep re-encoder and the plain class encoder agree on bytes and on the running CRC for
    // records without nested templates; with templates the deep one re-encodes them too.
    const Zoo zoo = everyClassMap();
    const XferInfoLookup lookup = mapLookup(zoo.toc);
    for (const ObjectRecord& record : zoo.objects.records) {
        const XferInfo info = lookup(record, {});
        const ObjectXfer x = readObjectXfer(record.data);
        const size_t offset = objectXferHeaderSize(x);
        const XferData data = decodeXferData(info.xferClass, x.xferVersion, x.classData, info, offset);
        nox::ByteWriter plain;
        plain.crcOn = true;
        plain.putU16(x.xferVersion);
        writeObjectHeader(plain, x.header);
        encodeXferData(plain, data, x.xferVersion, info, offset, {});
        nox::ByteWriter deep;
        deep.crcOn = true;
        writeObjectRecordData(deep, record, {}, lookup);
        EXPECT_EQ(plain.bytes, deep.bytes);
        if (!std::holds_alternative<OutOfLine<MonsterGeneratorXfer>>(data)) EXPECT_EQ(plain.crc, deep.crc);
        else EXPECT_NE(plain.crc, deep.crc) << "nested records are re-encoded field by field";
    }
}

// Damaged sections either fail to decode or re-encode to exactly their own bytes; the encoder
// never refuses what the decoder accepted.
TEST(ObjectDataXfer, DamagedSectionsDecodeAndReencodeOrFail) {
    const Zoo zoo = everyClassMap();
    const XferInfoLookup lookup = mapLookup(zoo.toc);
    const std::vector<uint8_t> body = zoo.map.find("ObjectData")->bytes;
    std::mt19937 random(20261217);
    size_t decoded = 0;
    for (int round = 0; round < 1500; ++round) {
        std::vector<uint8_t> damaged = body;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            const size_t at = random() % damaged.size();
            switch (random() % 3) {
            case 0: damaged[at] = static_cast<uint8_t>(random()); break;
            case 1: damaged[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            default: damaged[at] = static_cast<uint8_t>(damaged[at] + 1); break;
            }
        }
        ObjectData objects;
        try {
            objects = readObjectData(damaged);
        } catch (const nox::FormatError&) {
            continue;
        }
        for (const ObjectRecord& record : objects.records) {
            bool readable = true;
            try {
                decodeDeep(record, {}, lookup);
            } catch (const nox::FormatError&) {
                readable = false;
            }
            if (!readable) continue;
            ++decoded;
            nox::ByteWriter w;
            try {
                writeObjectRecordData(w, record, {}, lookup);
            } catch (const nox::FormatError& e) {
                ADD_FAILURE() << "round " << round << ": the encoder refused a decoded record: " << e.what();
                continue;
            }
            EXPECT_EQ(w.bytes, record.data) << "round " << round;
        }
    }
    EXPECT_GT(decoded, 1500u);
}

} // namespace
