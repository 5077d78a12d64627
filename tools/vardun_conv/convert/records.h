// The records that carry one map's conversion from the map converter through the Converter and
// its passes to the per-map output files, the map issues and the reports. Plain values with
// their defaults; the passes that fill each field are named beside it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/data/thing_records.h"
#include "formats/map/map_container.h"
#include "formats/script/script_file.h"

namespace vd {

// A finding about one function: {function, what}. The conversion record writes it as an object
// with those two keys.
struct Note {
    std::string function;
    std::string what;

    bool operator==(const Note&) const = default;
};

// One renamed exit destination, as written before and after the renaming.
struct ExitRename {
    std::string from;
    std::string to;

    bool operator==(const ExitRename&) const = default;
};

// Bits of TextRecord::untold.
inline constexpr uint8_t kUntoldKorean = 1;
inline constexpr uint8_t kUntoldRussian = 2;
inline constexpr uint8_t kUntoldEnglish = 4;

// One merged text of a map's language branches; the tally keeps them in order of their ids.
struct TextRecord {
    int32_t id = 0;
    // The wording per language, as the bytes of the map's string constants, with {1} to {6}
    // where the joined values go; empty for a language without a branch of its own.
    std::string ko;
    std::string ru;
    std::string en;
    std::string values;  // one character per joined value: 'i' int, 's' string
    uint8_t untold = 0;  // kUntold* bits: a branch of its own that makes no such call
    bool own = false;    // an overlay call only some languages make, kept as the map's own text

    bool operator==(const TextRecord&) const = default;
};

// One portrait made from a picture function; the tally keeps them by picture function index,
// then image number.
struct Portrait {
    std::string asset;    // "portraits/<name>", at most 31 characters
    std::string function; // the picture function
    std::string user;     // the function whose AddImageFromResource swapped the picture in
    std::string replaced; // the first image record name carrying the swapped image number
    int32_t image = 0;    // the swapped image number (a picture index of thing.bin)
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // RGBA8, rows from the top, width * height * 4 bytes
    uint64_t storyPics = 0;      // StoryPic calls that now name the asset

    bool operator==(const Portrait&) const = default;
};

// One creature profile found in the script; the tally keeps them in order of id.
struct CreatureProfile {
    int32_t id = 0;           // 1, 2, 3, ... in order of first finding
    std::string function;     // the profile function that first gave it
    std::string table;        // its record-builder function
    float speed = 0.0f;       // word 137 of the creature's record, kept as its 32 bits
    float speedNow = 0.0f;    // word 136
    int32_t health = -1;      // health (= most health); -1 when no health block is set
    std::string voice;        // the sound set's name from the voice rows; empty for none
    // One (key, Luau value text) per word row of creatures.tsv, rules' order, skip rows left out.
    std::vector<std::pair<std::string, std::string>> record;

    bool operator==(const CreatureProfile&) const = default;
};

// Why an override was not applied. The numbers are fixed; the conversion record writes the
// words in the comments.
enum class RefusalWhy : uint8_t {
    Changed = 0,    // "changed": the map's function has another hash
    NoHash = 1,     // "noHash": the override records no hash
    NoFunction = 2, // "noFunction": the map lacks the function
    DoesntFit = 3,  // "doesntFit": refused after a failed compile or fit
};

// One override that was not applied.
struct Refusal {
    std::string function;
    std::string file;
    RefusalWhy why = RefusalWhy::Changed;
    std::string detail;

