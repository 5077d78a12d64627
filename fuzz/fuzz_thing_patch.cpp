// thing.patch: read, apply over a small database, and write back what the writer accepts.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "formats/data/thing_patch.h"
#include "formats/data/thing_patch_apply.h"

using namespace nox::things;

// Checks that entries survive being written and parsed again. The parity of the input's size picks
// the last argument of applyThingPatch, so no byte of the text is spent on it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems;
    auto entries = parseThingPatch(text, &problems);

    ThingDb db;
    db.types.push_back({"Ghost", {"CLASS = MONSTER", "FLAGS = SHADOW", "SPEED = 3", "XFER = MonsterXfer"}});
    db.types.push_back({"Sword", {"CLASS = WEAPON", "SUBCLASS = SWORD", "WEIGHT = 10"}});
    db.types.back().menuIcon = ImageRef{12, 0, {}};
    db.reindex();
    (void)applyThingPatch(db, entries, size % 2 == 0);

    for (ThingPatchEntry& e : entries) {
        for (ThingPatchLine& line : e.lines) {
            // Left in place, that value would make the comparison below fail.
            if (line.remove) line = {line.key, {}, false, true};  // a removal's value isn't written
        }
    }
    std::string written;
    try {
        written = writeThingPatch(entries, "");
    } catch (const std::invalid_argument&) {
        // Entries the writer refuses leave no text to compare.
        return 0;
    }
    std::vector<std::string> again;
    // The parse must stay the left operand: it fills again before again.empty() is read. A
    // difference counts only when that parse reported no problem.
    if (parseThingPatch(written, &again) != entries && again.empty()) __builtin_trap();
    return 0;
}
