// REPORT.html: the run's report as one self-contained page. Every text from maps, rules and
// the run is escaped; only numbers and the report address go in as they are.
#pragma once

#include <string>
#include <string_view>

#include "tools/vardun_conv/driver/run_records.h"

namespace vd {

// '"' -> &quot;  '&' -> &amp;  '<' -> &lt;  '>' -> &gt;; every other byte as it is.
std::string htmlEscape(std::string_view text);

// The text escaped, each occurrence of the report address made a link to it.
std::string reportLinkHtml(std::string_view text);

std::string writeReportHtml(const RunReport& report);

} // namespace vd
