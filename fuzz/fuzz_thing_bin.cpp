// thing.bin parsing over deciphered bytes, and the look-ups, the content catalogue and the
// value sets over whatever it read.
#include <cstddef>
#include <cstdint>

#include "formats/bytes/byte_io.h"
#include "formats/data/thing_db.h"
#include "formats/script/content_catalog.h"
#include "formats/script/value_sets.h"

// Passes one parsed database through each stage, so the later ones work on whatever types the
// input gave. A FormatError is an ordinary refusal of the input; an exception of another type
// escapes and ends the run as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const nox::things::ThingDb db = nox::things::parseThingDb({data, size});
        for (const nox::things::ThingType& t : db.types) {
            // Requires a hit, not this very type, so types that share a name pass.
            if (db.typeByName(t.name) == nullptr) __builtin_trap();
            (void)nox::things::typeBits(t);
            (void)t.lastValue("XFER");
        }
        // The bound is inclusive: ids 0 and kSpellCount are both tried.
        for (uint32_t id = 0; id <= nox::things::kSpellCount; ++id) (void)db.spellById(id);
        (void)db.fingerprint(0);
        const nox::script::ContentCatalog catalog = nox::script::buildContentCatalog(db);
        if (catalog.entries.size() != db.types.size()) __builtin_trap();
        nox::script::ValueSetSources sources;
        sources.things = &db;
        (void)nox::script::makeValueSets(sources);
    } catch (const nox::FormatError&) {
    }
    return 0;
}
