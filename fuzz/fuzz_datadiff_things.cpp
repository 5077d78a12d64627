// Two thing.bin databases parsed from the input's halves, diffed and turned into patches.
#include <cstddef>
#include <cstdint>

#include "formats/bytes/byte_io.h"
#include "formats/data/thing_db.h"
#include "tools/vardun_conv/datadiff/data_patches.h"
#include "tools/vardun_conv/datadiff/section_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const size_t half = size / 2;
        const nox::things::ThingDb game = nox::things::parseThingDb({data, half});
        const nox::things::ThingDb release = nox::things::parseThingDb({data + half, size - half});
        vd::DataDiff diff;
        diff.records = vd::diffThingDb(game, release);
        vd::makeDataPatches(diff, game, release, {}, {});
        if (diff.thingPatchCount > 0 && diff.thingPatch.empty()) __builtin_trap();
    } catch (const nox::FormatError&) {
    }
    return 0;
}
