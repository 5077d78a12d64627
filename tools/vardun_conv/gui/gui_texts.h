// The window's own texts in English and Korean, and the outcome texts it builds from a run's
// result. Everything is UTF-8; the window turns it into wide text when it shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/vardun_conv/driver/run_records.h"

namespace vd::gui {

inline constexpr int kTextCount = 29;

// Text `index` of the table (0 to 28) in Korean or English.
const char* guiText(int index, bool korean);

// The banner's state for a run's exit code: 0 -> 1 done, 3 -> 2 new custom code, 2 -> 4
// nothing done, anything else -> 3 errors. State 0 shows nothing.
int bannerStateFor(uint32_t exitCode);

// The banner's headline for the state (lines split by LF).
std::string statusText(int bannerState, const RunResult& result);

// The three-part warning about n NEW items.
std::string newCodeWarningText(size_t n);

// Appends one block per NEW item, CR LF line ends; its map, function and hash as tsvField
// writes them, as the log's warning box prints them.
void newItemsText(std::string& out, const RunResult& result);

// The details box's text for the state; the check texts are those of a failed Convert. The run's
// errors stand as tsvField writes them, as the log prints them.
std::string detailsText(int bannerState, const RunResult& result, const std::string& checkEnglish,
                        const std::string& checkKorean);

// "Finished (<exit code text>)" for the status line; "?" for an exit code other than 0 to 3.
std::string finishedText(uint32_t exitCode, bool korean);

// The report link's text; without the link markup when the link is a plain edit control.
std::string linkText(bool korean, bool linkIsEdit);

} // namespace vd::gui
