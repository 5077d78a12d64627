#include "tools/vardun_conv/datadiff/compare_release.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/thing_db.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

// Whether some not-carried text is about the record labelled so: the label followed by one of
// the separators the refusals put after it. A bare prefix would let "THNG FooBar" explain "THNG
// Foo".
class NotCarriedIndex {
public:
    explicit NotCarriedIndex(const std::vector<std::string>& texts) : sorted(texts) {
        std::sort(sorted.begin(), sorted.end());
    }
    bool explains(const std::string& label) const {
        for (const char* separator : {":", ".", " ("}) {
            const std::string prefix = label + separator;
            const auto it = std::lower_bound(sorted.begin(), sorted.end(), prefix);
            if (it != sorted.end() && it->compare(0, prefix.size(), prefix) == 0) return true;
        }
        return false;
    }

private:
    std::vector<std::string> sorted;
};

// Not built yet: the data-set loader that applies patches over the game folder's files is
// missing, so the patches are reported unchecked.
void checkPatches(DataDiff& result, const fs::path&, const std::optional<nox::things::ThingDb>&) {
    if (result.thingPatch.empty() && result.modifierPatch.empty()) return;
    result.errors.push_back("the patches weren't checked: applying them over the game folder's files is not built yet");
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

void markNamedRecords(DataDiff& diff, const std::set<std::string>& names) {
    for (DiffRecord& record : diff.records) {
        std::string key = record.key.substr(0, record.key.find('#'));
        for (char& c : key) c = nox::asciiLower(c);
        record.namedByMaps = names.contains(key);
    }
}

} // namespace vd
