// modifier.bin texts from the input's two halves: entries, the diff (after the game's reader)
// and the modifier patch, which the text-patch applier must take over the game's text whole.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes/byte_io.h"
#include "formats/data/text_patch.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view game = input.substr(0, size / 2);
    const std::string_view release = input.substr(size / 2);
    vd::DataDiff diff;
    (void)vd::modifierEntries(input);
    bool readable = true;  // both texts pass the game's reader, as the comparison requires
    try {
        diff.records = vd::diffModifierText(game, release);
    } catch (const nox::FormatError&) {
        readable = false;
        diff.records = vd::diffModifierEntries(vd::modifierEntries(game), vd::modifierEntries(release));
    }
    vd::makeDataPatches(diff, {}, {}, game, release);
    if (diff.modifierPatchCount > 0 && diff.modifierPatch.empty()) __builtin_trap();
    // Every statement written over a game text that the game reads is one the text-patch applier
    // takes: one it refused would make the whole patch fail.
    if (readable && !diff.modifierPatch.empty()) {
        try {
            nox::things::TextTable table(nox::things::TextKind::Modifier, std::string(game));
            const auto patch = nox::things::readTextPatch(nox::things::TextKind::Modifier, diff.modifierPatch);
            if (!nox::things::applyTextPatch(table, patch, true).problems.empty()) __builtin_trap();
        } catch (const nox::FormatError&) {
        }
    }
    return 0;
}
