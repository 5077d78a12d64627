#include "formats/data/content_packs.h"

#include <mutex>
#include <optional>
#include <set>

#include "formats/data/item_aliases.h"
#include "formats/data/thing_db.h"

namespace nox::things {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<ContentPack> packs;
    std::function<void(const std::string&)> sink;
    std::vector<std::string> pending;
    std::set<std::string> reported;
    PackTypeAdditions typeAdditions;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Steps 1 and 2 of every operation: a copy of the packs, or nothing when none is registered.
std::optional<std::vector<ContentPack>> packsToApply() {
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
        if (!reg.reported.insert(m).second) continue;
        if (reg.sink) {
            reg.sink(m);
        } else {
            reg.pending.push_back(m);
        }
    }
}

// The appliers of the patch texts are not part of this build yet: a pack that carries a patch
// gets the "not applied" message of a patch that could not be read, and the data stay as they
// are.
constexpr const char* kNotApplied = "not applied: content pack patches are not supported by this build";

} // namespace

bool ThingDb::applyPackPatches() {
    const auto packs = packsToApply();
    if (!packs) return false;
    std::vector<std::string> messages;
    PackTypeAdditions additions;
    bool anyPatch = false;
    for (const ContentPack& pack : *packs) {
        if (!pack.patchesThing) continue;
        anyPatch = true;
        messages.push_back(pack.name + "/thing.patch: " + kNotApplied);
    }
    report(messages);
    setItemAliases(additions.newTypeBases);
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.typeAdditions = std::move(additions);
    return anyPatch;
}

bool applyPackTextPatches(TextKind kind, std::vector<uint8_t>& bytes) {
    (void)bytes;  // left as read until the text patches can be applied
    const auto packs = packsToApply();
    if (!packs) return false;
    std::vector<std::string> messages;
    bool anyPatch = false;
    const std::string fileName = patchFileName(kind);
    for (const ContentPack& pack : *packs) {
        bool lists = false;
        for (TextKind k : pack.textKinds) lists = lists || k == kind;
        if (!lists) continue;
        anyPatch = true;
        messages.push_back(pack.name + "/" + fileName + ": " + kNotApplied);
    }
    report(messages);
    return anyPatch;
}

bool applyPackStrings(std::vector<uint8_t>& bytes) {
    (void)bytes;  // left as read until the strings patches can be applied
    const auto packs = packsToApply();
    if (!packs) return false;
    bool anyPatch = false;
    for (const ContentPack& pack : *packs) anyPatch = anyPatch || pack.patchesStrings;
    if (!anyPatch) return false;
    report({std::string("nox.csf: the content packs' strings ") + kNotApplied});
    return true;
}

void registerContentPack(ContentPack pack) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.packs.push_back(std::move(pack));
}

void clearContentPacks() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.packs.clear();
}

void setContentPackSink(std::function<void(const std::string&)> sink) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    reg.sink = std::move(sink);
}

std::vector<std::string> pendingContentPackMessages() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.pending;
}

PackTypeAdditions contentPackTypeAdditions() {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.typeAdditions;
}

} // namespace nox::things
