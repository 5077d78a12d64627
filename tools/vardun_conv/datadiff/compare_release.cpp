#include "tools/vardun_conv/datadiff/compare_release.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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
// key the game reads it from; a field's text is made only when it differs and no not-carried
// text about the entry explains it.
class FieldDiff {
public:
    FieldDiff(const NotCarriedIndex& notCarried, std::string_view label)
        : keys(notCarried.keysOf(label)), number(notCarried.explainsNumber(label)) {}

    template <class T>
    void field(std::string_view name, bool explained, const T& patched, const T& release) {
        if (same(patched, release) || explained) return;
        parts.push_back(std::string(name) + " " + text(patched) + " against " + text(release));
    }
    // Whether a text is about one of the keys the game reads a field from.
    bool byKeys(std::initializer_list<std::string_view> fieldKeys) const {
        if (keys.empty()) return false;
        return std::any_of(fieldKeys.begin(), fieldKeys.end(), [&](std::string_view k) { return keys.contains(k); });
    }
    // Whether a text is about a key whose every line adds to the effect functions.
    bool byEffectKey() const {
        return std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return k.ends_with("EFFECT"); });
    }
    // Whether a text is about the entry's number.
    bool byNumber() const { return number; }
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

    const std::set<std::string, std::less<>>& keys;
    bool number;
    std::vector<std::string> parts;
};

void compareRecords(const WeaponRecord& patched, const WeaponRecord& release, FieldDiff& diff) {
    static constexpr std::string_view colourKeys[] = {"COLOR1", "COLOR2", "COLOR3", "COLOR4", "COLOR5", "COLOR6"};
    static constexpr std::string_view slotKeys[] = {"EFFECTIVENESS", "MATERIAL", "PRIMARYENCHANTMENT",
                                                    "SECONDARYENCHANTMENT"};
    for (size_t i = 0; i < 6; ++i) {
        diff.field(colourKeys[i], diff.byKeys({colourKeys[i]}), patched.colours[i], release.colours[i]);
    }
    for (size_t i = 0; i < 4; ++i) {
        diff.field(slotKeys[i], diff.byKeys({slotKeys[i]}), patched.colourSlots[i], release.colourSlots[i]);
    }
    // Each field is read from the key it is named by.
    const auto field = [&](std::string_view key, const auto& p, const auto& r) { diff.field(key, diff.byKeys({key}), p, r); };
    field("CLASSUSE", patched.classUse, release.classUse);
    field("DESC", patched.desc, release.desc);
    field("ARMOR_VALUE", patched.armorValue, release.armorValue);
    field("DURABILITY", patched.durability, release.durability);
    field("DAMAGE_MIN", patched.damageMin, release.damageMin);
    field("DAMAGE_COEFFICIENT", patched.damageCoefficient, release.damageCoefficient);
    field("REQUIRED_STRENGTH", patched.requiredStrength, release.requiredStrength);
    field("RANGE", patched.range, release.range);
}

// The id follows the entry's place among the three modifier sections' entries, which a patch
// can't change: a text about the entry's number names it.
void compareRecords(const ModifierRecord& patched, const ModifierRecord& release, FieldDiff& diff) {
    const auto field = [&](std::string_view key, const auto& p, const auto& r) { diff.field(key, diff.byKeys({key}), p, r); };
    diff.field("the id", diff.byNumber(), patched.id, release.id);
    field("COLOR", patched.colour, release.colour);
    diff.field("DESC/PRIMARYDESC", diff.byKeys({"DESC", "PRIMARYDESC"}), patched.desc, release.desc);
    field("SECONDARYDESC", patched.secondaryDesc, release.secondaryDesc);
    field("IDENTIFYDESC", patched.identifyDesc, release.identifyDesc);
    diff.field("the EFFECT functions", diff.byEffectKey(), patched.effectValues, release.effectValues);
    for (size_t i = 0; i < patched.slots.size(); ++i) field(nox::things::effectSlotKeys[i], patched.slots[i], release.slots[i]);
    field("ALLOWED_WEAPONS", patched.allowedWeapons, release.allowedWeapons);
    field("ALLOWED_ARMOR", patched.allowedArmor, release.allowedArmor);
    field("ALLOWED_POSITION", patched.allowedPosition, release.allowedPosition);
    field("WORTH", patched.worth, release.worth);
}

