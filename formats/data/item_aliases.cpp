/*
 * Keeps installed alias sets in a process-wide registry and points an atomic at the current one.
 * setItemAliases finishes a set before it stores the pointer with release order, and findItemAlias
 * loads it with acquire, so a reader finds the map complete. The sets are held by unique_ptr, so
 * their addresses survive growth of the vector.
 */
#include "formats/data/item_aliases.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace nox::things {

namespace {

struct AliasRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<const ItemAliasSet>> sets;
    std::atomic<const ItemAliasSet*> current{nullptr};
};

AliasRegistry& registry() {
    static AliasRegistry r;
    return r;
}

template <size_t N>
uint32_t bitOf(const std::array<ItemBit, N>& table, std::string_view name) {
    for (const ItemBit& row : table) {
        if (row.name == name) return row.bit;
    }
    return 0;
}

} // namespace

void setItemAliases(std::vector<std::pair<std::string, std::string>> pairs) {
    AliasRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    // Only the pointer is dropped; the sets stay, so results of earlier look-ups remain valid.
    if (pairs.empty()) {
        reg.current.store(nullptr, std::memory_order_release);
        return;
    }
    for (const auto& set : reg.sets) {
        // The order of the pairs counts: the same pairs in another order make a new set.
        if (set->pairs == pairs) {
            reg.current.store(set.get(), std::memory_order_release);
            return;
        }
    }
    auto set = std::make_unique<ItemAliasSet>();
    set->aliases.max_load_factor(1.0f);
    set->aliases.reserve(pairs.size());
    for (const auto& [alias, stock] : pairs) {
        // The first pair of an alias name counts.
        set->aliases.try_emplace(alias, ItemAlias{stock, bitOf(itemAliasWeaponBits, stock), bitOf(itemAliasArmorBits, stock)});
    }
    // Moved only now, because the loop above reads the names from it.
    set->pairs = std::move(pairs);
    reg.sets.reserve(reg.sets.size() + 1);  // so that the push_back below cannot throw
    const ItemAliasSet* installed = set.get();
    reg.sets.push_back(std::move(set));
    reg.current.store(installed, std::memory_order_release);
}

const ItemAlias* findItemAlias(std::string_view name) {
    const ItemAliasSet* set = registry().current.load(std::memory_order_acquire);
    if (!set) return nullptr;
    auto it = set->aliases.find(name);
    return it == set->aliases.end() ? nullptr : &it->second;
}

size_t itemAliasSetCount() {
    AliasRegistry& reg = registry();
    std::lock_guard lock(reg.mutex);
    return reg.sets.size();
}

} // namespace nox::things
