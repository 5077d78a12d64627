/*
 * Edits a loaded MapFile in place, changing the destination names of exits or the code of the
 * ScriptObject section. Renaming finds the exit types through ObjectTOC, decodes the matching
 * ObjectData records, asks the callback for each name and re-encodes what changed. The edits
 * replace section bytes only and leave the map's CRC field as it was; serializeMap computes a new
 * one.
 */
#include "formats/map/map_edits.h"

#include <algorithm>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/map/info_sections.h"
#include "formats/map/list_sections.h"

namespace nox::map {

ExitTypes exitTypesOf(const MapFile& map, const things::ThingDb& things) {
    const MapSection* tocSection = map.find("ObjectTOC");
    if (tocSection == nullptr) throw FormatError("map has no ObjectTOC section");
    const ObjectTOC toc = readObjectTOC(tocSection->bytes);
    ExitTypes exits;
    for (const ObjectTocEntry& entry : toc.entries) {
        const things::ThingType* type = things.typeByName(entry.name);
        if (type == nullptr) throw FormatError("map exits: object type " + entry.name + " is not in thing.bin");
        XferInfo info = xferInfoOf(*type);
        // Where an id occurs more than once among the exit types, try_emplace keeps the first
        // entry.
        if (info.xferClass == "ExitXfer") exits.try_emplace(entry.id, ExitType{std::move(info), entry.name});
    }
    return exits;
}

std::optional<DecodedExit> decodeExit(const ObjectRecord& record, const XferInfo& info) {
    ObjectXfer x = readObjectXfer(record.data);
    // Records with an xfer version below 60 are passed over before their class data is decoded, so
    // renameExits leaves them unchanged.
    if (x.xferVersion < 60) return std::nullopt;
    const size_t offset = objectXferHeaderSize(x);
    XferData data = decodeXferData(info.xferClass, x.xferVersion, x.classData, info, offset);
    auto* exit = std::get_if<ExitXfer>(&data);
    if (exit == nullptr) return std::nullopt;
    DecodedExit decoded;
    // The length of everything before the class data, which ends the record: 200 bytes with 120 of
    // class data give 80. It must be taken before x is moved from below.
    decoded.prefixLength = record.data.size() - x.classData.size();
    decoded.classDataOffset = offset;
    decoded.exit = std::move(*exit);
    decoded.xfer = std::move(x);
    return decoded;
}

size_t renameExits(MapFile& map, const things::ThingDb& things, const ExitRename& rename) {
    const ExitTypes exits = exitTypesOf(map, things);
    auto section = std::find_if(map.sections.begin(), map.sections.end(),
                                [](const MapSection& s) { return s.name == "ObjectData"; });
    if (section == map.sections.end()) throw FormatError("map has no ObjectData section");
    ObjectData data = readObjectData(section->bytes);
    // All records are encoded again after a rename, so the untouched ones must come back exactly
    // as stored; otherwise a rename would alter unrelated objects.
    if (encodeObjectData(data) != section->bytes) {
        throw FormatError("map exits: ObjectData doesn't write back as stored");
    }

    size_t count = 0;
    for (ObjectRecord& record : data.records) {
        const auto type = exits.find(record.typeId);
        if (type == exits.end()) continue;
        std::optional<DecodedExit> decoded = decodeExit(record, type->second.info);
        if (!decoded) continue;
        std::string& destination = decoded->exit.destination;
        // The field can hold more bytes after the name's NUL. Without a NUL, find gives npos and
        // the minimum takes the whole field as the name.
        const size_t nameLength = std::min(destination.find('\0'), destination.size());
        const std::string name = destination.substr(0, nameLength);
        const std::optional<std::string> result = rename(name);
        // No result and an unchanged name both leave the record alone and are not counted.
        if (!result || *result == name) continue;
        const std::string& newName = *result;
        // The bytes after the old name stay and count too: a 20-byte field with a 5-byte name and
        // a new name of 8 gives 23.
        const uint64_t newLength = uint64_t{destination.size()} - nameLength + newName.size();
        if (newName.size() > kExitDestinationField - 1 || newLength > kExitDestinationField ||
            newName.find('\0') != std::string::npos) {
            throw FormatError("map exits: the name " + newName +
                              " is longer than 79 bytes with what the exit stores after its name, or holds a NUL");
        }
        const uint16_t version = decoded->xfer.xferVersion;
        const size_t offset = decoded->classDataOffset;
        // Encoded once before the change: if the old exit comes back as stored, the new class data
        // can differ only through the name.
        if (encodeXferDataBytes(decoded->exit, version, type->second.info, offset) != decoded->xfer.classData) {
            throw FormatError("map exits: the exit to " + name + " doesn't write back as stored");
        }
        // The tail begins with the old name's NUL, if there was one, so the new name ends the same
        // way.
        destination = newName + destination.substr(nameLength);
        const std::vector<uint8_t> classData = encodeXferDataBytes(decoded->exit, version, type->second.info, offset);
        // Cuts the old class data off and puts the new in its place behind the unchanged prefix.
        // The record's size has to follow, since the data may have grown or shrunk.
        record.data.resize(decoded->prefixLength);
        record.data.insert(record.data.end(), classData.begin(), classData.end());
        record.size = countToU32(record.data.size(), "object record data");
        ++count;
    }
    // The map is touched only here, after the last record, so an exception during the loop leaves
    // it unchanged.
    if (count > 0) section->bytes = encodeObjectData(data);
    return count;
}

void setScriptObject(MapFile& map, std::span<const uint8_t> code, int ifMissing) {
    auto section = std::find_if(map.sections.begin(), map.sections.end(),
                                [](const MapSection& s) { return s.name == "ScriptObject"; });
    if (section != map.sections.end()) {
        // The existing section is decoded first so that only its code is replaced and its version
        // stays.
        ScriptObject script = readScriptObject(section->bytes);
        script.code.assign(code.begin(), code.end());
        section->bytes = encodeScriptObject(script);
        return;
    }
    // ifMissing matters only when the section is absent: kScriptObjectKeepMap leaves the map
    // unchanged without an error, kScriptObjectAdd appends a version 1 section after the others,
    // and any other value throws.
    if (ifMissing == kScriptObjectKeepMap) return;
    if (ifMissing != kScriptObjectAdd) throw FormatError("map has no ScriptObject section");
    ScriptObject script;
    script.version = 1;
    script.code.assign(code.begin(), code.end());
    map.sections.push_back(MapSection{"ScriptObject", encodeScriptObject(script)});
}

} // namespace nox::map
