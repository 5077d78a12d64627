// One map's issue lines for the report, which of them are NEW items (the big warning, exit
// code 3), their English and Korean reasons, and the stub lines of stubs.tsv and the
// known-stubs list:  map <tab> function <tab> library|memory <tab> functionHash "\n".
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/convert/records.h"
#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/rules/rules.h"

namespace vd {

// The header line of the export's stubs.tsv.
inline constexpr std::string_view kStubsListHeader =
    "# map\tfunction\tkind\thash: this export's VdTodo stubs (known_stubs.tsv's form)\n";

// An unlisted map: one issue (kind 2 when it defines 20 or more of the pack's library
// routines, else 4). A conversion: kind 1 per refused override, then kind 0 or 3 per
// uncovered library routine and per memory-code note. Else none.
std::vector<MapIssue> mapIssues(const MapResult& result, const Rules& rules);

// Appends the issue of one stubbed function (kind 3 when the known-stub list names it, with
// changedSinceList from its hashes), or nothing for a function whose override was refused.
void noteUncoveredRoutine(std::vector<MapIssue>& issues, const std::set<std::string>& refused, const MapResult& result,
                          const Rules& rules, const std::string& function, const std::string& what, bool library);

// The map's stub lines; empty unless the result holds both its conversion and its input script.
// The map's and the functions' names stand as they are (listField), so that the loader reads
// the lines back as known_stubs.tsv. A name that can't stand so throws listField's refusal, or,
// with unlisted given, leaves its line out and adds the refusal there.
std::string mapTodoText(const MapResult& result, std::vector<std::string>* unlisted = nullptr);

// Appends the stub line of one function, or nothing for a refused one (refusals of names as
// mapTodoText says).
void addKnownStubLine(std::string& text, const std::set<std::string>& refused, const MapResult& result,
                      const std::string& function, std::string_view kind, std::vector<std::string>* unlisted = nullptr);

// The entry of the big warning for an issue of kind 0, 1 or 2.
NewItem makeNewItem(const MapIssue& issue);

// Kinds 0, 1 and 2.
bool isNewItem(const MapIssue& issue);

} // namespace vd