// A database's entry as the comparison labels it: "modifier.bin", the section and the key
// (keyOfName: the name and the entry's count among that name's in its section). The label is
// made only when asked: views into the database stand for it.
struct Labelled {
    std::string_view section;
    std::string_view name;
    size_t count = 1;
    const WeaponRecord* item = nullptr;         // a weapon or an armor entry
    const ModifierRecord* modifier = nullptr; // else an entry of the three modifier sections

    bool sameLabel(const Labelled& other) const {
        return section == other.section && name == other.name && count == other.count;
    }
    // The label, written into a buffer kept between calls.
    const std::string& label(std::string& buffer) const {
        buffer = "modifier.bin ";
        buffer += section;
        buffer += ' ';
        buffer += keyOfName(name, count);
        return buffer;
    }
};

struct LabelHash {
    size_t operator()(const Labelled& e) const {
        const size_t h = std::hash<std::string_view>{}(e.section) * 31 + std::hash<std::string_view>{}(e.name);
        return h * 31 + e.count;
    }
};
struct LabelEqual {
    bool operator()(const Labelled& a, const Labelled& b) const { return a.sameLabel(b); }
};

// The entries in label order: the weapons, the armor, then the modifier sections in the order they
// first stand, each with its entries in file order.
std::vector<Labelled> labelledEntries(const ModifierDb& db) {
    std::vector<Labelled> out;
    out.reserve(db.weapons.size() + db.armor.size() + db.modifiers.size());
    // Counts per name, within one section at a time.
    std::unordered_map<std::string_view, size_t> seen;
    const auto add = [&](std::string_view section, std::string_view name, const WeaponRecord* item, const ModifierRecord* modifier) {
        out.push_back(Labelled{section, name, ++seen[name], item, modifier});
    };
    for (const WeaponRecord& w : db.weapons) add("WEAPON_DEFINITIONS", w.name, &w, nullptr);
    seen.clear();
    for (const WeaponRecord& a : db.armor) add("ARMOR_DEFINITIONS", a.name, &a, nullptr);
    std::vector<std::pair<std::string_view, std::vector<const ModifierRecord*>>> sections;
    std::map<std::string_view, size_t> place;
    for (const ModifierRecord& m : db.modifiers) {
        const auto [it, fresh] = place.try_emplace(m.section, sections.size());
        if (fresh) sections.emplace_back(m.section, std::vector<const ModifierRecord*>{});
        sections[it->second].second.push_back(&m);
    }
    for (const auto& [section, records] : sections) {
        seen.clear();
        for (const ModifierRecord* m : records) add(section, m->name, nullptr, m);
    }
    return out;
}

void compareEntry(const Labelled& patched, const Labelled& release, FieldDiff& diff) {
    // Both labels are equal, so both sides are items or both modifiers.
    if (patched.item && release.item) {
        compareRecords(*patched.item, *release.item, diff);
    } else if (patched.modifier && release.modifier) {
        compareRecords(*patched.modifier, *release.modifier, diff);
    }
}

// Whether a not-carried text explains a line of a type's diff: its place line, or a "- " or "+ "
// line of a key (the game reads thing.bin's keys in any letter case).
bool lineExplained(const NotCarriedIndex& notCarried, std::string_view label, std::string_view line) {
    if (line.starts_with("place ")) return notCarried.explainsNumber(label);
    if (!line.starts_with("- ") && !line.starts_with("+ ")) return false;
    line.remove_prefix(2);
    return notCarried.explainsKey(label, keyAndValue(line).first, true);
}

