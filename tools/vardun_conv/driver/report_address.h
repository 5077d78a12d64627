// The web page through which users send their reports, shown by the text report, the HTML
// report and the window's link. A setting of the program: change it here, in one place. It is
// an https address without '&', '"', '<' or '>', so it goes into HTML and messages unquoted.
#pragma once

namespace vd {

inline constexpr const char* kReportAddress = "https://example.org/vardun_conv/report";

} // namespace vd
