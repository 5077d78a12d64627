/*
 * Runs each registered pack's patch against data a loader has just read. The three operations
 * share one pattern: copy the pack list, patch a scratch copy for each pack, and adopt that copy
 * only if the pack raised no problem, so a later pack builds on the earlier ones that succeeded.
 * Messages gather in a local list and go out together through report at the end. The thing.patch
 * operation also records which types were added and what they derive from, for the item aliases
 * and for contentPackTypeAdditions.
 */
#include "formats/data/content_packs.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "formats/data/csf_file.h"
#include "formats/data/item_aliases.h"
#include "formats/data/strings_patch.h"
#include "formats/data/text_patch.h"
#include "formats/data/text_table.h"
#include "formats/data/thing_db.h"
#include "formats/data/thing_patch.h"
#include "formats/data/thing_patch_apply.h"

namespace nox::things {

namespace {

// Every member besides the mutex is touched only while the mutex is held. reported outlives
// clearContentPacks, so a pack registered again and producing the same text stays silent.
struct Registry {
    std::mutex mutex;
    std::vector<ContentPack> packs;
    std::function<void(const std::string&)> sink;
    std::vector<std::string> pending;
    std::set<std::string> reported;
    PackTypeAdditions typeAdditions;
};

Registry& registry() {
    // A function-local static is built on first use, under the language's own guard against
    // concurrent initialisation, so registration also works from another file's static
    // initialiser.
    static Registry r;
    return r;
}

// Steps 1 and 2 of every operation: a copy of the packs, or nothing when none is registered.
std::optional<std::vector<ContentPack>> packsToApply() {
    // Working on a copy lets patches run unlocked, and a pack registered or cleared meanwhile does
    // not affect an operation already under way.
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (reg.packs.empty()) return std::nullopt;
    return reg.packs;
}

// Passes each message on once per process: to the sink when one is set, else to pending.
void report(const std::vector<std::string>& messages) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (const std::string& m : messages) {
        // A text is marked as seen before it is delivered, so one that went to pending is not sent
        // again to a sink set later.
        if (!reg.reported.insert(m).second) continue;
        if (reg.sink) {
            reg.sink(m);
        } else {
            reg.pending.push_back(m);
        }
    }
}

std::string countText(size_t n) { return std::to_string(n); }

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (const std::string& t : texts) {
        if (!out.empty()) out += separator;
        out += t;
    }
    return out;
}

std::string asText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A pack's patch file, found without regard to the case of its name.
std::vector<uint8_t> readPackFile(const ContentPack& pack, std::string_view fileName) {
    return readFile(resolvePathNoCase(pack.folder, utf8ToPath(fileName)));
}

