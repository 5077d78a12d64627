// What the comparison of a release's own thing.bin and modifier.bin with the game's hands to the
// converter's run: every differing record, the two patch texts and what no patch can carry.
// Plain values; a default DataDiff is empty with both counts 0.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vd {

// Frozen values: the kind is indexed into the words "added", "changed", "removed".
enum class DiffKind : std::uint8_t {
    added = 0,   // only the release has the record
    changed = 1, // both have it, with a different text or place
    removed = 2, // only the game has it
};

struct DiffRecord {
    std::string file;    // "thing.bin" or "modifier.bin"
    std::string section; // FLOR EDGE WALL AUD AVNT SPEL ABIL IMAG THNG, or the modifier.bin section
    std::string key;     // the record's name and its count among that name's (keyOfName)
    DiffKind kind = DiffKind::added;
    // "+ " lines of an added record, "- " lines of a removed one; a changed one has an optional
    // "place <old> -> <new>" first, then its "- " lines, then its "+ " lines.
    std::vector<std::string> lines;
    bool namedByMaps = false; // set by markNamedRecords
};

struct DataDiff {
    std::filesystem::path releaseFolder;    // copied from the argument, also when empty
    std::vector<std::string> filesCompared; // "thing.bin" then "modifier.bin", each when it compared
    std::vector<DiffRecord> records;        // thing.bin's records, then modifier.bin's
    std::vector<std::string> errors;
    std::string thingPatch;    // empty when no object type is carried
    std::string modifierPatch; // with the rules' modifiers.patch text appended
    std::uint64_t thingPatchCount = 0;    // object types in thingPatch
    std::uint64_t modifierPatchCount = 0; // entries made, plus the rules text's "NEW " lines
    // One text per difference no patch carries: the record's label (file, section and key
    // joined by blanks) and then the reason.
    std::vector<std::string> notCarried;
    std::string applyError; // why the patches don't apply over the game folder's files
    // The records that the patches, applied over the game folder's files, still don't give as
    // the release has them, and that notCarried doesn't explain; each has its text in errors.
    std::uint64_t patchMismatches = 0;
    // The maps' calls that change game data at run time; filled by the converter's run.
    std::vector<std::string> runTimeChanges;
};

} // namespace vd
