#include "tools/vardun_conv/datadiff/compare_release.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#include "formats/bytes/byte_io.h"
#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/data_set.h"
#include "formats/data/modifier_db.h"
#include "formats/data/text_patch.h"
#include "formats/data/thing_db.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"
#include "tools/vardun_conv/rules/rules_text.h"

namespace vd {

namespace fs = std::filesystem;

namespace {

using nox::things::ModifierDb;
using nox::things::ModifierRecord;
using nox::things::WeaponRecord;

// What differs between the patched entry and the release's, field by field, each named by the
// key the game reads it from; a field's text is made only when it differs.
class FieldDiff {
public:
    template <class T>
    void field(std::string_view name, const T& patched, const T& release) {
        if (same(patched, release)) return;
        parts.push_back(std::string(name) + " " + text(patched) + " against " + text(release));
    }
    std::string joined() const {
        std::string out;
        for (const std::string& part : parts) out += (out.empty() ? "" : "; ") + part;
        return out;
    }
    bool empty() const { return parts.empty(); }

private:
    // Floats as the reader stored them: the same bits, or both not a number.
    static bool same(float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
    }
    static bool same(const nox::things::EffectSlot& a, const nox::things::EffectSlot& b) {
        return a.function == b.function && same(a.number, b.number) && a.integer == b.integer && a.code == b.code;
    }
    static bool same(const std::map<std::string, float>& a, const std::map<std::string, float>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
                   return x.first == y.first && same(x.second, y.second);
               });
    }
    template <class T>
    static bool same(const T& a, const T& b) {
        return a == b;
    }

    static std::string text(float v) {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, v).ptr;
        return std::string(buffer, end);
    }
    static std::string text(const std::string& v) { return "\"" + v + "\""; }
    static std::string text(const nox::things::Colour& c) {
        return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
    }
    static std::string text(const std::optional<uint8_t>& v) { return v ? std::to_string(*v) : std::string("none"); }
    static std::string text(const nox::things::EffectSlot& slot) {
        return "\"" + slot.function + "\" (code " + std::to_string(slot.code) + ", " + text(slot.number) + ", " +
               std::to_string(slot.integer) + ")";
    }
    static std::string text(const std::map<std::string, float>& values) {
        std::string out;
        for (const auto& [function, number] : values) out += (out.empty() ? "" : ", ") + function + " " + text(number);
        return "{" + out + "}";
    }
    template <class T>
    static std::string text(const T& v) {
        return std::to_string(v);
    }

    std::vector<std::string> parts;
};

void compareRecords(const WeaponRecord& patched, const WeaponRecord& release, FieldDiff& diff) {
    static constexpr std::string_view colourKeys[] = {"COLOR1", "COLOR2", "COLOR3", "COLOR4", "COLOR5", "COLOR6"};
    static constexpr std::string_view slotKeys[] = {"EFFECTIVENESS", "MATERIAL", "PRIMARYENCHANTMENT",
                                                    "SECONDARYENCHANTMENT"};
    for (size_t i = 0; i < 6; ++i) diff.field(colourKeys[i], patched.colours[i], release.colours[i]);
    for (size_t i = 0; i < 4; ++i) diff.field(slotKeys[i], patched.colourSlots[i], release.colourSlots[i]);
    diff.field("CLASSUSE", patched.classUse, release.classUse);
    diff.field("DESC", patched.desc, release.desc);
    diff.field("ARMOR_VALUE", patched.armorValue, release.armorValue);
    diff.field("DURABILITY", patched.durability, release.durability);
    diff.field("DAMAGE_MIN", patched.damageMin, release.damageMin);
    diff.field("DAMAGE_COEFFICIENT", patched.damageCoefficient, release.damageCoefficient);
    diff.field("REQUIRED_STRENGTH", patched.requiredStrength, release.requiredStrength);
    diff.field("RANGE", patched.range, release.range);
}

