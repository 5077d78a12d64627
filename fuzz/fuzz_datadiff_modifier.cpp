// modifier.bin texts from the input's two halves: entries, the diff (after the game's reader)
// and the modifier patch, which the text-patch applier must take over the game's text whole.
// What follows a 0xFF byte, when there is one, is a rules text for the patch: whenever it and
// the patch each apply alone over the game's text (as the data set loader checks a patch: its
// records closed, then the applier), the whole applies too, and means the patch with the rules'
// text applied over it (as the applier model applies them, field by field as the game reads them).
// A rules part that begins with 0x01 is made from its bytes over the game's entries instead:
// blocks naming an entry, a NEW record made like one, a NEW record named again, a NEW record made
// like another (a chain), each setting keys (again) or removing them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bytes/byte_io.h"
#include "formats/data/data_set.h"
#include "formats/data/text_patch.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"
#include "tests/tools/vardun_conv/datadiff/patch_model.h"

namespace {

// The rules text the bytes choose (see above).
std::string generatedRules(std::string_view game, std::string_view bytes) {
    const std::vector<vd::ModifierEntry> entries = vd::modifierEntries(game);
    if (entries.empty()) return {};
    size_t at = 0;
    const auto next = [&]() -> size_t { return at < bytes.size() ? static_cast<uint8_t>(bytes[at++]) : 0; };
    static constexpr const char* values[] = {"9", "FireEffect 1", "StunEffect 2", "ALL_WEAPONS", "", "1 2 3"};
    std::vector<std::pair<std::string, std::string>> made; // section, name of each NEW record
    std::string text;
    std::string open; // the section whose block is still open
    for (size_t blocks = next() % 6 + 1; blocks > 0; --blocks) {
        const vd::ModifierEntry& e = entries[next() % entries.size()];
        std::vector<const std::pair<std::string, std::string>*> here;
        for (const auto& m : made) {
            if (m.first == e.section) here.push_back(&m);
        }
        std::string line = e.name;
        const size_t kind = next() % 4;
        if ((kind == 1 || kind == 3) || (kind == 2 && here.empty())) {
            const std::string like = kind == 3 && !here.empty() ? here[next() % here.size()]->second : e.name;
            const std::string name = "Xtra" + std::to_string(made.size());
            line = "NEW " + name + " LIKE " + like;
            made.emplace_back(e.section, name);
        } else if (kind == 2) {
            line = here[next() % here.size()]->second;
        }
        if (open != e.section || next() % 2 == 0) {
            if (!open.empty()) text += "END\n";
            text += e.section + "\n";
            open = e.section;
        }
        text += "  " + line + "\n";
        for (size_t n = next() % 4; n > 0; --n) {
            // A key of the entry, or of another entry of the section.
            const vd::ModifierEntry& from = next() % 3 == 0 ? entries[next() % entries.size()] : e;
            if (from.lines.empty()) continue;
            const std::string key(vd::keyAndValue(from.lines[next() % from.lines.size()]).first);
            if (next() % 3 == 0) {
                text += "    -" + key + " = ;\n";
            } else {
                text += "    " + key + " = " + values[next() % std::size(values)] + ";\n";
            }
        }
        text += "  END\n";
    }
    return text + "END\n";
}

// Whether the patch applies over the game's text as the data set loader applies it.
bool applies(std::string_view game, const std::string& patch) {
    if (!nox::things::checkPatchRecords(nox::things::DataKind::ModifierPatch, nox::asBytes(patch)).empty()) return false;
    try {
        nox::things::TextTable table(nox::things::TextKind::Modifier, std::string(game));
        return nox::things::applyTextPatch(table, nox::things::readTextPatch(nox::things::TextKind::Modifier, patch), true)
            .problems.empty();
    } catch (const nox::FormatError&) {
        return false;
    }
}

// Over the game's text the whole reads as the patch with the rules' text applied over it, where
// the model reads the game's text and applies the patch as the library's applier does (the
// comparison of the two applies only there).
void meansTheRulesOverThePatch(std::string_view game, const std::string& patch, const std::string& rules,
                               const std::string& whole) {
    std::optional<vd::test::ModelFile> meaning = vd::test::modelRead(std::string(game), false);
    const auto own = patch.empty() ? std::optional<vd::test::ModelFile>(vd::test::ModelFile{})
                                   : vd::test::modelRead(patch, true);
    const auto rulesModel = vd::test::modelRead(rules, true);
    const auto wholeModel = whole.empty() ? std::optional<vd::test::ModelFile>(vd::test::ModelFile{}) : vd::test::modelRead(whole, true);
    if (!meaning || !own || !rulesModel || !wholeModel) return;
    std::optional<vd::test::ModelFile> patched = meaning;
    if (!vd::test::modelApply(*meaning, *own).empty()) return;
    vd::test::modelApply(*meaning, *rulesModel, true);
    if (!vd::test::modelApply(*patched, *wholeModel).empty()) __builtin_trap();
    try {
        if (!vd::test::modelFieldDifferences(*patched, *meaning).empty()) {
            __builtin_trap();
        }
    } catch (const nox::FormatError&) {
        // A value the game's reader refuses (a colour) in one of the written files.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view rules;
    if (const size_t cut = input.find('\xff'); cut != std::string_view::npos) {
        rules = input.substr(cut + 1);
        input = input.substr(0, cut);
    }
    const std::string_view game = input.substr(0, input.size() / 2);
    const std::string_view release = input.substr(input.size() / 2);
    vd::DataDiff diff;
    (void)vd::modifierEntries(input);
    bool readable = true;  // both texts pass the game's reader, as the comparison requires
    try {
        diff.records = vd::diffModifierText(game, release);
    } catch (const nox::FormatError&) {
        readable = false;
        diff.records = vd::diffModifierEntries(vd::modifierEntries(game), vd::modifierEntries(release));
    }
    std::string gameText(game);
    const vd::ModifierSides sides = vd::readModifierSides(gameText, release);
    const vd::MadePatches made = vd::makeDataPatches(diff, {}, {}, sides);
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
    if (readable && !rules.empty()) {
        const std::string rulesText = rules.front() == '\x01' ? generatedRules(game, rules.substr(1)) : std::string(rules);
        const vd::JoinedModifierPatch joined =
            vd::withRulesModifierPatch(sides.applierKeys, std::string(game), diff.modifierPatch, made, rulesText);
        const std::string& whole = joined.text;
        // A refused rules text leaves the comparison's own patch as it is.
        if (!joined.refusal.empty() && whole != diff.modifierPatch) __builtin_trap();
        if ((diff.modifierPatch.empty() || applies(game, diff.modifierPatch)) && applies(game, rulesText)) {
            // Each part applies alone: the whole joins, applies and means the rules over the patch,
            // unless what the rules' text leaves an entry as is something no patch states.
            if (!joined.refusal.empty() && joined.refusal.find(" as the rules' text leaves it: ") == std::string::npos) {
                __builtin_trap();
            }
            if (!joined.refusal.empty()) return 0;
            if (!whole.empty() && !applies(game, whole)) __builtin_trap();
            meansTheRulesOverThePatch(game, diff.modifierPatch, rulesText, whole);
        }
    }
    return 0;
}
