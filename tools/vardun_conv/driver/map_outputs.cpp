#include "tools/vardun_conv/driver/map_outputs.h"

#include <map>
#include <stdexcept>
#include <system_error>

#include "formats/bytes/files.h"
#include "formats/bytes/png.h"
#include "formats/bytes/text.h"
#include "formats/map/map_crc.h"
#include "formats/map/map_output.h"
#include "tools/vardun_conv/driver/conv_json.h"
#include "tools/vardun_conv/driver/luau_data.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

fs::path file(const fs::path& folder, std::string_view output, std::string_view extension) {
    return folder / nox::utf8ToPath(std::string(output) + std::string(extension));
}

void writeText(const fs::path& path, std::string_view text, const nox::Folder& within) {
    writeTextFile(path, text, false, &within);
}

} // namespace

const std::string& RunOutputs::keysText() {
    if (!keysMade) {
        keys = writeNamesLuau(things);
        keysMade = true;
    }
    return keys;
}

void RunOutputs::writeKeysOnce(const fs::path& file, const nox::Folder& within) {
    if (keysWritten) return;
    writeText(file, keysText(), within);
    keysWritten = true;
}

bool RunOutputs::claimPortrait(std::string_view asset, const std::vector<uint8_t>& png, std::string_view map,
                               bool* first) {
    const auto [it, added] = portraits.try_emplace(asciiLower(asset), Claim{std::string(map), png});
    if (first != nullptr) *first = added;
    if (added || it->second.png == png) return true;
    conflicts.push_back("portrait " + std::string(asset) + " is another map's (" + it->second.map +
                        ") with other pixels: the first image kept");
    return false;
}

void RunOutputs::releasePortrait(std::string_view asset) { portraits.erase(asciiLower(asset)); }

std::vector<std::string> RunOutputs::takeConflicts() {
    std::vector<std::string> taken;
    taken.swap(conflicts);
    return taken;
}

void writeOutputFile(const fs::path& path, const std::vector<uint8_t>& bytes, const nox::Folder& within) {
    writeTextFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false, &within);
}

std::vector<MapFault> notWrittenReasons(const MapResult& result) {
    std::vector<MapFault> reasons;
    if (!result.exitsError.empty() && result.exitsError != result.modelError) {
        reasons.push_back({"the exits could not be renamed (the map isn't written): " + result.exitsError,
                           FailureKind::Map});
    }
    if (!result.modelError.empty()) {
        reasons.push_back({"the game can't load the map (the map isn't written): " + result.modelError,
                           FailureKind::Map});
    }
    if (!result.rebuildError.empty()) {
        reasons.push_back({"the converted script can't be rebuilt whole (the map isn't written): " + result.rebuildError,
                           result.rebuildKind == FailureKind::None ? FailureKind::Rebuild : result.rebuildKind});
    }
    return reasons;
}

std::vector<std::string> mapWarnings(const MapResult& result, std::string_view writeError) {
    std::vector<std::string> warnings = result.warnings;
    for (const MapFault& reason : notWrittenReasons(result)) warnings.push_back(reason.text);
    if (!writeError.empty()) warnings.push_back("the map could not be written: " + std::string(writeError));
    return warnings;
}

