/*
 * Proves data files and patches and gathers the parsed databases into a DataSet. loadDataSet takes
 * the files in list order: an enciphered file goes through checkDataFile and parseDataFile, a
 * patch through checkDataFile, checkPatchRecords and checkPatchOverHost, which applies it to the
 * copy in the game folder. Both ways end in a store function that refuses an empty result and
 * otherwise replaces the database of that kind. The steps report a problem as a string, empty for
 * success, and the parsing ones turn exceptions into such strings; loadDataSet throws the first
 * one it gets.
 */
#include "formats/data/data_set.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <unordered_map>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/text_patch.h"
#include "formats/data/text_routines.h"
#include "formats/data/text_table.h"
#include "formats/data/thing_patch.h"
#include "formats/data/thing_patch_apply.h"

namespace nox::things {

namespace {

// Kinds below this index dataKinds directly, so the two must grow together.
constexpr uint8_t kKindCount = 10;
constexpr uint8_t kFirstPatchKind = 5;

bool isKnown(DataKind kind) { return static_cast<uint8_t>(kind) < kKindCount; }
bool isPatch(DataKind kind) { return static_cast<uint8_t>(kind) >= kFirstPatchKind; }

// The data file a kind is or goes over (0 to 4).
DataKind fileKindOf(DataKind kind) {
    // GamedataPatch is 7, and 7 - 5 = 2 is GamedataBin; a file kind comes back as it is.
    const auto k = static_cast<uint8_t>(kind);
    return static_cast<DataKind>(k >= kFirstPatchKind ? k - kFirstPatchKind : k);
}

// The text kind of a data file kind 1 to 4; none for thing.bin.
std::optional<TextKind> textKindOf(DataKind fileKind) {
    switch (fileKind) {
    case DataKind::ModifierBin: return TextKind::Modifier;
    case DataKind::GamedataBin: return TextKind::Gamedata;
    case DataKind::MonsterBin: return TextKind::Monster;
    case DataKind::SoundsetBin: return TextKind::Soundset;
    default: return std::nullopt;
    }
}

std::string_view asText(std::span<const uint8_t> bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
std::span<const uint8_t> asBytes(std::string_view text) { return {reinterpret_cast<const uint8_t*>(text.data()), text.size()}; }

// The trimmed lines of the text that are neither blank nor comments.
template <class F>
void forEachRecordLine(std::string_view text, F f) {
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        const std::string_view line = trimSpaces(text.substr(0, lf));
        // Without a line break find gives npos: substr has then taken the whole rest, and removing
        // all of it ends the loop.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (line.empty() || line.front() == '#' || line.substr(0, 2) == "//") continue;
        f(line);
    }
}

std::string checkTextPatchRecords(TextKind kind, std::string_view text) {
    const TextTable patch = readTextPatch(kind, std::string(text));
    // Gamedata entries are looked for in the first record, and no END is asked for.
    if (kind == TextKind::Gamedata) {
        return patch.records.empty() || patch.records.front().entries.empty() ? "no records" : "";
    }
    if (patch.records.empty()) return "no records";
    // A modifier.patch is read line by line as its reader reads it (its mark dropped, comments
    // blanked, lines trimmed of blanks and zero bytes), where an END can also stand inside a
    // statement (one whose ';' is missing, or a comment took): it must end between sections, however
    // its END lines count.
    if (kind == TextKind::Modifier) return openModifierPatch(std::string(text)) ? "a record without its END" : "";
    // Two records need at least two END lines, and the last line that counts must be one of them:
    // surplus ENDs pass, but a statement after the final END does not.
    size_t ends = 0;
    bool lastIsEnd = false;
    forEachRecordLine(text, [&](std::string_view line) {
        lastIsEnd = equalsNoCase(line, "END");
        if (lastIsEnd) ++ends;
    });
    return ends >= patch.records.size() && lastIsEnd ? "" : "a record without its END";
}

// The fingerprint of a patched thing.bin: the two halves of the types' fingerprint folded, never 0.
uint32_t foldFingerprint(uint64_t f64) {
    // Halves 5 and 3 give 6. Equal halves would cancel to 0, which stands for no fingerprint in
    // DataFile and DataSet, so they give 1.
    const auto high = static_cast<uint32_t>(f64 >> 32);
    const auto low = static_cast<uint32_t>(f64);
    return high == low ? 1 : high ^ low;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

std::string thingPatchOverHost(std::vector<uint8_t> hostBytes, std::string_view patchText, DataSet& set, uint32_t& fingerprint) {
    ThingDb db = loadThingDb(std::move(hostBytes), false);
    std::vector<std::string> problems;
    const auto entries = parseThingPatch(patchText, &problems);
    if (!problems.empty()) return problems.front();
    const ThingPatchResult result = applyThingPatch(db, entries, true);
    if (!result.problems.empty()) return result.problems.front();

    // A type made like another new type of the same patch is based on that type's base.
    std::unordered_map<std::string, std::string> bases;
    for (const ThingPatchEntry& entry : entries) {
        if (entry.like.empty()) continue;
        // With B like A and then C like B, B is recorded with base A, and C finds B here and gets
        // A too. Names are compared in lower case, while the stored ones keep their spelling. Only
        // entries further up the patch can be found.
        const auto earlier = bases.find(lowerAscii(entry.like));
        std::string base = earlier != bases.end() ? earlier->second : entry.like;
        bases[lowerAscii(entry.name)] = base;
        set.newTypeBases.emplace_back(entry.name, std::move(base));
    }

    // Taken before the database is moved into the set.
    const uint64_t f64 = db.fingerprint(0);
    if (std::string problem = storeThingDb(std::move(db), set); !problem.empty()) return problem;
    fingerprint = foldFingerprint(f64);
    return {};
}

} // namespace

void recordAddedModifiers(ModifierDb& db, size_t hostCount, const TextTable& patch) {
    // Nothing was added, so addedFrom and addedLikeIds stay as the parser left them.
    if (db.modifiers.size() <= hostCount) return;
    // Ids are one byte: past 256 game records no id is left for added ones (and the count must
    // not wrap in the 16-bit field).
    db.addedFrom = static_cast<uint16_t>(std::min<size_t>(hostCount, 256));
    db.addedLikeIds.assign(db.modifiers.size() - hostCount, 255);
    // The first record of each name in each section.
    std::unordered_map<std::string, size_t> firstOf;
    firstOf.reserve(db.modifiers.size());
    // The separator keeps section "ab" with name "c" apart from section "a" with name "bc".
    auto sectionKey = [](std::string_view section, std::string_view name) {
        std::string key(section);
        key += '\n';  // no section or record name holds a line break
        key += name;
        return key;
    };
    for (size_t i = 0; i < db.modifiers.size(); ++i) firstOf.try_emplace(sectionKey(db.modifiers[i].section, db.modifiers[i].name), i);
    auto firstNamed = [&](std::string_view name, std::string_view section) -> const ModifierRecord* {
        const auto it = firstOf.find(sectionKey(section, name));
        return it == firstOf.end() ? nullptr : &db.modifiers[it->second];
    };
    // Positions of addedLikeIds come from the parsed ids; each is checked against the vector
    // rather than trusting the two readers of the text to agree.
    auto addedPosition = [&db](uint8_t id) -> std::optional<size_t> {
        // With 300 game records addedFrom is 256, which no one-byte id reaches, so every lookup
        // ends here.
        if (id < db.addedFrom) return std::nullopt;
        const size_t position = id - db.addedFrom;
        return position < db.addedLikeIds.size() ? std::optional<size_t>(position) : std::nullopt;
    };
    for (const TextTable::Record& record : patch.records) {
        if (record.like.empty()) continue;
        const ModifierRecord* added = firstNamed(record.name, record.section);
        const ModifierRecord* like = firstNamed(record.like, record.section);
        // A record whose id is below addedFrom is one of the game's own, merely changed by the
        // patch, and has no place in the list.
        if (!added || !like || added->id < db.addedFrom) continue;
        const auto target = addedPosition(added->id);
        if (!target) continue;
        uint8_t base = 255;
        // With 40 game records, added id 40 like game id 7 stores 7 at position 0. Added id 41
        // like id 40 then reads position 0, finds 7 and stores it at position 1. The records are
        // taken in patch order, so this chain needs the one copied from to come first.
        if (like->id < db.addedFrom) {
            base = like->id;
        } else if (const auto from = addedPosition(like->id)) {
            if (const ModifierRecord* found = db.modifierById(db.addedLikeIds[*from])) base = found->id;
        }
        db.addedLikeIds[*target] = base;
    }
}

namespace {

// The host's text is held once: deciphered in place, and the table's index dropped before the
// patched text is read into its database.
std::string textPatchOverHost(DataKind fileKind, TextKind textKind, std::vector<uint8_t> hostBytes, std::string_view patchText,
                              bool solo, DataSet& set, uint32_t& fingerprint) {
    const std::string_view name = dataKindName(fileKind);
    // readTextTable drops a partial last block; a damaged install must not pass as fitting.
    if (hostBytes.size() % 8 != 0) {
        return "the install's " + std::string(name) + " is not whole cipher blocks (its size isn't a multiple of 8)";
    }
    std::string bytes(hostBytes.begin(), hostBytes.end());
    // Swapping with an empty vector gives the memory back now; clear would keep the capacity while
    // the string copy lives on.
    std::vector<uint8_t>().swap(hostBytes);
    TextTable host = readTextTable(textKind, std::move(bytes));
    // This must be counted before applyTextPatch changes host, since it marks where the added
    // modifiers begin. Records of other sections are left out because recordAddedModifiers
    // compares the count with db.modifiers alone.
    size_t hostCount = 0;
    if (textKind == TextKind::Modifier) {
        for (const TextTable::Record& r : host.records) {
            if (isModifierSection(r.section)) ++hostCount;
        }
    }
    const TextTable patch = readTextPatch(textKind, std::string(patchText));
    const TextPatchResult result = applyTextPatch(host, patch, true);
    if (!result.problems.empty()) return result.problems.front();
    const std::string patched = std::move(host.text);
    host = TextTable();
#if defined(__GLIBC__)
    // The table's index is many small blocks: given back to the system here, its pages don't add to
    // the database's, which is read next (glibc's allocator would keep them).
    malloc_trim(0);
#endif

    const std::span<const uint8_t> text = asBytes(patched);
    fingerprint = dataFileCrc32(text);
    // 0 means no fingerprint to the users of this value, so a checksum of 0 is replaced.
    if (fingerprint == 0) fingerprint = 1;
    switch (textKind) {
    case TextKind::Modifier: {
        ModifierDb db = parseModifierBin(text);
        // Must run before the store, which takes the database away.
        recordAddedModifiers(db, hostCount, patch);
        return storeModifierDb(std::move(db), set);
    }
    case TextKind::Gamedata: return storeGamedataDb(parseGamedataBin(text), set);
    case TextKind::Monster: return storeMonsterDb(parseMonsterBin(text, solo), set);
    case TextKind::Soundset: return storeSoundsetDb(parseSoundsetBin(text), set);
    }
    return "not a text table";
}

} // namespace

// An unknown kind falls back to index 0 so that the array is not read past its end.
std::string_view dataKindName(DataKind kind) { return dataKinds[isKnown(kind) ? static_cast<uint8_t>(kind) : 0].fileName; }

std::string checkDataFile(DataKind kind, std::span<const uint8_t> bytes) {
    if (!isKnown(kind)) return "not a game data file";
    if (bytes.empty()) return "empty";
    // The kind is known by now, so the index is in range. For thing.bin 0x800000 >> 20 is 8, and
    // the message says "over 8 MB".
    const size_t limit = dataKinds[static_cast<uint8_t>(kind)].sizeLimit;
    if (bytes.size() > limit) return "over " + std::to_string(limit >> 20) + " MB";
    // Patches are plain text and may have any length.
    if (!isPatch(kind) && bytes.size() % 8 != 0) return "not whole cipher blocks (its size isn't a multiple of 8)";
    return {};
}

std::string checkPatchRecords(DataKind kind, std::span<const uint8_t> text) {
    if (!isKnown(kind)) return "not a game data file";
    try {
        const DataKind fileKind = fileKindOf(kind);
        if (const auto textKind = textKindOf(fileKind)) return checkTextPatchRecords(*textKind, asText(text));
        std::vector<std::string> problems;
        const auto entries = parseThingPatch(asText(text), &problems);
        if (!problems.empty()) return problems.front();
        return entries.empty() ? "no records" : "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string checkPatchOverHost(DataKind fileKind, std::span<const uint8_t> patchText, const std::filesystem::path& gameFolder,
                               bool solo, uint32_t hostFingerprint, DataSet& set) {
    if (!isKnown(fileKind) || isPatch(fileKind)) return "not a text table";
    const std::string name(dataKindName(fileKind));
    std::vector<uint8_t> hostBytes;
    try {
        // Reading has its own try so that a missing or unreadable file gives a message naming it
        // instead of the exception's wording.
        hostBytes = readFile(resolvePathNoCase(gameFolder, utf8ToPath(name)));
    } catch (const std::exception&) {
        return "the install's " + name + " can't be read";
    }
    uint32_t fingerprint = 0;
    try {
        const std::string_view text = asText(patchText);
        const auto textKind = textKindOf(fileKind);
        const std::string problem = textKind ? textPatchOverHost(fileKind, *textKind, std::move(hostBytes), text, solo, set, fingerprint)
                                             : thingPatchOverHost(std::move(hostBytes), text, set, fingerprint);
        if (!problem.empty()) return problem;
    } catch (const std::exception& e) {
        return e.what();
    }
    // By now the new database is in the set, while its fingerprint is written only after this
    // check. On a mismatch the caller has to drop the set, as loadDataSet does by throwing.
    if (hostFingerprint != 0 && hostFingerprint != fingerprint) {
        return "it gives another " + name + " over this install's than over the host's (the two installs' " + name + " differ)";
    }
    set.fingerprints[static_cast<uint8_t>(fileKind)] = fingerprint;
    return {};
}

std::string parseDataFile(DataKind kind, std::vector<uint8_t> bytes, bool solo, DataSet& set) {
    try {
        switch (kind) {
        case DataKind::ThingBin: return storeThingDb(loadThingDb(std::move(bytes), false), set);
        case DataKind::ModifierBin: return storeModifierDb(loadModifierBin(std::move(bytes), false), set);
        // The false keeps content pack patches out, so the file is judged on its own text.
        case DataKind::GamedataBin: return storeGamedataDb(loadGamedataBin(std::move(bytes), false), set);
        case DataKind::MonsterBin: return storeMonsterDb(loadMonsterBin(std::move(bytes), solo, false), set);
        case DataKind::SoundsetBin: return storeSoundsetDb(loadSoundsetBin(std::move(bytes), false), set);
        default: return "not a text table";
        }
    } catch (const std::exception& e) {
        return e.what();
    }
}

std::string storeThingDb(ThingDb db, DataSet& set) {
    // Like the other store functions, this one checks before moving, so a refused database leaves
    // the set as it was.
    if (db.types.empty()) return "no object types";
    if (db.types.size() > kMaxThingTypes) return "more than 32766 object types";
    set.thingDb = std::move(db);
    return {};
}

std::string storeModifierDb(ModifierDb db, DataSet& set) {
    // One filled list is enough; a file with only armor is accepted.
    if (db.weapons.empty() && db.armor.empty() && db.modifiers.empty()) return "no records";
    set.modifierDb = std::move(db);
    return {};
}

std::string storeGamedataDb(GamedataDb db, DataSet& set) {
    if (db.entries.empty()) return "no records";
    set.gamedataDb = std::move(db);
    return {};
}

std::string storeMonsterDb(MonsterDb db, DataSet& set) {
    if (db.records.empty()) return "no records";
    set.monsterDb = std::move(db);
    return {};
}

std::string storeSoundsetDb(SoundsetDb db, DataSet& set) {
    if (db.sets.empty()) return "no records";
    set.soundsetDb = std::move(db);
    return {};
}

DataSet loadDataSet(std::span<const DataFile> files, bool solo, const std::filesystem::path& gameFolder, bool markedKindsOnly) {
    DataSet set;
    for (const DataFile& file : files) {
        // Tested before the marked lookup, which would otherwise index past dataKinds; an unknown
        // kind therefore throws even when only marked kinds are wanted.
        if (!isKnown(file.kind)) throw std::runtime_error("a game data file of no known kind");
        if (markedKindsOnly && !dataKinds[static_cast<uint8_t>(file.kind)].marked) continue;
        std::string problem = checkDataFile(file.kind, file.bytes);
        if (isPatch(file.kind)) {
            if (problem.empty()) problem = checkPatchRecords(file.kind, file.bytes);
            // The patch goes over the game folder's file, not over a data file earlier in the
            // list. If both are given, the later one's database replaces the other.
            if (problem.empty()) problem = checkPatchOverHost(fileKindOf(file.kind), file.bytes, gameFolder, solo, file.hostFingerprint, set);
        } else if (problem.empty()) {
            // The listed files are const, so the bytes are copied here for the parser to decipher.
            problem = parseDataFile(file.kind, file.bytes, solo, set);
        }
        // what() is a C string and would end at the first zero byte of a problem that quotes file
        // text.
        if (!problem.empty()) throw std::runtime_error(std::string(dataKindName(file.kind)) + ": " + zeroBytesEscaped(problem));
    }
    return set;
}

} // namespace nox::things
