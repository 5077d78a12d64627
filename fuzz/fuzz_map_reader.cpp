// The map reader end to end over plain container bytes: the container, the CRC walk over every
// section and object record, the exit renaming, the editable model with its wall and floor lists
// and its handler list. Any input either fails with FormatError or goes through.
#include <cstdint>
#include <string>

#include "formats/map/editable_map.h"
#include "formats/map/map_crc.h"
#include "formats/map/map_edits.h"
#include "formats/map/map_lists.h"
#include "formats/script/handler_functions.h"

namespace {

// Object types of every xfer class, named as the test fixtures name them so that their maps
// serve as seeds.
const nox::things::ThingDb& things() {
    static const nox::things::ThingDb db = [] {
        const char* rows[][3] = {
            {"Rock1", "", "OBSTACLE"}, {"Sign", "ReadableXfer", "READABLE"}, {"Exit", "ExitXfer", "EXIT"},
            {"QuestExit", "ExitXfer", "EXIT"}, {"WoodenDoor", "DoorXfer", "DOOR"},
            {"PressurePlate", "TriggerXfer", "TRIGGER"}, {"Pit", "HoleXfer", "HOLE"},
            {"Teleporter", "TransporterXfer", "TRANSPORTER"}, {"Elevator", "ElevatorXfer", "ELEVATOR"},
            {"SpikeBlock", "MoverXfer", "DANGEROUS"}, {"Glyph", "GlyphXfer", "TRIGGER"},
            {"SentryGlobe", "SentryXfer", "DANGEROUS"}, {"Sword", "WeaponXfer", "WEAPON"},
            {"LesserFireballWand", "WeaponXfer", "WEAPON + WAND"}, {"LeatherHelm", "ArmorXfer", "ARMOR"},
            {"Gold", "GoldXfer", "TREASURE"}, {"Bat", "MonsterXfer", "MONSTER"}, {"NPC", "NPCXfer", "MONSTER"},
            {"BatGenerator", "MonsterGeneratorXfer", "MONSTERGENERATOR"},
        };
        nox::things::ThingDb db;
        for (const auto& row : rows) {
            nox::things::ThingType type;
            type.name = row[0];
            type.lines.push_back(std::string("CLASS = ") + row[2]);
            if (*row[1] != '\0') type.lines.push_back(std::string("XFER = ") + row[1]);
            db.types.push_back(std::move(type));
        }
        db.reindex();
        return db;
    }();
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        nox::map::MapFile map = nox::map::parseMapContainer({data, size});
        try {
            nox::map::serializeMap(map, things());
        } catch (const nox::FormatError&) {
        }
        try {
            nox::map::renameExits(map, things(), [](std::string_view name) { return std::string(name) + "X"; });
        } catch (const nox::FormatError&) {
        }
        const nox::map::EditableMap model = nox::map::loadEditableMap(map, things());
        nox::map::wallList(model);
        nox::map::floorList(model);
        nox::map::wallOrigin(model);
        nox::map::handlerFunctions(model);
    } catch (const nox::FormatError&) {
    }
    return 0;
}