    bool operator==(const Refusal&) const = default;
};

// What a map's failure is, carried with the result so that the run's advice follows from it.
enum class FailureKind : uint8_t {
    None = 0,
    Conversion = 1,  // the conversion failed: the map or the converter (send the report)
    Rules = 2,       // the map's row of maps.tsv is at fault (fix the row)
    ScriptLacks = 3, // the map's script names a string, function or variable it lacks
    Rebuild = 4,     // the converted script can't be rebuilt whole from its source
    Map = 5,         // the game can't load the map, or its exits can't be renamed (fix the map)
    Unlowered = 6,   // the map's script holds a memory trick or code the converter doesn't lower
    Converter = 7,   // the converter's own fault: code the map's script had right, broken by it
};

// The converter checks of one converted script.
struct CheckResult {
    bool noMemoryBuiltins = false;   // no builtin outside 0-210, 1034 and 1051
    bool indicesKept = false;        // every function of the input still at its index, same shape
    bool checkClean = false;         // every function passes the code check
    bool recompileIdentical = false; // set by the round trip only
    std::vector<std::string> checkProblems;
    // When the code check fails: what the first failing function's problem is (ScriptLacks,
    // Unlowered, or Converter when the map's own function passed the check); else None.
    FailureKind codeFault = FailureKind::None;

    bool operator==(const CheckResult&) const = default;
};

// The result of the decompile and recompile round trip.
struct RoundTrip {
    std::string source;                                  // decompiled converted script
    std::optional<nox::script::ScriptFile> recompiled;   // empty when source did not compile
    std::vector<std::string> compileWarnings;            // every diagnostic, file name "source"
    std::string refusal; // the decompiler's note when it refused the converted script whole
    // Why the recompiled script isn't the converted one with every function and its code (the
    // refusal, no recompile, another function count, a function emptied or cut short); empty
    // when it is. Only a script rebuilt whole goes into the map.
    std::string rebuildProblem;
    uint64_t gotoFunctions = 0;                          // functions printed only with gotos
    CheckResult checks;
};

// One text of the release's string tables for a map.
struct ReleaseText {
    std::string key; // the label as the first table that has it writes it
    std::string ko;
    std::string ru;
    std::string en;