// Applies the patches over the game folder's files with the game's data-set loader and compares
// the patched thing.bin with the release's: every difference left must be one that notCarried
// names. The modifier patch is proved by checkModifierPatch.
void checkPatches(DataDiff& result, const std::vector<NotCarriedScope>& scopes, const fs::path& gameFolder,
                  const std::optional<nox::things::ThingDb>& releaseDb, const std::optional<fs::path>& gameModifierFile,
                  std::string_view ownModifierPatch, bool rulesJoined, const fs::path& releaseModifierFile) {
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
    // The loader's database proves a patch that is the comparison's alone; else the comparison's
    // part is applied by itself over the game's text, read again once the loader is done.
    const bool loaderProves = !result.modifierPatch.empty() && !rulesJoined;
    const NotCarriedIndex notCarried(scopes);
    auto record = [&](std::string text) {
        result.errors.push_back(std::move(text));
        ++result.patchMismatches;
    };
    try {
        std::optional<nox::things::DataSet> set;
        if (!files.empty()) {
            returnFreedMemory();
            set = nox::things::loadDataSet(files, false, gameFolder, false);
            if (set->thingDb && releaseDb) {
                for (const DiffRecord& r : diffThingDb(*set->thingDb, *releaseDb)) {
                    // A key is written in the game's spelling, and the game reads keys in any case.
                    if (differsOnlyInKeyCase(r)) continue;
                    const std::string label = r.file + " " + r.section + " " + r.key;
                    if (notCarried.explainsRecord(label)) continue;
                    // The lines no text about the type's place or keys explains, unless they too
                    // differ only in their keys' letter case.
                    DiffRecord left = r;
                    std::erase_if(left.lines, [&](const std::string& line) { return lineExplained(notCarried, label, line); });
                    if (left.lines.empty() || differsOnlyInKeyCase(left)) continue;
                    std::string lines;
                    for (const std::string& line : left.lines) lines += (lines.empty() ? "" : "; ") + line;
                    record(label + ": the patched thing.bin still differs from the release's (" + lines + ")");
                }
            }
        }
        if (gameModifierFile) {
            // The loader's database is the proof's own when the patch it applied is the
            // comparison's alone; with the rules' text after it, the comparison's part is applied
            // by itself.
            std::vector<std::string> problems;
            // Each text goes once it is read.
            if (set && set->modifierDb && loaderProves) {
                returnFreedMemory();
                // The release's text is read again once the loader is done with the game's.
                const ModifierDb release = nox::things::parseModifierBin(
                    nox::asBytes(decipherDataFile(releaseModifierFile, nox::GameFileKind::Modifier)));
                problems = compareModifierEntries(*set->modifierDb, release, notCarried);
            } else {
                set.reset();
                returnFreedMemory();
                problems = checkModifierPatch(
                    decipherDataFile(*gameModifierFile, nox::GameFileKind::Modifier), ownModifierPatch,
                    [&] { return decipherDataFile(releaseModifierFile, nox::GameFileKind::Modifier); }, notCarried);
            }
            for (std::string& text : problems) record(std::move(text));
        }
    } catch (const std::exception& e) {
        result.applyError = e.what();
    }
}

} // namespace

void returnFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

std::vector<std::string> checkModifierPatch(std::string gameText, std::string_view patch, std::string_view releaseText,
                                            const NotCarriedIndex& notCarried) {
    return checkModifierPatch(std::move(gameText), patch, [&] { return std::string(releaseText); }, notCarried);
}

std::vector<std::string> checkModifierPatch(std::string gameText, std::string_view patch,
                                            const std::function<std::string()>& releaseText,
                                            const NotCarriedIndex& notCarried) {
    // One parsed copy of a text at a time: the patched table goes once its text is taken, the
    // patched text once read, and the release's text is read after.
    if (!patch.empty()) {
        nox::things::TextTable table(nox::things::TextKind::Modifier, std::move(gameText));
        {
            const auto patchTable = nox::things::readTextPatch(nox::things::TextKind::Modifier, std::string(patch));
            const nox::things::TextPatchResult applied = nox::things::applyTextPatch(table, patchTable, true);
            if (!applied.problems.empty()) {
                // The problem may quote a key holding zero bytes; an exception's text ends at the first.
                throw std::runtime_error("modifier.patch: " + nox::zeroBytesEscaped(applied.problems.front()));
            }
        }
        gameText = std::move(table.text);
    }
    returnFreedMemory();
    const ModifierDb patched = nox::things::parseModifierBin(nox::asBytes(gameText));
    std::string().swap(gameText);
    returnFreedMemory();
    const ModifierDb release = [&] {
        const std::string text = releaseText();
        return nox::things::parseModifierBin(nox::asBytes(text));
    }();
    return compareModifierEntries(patched, release, notCarried);
}

