#include "tools/vardun_conv/driver/map_outputs.h"

#include <stdexcept>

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

bool RunOutputs::claimPortrait(std::string_view asset, const std::vector<uint8_t>& png, std::string_view map) {
    const auto [it, added] = portraits.try_emplace(asciiLower(asset), Claim{std::string(map), png});
    if (added || it->second.png == png) return true;
    conflicts.push_back("portrait " + std::string(asset) + " is another map's (" + it->second.map +
                        ") with other pixels: the first image kept");
    return false;
}

std::vector<std::string> RunOutputs::takeConflicts() {
    std::vector<std::string> taken;
    taken.swap(conflicts);
    return taken;
}

void writeOutputFile(const fs::path& path, const std::vector<uint8_t>& bytes, const nox::Folder& within) {
    writeTextFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), false, &within);
}

std::vector<std::string> notWrittenReasons(const MapResult& result) {
    std::vector<std::string> reasons;
    if (!result.exitsError.empty() && result.exitsError != result.modelError) {
        reasons.push_back("the exits could not be renamed (the map isn't written): " + result.exitsError);
    }
    if (!result.modelError.empty()) {
        reasons.push_back("the game can't load the map (the map isn't written): " + result.modelError);
    }
    if (!result.rebuildError.empty()) {
        reasons.push_back("the converted script can't be rebuilt (the map isn't written): " + result.rebuildError);
    }
    return reasons;
}

std::vector<std::string> mapWarnings(const MapResult& result, std::string_view writeError) {
    std::vector<std::string> warnings = result.warnings;
    const std::vector<std::string> reasons = notWrittenReasons(result);
    warnings.insert(warnings.end(), reasons.begin(), reasons.end());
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

std::string writeMapOutputs(const MapResult& result, const nox::things::ThingDb& things, const ModLayout& layout,
                            RunOutputs& run) {
    const std::string& output = result.output;
    if (layout.folder == nullptr) throw std::logic_error("the export folder is not open");
    const nox::Folder& within = *layout.folder;
    const fs::path maps = layout.maps.lexically_relative(within.path());
    const bool written = notWrittenReasons(result).empty();
    if (written) (void)within.makeFolder(maps / nox::utf8ToPath(output));
    std::string failure;
    if (written) {
        try {
            // The folders down to the map's are opened again for the pair: serialising takes long
            // enough for one of them to be swapped for a link.
            const nox::map::MapFiles pair = nox::map::packMap(nox::map::serializeMap(result.map, things));
            nox::map::writeMapFolder(within.makeFolder(maps), output, pair);
        } catch (const fs::filesystem_error& e) {
            failure = e.what(); // a folder swapped, a rename refused: the names it gives matter
        } catch (const std::system_error& e) {
            // The pair's write failed (and the old pair is back): said as every file of the export
            // says it, naming the map rather than the temporaries it is written through.
            failure = "can't write " + nox::pathToUtf8(file(layout.maps / nox::utf8ToPath(output), output, ".map")) +
                      " and its .nxz: " + e.code().message();
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    const ConversionTally none;
    const ConversionTally& tally = result.conversion ? result.conversion->tally : none;
    const std::vector<std::string> warnings = mapWarnings(result, failure);
    writeText(file(layout.report, output, ".conv.json"),
              writeConvJson(result.source, output, tally, result.roundTrip ? &*result.roundTrip : nullptr,
                            result.exitsRenamed, warnings, result.renamedExits),
              within);
    if (result.roundTrip) {
        writeText(file(layout.report, output, ".bq"), result.roundTrip->source, within);
        std::string messages;
        // A message quotes the map's names: each shown on its line, as the reports show them.
        for (const std::string& line : result.roundTrip->compileWarnings) messages += nox::shownText(line) + "\n";
        writeText(file(layout.report, output, ".compile.txt"), messages, within);
    }
    if (!failure.empty()) {
        // The pair isn't there (an earlier one is back): a folder the run made for it goes, and
        // nothing else of the map goes into the mod.
        try {
            (void)within.makeFolder(maps).removeAsItself(nox::utf8ToPath(output));
        } catch (const std::exception&) {
        }
    }
    if (!written || !failure.empty()) return failure;
    if (!result.conversion) {
        if (!result.texts.empty()) {
            writeText(file(layout.texts, output, ".luau"),
                      writeTextsLuau(output, result.source, {}, result.texts, {}, {}), within);
        }
        return failure;
    }
    writeText(file(layout.texts, output, ".luau"), writeTextsLuau(output, result.source, tally.languageTexts,
                                                                 result.texts, result.polygons, tally.itemUses),
              within);
    writeText(file(layout.names, output, ".luau"), writeStubsLuau(output, tally.stubNames), within);
    run.writeKeysOnce(file(layout.texts, kTextKeysName, ".luau"), within);
    if (!tally.creatureProfiles.empty() && !layout.creatures.empty()) {
        writeText(file(layout.creatures, output, ".luau"),
                  writeProfilesLuau(output, result.source, tally.creatureProfiles), within);
    }
    if (!layout.assets.empty()) {
        for (const Portrait& portrait : tally.portraits) {
            const std::vector<uint8_t> png = encodePng(static_cast<uint32_t>(portrait.width),
                                                       static_cast<uint32_t>(portrait.height), portraitPixels(portrait));
            if (run.claimPortrait(portrait.asset, png, output)) {
                writeOutputFile(file(layout.assets, portrait.asset, ".png"), png, within);
            }
        }
    }
    return failure;
}

} // namespace vd