// Every field but the id: ids follow the entries' places, which a patch can't change (a moved
// entry is refused with its place line).
void compareRecords(const ModifierRecord& patched, const ModifierRecord& release, FieldDiff& diff) {
    diff.field("COLOR", patched.colour, release.colour);
    diff.field("DESC/PRIMARYDESC", patched.desc, release.desc);
    diff.field("SECONDARYDESC", patched.secondaryDesc, release.secondaryDesc);
    diff.field("IDENTIFYDESC", patched.identifyDesc, release.identifyDesc);
    diff.field("the EFFECT functions", patched.effectValues, release.effectValues);
    for (size_t i = 0; i < patched.slots.size(); ++i) {
        diff.field(nox::things::effectSlotKeys[i], patched.slots[i], release.slots[i]);
    }
    diff.field("ALLOWED_WEAPONS", patched.allowedWeapons, release.allowedWeapons);
    diff.field("ALLOWED_ARMOR", patched.allowedArmor, release.allowedArmor);
    diff.field("ALLOWED_POSITION", patched.allowedPosition, release.allowedPosition);
    diff.field("WORTH", patched.worth, release.worth);
}

// A database's entries under their comparison labels: "modifier.bin", the section and the key
// (the name, "#n" for the n-th entry of a name in its section).
struct LabelledEntries {
    std::vector<std::string> labels;
    std::vector<const WeaponRecord*> items;     // weapons then armor, for the first labels
    std::vector<const ModifierRecord*> modifiers; // for the labels after them
};

template <class Record>
void labelSection(std::string_view section, const std::vector<const Record*>& records, std::vector<std::string>& labels) {
    std::vector<std::string_view> names;
    names.reserve(records.size());
    for (const Record* r : records) names.push_back(r->name);
    for (const std::string& key : keysOfNames(names)) labels.push_back("modifier.bin " + std::string(section) + " " + key);
}

LabelledEntries labelledEntries(const ModifierDb& db) {
    LabelledEntries out;
    std::vector<const WeaponRecord*> weapons;
    std::vector<const WeaponRecord*> armor;
    for (const WeaponRecord& w : db.weapons) weapons.push_back(&w);
    for (const WeaponRecord& a : db.armor) armor.push_back(&a);
    labelSection("WEAPON_DEFINITIONS", weapons, out.labels);
    labelSection("ARMOR_DEFINITIONS", armor, out.labels);
    out.items = std::move(weapons);
    out.items.insert(out.items.end(), armor.begin(), armor.end());
    // The modifier sections in the order they first stand, each with its entries in file order.
    std::vector<std::pair<std::string_view, std::vector<const ModifierRecord*>>> sections;
    std::map<std::string_view, size_t> place;
    for (const ModifierRecord& m : db.modifiers) {
        const auto [it, fresh] = place.try_emplace(m.section, sections.size());
        if (fresh) sections.emplace_back(m.section, std::vector<const ModifierRecord*>{});
        sections[it->second].second.push_back(&m);
    }
    for (const auto& [section, records] : sections) {
        labelSection(section, records, out.labels);
        out.modifiers.insert(out.modifiers.end(), records.begin(), records.end());
    }
    return out;
}

void compareEntry(const LabelledEntries& patched, size_t p, const LabelledEntries& release, size_t r, FieldDiff& diff) {
    const size_t pItems = patched.items.size();
    const size_t rItems = release.items.size();
    // Both labels are equal, so both sides are items or both modifiers.
    if (p < pItems && r < rItems) {
        compareRecords(*patched.items[p], *release.items[r], diff);
    } else if (p >= pItems && r >= rItems) {
        compareRecords(*patched.modifiers[p - pItems], *release.modifiers[r - rItems], diff);
    }
}