std::vector<std::string> compareModifierEntries(const ModifierDb& patchedDb, const ModifierDb& releaseDb,
                                                const NotCarriedIndex& notCarried) {
    const std::vector<Labelled> patched = labelledEntries(patchedDb);
    const std::vector<Labelled> release = labelledEntries(releaseDb);

    std::unordered_map<Labelled, size_t, LabelHash, LabelEqual> patchedByLabel;
    patchedByLabel.reserve(patched.size());
    for (size_t i = 0; i < patched.size(); ++i) patchedByLabel.try_emplace(patched[i], i);
    std::vector<bool> matched(patched.size(), false);
    std::vector<std::string> problems;
    auto report = [&](const std::string& label, const std::string& what) {
        problems.push_back(label + ": the patched modifier.bin still differs from the release's (" + what + ")");
    };
    std::string buffer;
    for (const Labelled& r : release) {
        const std::string& label = r.label(buffer);
        const auto found = patchedByLabel.find(r);
        if (found != patchedByLabel.end()) matched[found->second] = true;
        if (notCarried.explainsRecord(label)) continue;
        if (found == patchedByLabel.end()) {
            report(label, "only the release has the entry");
            continue;
        }
        FieldDiff diff(notCarried, label);
        compareEntry(patched[found->second], r, diff);
        if (!diff.empty()) report(label, diff.joined());
    }
    for (size_t p = 0; p < patched.size(); ++p) {
        if (matched[p]) continue;
        const std::string& label = patched[p].label(buffer);
        if (!notCarried.explainsRecord(label)) report(label, "only the patched file has the entry");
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

    // Each text is held once; its entries are read once, for the diff and for the patch.
    std::string gameText;
    std::string releaseText;
    fs::path releaseModifierFile;
    fs::path gameModifierFile;
    std::optional<ModifierSides> sides;
    bool gameTextRead = false;
    if (!releaseFolder.empty() && fs::is_regular_file(nox::resolvePathNoCase(releaseFolder, "modifier.bin"))) {
        try {
            gameModifierFile = nox::resolvePathNoCase(gameFolder, "modifier.bin");
            if (!fs::is_regular_file(gameModifierFile)) throw std::runtime_error("the game folder has no modifier.bin");
            gameText = decipherDataFile(gameModifierFile, nox::GameFileKind::Modifier);
            releaseModifierFile = nox::resolvePathNoCase(releaseFolder, "modifier.bin");
            releaseText = decipherDataFile(releaseModifierFile, nox::GameFileKind::Modifier);
            requireModifierReadable(gameText);
            requireModifierReadable(releaseText);
            sides = readModifierSides(gameText, releaseText);
            // The entries hold what the diff and the patch maker read; the proof and the join
            // read the files again where they need them.
            std::string().swap(releaseText);
            std::string().swap(gameText);
            gameTextRead = true;
            std::vector<DiffRecord> records = diffModifierEntries(sides->game, sides->release);
            result.records.insert(result.records.end(), std::make_move_iterator(records.begin()),
                                  std::make_move_iterator(records.end()));
            result.filesCompared.push_back("modifier.bin");
        } catch (const std::exception& e) {
            sides.reset();
            result.errors.push_back(std::string("modifier.bin couldn't be compared: ") + e.what());
        }
    }

    const nox::things::ThingDb none;
    const ModifierSides noSides;
    const MadePatches made = makeDataPatches(result, gameDb ? *gameDb : none, releaseDb ? *releaseDb : none,
                                             sides ? *sides : noSides);
    // The join reads the game's keys again; the entries go.
    ApplierKeys applierKeys;
    if (sides && !extraModifierPatch.empty()) applierKeys = std::move(sides->applierKeys);
    sides.reset();
    returnFreedMemory();
    // The rules' text joins the patch; the proof is of the comparison's own part.
    const std::string ownModifierPatch = result.modifierPatch;
    const bool modifierCompared =
        std::find(result.filesCompared.begin(), result.filesCompared.end(), "modifier.bin") != result.filesCompared.end();

    bool rulesJoined = false;
    int rulesNewLines = 0;
    if (!extraModifierPatch.empty()) {
        // A rules text that can't join is refused, and the comparison's own patch stands.
        const auto gameTextOf = [&] {
            return gameTextRead ? decipherDataFile(gameModifierFile, nox::GameFileKind::Modifier) : std::string();
        };
        JoinedModifierPatch joined;
        try {
            joined = withRulesModifierPatch(applierKeys, gameTextOf, ownModifierPatch, made, extraModifierPatch);
        } catch (const std::exception& e) {
            // The game's file read again (it may have gone since): the rules' text is refused.
            joined = JoinedModifierPatch{ownModifierPatch, joinRefusal(e.what())};
        }
        if (!joined.refusal.empty()) {
            result.errors.push_back(std::move(joined.refusal));
        } else {
            result.modifierPatch = std::move(joined.text);
            rulesJoined = true;
            countNewTypeLines(extraModifierPatch, rulesNewLines);
            result.modifierPatchCount += static_cast<uint64_t>(rulesNewLines);
        }
    }

    // The proof reads the release's text again where it needs it: while the loader applies the
    // patch, only the game's text is held.
    std::string().swap(releaseText);
    std::string().swap(gameText);
    const auto prove = [&] {
        checkPatches(result, made.scopes, gameFolder, releaseDb,
                     modifierCompared ? std::optional<fs::path>(gameModifierFile) : std::nullopt, ownModifierPatch,
                     rulesJoined, releaseModifierFile);
    };
    const size_t errorsBefore = result.errors.size();
    const std::uint64_t mismatchesBefore = result.patchMismatches;
    prove();
    // A whole the loader can't apply costs no change of the release's: without the rules' text
    // the comparison's own patches are proved again, and where they apply the rules' text is
    // refused by name (as when its text alone doesn't apply, the comparison's patch being empty,
    // or the release having no modifier.bin to join it to).
    if (rulesJoined && !result.applyError.empty()) {
        DataDiff alone = result;
        alone.errors.resize(errorsBefore);
        alone.patchMismatches = mismatchesBefore;
        alone.applyError.clear();
        alone.modifierPatch = ownModifierPatch;
        alone.modifierPatchCount -= static_cast<uint64_t>(rulesNewLines);
        std::swap(alone, result);
        rulesJoined = false;
        prove();
        if (result.applyError.empty()) {
            result.errors.push_back(joinRefusal("the joined patch doesn't apply over the game folder's files (" +
                                                alone.applyError + ")"));
        } else {
            std::swap(alone, result); // the comparison's own patches fail too: the first account stands
        }
    }
    return result;
}

NotCarriedIndex::NotCarriedIndex(const std::vector<NotCarriedScope>& scopes) {
    for (const NotCarriedScope& scope : scopes) {
        Scopes& s = byLabel[scope.label];
        switch (scope.kind) {
        case NotCarriedScope::Kind::record: s.record = true; break;
        case NotCarriedScope::Kind::number: s.number = true; break;
        case NotCarriedScope::Kind::keys:
            for (const std::string& key : scope.keys) {
                s.keys.insert(key);
                s.lowerKeys.insert(toLower(key));
            }
            break;
        }
    }
}

const NotCarriedIndex::Scopes* NotCarriedIndex::find(std::string_view label) const {
    const auto it = byLabel.find(label);
    return it == byLabel.end() ? nullptr : &it->second;
}

bool NotCarriedIndex::explainsRecord(std::string_view label) const {
    const Scopes* s = find(label);
    return s && s->record;
}

bool NotCarriedIndex::explainsNumber(std::string_view label) const {
    const Scopes* s = find(label);
    return s && (s->record || s->number);
}

bool NotCarriedIndex::explainsKey(std::string_view label, std::string_view key, bool anyCase) const {
    const Scopes* s = find(label);
    if (!s) return false;
    return s->record || (anyCase ? s->lowerKeys.contains(toLower(key)) : s->keys.contains(key));
}

const std::set<std::string, std::less<>>& NotCarriedIndex::keysOf(std::string_view label) const {
    static const std::set<std::string, std::less<>> none;
    const Scopes* s = find(label);
    return s ? s->keys : none;
}

void markNamedRecords(DataDiff& diff, const std::set<std::string>& names) {
    for (DiffRecord& record : diff.records) {
        record.namedByMaps = names.contains(toLower(nameOfKey(record.key).name));
    }
}

} // namespace vd
