// Two thing.bin databases parsed from the input's halves, diffed and turned into patches. The
// thing.patch must apply over the game's types as the data set loader applies it, and every type
// both have must then read as the release's CLASS and SUBCLASS bits, unless a not-carried text
// names that key or the whole type.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/bytes/byte_io.h"
#include "formats/data/thing_db.h"
#include "formats/data/thing_patch.h"
#include "formats/data/thing_patch_apply.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"

namespace {

bool named(const std::vector<std::string>& notCarried, const std::string& label, const std::string& key) {
    for (const std::string& text : notCarried) {
        if (text.starts_with(label + ": ") || text.starts_with(label + " (") || text.starts_with(label + "." + key)) return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const size_t half = size / 2;
        const nox::things::ThingDb game = nox::things::parseThingDb({data, half});
        const nox::things::ThingDb release = nox::things::parseThingDb({data + half, size - half});
        vd::DataDiff diff;
        diff.records = vd::diffThingDb(game, release);
        vd::makeDataPatches(diff, game, release, {}, {});
        if (diff.thingPatchCount > 0 && diff.thingPatch.empty()) __builtin_trap();

        nox::things::ThingDb patched = game;
        std::vector<std::string> problems;
        const auto entries = nox::things::parseThingPatch(diff.thingPatch, &problems);
        const nox::things::ThingPatchResult applied = nox::things::applyThingPatch(patched, entries, true);
        if (!problems.empty() || !applied.problems.empty()) __builtin_trap();

        // Types by their labels' keys: a patch changes only the types both have, in place.
        const std::vector<std::string> gameKeys = vd::sectionKeys<nox::things::ThingType>(game.types);
        const std::vector<std::string> releaseKeys = vd::sectionKeys<nox::things::ThingType>(release.types);
        std::unordered_map<std::string_view, size_t> releasePlace;
        for (size_t j = 0; j < releaseKeys.size(); ++j) releasePlace.emplace(releaseKeys[j], j);
        for (size_t i = 0; i < gameKeys.size(); ++i) {
            const auto found = releasePlace.find(gameKeys[i]);
            if (found == releasePlace.end()) continue;
            const nox::things::ThingType& p = patched.types[i];
            const nox::things::ThingType& r = release.types[found->second];
            const std::string label = "thing.bin THNG " + gameKeys[i];
            if (p.computeClassBits() != r.computeClassBits() && !named(diff.notCarried, label, "CLASS")) __builtin_trap();
            if (p.computeSubclassBits() != r.computeSubclassBits() && !named(diff.notCarried, label, "SUBCLASS")) {
                __builtin_trap();
            }
        }
    } catch (const nox::FormatError&) {
    }
    return 0;
}
