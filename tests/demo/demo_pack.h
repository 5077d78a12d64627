// A synthetic pack that shows a whole conversion run without the game's files: a game folder,
// a release of the pack, the converter's rules and the mod template, written the same, byte for
// byte, on every run.
//
//   <folder>/game/        thing.bin and modifier.bin (enciphered), maps/<Stock>/<Stock>.map
//   <folder>/release/     the release's own thing.bin and modifier.bin, maps/ with the pack's maps
//   <folder>/rules/       every rules file, game_keys.txt (the synthetic keys), source_maps.tsv,
//                         known_stubs.tsv, modifiers.patch
//   <folder>/mod/vardun_skarl/  mode.json and server/*.luau with the handlers the rules need
//
// Its maps: Skarl01 goes through the passes (a library routine the rules replace by an engine
// call, a stub the rules already know, texts, a polygon whose handler is script code) and holds
// the one routine no rule covers; Skarl02 is kept plain; Skarl03 has an exit to the stock map
// found in the game folder. With extraMaps, maps Bulk001... of realistic size follow.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vd::demo {

// The routine of the demo that no rule covers: the run's one NEW item.
inline constexpr const char* kNewRoutine = "SkarlNewTrick";
inline constexpr const char* kNewRoutineMap = "Skarl01";

// Writes the pack into folder (made when missing; files of the same names are replaced).
// Throws std::runtime_error when a script does not compile or a file can't be written.
void writeDemoPack(const std::filesystem::path& folder, int extraMaps = 0);

// The names of the pack's edits (editDemoPack): "string-", "function-" or "value-" with
// "global" or "function", then "two-mapinfo" and "two-walls". editDemoPack also takes any
// function of Skarl01 in place of "global" or "function", and "@<distance>" after it.
const std::vector<std::string>& demoEdits();

// Writes one map of the pack in folder (made by writeDemoPack) again, edited: Skarl01 with a
// string, a function or a function value its script names and lacks (one past the end of its
// table), in GLOBAL or in the function its polygon calls; Skarl03 as the game can't load it
// (two MapInfo sections, two walls at one cell). Throws std::runtime_error for another edit.
void editDemoPack(const std::filesystem::path& folder, std::string_view edit);

// Adds, to the pack in folder (made by writeDemoPack), one map per GLOBAL variant
// (tests/support/global_variants.h): SkarlG001, SkarlG002, ... with Skarl01's script and map and
// the variant's statements in its GLOBAL, each with its maps.tsv row (ordinal 1000 + i, output
// vskarlg001, ...). Returns the maps' names in order.
std::vector<std::string> writeGlobalVariants(const std::filesystem::path& folder,
                                             const std::vector<std::string>& variants);

// The script of bulk map i: a few hundred functions of the shapes the pack's maps have.
std::string bulkMapScript(int index);

} // namespace vd::demo
