/*
 * Turns decoded test objects into ObjectTOC entries and ObjectData records, and supplies sample
 * objects for the xfer classes. place() flattens an object and its inventory through
 * appendRecords, record() gives the type an id and blob() encodes version, header and class data.
 * Ids and records pile up in the builder until addTo hands both sections to a map, so objects are
 * placed first. sampleObject builds an object whose data suits its type and version, and itself
 * adds ids to the builder when it makes generator templates.
 */
#include "tests/support/object_builder.h"

#include <memory>
#include <string>
#include <stdexcept>

namespace vd::test {

using namespace nox::map;

PlacedObject placed(std::string type, XferData data, uint16_t xferVersion) {
    PlacedObject object;
    object.type = std::move(type);
    object.xfer.xferVersion = xferVersion;
    object.data = std::move(data);
    return object;
}

// The id is the number of types seen so far plus one, so the TOC entries stand in id order; a type
// seen before returns early and adds no entry.
uint16_t ObjectBuilder::typeId(std::string_view type) {
    if (auto it = ids.find(type); it != ids.end()) return it->second;
    const auto id = static_cast<uint16_t>(ids.size() + 1);
    ids.emplace(std::string(type), id);
    tocSection.entries.push_back({id, std::string(type)});
    return id;
}

XferInfo ObjectBuilder::infoOf(std::string_view type) const {
    const nox::things::ThingType* t = db.typeByName(type);
    if (t == nullptr) throw std::logic_error("object builder: no type " + std::string(type));
    return xferInfoOf(*t);
}

XferInfoLookup ObjectBuilder::lookup() const {
    // Copies, so the lookup outlives later additions to the builder.
    auto byId = std::make_shared<std::map<uint16_t, std::string>>();
    for (const ObjectTocEntry& entry : tocSection.entries) (*byId)[entry.id] = entry.name;
    // The id table is a snapshot: a type first used after this call is found by name but not by
    // id. The type database is still reached through this, so the builder must outlive the lookup.
    return [this, byId](const ObjectRecord& record, std::string_view typeName) {
        if (!typeName.empty()) return infoOf(typeName);
        const auto it = byId->find(record.typeId);
        if (it == byId->end()) throw nox::FormatError("object builder: unknown type id");
        return infoOf(it->second);
    };
}

// The inventory count is taken from the direct contents of object, whatever its header held; items
// inside those items count in their own blobs. It is stored as a byte, so at most 255 fit.
std::vector<uint8_t> ObjectBuilder::blob(const PlacedObject& object) const {
    ObjectHeader header = object.xfer.header;
    if (header.details) {
        header.details->inventoryCount = static_cast<uint8_t>(object.inventory.size());
    } else if (!object.inventory.empty()) {
        throw std::logic_error("object builder: an object without header details carries nothing");
    }
    nox::ByteWriter w;
    w.putU16(object.xfer.xferVersion);
    writeObjectHeader(w, header);
    const size_t offset = w.bytes.size();
    encodeXferData(w, object.data, object.xfer.xferVersion, infoOf(object.type), offset, {});
    return std::move(w.bytes);
}

ObjectRecord ObjectBuilder::record(const PlacedObject& object) {
    ObjectRecord record;
    record.typeId = typeId(object.type);
    record.data = blob(object);
    record.size = static_cast<uint32_t>(record.data.size());
    record.high = object.high;
    return record;
}

// Carrier first, then each item followed by its own contents: a chest holding a bag of gold and
// then a helm gives chest, bag, gold, helm. That order and the headers' counts are what keeps the
// nesting in the flat list.
void ObjectBuilder::appendRecords(const PlacedObject& object, std::vector<ObjectRecord>& out) {
    out.push_back(record(object));
    for (const PlacedObject& item : object.inventory) appendRecords(item, out);
}

ObjectBuilder& ObjectBuilder::place(const PlacedObject& object) {
    appendRecords(object, dataSection.records);
    return *this;
}

// The records go into the template and not into the builder's own ObjectData, but record() still
// gives ids, so the TOC also lists types that occur in templates alone.
GeneratorTemplate ObjectBuilder::generatorTemplate(const PlacedObject& object) {
    GeneratorTemplate t;
    t.name = object.type;
    t.record = record(object);
    for (const PlacedObject& item : object.inventory) appendRecords(item, t.inventory);
    return t;
}

MapBuilder& ObjectBuilder::addTo(MapBuilder& map) const {
    map.add(tocSection);
    return map.add(dataSection);
}

PlacedObject sampleObject(ObjectBuilder& builder, std::string_view type, uint16_t xferVersion) {
    const XferInfo info = builder.infoOf(type);
    PlacedObject object = placed(std::string(type), DefaultXfer{}, xferVersion);
    object.xfer.header.word1 = 0x01020304;
    object.xfer.header.x = 0x42C80000; // 100.0f
    // placed() leaves the header at its defaults, which must include details for these two lines.
    object.xfer.header.details->text = "sample";
    object.xfer.header.details->handler = ScriptHandler{1, "OnSample", 2};
    const uint16_t v = xferVersion;
    const std::string& cls = info.xferClass;
    // Below version 60 the class data is five raw bytes whatever the class, so none of the
    // branches below run.
    if (v < 60) {
        object.data = RawXferData{{1, 2, 3, 4, 5}};
        return object;
    }
    if (cls == "DefaultXfer") object.data = DefaultXfer{};
    else if (cls == "SpellPagePedestalXfer") object.data = SpellPagePedestalXfer{3};
    else if (cls == "ReadableXfer") object.data = ReadableXfer{"Read me"};
    else if (cls == "ExitXfer") object.data = ExitXfer{std::string("war02a\0tail", 11), 0x3F800000, 0x40000000};
    else if (cls == "DoorXfer") object.data = DoorXfer{{1, 2, 3}};
    else if (cls == "TriggerXfer") {
        TriggerXfer t;
        t.handlers[1] = ScriptHandler{1, "OnPress", 0};
        t.bytesA = {1, 2, 3};
        // Version tests like this one recur below: a field is set from the version named, and left
        // at its default before it.
        if (v >= 61) t.word6 = 6;
        object.data = t;
    } else if (cls == "HoleXfer") object.data = HoleXfer{1, ScriptHandler{1, "OnFall", 3}, {2, 3}, 4, 5};
    else if (cls == "TransporterXfer") object.data = TransporterXfer{9};
    else if (cls == "ElevatorXfer") object.data = ElevatorXfer{1, 2, static_cast<uint8_t>(v >= 61 ? 3 : 0)};
    else if (cls == "ElevatorShaftXfer") object.data = ElevatorShaftXfer{4};
    else if (cls == "MoverXfer") object.data = MoverXfer{{1, 2, 3}, 4, {5, 6}, 7, 8};
    else if (cls == "GlyphXfer") object.data = GlyphXfer{1, 2, 3, {"SPELL_ANCHOR", ""}};
    else if (cls == "InvisibleLightXfer") {
        InvisibleLightXfer light;
        light.intensity = 0x3F000000;
        light.colours.fill(0x7F);
        object.data = light;
    } else if (cls == "SentryXfer") object.data = SentryXfer{1, 2, v >= 61 ? 3u : 0u};
    else if (cls == "SpellRewardXfer") object.data = SpellRewardXfer{"SPELL_FIREBALL"};
    else if (cls == "AbilityRewardXfer") object.data = AbilityRewardXfer{"ABILITY_BERSERKER_CHARGE"};
    else if (cls == "FieldGuideXfer") object.data = FieldGuideXfer{"Bat"};
    else if (cls == "WeaponXfer") {
        WeaponXfer w;
        w.names = {"", "Fire1", "", ""};
        if (weaponHasCharges(info.classBits, info.subclassBits, v)) w.charges = WeaponCharges{5, 10, v >= 61 ? 7u : 0u};
        w.short1 = 50;
        // Equality, not a lower bound: byte1 is set at version 63 alone and word at 64 alone.
        if (v == 63) w.byte1 = 1;
        if (v == 64) w.word = 2;
        object.data = w;
    } else if (cls == "ArmorXfer") {
        object.data = ArmorXfer{{"Prot", "", "", ""}, 20, static_cast<uint8_t>(v == 61 ? 1 : 0), v == 62 ? 2u : 0u};
    } else if (cls == "AmmoXfer") object.data = AmmoXfer{{}, 10, 20};
    else if (cls == "TeamXfer") object.data = TeamXfer{{"", "", "", "Blue"}};
    else if (cls == "GoldXfer") object.data = GoldXfer{250};
    else if (cls == "ObeliskXfer") object.data = ObeliskXfer{v >= 61 ? 1u : 0u, static_cast<uint8_t>(v >= 61 ? 2 : 0)};
    else if (cls == "ToxicCloudXfer") object.data = ToxicCloudXfer{30};
    else if (cls == "RewardMarkerXfer") {
        RewardMarkerXfer m{1, 2, {{{"Gold"}, {}, {"Sword", ""}}}, {3, 4, 5, 6, 7}, v >= 62 ? 8u : 0u,
                           static_cast<uint8_t>(v >= 63 ? 9 : 0)};
        object.data = m;
    } else if (cls == "MonsterXfer" || cls == "NPCXfer") {
        ActionData ai;
        ai.version = 2;
        ai.bodyFlag = 1;
        ai.body.emplace();
        ai.body->waypoints = {3};
        ai.body->emptyStackByte = 0x80;
        ai.body->list2 = {4, 5};
        // Two forms of the action data: ai is version 2 without an extension, guard is version 4
        // with one and with actions. Monsters of odd versions take ai and of even versions guard;
        // NPCs take guard throughout.
        ActionData guard = ai;
        guard.version = 4;
        guard.body->extension.emplace();
        guard.body->extension->scriptIds = {1};
        guard.body->actions = {AiAction{"ACTION_GUARD", {{0, 1}, {3, 2}}, 0}, AiAction{"ACTION_IDLE", {}, 3}};
        if (cls == "NPCXfer") {
            NPCXfer n;
            n.handlers.handlers[0] = ScriptHandler{1, "NpcTalk", 0};
            n.spells = {{"SPELL_ANCHOR", 1}};
            n.ai = guard;
            if (v >= 61) n.buffs.entries = {{"ENCHANT_SHIELD", 1, 2, 3}};
            object.data = n;
        } else {
            MonsterXfer m;
            m.handlers.handlers[4] = ScriptHandler{1, "MonsterDies", 0};
            m.text1 = "monster";
            m.spells = {{"SPELL_FIREBALL", 2}};
            m.ai = v % 2 ? ai : guard;
            if (info.subclassBits & kShopkeeperSubclassBit) {
                m.shop = Shop{1, 2, "wares", {ShopItem{1, "Sword", "Fire1", {"", "", "", ""}}}};
            }
            if (info.subclassBits & kFemaleNpcSubclassBit) {
                m.triples = Triples{};
                m.femaleNpcText = "";
            }
            if (v >= 62) m.buffs.entries = {{"ENCHANT_HASTED", 1, 2, 0}};
            if (v >= 63 && (info.subclassBits & kWoundedNpcSubclassBit)) m.woundedNpcText = "ouch";
            if (v == 64) m.byte3 = 1;
            object.data = m;
        }
    } else if (cls == "MonsterGeneratorXfer") {
        MonsterGeneratorXfer g;
        g.bytes1 = {1, 2};
        g.handlers[0] = ScriptHandler{1, "Spawned", 0};
        // The types named here must not be generators themselves, or sampleObject would call
        // itself without end. purse must get its gold before carrier copies it; the first template
        // then holds Bat, with Gold, Gold, Sword as its inventory records.
        PlacedObject carrier = sampleObject(builder, "Bat", 64);
        PlacedObject purse = sampleObject(builder, "Gold", 60);
        purse.inventory.push_back(sampleObject(builder, "Gold", 60));
        carrier.inventory = {purse, sampleObject(builder, "Sword", 64)};
        g.groups = {{builder.generatorTemplate(carrier), builder.generatorTemplate(sampleObject(builder, "Maiden", 63))},
                    {},
                    {builder.generatorTemplate(sampleObject(builder, "Shopkeeper", 61))}};
        if (v >= 62) g.bytes2 = {3};
        if (v >= 63) g.finalWord = 4;
        object.data = g;
    } else {
        // A class without a branch above stops here, so an xfer class new to the type database
        // needs its sample added.
        throw std::logic_error("object builder: no sample for " + cls);
    }
    return object;
}

void placeEveryXferClass(ObjectBuilder& builder) {
    const nox::things::ThingDb& things = builder.things();
    for (const nox::things::ThingType& type : things.types) {
        const XferInfo info = xferInfoOf(type);
        const uint16_t newest = findXferClass(info.xferClass).newestVersion;
        // A class whose newest version is 64 gives six objects per type, 59 to 64.
        for (uint16_t v = 59; v <= newest; ++v) builder.place(sampleObject(builder, type.name, v));
    }
    PlacedObject bare = sampleObject(builder, "Sign", 60);
    // Flag and details are cleared together so that they agree. Without details blob() has nowhere
    // to keep a count, so this object may carry nothing.
    bare.xfer.header.detailsFlag = 0;
    bare.xfer.header.details.reset();
    builder.place(bare);
    PlacedObject chest = sampleObject(builder, "Rock1", 60);
    PlacedObject bag = sampleObject(builder, "Quiver", 60);
    // bag is filled before chest copies it. The records come out as Rock1, Quiver, Gold,
    // LesserFireballWand, LeatherHelm, with counts 2, 2, 0, 0, 0.
    bag.inventory = {sampleObject(builder, "Gold", 60), sampleObject(builder, "LesserFireballWand", 61)};
    chest.inventory = {bag, sampleObject(builder, "LeatherHelm", 62)};
    builder.place(chest);
}

} // namespace vd::test