std::vector<uint32_t> portraitPixels(const Portrait& portrait) {
    std::vector<uint32_t> pixels(portrait.pixels.size() / 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = portrait.pixels.data() + i * 4;
        pixels[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    return pixels;
}

namespace {

// A failure's words and the system's reason, for a line that names the file itself already: a
// file-system error without its library's prefix and the paths it names.
std::string reasonOf(const std::exception& e) {
    std::string text = e.what();
    if (const auto* error = dynamic_cast<const fs::filesystem_error*>(&e)) {
        constexpr std::string_view kPrefix = "filesystem error: ";
        if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
        for (const fs::path* path : {&error->path2(), &error->path1()}) {
            const std::string shown = " [" + path->string() + "]";
            if (!path->empty() && text.ends_with(shown)) text.erase(text.size() - shown.size());
        }
    }
    return text;
}

// The mod's files of one map as they are written, so that a failure of any takes them all out
// again: the map stands in the mod whole or not at all, and what it replaced (a file the mod's
// template has at a portrait's name) is as it was.
class ModFiles {
public:
    ModFiles(const nox::Folder& within) : within(within) {}

    void write(const fs::path& path, std::string_view text) {
        const fs::path relative = path.lexically_relative(within.path());
        keepOld(relative);
        writeText(path, text, within);
        written.push_back(relative);
    }
    void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
        const fs::path relative = path.lexically_relative(within.path());
        keepOld(relative);
        writeOutputFile(path, bytes, within);
        written.push_back(relative);
    }
    // The map's folder in the mod (relative to within), which goes with all it holds.
    void folder(const fs::path& relative) { mapFolder = relative; }

    // Removes every file written, or puts back the file it replaced, and removes the map's
    // folder; the text of each that stays, joined, or empty when none does.
    std::string takeBack() {
        std::string stays;
        const auto note = [&](const fs::path& relative, const std::string& why) {
            stays += (stays.empty() ? "" : "; ") + nox::pathToUtf8(within.path() / relative) + " stays in the mod (" +
                     why + ")";
        };
        for (const fs::path& relative : written) {
            const auto old = replaced.find(relative);
            try {
                if (old != replaced.end()) {
                    // Put back whole, through the same atomic replace.
                    writeOutputFile(within.path() / relative, old->second, within);
                } else {
                    within.makeFolder(relative.parent_path()).removeFile(relative.filename());
                }
            } catch (const std::exception& e) {
                note(relative, old != replaced.end() ? "the file it replaced can't be put back: " + reasonOf(e)
                                                     : reasonOf(e));
            }
        }
        if (!mapFolder.empty()) {
            try {
                within.makeFolder(mapFolder.parent_path()).removeTree(mapFolder.filename());
            } catch (const std::exception& e) {
                note(mapFolder, reasonOf(e));
            }
        }
        written.clear();
        replaced.clear();
        mapFolder.clear();
        return stays;
    }

private:
    // The bytes of a file that stands at the name before the map writes it (none when the name is
    // free or holds no regular file, which the write refuses or replaces as itself).
    void keepOld(const fs::path& relative) {
        if (replaced.count(relative) != 0) return;
        try {
            replaced.emplace(relative, within.makeFolder(relative.parent_path()).readFile(relative.filename()));
        } catch (const std::system_error&) {
        }
    }

    const nox::Folder& within;
    std::vector<fs::path> written;
    std::map<fs::path, std::vector<uint8_t>> replaced;
    fs::path mapFolder;
};

} // namespace

std::string writeMapOutputs(const MapResult& result, const nox::things::ThingDb& things, const ModLayout& layout,
                            RunOutputs& run) {
    const std::string& output = result.output;
    if (layout.folder == nullptr) throw std::logic_error("the export folder is not open");
    const nox::Folder& within = *layout.folder;
    const fs::path maps = layout.maps.lexically_relative(within.path());
    const bool written = notWrittenReasons(result).empty();
    const ConversionTally none;
    const ConversionTally& tally = result.conversion ? result.conversion->tally : none;
    ModFiles mod(within);
    std::vector<std::string> claimed; // portraits this map is the first to write
    std::string failure;
    // The map's mod files: its Luau files and portraits, then the pair, each whole; the first
    // failure stops them and takes back what was written.
    if (written) {
        try {
            // Made before anything is written: a map that can't be serialised writes nothing.
            const nox::map::MapFiles pair = nox::map::packMap(nox::map::serializeMap(result.map, things));
            if (result.conversion) {
                mod.write(file(layout.texts, output, ".luau"),
                          writeTextsLuau(output, result.source, tally.languageTexts, result.texts, result.polygons,
                                         tally.itemUses));
                mod.write(file(layout.names, output, ".luau"), writeStubsLuau(output, tally.stubNames));
                // Shared by the run's maps, with the same text for each: written once, and not
                // taken back with a map (it is none of its own).
                run.writeKeysOnce(file(layout.texts, kTextKeysName, ".luau"), within);
                if (!tally.creatureProfiles.empty() && !layout.creatures.empty()) {
                    mod.write(file(layout.creatures, output, ".luau"),
                              writeProfilesLuau(output, result.source, tally.creatureProfiles));
                }
                if (!layout.assets.empty()) {
                    for (const Portrait& portrait : tally.portraits) {
                        const std::vector<uint8_t> png =
                            encodePng(static_cast<uint32_t>(portrait.width), static_cast<uint32_t>(portrait.height),
                                      portraitPixels(portrait));
                        bool first = false;
                        if (!run.claimPortrait(portrait.asset, png, output, &first)) continue;
                        // The same image another map of the run wrote stays that map's.
                        if (!first) continue;
                        claimed.push_back(portrait.asset);
                        mod.writeBytes(file(layout.assets, portrait.asset, ".png"), png);
                    }
                }
            } else if (!result.texts.empty()) {
                mod.write(file(layout.texts, output, ".luau"), writeTextsLuau(output, result.source, {}, result.texts, {}, {}));
            }
            // Taken back only once made: whatever stood at its name and stopped it isn't the map's.
            (void)within.makeFolder(maps / nox::utf8ToPath(output));
            mod.folder(maps / nox::utf8ToPath(output));
            try {
                // The folders down to the map's are opened again for the pair: serialising takes
                // long enough for one of them to be swapped for a link.
                nox::map::writeMapFolder(within.makeFolder(maps), output, pair);
            } catch (const fs::filesystem_error&) {
                throw; // a folder swapped, a rename refused: the names it gives matter
            } catch (const std::system_error& e) {
                // The pair's write failed (and the old pair is back): said as every file of the
                // export says it, naming the map rather than the temporaries it is written through.
                throw std::runtime_error("can't write " +
                                         nox::pathToUtf8(file(layout.maps / nox::utf8ToPath(output), output, ".map")) +
                                         " and its .nxz: " + e.code().message());
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    // The report's files: the round trip's source and messages, then the record, which says
    // what became of the map. A failure of any of them is the map's too.
    const auto takeBack = [&]() {
        for (const std::string& asset : claimed) run.releasePortrait(asset);
        claimed.clear();
        const std::string stays = mod.takeBack();
        if (!stays.empty()) failure += "; " + stays;
    };
    if (!failure.empty()) takeBack();
    try {
        if (result.roundTrip) {
            writeText(file(layout.report, output, ".bq"), result.roundTrip->source, within);
            std::string messages;
            // A message quotes the map's names: each shown on its line, as the reports show them.
            for (const std::string& line : result.roundTrip->compileWarnings) messages += nox::shownText(line) + "\n";
            writeText(file(layout.report, output, ".compile.txt"), messages, within);
        }
    } catch (const std::exception& e) {
        if (failure.empty()) {
            failure = e.what();
            takeBack();
        }
    }
    try {
        writeText(file(layout.report, output, ".conv.json"),
                  writeConvJson(result.source, output, tally, result.roundTrip ? &*result.roundTrip : nullptr,
                                result.exitsRenamed, mapWarnings(result, failure), result.renamedExits),
                  within);
    } catch (const std::exception& e) {
        if (failure.empty()) {
            failure = e.what();
            takeBack();
        }
    }
    return failure;
}

} // namespace vd
