// Text data files as documents: read a table and a patch of one kind, apply the patch, and check
// that the index the patch left (records and, for modifier.bin, the keys it knows) equals a fresh
// reading of the patched text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes/byte_io.h"
#include "formats/data/text_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto kind = static_cast<nox::things::TextKind>(data[0] & 3);
    const bool allowNew = (data[0] & 4) != 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t cut = rest.find("\n====\n");  // table, then the patch
    try {
        nox::things::TextTable table(kind, std::string(rest.substr(0, cut)));
        const auto patch = nox::things::readTextPatch(kind, cut == rest.npos ? std::string() : std::string(rest.substr(cut + 6)));
        (void)nox::things::applyTextPatch(table, patch, allowNew);
        const nox::things::TextTable fresh(kind, table.text);
        if (fresh.records != table.records || fresh.contentEnd != table.contentEnd) __builtin_trap();
        // The keys the edited table knows are those some record of the section's family holds.
        if (kind == nox::things::TextKind::Modifier) {
            const auto family = [](std::string_view s) { return s == "WEAPON_DEFINITIONS" ? 0 : s == "ARMOR_DEFINITIONS" ? 1 : 2; };
            for (const auto& p : patch.records) {
                for (const auto& e : p.entries) {
                    bool held = false;
                    for (const auto& r : fresh.records) {
                        if (family(r.section) != family(p.section)) continue;
                        for (const auto& x : r.entries) held = held || x.key == e.key;
                    }
                    if (table.isKnownKey(p.section, e.key) != held) __builtin_trap();
                }
            }
        }
    } catch (const nox::FormatError&) {
    }
    return 0;
}
