#include "tools/vardun_conv/datadiff/compare_release.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/data_set.h"
#include "formats/data/thing_db.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// Applies the patches over the game folder's files with the game's data-set loader and compares
// the patched thing.bin with the release's: every difference left must be one that notCarried
// names.
void checkPatches(DataDiff& result, const fs::path& gameFolder, const std::optional<nox::things::ThingDb>& releaseDb) {
    std::vector<nox::things::DataFile> files;
    auto addFile = [&](nox::things::DataKind kind, const std::string& text) {
        nox::things::DataFile file;
        file.kind = kind;
        file.bytes.assign(text.begin(), text.end());
        file.hostFingerprint = 0;
        files.push_back(std::move(file));
    };
    if (!result.thingPatch.empty()) addFile(nox::things::DataKind::ThingPatch, result.thingPatch);
    if (!result.modifierPatch.empty()) addFile(nox::things::DataKind::ModifierPatch, result.modifierPatch);
    if (files.empty()) return;
    try {
        const nox::things::DataSet set = nox::things::loadDataSet(files, false, gameFolder, false);
        if (!set.thingDb || !releaseDb) return;
        const NotCarriedIndex notCarried(result.notCarried);
        for (const DiffRecord& record : diffThingDb(*set.thingDb, *releaseDb)) {
            // A key is written in the game's spelling, and the game reads keys in any case.
            if (differsOnlyInKeyCase(record)) continue;
            const std::string label = record.file + " " + record.section + " " + record.key;
            if (notCarried.explains(label)) continue;
            std::string lines;
            for (size_t i = 0; i < record.lines.size(); ++i) {
                if (i > 0) lines += "; ";
                lines += record.lines[i];
            }
            result.errors.push_back(label + ": the patched thing.bin still differs from the release's (" + lines + ")");
        }
    } catch (const std::exception& e) {
        result.applyError = e.what();
    }
}

} // namespace

std::string decipherDataFile(const fs::path& path, nox::GameFileKind kind) {
    std::vector<uint8_t> bytes = nox::readFile(path);
    bytes.resize(bytes.size() / 8 * 8);
    nox::gameCipherFor(kind).decrypt(bytes);
    return std::string(bytes.begin(), bytes.end());
}

DataDiff compareReleaseData(const fs::path& releaseFolder, const fs::path& gameFolder, std::string_view extraModifierPatch) {
    DataDiff result;
    result.releaseFolder = releaseFolder;
    if (releaseFolder.empty() && extraModifierPatch.empty()) return result;

    std::optional<nox::things::ThingDb> gameDb;
    std::optional<nox::things::ThingDb> releaseDb;
    if (!releaseFolder.empty() && fs::is_regular_file(nox::resolvePathNoCase(releaseFolder, "thing.bin"))) {
        try {
            gameDb = nox::things::readThingDb(nox::resolvePathNoCase(gameFolder, "thing.bin"));
            releaseDb = nox::things::readThingDb(nox::resolvePathNoCase(releaseFolder, "thing.bin"));
            std::vector<DiffRecord> records = diffThingDb(*gameDb, *releaseDb);
            result.records.insert(result.records.end(), std::make_move_iterator(records.begin()),
                                  std::make_move_iterator(records.end()));
            result.filesCompared.push_back("thing.bin");
        } catch (const std::exception& e) {
            result.errors.push_back(std::string("thing.bin couldn't be compared: ") + e.what());
        }
    }

    std::string gameText;
    std::string releaseText;
    if (!releaseFolder.empty() && fs::is_regular_file(nox::resolvePathNoCase(releaseFolder, "modifier.bin"))) {
        try {
            const fs::path gameFile = nox::resolvePathNoCase(gameFolder, "modifier.bin");
            if (!fs::is_regular_file(gameFile)) throw std::runtime_error("the game folder has no modifier.bin");
            gameText = decipherDataFile(gameFile, nox::GameFileKind::Modifier);
            releaseText = decipherDataFile(nox::resolvePathNoCase(releaseFolder, "modifier.bin"), nox::GameFileKind::Modifier);
            std::vector<DiffRecord> records = diffModifierText(gameText, releaseText);
            result.records.insert(result.records.end(), std::make_move_iterator(records.begin()),
                                  std::make_move_iterator(records.end()));
            result.filesCompared.push_back("modifier.bin");
        } catch (const std::exception& e) {
            result.errors.push_back(std::string("modifier.bin couldn't be compared: ") + e.what());
        }
    }

    const nox::things::ThingDb none;
    makeDataPatches(result, gameDb ? *gameDb : none, releaseDb ? *releaseDb : none, gameText, releaseText);

    if (!extraModifierPatch.empty()) {
        if (!result.modifierPatch.empty() && result.modifierPatch.back() != '\n') result.modifierPatch += '\n';
        result.modifierPatch += extraModifierPatch;
        int newLines = 0;
        countNewTypeLines(extraModifierPatch, newLines);
        result.modifierPatchCount += static_cast<uint64_t>(newLines);
    }

    checkPatches(result, gameFolder, releaseDb);
    return result;
}

NotCarriedIndex::NotCarriedIndex(std::vector<std::string> texts) : sorted(std::move(texts)) {
    std::sort(sorted.begin(), sorted.end());
}

bool NotCarriedIndex::explains(std::string_view label) const {
    for (std::string_view separator : {":", ".", " ("}) {
        std::string prefix(label);
        prefix += separator;
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix);
        if (it != sorted.end() && it->compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
}

void markNamedRecords(DataDiff& diff, const std::set<std::string>& names) {
    for (DiffRecord& record : diff.records) {
        record.namedByMaps = names.contains(toLower(std::string_view(record.key).substr(0, record.key.find('#'))));
    }
}

} // namespace vd