void append(std::vector<std::string>& to, std::vector<std::string> from) {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

bool ThingDb::applyPackPatches() {
    const auto packs = packsToApply();
    if (!packs) return false;
    std::vector<std::string> messages;
    PackTypeAdditions additions;
    // The stock base of every type the packs made so far, by its exact name.
    std::unordered_map<std::string, std::string> baseOf;
    // Types from this index on count as added by packs; it is taken before the first patch runs.
    const size_t typesBefore = types.size();
    bool anyPatch = false;
    for (const ContentPack& pack : *packs) {
        if (!pack.patchesThing) continue;
        // Set before the patch is even read: the result says that a pack had a patch, not that one
        // was kept.
        anyPatch = true;
        const std::string prefix = pack.name + "/thing.patch: ";
        try {
            std::vector<std::string> parseProblems;
            const std::vector<ThingPatchEntry> entries = parseThingPatch(asText(readPackFile(pack, "thing.patch")), &parseProblems);
            // Patching a copy means that a throw or a problem halfway leaves this database as the
            // last accepted pack left it.
            ThingDb patched = *this;
            const ThingPatchResult result = applyThingPatch(patched, entries, false);
            // Warnings do not count here: they are reported, but the patch is still kept.
            const bool kept = parseProblems.empty() && result.problems.empty();

            std::vector<std::string> packMessages;
            if (kept) {
                std::string summary = prefix + countText(result.changes.size()) + " changed";
                if (!result.added.empty()) summary += ", " + countText(result.added.size()) + " types added";
                packMessages.push_back(std::move(summary));
            } else {
                packMessages.push_back(prefix + "not applied (" + countText(parseProblems.size() + result.problems.size()) +
                                       " problems)");
            }
            for (const std::string& problem : parseProblems) packMessages.push_back(pack.name + "/" + problem);
            for (const std::string& problem : result.problems) packMessages.push_back(prefix + problem);
            for (const std::string& warning : result.warnings) packMessages.push_back(prefix + "warning: " + warning);

            std::vector<std::pair<std::string, std::string>> newBases;
            if (kept) {
                // Bases are gathered in a copy too, starting from those of earlier packs.
                std::unordered_map<std::string, std::string> packBaseOf = baseOf;
                for (const ThingPatchEntry& entry : entries) {
                    if (entry.like.empty()) continue;
                    // Chains are flattened to the first base. If B is like A, and C is then like
                    // B, the lookup finds B's base A and records A for C. This depends on entry
                    // order: a like that names a type not yet recorded is taken as the base
                    // itself.
                    const auto earlier = packBaseOf.find(entry.like);
                    std::string base = earlier != packBaseOf.end() ? earlier->second : entry.like;
                    // try_emplace takes a copy of base, so the move in the next statement is fine;
                    // when a name recurs, the first base stays.
                    packBaseOf.try_emplace(entry.name, base);
                    newBases.emplace_back(entry.name, std::move(base));
                }
                *this = std::move(patched);
                baseOf = std::move(packBaseOf);
                if (!result.added.empty()) additions.packsAddingTypes.push_back(pack.name);
                additions.newTypeBases.insert(additions.newTypeBases.end(), newBases.begin(), newBases.end());
            }
            append(messages, std::move(packMessages));
        } catch (const std::exception& e) {
            // packMessages joins messages at the end of the try block, so a pack whose reading,
            // parsing or patching throws leaves this single line. The loop goes on with the next
            // pack.
            messages.push_back(prefix + "not applied: " + e.what());
        }
    }
    // The comparison covers all packs together: growth from 1000 to 1003 types gives a count of 3
    // and one message naming every pack that added some.
    if (types.size() > typesBefore) {
        additions.addedTypeCount = static_cast<uint32_t>(types.size() - typesBefore);
        additions.addedTypesFingerprint = fingerprint(typesBefore);
        messages.push_back(format("content packs add %u object types (%s): only Orvane games with the same packs can "
                                  "join a game this one hosts, and this one can join only hosts with the same packs "
                                  "or with none that add types",
                                  additions.addedTypeCount, joined(additions.packsAddingTypes, ", ").c_str()));
    }
    // report takes the registry's mutex itself, so it must run before the lock below; std::mutex
    // cannot be locked twice by one thread.
    report(messages);
    // Has to come before additions is moved into the registry. Aliases and typeAdditions are
    // replaced on every run that finds packs, even with empty lists, so results of an earlier load
    // do not pile up.
    setItemAliases(additions.newTypeBases);
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.typeAdditions = std::move(additions);
    return anyPatch;
}

bool applyPackTextPatches(TextKind kind, std::vector<uint8_t>& bytes) {
    const auto packs = packsToApply();
    if (!packs) return false;
    auto patchesKind = [kind](const ContentPack& pack) {
        return std::find(pack.textKinds.begin(), pack.textKinds.end(), kind) != pack.textKinds.end();
    };
    // Asked before the data is parsed, so a file that no pack patches keeps its exact bytes.
    if (std::none_of(packs->begin(), packs->end(), patchesKind)) return false;

    std::vector<std::string> messages;
    const std::string fileName = patchFileName(kind);
    try {
        // A data file whose own grammar is broken (modifier.bin) is left to its loader to report.
        TextTable table(kind, asText(bytes));
        for (const ContentPack& pack : *packs) {
            if (!patchesKind(pack)) continue;
            const std::string prefix = pack.name + "/" + fileName + ": ";
            try {
                const TextTable patch = readTextPatch(kind, asText(readPackFile(pack, fileName)));
                // The table moves forward only when a pack has no problems; otherwise the next
                // pack starts from the same table as this one did.
                TextTable patched = table;
                const TextPatchResult result = applyTextPatch(patched, patch, false);
                std::vector<std::string> packMessages;
                if (result.problems.empty()) {
                    packMessages.push_back(prefix + countText(result.changes.size()) + " changed, " +
                                           countText(result.added.size()) + " added, " +
                                           countText(result.removed.size()) + " removed");
                    table = std::move(patched);
                } else {
                    packMessages.push_back(prefix + "not applied (" + countText(result.problems.size()) + " problems)");
                    for (const std::string& problem : result.problems) packMessages.push_back(prefix + problem);
                }
                append(messages, std::move(packMessages));
            } catch (const std::exception& e) {
                messages.push_back(prefix + "not applied: " + e.what());
            }
        }
        // Written back once, after the last pack. If the data file itself cannot be parsed,
        // control goes to the outer catch and bytes stays as it was passed in.
        bytes.assign(table.text.begin(), table.text.end());
    } catch (const std::exception& e) {
        // This outer catch gives up on all packs for the file, whereas the inner one costs a
        // single pack. The function still returns true in both cases.
        messages.push_back(std::string(textKindName(kind)) + ": the content packs' patches not applied: " + e.what());
    }
    report(messages);
    return true;
}

bool applyPackStrings(std::vector<uint8_t>& bytes) {
    const auto packs = packsToApply();
    if (!packs) return false;
    // As with the text files, the string table is not decoded unless some pack patches it.
    if (std::none_of(packs->begin(), packs->end(), [](const ContentPack& p) { return p.patchesStrings; })) return false;

    std::vector<std::string> messages;
    try {
        CsfFile file = CsfFile::read(bytes);
        for (const ContentPack& pack : *packs) {
            if (!pack.patchesStrings) continue;
            const std::string prefix = pack.name + "/strings.patch: ";
            try {
                std::vector<std::string> parseProblems;
                const std::vector<StringsPatchLine> lines = parseStringsPatch(readPackFile(pack, "strings.patch"), &parseProblems);
                CsfFile patched = file;
                const StringsPatchResult result = applyStringsPatch(patched, lines);
                // Problems from parsing and from applying weigh the same: one bad line in
                // strings.patch rejects the pack's whole patch.
                const bool kept = parseProblems.empty() && result.problems.empty();
                std::vector<std::string> packMessages;
                if (kept) {
                    packMessages.push_back(prefix + countText(result.changed.size()) + " changed, " +
                                           countText(result.added.size()) + " added");
                } else {
                    packMessages.push_back(prefix + "not applied (" +
                                           countText(parseProblems.size() + result.problems.size()) + " problems)");
                }
                for (const std::string& problem : parseProblems) packMessages.push_back(pack.name + "/" + problem);
                for (const std::string& problem : result.problems) packMessages.push_back(prefix + problem);
                if (kept) file = std::move(patched);
                append(messages, std::move(packMessages));
            } catch (const std::exception& e) {
                messages.push_back(prefix + "not applied: " + e.what());
            }
        }
        // The table is written out again even when every pack was refused. bytes is assigned only
        // once write has returned, so an exception from read or write leaves the caller's data
        // alone.
        bytes = file.write();
    } catch (const std::exception& e) {
        messages.push_back(std::string("nox.csf: the content packs' strings not applied: ") + e.what());
    }
    report(messages);
    return true;
}

void registerContentPack(ContentPack pack) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // List order is patch order, and there is no check for duplicates: a pack registered twice is
    // applied twice. Data that was patched earlier is not revisited.
    reg.packs.push_back(std::move(pack));
}

void clearContentPacks() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Only the packs go. The sink, the pending and reported texts and the last typeAdditions
    // remain, and since operations now return early, those additions stay until packs are applied
    // again.
    reg.packs.clear();
}

void setContentPackSink(std::function<void(const std::string&)> sink) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // An empty function is accepted and sends later messages to pending again.
    reg.sink = std::move(sink);
}

std::vector<std::string> pendingContentPackMessages() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Returns a copy without draining the list, so a second call gives the same messages again.
    return reg.pending;
}

PackTypeAdditions contentPackTypeAdditions() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Holds zeros and empty lists until a thing.patch run has found registered packs.
    return reg.typeAdditions;
}

} // namespace nox::things
