// One map's files in the export: the converted map (.map and .nxz) in the mod's maps folder,
// its conversion record, round-trip source and compiler messages in the report folder, its
// Luau data files in the mod's server folders and its portraits as PNG images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats/bytes/files.h"
#include "formats/data/thing_db.h"
#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/driver/run_records.h"

namespace vd {

// What the maps of one run share in the export: keys.luau (made and written once) and the
// portrait images already written, by ASCII lower-cased asset name.
class RunOutputs {
public:
    explicit RunOutputs(const nox::things::ThingDb& things) : things(things) {}

    // keys.luau's text, made on the first call.
    const std::string& keysText();

    // Writes keys.luau's text as the file (its folders made below within as writeTextFile
    // does) unless an earlier map of the run wrote it: its text is the same for every map, so
    // the file is written once per run.
    void writeKeysOnce(const std::filesystem::path& file, const nox::Folder& within);

    // Whether the map may write the portrait: true for a new name (which is then kept) and for
    // the same image again; false for a name another image of the run already holds.
    // first (when given) is set when this claim is the name's first.
    bool claimPortrait(std::string_view asset, const std::vector<uint8_t>& png, std::string_view map,
                       bool* first = nullptr);

    // Forgets the name's claim: the map that made it isn't in the mod after all.
    void releasePortrait(std::string_view asset);

    // "portrait <asset> is another map's (<map>) with other pixels: the first image kept"
    // for every refused claim since the last call, then forgotten.
    std::vector<std::string> takeConflicts();

private:
    struct Claim {
        std::string map;
        std::vector<uint8_t> png;
    };
    const nox::things::ThingDb& things;
    std::string keys;
    bool keysMade = false;
    bool keysWritten = false;
    std::map<std::string, Claim> portraits;
    std::vector<std::string> conflicts;
};

// Writes the map's files (see the header comment) and returns the failure text, empty when the
// map was written or not to be written (notWrittenReasons). A map not to be written gets only
// its report files: nothing of it goes into the mod (no folder, no Luau files, no portraits).
// The map's files are one unit: its mod files are written first (Luau files, portraits, then
// the .map/.nxz pair), then its report files (.bq, .compile.txt, and last .conv.json, which
// records the failure); when any of them fails, every mod file of the map written so far is
// removed again, or, where it replaced a file (the mod template's image at a portrait's name),
// that file is put back as it was (the run's keys.luau, shared by every map, stays), and the
// failure is returned, with each file that could not be removed or put back named in it with the
// system's reason. Every file is written relative to the
// layout's open export folder (layout.folder, which must be set), each folder below it opened
// again for each file, never through a link. A portrait refused by RunOutputs is not written
// and becomes one of its conflicts.
std::string writeMapOutputs(const MapResult& result, const nox::things::ThingDb& things, const ModLayout& layout,
                            RunOutputs& run);

// Writes the bytes as the file, making its folders below within (the export folder held open)
// never through a link, through the atomic replace of writeTextFile (the file is at every instant
// its old or its new whole file); throws std::runtime_error "can't write <path>: <reason>" when the
// file can't be written or replaced, and the file system's error when a folder can't be made or a
// link or file stands at a folder's name.
void writeOutputFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes, const nox::Folder& within);

// One reason a map isn't in the mod, with its kind (Map for the exits and the model, the
// result's rebuildKind for its script).
struct MapFault {
    std::string text;
    FailureKind kind = FailureKind::Map;

    bool operator==(const MapFault&) const = default;
};

// Why the map isn't written, each reason once: its exits not renamed, the editable model's
// refusal (when the exits failed for the same reason, that one line stands for both), the
// converted script not rebuilt whole. Empty when the map is to be written.
std::vector<MapFault> notWrittenReasons(const MapResult& result);

// The record's "exitWarnings": the map's warnings, then notWrittenReasons and the map writer's
// failure.
std::vector<std::string> mapWarnings(const MapResult& result, std::string_view writeError);

// The portrait's RGBA bytes as the image encoder's one value per pixel.
std::vector<uint32_t> portraitPixels(const Portrait& portrait);

} // namespace vd