    bool operator==(const ReleaseText&) const = default;
};

// The counters and lists of one Converter run. The comment after each field gives the key
// under which the conversion record writes it ("sites" and "languageBranches" are objects
// that gather several fields; "-" means the record does not write it).
struct ConversionTally {
    uint64_t functions = 0;        // "functions"
    uint64_t libraryFunctions = 0; // "libraryFunctions"
    uint64_t reachable = 0;        // "reachable"
    uint64_t prologuesRemoved = 0; // "prologuesRemoved"
    uint64_t stores = 0;           // "sites" . "stores"
    uint64_t reads = 0;            // "sites" . "reads"
    uint64_t incDec = 0;           // "sites" . "incDec"
    uint64_t identities = 0;       // "sites" . "identities"
    uint64_t dispatch = 0;         // "sites" . "dispatch"
    uint64_t host = 0;             // "sites" . "host"
    uint64_t questNames = 0;       // "sites" . "questNames"
    uint64_t stringIds = 0;        // "sites" . "stringIds"
    std::map<std::string, uint64_t> luauCalls; // "luauCalls"
    std::map<std::string, uint64_t> dropped;   // "dropped"
    uint64_t loweredFunctions = 0;             // "loweredFunctions"
    uint64_t keptFunctions = 0;                // "keptFunctions"
    std::vector<std::string> emptyStubs;       // "emptyStubs" (count), "emptyStubNames"
    std::vector<std::string> wrappers;         // "wrappers"
    std::vector<std::string> deadStubs;        // "deadStubs" (count), "deadStubNames"
    std::vector<std::string> todoLibrary;      // "todoLibrary"
    std::vector<Note> todoMemory;              // "todoMemory"
    std::vector<std::string> bodies;           // "bodies"
    std::vector<CreatureProfile> creatureProfiles; // "creatureProfiles"
    std::map<int32_t, std::string> stubNames;  // - (the Luau stubs file)
    std::map<std::string, uint64_t> luauNames; // "luauNames"
    std::vector<std::string> dispatchTargets;  // "dispatchTargets"
    std::vector<Note> badOffsets;              // "badOffsets"
    std::vector<Note> pastEndFixed;            // "pastEndFixed"
    std::vector<Note> slipsFixed;              // "slipsFixed"
    std::vector<Note> siteRewrites;            // "siteRewrites"
    std::map<int32_t, int32_t> itemUses;       // - (the Luau texts file's "uses"): thing type -> use function
    std::vector<Note> useScans;                // "useScans"
    std::vector<Note> overrides;               // "overrides"
    std::vector<Refusal> overridesRefused;     // "overridesRefused"
    std::vector<Note> warnings;                // "warnings"
    std::vector<Portrait> portraits;           // "portraits"
    uint64_t languageMerged = 0;               // "languageBranches" . "merged"
    uint64_t languageFallback = 0;             // "languageBranches" . "fallback"
    std::vector<Note> languageFallbacks;       // "languageFallbacks"
    uint64_t languagePartial = 0;              // "languageBranches" . "partial"
    std::vector<Note> languagePartials;        // "languagePartials"
    uint64_t languageStored = 0;               // "languageBranches" . "stored"
    uint64_t languageOwn = 0;                  // "languageBranches" . "own"
    std::vector<TextRecord> languageTexts;     // "languageBranches" . "texts" (count)
};

// One Converter run's outcome.
struct ScriptConversion {
    nox::script::ScriptFile script; // the converted script, written as SCRIPT03 and read back
    ConversionTally tally;
};

// What the Converter knows of a map besides its script. Lent to every Converter run of the map.
struct MapContext {
    std::vector<std::string> handlers; // event-handler functions (reachability roots)
    bool handlersUnreadable = false;   // the handler list could not be read
    int32_t textIdBase = 0;            // maps.tsv ordinal * 10000; text ids are base + 1, + 2, ...
    std::string mapName;               // the source name of the map's maps.tsv row
    // MapInfo fields: "title", "description", "version", "author", "email", "author2",
    // "email2", "copyright", "date".
    std::map<std::string, std::string> info;
    std::set<std::string> overridden;                      // functions applied overrides replace
    std::map<std::string, std::string> overrideRefusals;   // function -> why its override is refused
    std::map<std::string, std::string> overrideNotes;      // function -> why its override is not applied
    bool ownTexts = true;                                  // the language pass's own-texts choice
    // Picture index -> the object-type database's image records carrying it, each once, in the
    // database's order. The records belong to the ThingDb, which outlives the context.
    std::map<int32_t, std::vector<const nox::things::ImageRecord*>> imagesByIndex;
};


// Everything one map's conversion gives.
struct MapResult {
    std::string source;            // the map file's name without folder and extension (UTF-8)
    std::string output;            // the output name of the map's maps.tsv row
    std::string error;             // the map's error text, without the map's name (the run puts it before)
    FailureKind errorKind = FailureKind::Conversion; // what error is, when it is set
    bool unlisted = false;         // not in maps.tsv
    uint64_t libraryNamed = 0;     // unlisted maps: functions named in library_names.txt
    bool converted = false;        // the script went through the converter
    bool keptPlain = false;        // the script was kept as it is (a plain row)
    nox::map::MapFile map;         // as read, exits renamed, new script after a good round trip
    uint64_t exitsRenamed = 0;
    std::vector<ExitRename> renamedExits; // in the order renamed
    std::vector<std::string> warnings;    // in the order they arose
    std::string exitsError;               // a failure while renaming exits
    std::string modelError;               // why the editable model refused the map (the game can't load it)
    std::string rebuildError;             // the converted script can't be rebuilt whole (RoundTrip::rebuildProblem)
    FailureKind rebuildKind = FailureKind::None; // ScriptLacks or Rebuild when rebuildError is set
    std::vector<std::string> handlers;    // the map's event-handler functions
    std::optional<nox::script::ScriptFile> inputScript; // the script as read from the map
    std::optional<ScriptConversion> conversion;
    std::optional<RoundTrip> roundTrip;
    std::vector<ReleaseText> texts;       // from the release's string tables
    std::vector<std::vector<float>> polygons; // for VdInPolygon: each polygon's x, y pairs
    std::set<std::string> names;          // lower-cased names the map uses
    std::vector<std::string> thingDbEdits; // one text per object-type database edit call
};

} // namespace vd