// Applies the patches over the game folder's files with the game's data-set loader and compares
// the patched thing.bin with the release's: every difference left must be one that notCarried
// names. The modifier patch is proved by checkModifierPatch.
void checkPatches(DataDiff& result, const fs::path& gameFolder, const std::optional<nox::things::ThingDb>& releaseDb,
                  const std::string* gameModifierText, std::string_view ownModifierPatch,
                  std::string_view releaseModifierText) {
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
    const NotCarriedIndex notCarried(result.notCarried);
    auto record = [&](std::string text) {
        result.errors.push_back(std::move(text));
        ++result.patchMismatches;
    };
    try {
        std::optional<nox::things::DataSet> set;
        if (!files.empty()) {
            set = nox::things::loadDataSet(files, false, gameFolder, false);
            if (set->thingDb && releaseDb) {
                for (const DiffRecord& r : diffThingDb(*set->thingDb, *releaseDb)) {
                    // A key is written in the game's spelling, and the game reads keys in any case.
                    if (differsOnlyInKeyCase(r)) continue;
                    const std::string label = r.file + " " + r.section + " " + r.key;
                    if (notCarried.explains(label)) continue;
                    std::string lines;
                    for (size_t i = 0; i < r.lines.size(); ++i) {
                        if (i > 0) lines += "; ";
                        lines += r.lines[i];
                    }
                    record(label + ": the patched thing.bin still differs from the release's (" + lines + ")");
                }
            }
        }
        if (gameModifierText) {
            // The loader's database is the proof's own when the patch it applied is the
            // comparison's alone; with the rules' text after it, the comparison's part is applied
            // by itself.
            std::vector<std::string> problems;
            if (set && set->modifierDb && ownModifierPatch.size() == result.modifierPatch.size()) {
                const ModifierDb release = nox::things::parseModifierBin(nox::asBytes(releaseModifierText));
                problems = compareModifierEntries(*set->modifierDb, release, notCarried);
            } else {
                problems = checkModifierPatch(*gameModifierText, ownModifierPatch, releaseModifierText, notCarried);
            }
            for (std::string& text : problems) record(std::move(text));
        }
    } catch (const std::exception& e) {
        result.applyError = e.what();
    }
}

} // namespace

std::vector<std::string> checkModifierPatch(std::string_view gameText, std::string_view patch, std::string_view releaseText,
                                            const NotCarriedIndex& notCarried) {
    nox::things::TextTable table(nox::things::TextKind::Modifier, std::string(gameText));
    if (!patch.empty()) {
        const auto patchTable = nox::things::readTextPatch(nox::things::TextKind::Modifier, std::string(patch));
        const nox::things::TextPatchResult applied = nox::things::applyTextPatch(table, patchTable, true);
        if (!applied.problems.empty()) throw std::runtime_error("modifier.patch: " + applied.problems.front());
    }
    return compareModifierEntries(nox::things::parseModifierBin(nox::asBytes(table.text)),
                                  nox::things::parseModifierBin(nox::asBytes(releaseText)), notCarried);
}

std::vector<std::string> compareModifierEntries(const ModifierDb& patchedDb, const ModifierDb& releaseDb,
                                                const NotCarriedIndex& notCarried) {
    const LabelledEntries patched = labelledEntries(patchedDb);
    const LabelledEntries release = labelledEntries(releaseDb);

    std::unordered_map<std::string_view, size_t> patchedByLabel;
    patchedByLabel.reserve(patched.labels.size());
    for (size_t i = 0; i < patched.labels.size(); ++i) patchedByLabel.try_emplace(patched.labels[i], i);
    std::vector<bool> matched(patched.labels.size(), false);
    std::vector<std::string> problems;
    auto report = [&](const std::string& label, const std::string& what) {
        if (!notCarried.explains(label)) {
            problems.push_back(label + ": the patched modifier.bin still differs from the release's (" + what + ")");
        }
    };
    for (size_t r = 0; r < release.labels.size(); ++r) {
        const auto found = patchedByLabel.find(release.labels[r]);
        if (found == patchedByLabel.end()) {
            report(release.labels[r], "only the release has the entry");
            continue;
        }
        matched[found->second] = true;
        FieldDiff diff;
        compareEntry(patched, found->second, release, r, diff);
        if (!diff.empty()) report(release.labels[r], diff.joined());
    }
    for (size_t p = 0; p < patched.labels.size(); ++p) {
        if (!matched[p]) report(patched.labels[p], "only the patched file has the entry");
    }
    return problems;
}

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
    // The rules' text follows; the proof is of the comparison's own part.
    const std::string ownModifierPatch = result.modifierPatch;
    const bool modifierCompared =
        std::find(result.filesCompared.begin(), result.filesCompared.end(), "modifier.bin") != result.filesCompared.end();

    if (!extraModifierPatch.empty()) {
        if (!result.modifierPatch.empty() && result.modifierPatch.back() != '\n') result.modifierPatch += '\n';
        result.modifierPatch += extraModifierPatch;
        int newLines = 0;
        countNewTypeLines(extraModifierPatch, newLines);
        result.modifierPatchCount += static_cast<uint64_t>(newLines);
    }

    checkPatches(result, gameFolder, releaseDb, modifierCompared ? &gameText : nullptr, ownModifierPatch, releaseText);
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
