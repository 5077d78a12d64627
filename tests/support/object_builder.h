// Places objects of any xfer class into a test map: each object is a type name of the ThingDb,
// its xfer version and header, its decoded class data and what it carries. The builder encodes
// them through the system's own xfer encoders, assigns ObjectTOC ids and adds the two sections
// to a MapBuilder.
//
//   vd::test::ObjectBuilder objects(db);
//   vd::test::PlacedObject chest = vd::test::placed("Bat", nox::map::MonsterXfer{}, 64);
//   chest.inventory.push_back(vd::test::placed("Gold", nox::map::GoldXfer{100}));
//   objects.place(chest);
//   objects.addTo(map);
//
// A generator's templates are made with generatorTemplate(), which encodes a placed object with
// its inventory into nested records.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/data/thing_db.h"
#include "formats/map/list_sections.h"
#include "formats/map/object_data.h"
#include "formats/map/object_xfer.h"
#include "tests/support/map_builder.h"

namespace vd::test {

struct PlacedObject {
    std::string type;              // a type name of the ThingDb
    nox::map::ObjectXfer xfer;     // version and header; classData is made from data
    nox::map::XferData data;       // class data of the type's xfer class
    std::vector<PlacedObject> inventory; // sets the header's inventoryCount
    uint32_t high = 0;             // the record's high word
};

PlacedObject placed(std::string type, nox::map::XferData data, uint16_t xferVersion = 60);

class ObjectBuilder {
public:
    explicit ObjectBuilder(const nox::things::ThingDb& db) : db(db) {}
    const nox::things::ThingDb& things() const { return db; }

    // Adds the object and its inventory, depth first, to the ObjectData records.
    ObjectBuilder& place(const PlacedObject& object);

    // The ObjectTOC id of a type, given from 1 up on first use.
    uint16_t typeId(std::string_view type);
    nox::map::XferInfo infoOf(std::string_view type) const;
    // Looks types up as the map CRC does: by name, else by ObjectTOC id.
    nox::map::XferInfoLookup lookup() const;

    // The record of one object alone, and the data blob inside it.
    nox::map::ObjectRecord record(const PlacedObject& object);
    std::vector<uint8_t> blob(const PlacedObject& object) const;
    // The object and its inventory as a generator template.
    nox::map::GeneratorTemplate generatorTemplate(const PlacedObject& object);

    const nox::map::ObjectTOC& toc() const { return tocSection; }
    const nox::map::ObjectData& objects() const { return dataSection; }
    // ObjectTOC, then ObjectData.
    MapBuilder& addTo(MapBuilder& map) const;

private:
    void appendRecords(const PlacedObject& object, std::vector<nox::map::ObjectRecord>& out);

    const nox::things::ThingDb& db;
    std::map<std::string, uint16_t, std::less<>> ids;
    nox::map::ObjectTOC tocSection;
    nox::map::ObjectData dataSection;
};

// An object of the type with class data that suits its class, the type's bits and the version
// (a MonsterXfer of a SHOPKEEPER type has its shop, a charged wand its charges, ...), with a few
// fields set so that they show in the bytes. A generator gets two groups of templates, one of
// them carrying an inventory.
PlacedObject sampleObject(ObjectBuilder& builder, std::string_view type, uint16_t xferVersion);

// Places, for every object type of fixtureThingDb(), one sample object at each xfer version
// from 60 to the newest its class reads, plus a raw one at version 59, a header without details,
// and objects carrying inventories two levels deep.
void placeEveryXferClass(ObjectBuilder& builder);

} // namespace vd::test
