// REPORT.html: the run's report as one self-contained page. Every text from maps, rules and
// the run is escaped; only numbers and the report address go in as they are.
#pragma once

#include <string>
#include <string_view>

#include "tools/vardun_conv/driver/run_records.h"

namespace vd {

// The text as nox::shownText shows it (every control byte, a line's end too, and every byte that
// is not UTF-8 escaped), then '"' -> &quot;  '&' -> &amp;  '<' -> &lt;  '>' -> &gt;: a name, or a
// text quoting one, on its line.
std::string htmlEscape(std::string_view text);
// The same for a text of lines the run wrote itself: as nox::shownLines shows it (TAB, LF and CR
// kept).
std::string htmlLinesEscaped(std::string_view text);

// The text escaped, each occurrence of the report address made a link to it.
std::string reportLinkHtml(std::string_view text);

std::string writeReportHtml(const RunReport& report);

} // namespace vd
