// The plain-text report of a run: the pieces of REPORT.txt, the summary the log ends with, and
// the header of report/data_diff.txt. Names of maps and functions, and the errors, notes and
// details that may hold them, are printed as tsvField writes them (a tab, carriage return or line
// feed as \t, \r or \n), so none breaks a line; the fixed texts and folders stand as they are.
#pragma once

#include <string>
#include <string_view>

#include "tools/vardun_conv/driver/run_records.h"

namespace vd {

// The two five-line explanations of the big warning, with the report address in them.
std::string warningExplanationEnglish();
std::string warningExplanationKorean();

inline constexpr std::string_view kWarningTitleEnglish = "WARNING: NEW CUSTOM MAP CODE - IT WILL NOT WORK IN ORVANE YET";
inline constexpr std::string_view kWarningTitleKorean = "경고: 새로운 맵 전용 코드 - 아직 Orvane에서 작동하지 않습니다";

// A bar of 78 '#'.
std::string reportBar();

std::string reportHeader(const RunReport& report);
// Empty when there are no NEW items.
std::string reportWarningBox(const RunReport& report);
// Appends "##  <line>\n" per line of the text (a final line end adds no line).
void boxLines(std::string& out, std::string_view text);
// The heading of the maps the mod doesn't have and the leads of what the user can do.
inline constexpr std::string_view kNotInModHeading = "NOT in the mod / 모드에 없는 맵";
inline constexpr std::string_view kWhatToDoEnglish = "what you can do: ";
inline constexpr std::string_view kWhatToDoKorean = "할 일: ";
std::string reportSummary(const RunReport& report);
std::string reportMapTable(const RunReport& report);
std::string dataDiffHeader(const RunReport& report);

// The whole REPORT.txt after its byte-order mark.
std::string reportText(const RunReport& report);

// Issues of kinds 0-2 (NEW) and of kind 3 (known stubs) of one map row.
size_t newIssueCount(const MapReport& map);
size_t knownStubCount(const MapReport& map);

} // namespace vd
