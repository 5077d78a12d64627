// The converter's rules: the hand-kept knowledge about the pack that drives the conversion,
// read once per run from the rules folder (see load_rules.h) and only read afterwards.
//
// Rules folder:
//   maps.tsv            the pack's maps and the name each converted map gets   (required)
//   library.tsv         what becomes of each library routine                    (required)
//   library_names.txt   the names of the library routines, one per line         (required)
//   needs.tsv           engine calls the mod pack lacks or serves for now
//   sites.tsv           rewrites of single call sites
//   csf.tsv             the release's string tables and the labels each map uses
//   creatures.tsv       the creature record's words, function values, sound sets
//   bodies/<file>       replacement bodies named by library.tsv body rows
//   overrides/<Map>/<Function>[@<version>].bq   hand-written functions
//   known_stubs.tsv     stubs already seen by the rules' makers
//   source_maps.tsv     the pack's maps as shipped: sizes, SHA-256, function hashes
//   modifiers.patch     an extra modifier patch, kept as text
//   game_keys.txt       the game's cipher keys (configuration, see formats/bytes/game_keys.h)
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/bytes/game_keys.h"

namespace vd {

// One row of maps.tsv.
struct MapRule {
    int ordinal = 0;
    std::string source; // the map's name in the pack, matched case-insensitively by findMap
    std::string output; // the converted map's name: a single plain file name, one file per row on Windows
    bool stock = false; // taken from the stock-maps folder when the maps folders lack it
    bool plain = false; // the map's script stays unchanged
};

// The second column of library.tsv. The numbers are fixed.
enum class LibraryKind : uint8_t {
    Lower = 0,
    Identity = 1,
    Keep = 2,
    Call = 3,
    Drop = 4,
    Dispatch = 5,
    Memory = 6,
    Body = 7,
    MapInfo = 8,
};

// One row of library.tsv.
struct LibraryRule {
    std::string name;    // without the trailing '*' of a prefix row
    bool prefix = false; // covers every routine whose name begins with name
    LibraryKind kind = LibraryKind::Lower;
    std::string hash;    // body rows: the functionHash the body was written for, or empty
    std::string target;  // call: Vd<Name>; body: file in bodies/ (relative); mapinfo: the field
    std::vector<int> values; // call rows: the numbers after the target's colon
    std::string body;    // body rows: the body file's text, filled by the loader
};

// The value of one row of needs.tsv, kept under the row's Vd<Name>.
struct NeedRule {
    std::string gap;      // G<n>
    bool interim = false; // "interim"; false for "missing"
    std::string why;
};

// The third column of sites.tsv. The numbers are fixed.
enum class SiteKind : uint8_t {
    DeathSelf = 0,
    DropCreate = 1,
    BranchArg = 2,
    StringArg = 3,
    CompareStore = 4,
    HostOther = 5,
    HostUser = 6,
};

// One row of sites.tsv.
struct SiteRule {
    std::string map; // a maps.tsv source name, or "*" for every map
    std::string function;
    SiteKind kind = SiteKind::DeathSelf;
    std::string routine;    // dropCreate: thing type; branchArg/stringArg: routine; hostUser: use function
    std::string extra;      // hostOther's fourth and hostUser's fifth column
    uint32_t number = 0;    // branchArg/stringArg: parameter; compareStore: n of g<n>
    int32_t englishValue = 0;
    int32_t otherValue = 0;
    std::string mapText;    // stringArg, without the quotes
    std::string newText;    // stringArg, without the quotes; never equal to mapText
};

// A file row of csf.tsv.
struct CsfFile {
    std::string path;     // relative to the release's folder, never climbing out of it
    std::string language; // "en", "ru", "ko" or "auto"
};

// A label row of csf.tsv.
struct CsfRule {
    std::string map;
    std::string label;   // without the trailing '*' of a prefix row
    bool prefix = false;
};

// How a word of the creature record reads. The numbers are fixed.
enum class CreatureWay : uint8_t {
    Int = 0,
    Float = 1,
    Status = 2,
    Damage = 3,
    Name = 4,
    Missile = 5,
    Function = 6,
    Skip = 7,
};

// A word row of creatures.tsv.
struct CreatureRule {
    uint32_t word = 0; // 0 to 61
    std::string name;  // empty for Skip
    CreatureWay way = CreatureWay::Int;
};

// One file of the overrides folder.
struct Override {
    std::string map;          // the map folder's name as written
    std::string function;     // the file's stem, cut before the first '@'
    std::string file;         // "overrides/<map>/<file name>", for messages
    std::string source;       // the file's text
    std::string recordedHash; // lower-case, empty when the file records none
    bool ifPresent = false;   // a line begins "// vd-if-present"
};

// A map row or data row of source_maps.tsv.
struct SourceMap {
    std::string name;
    uint64_t size = 0;
    std::string sha256; // 64 characters, lower-cased
    std::map<std::string, std::string> functions; // name -> functionHash (lower-case)
    bool data = false;
};

// The name the converter gives its own file beside the maps' texts files (server/text/keys.luau):
// no map's output may take it, in any letter case.
inline constexpr std::string_view kTextKeysName = "keys";

struct Rules {
    std::set<std::string> libraryNames;
    std::vector<LibraryRule> library;
    std::vector<MapRule> maps;
    std::map<std::string, NeedRule> needs;
    std::vector<SiteRule> sites;
    std::vector<Override> overrides;
    // "<lower-cased map>/<function>" -> the (lower-case) hashes listed for it.
    std::map<std::string, std::set<std::string>> knownStubs;
    std::vector<CsfFile> csfFiles;
    std::vector<CsfRule> csfLabels;
    std::filesystem::path releaseDir; // set by the driver, not by the loader
    std::vector<CreatureRule> creatureWords; // sorted by word
    std::map<uint32_t, std::string> creatureFunctions;
    std::map<uint32_t, std::string> voices;
    std::vector<SourceMap> sourceMaps;
    bool hasSourceMaps = false; // source_maps.tsv exists, even without rows
    std::string modifiersPatch;
    // The game's cipher keys from game_keys.txt. A missing or bad key file is not a rules
    // error: gameKeysProblem then says why, and the caller installs it as the keys' problem
    // so that the first cipher asked for reports it.
    std::optional<nox::GameKeys> gameKeys;
    std::string gameKeysProblem;

    // The maps rows by ASCII lower-cased source (the first row of each) and by the output folded
    // as Windows compares file names (nox::foldFileName), made by indexMaps. The loader makes
    // them; rules whose maps are set by hand are searched row by row until indexMaps is called.
    std::unordered_map<std::string, size_t> mapsBySource;
    std::unordered_map<std::string, size_t> mapsByOutput;
    size_t indexedMaps = 0; // the number of rows the index was made for

    // Makes mapsBySource and mapsByOutput for the rows of maps as they stand. byOutput, when
    // given, is taken as mapsByOutput: the folded outputs' index maps.tsv's reader already made
    // for these rows.
    void indexMaps(std::unordered_map<std::string, size_t>* byOutput = nullptr);
    // The first maps row whose source equals name, ASCII case-insensitively.
    const MapRule* findMap(std::string_view name) const;
    // The row whose output is the name exactly (case-sensitively), or null.
    const MapRule* findOutput(std::string_view name) const;
    // The first exact (case-sensitive) row for the routine, else the first prefix row that
    // begins the name, in file order.
    const LibraryRule* findRoutine(std::string_view name) const;
    // The hashes listed for the lower-cased map and the function as given.
    const std::set<std::string>* findKnownStub(std::string_view map, std::string_view function) const;
};

} // namespace vd
