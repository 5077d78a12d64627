/*
 * Judges whole lines for the log view: a line counts as an error by its own markers, or as a list
 * item following an "ERRORS" heading until an empty line ends that block.
 */
#include "tools/vardun_conv/gui/log_lines.h"

#include "tools/vardun_conv/gui/command_line.h"

namespace vd::gui {

bool isErrorLine(std::string_view line, bool inErrorsBlock) {
    if (line.starts_with("##") || line.starts_with("!!") || line.starts_with("ERROR") ||
        line.starts_with("오류"))
        return true;
    if (inErrorsBlock && line.starts_with("  - ")) return true;
    return line.find(" FAILED ") != std::string_view::npos || line.find("NOT converted") != std::string_view::npos;
}

bool LogAssembler::completeLine() {
    if (current_.empty()) {
        inErrorsBlock_ = false;
        return false;
    }
    // The block opens before the line is judged, but the heading is an error anyway through its
    // "ERROR" start.
    if (current_.starts_with("ERRORS")) inErrorsBlock_ = true;
    return isErrorLine(current_, inErrorsBlock_);
}

std::string progressText(std::string_view currentLine) {
    std::string trimmed = trimField(currentLine);
    if (!trimmed.starts_with('[')) trimmed.clear();
    return trimmed;
}

} // namespace vd::gui
