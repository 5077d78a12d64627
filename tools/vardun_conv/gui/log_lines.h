// The log view's line assembler: the converter's messages arrive in pieces, with CR LF or LF
// line ends and progress messages that begin with a lone CR to overwrite the line before them.
// Whole lines come out one by one, each marked as an error line or not; the unfinished line
// stays in currentLine(). Text is UTF-8 throughout (every marker it looks for is ASCII or
// whole UTF-8 sequences, so bytes compare as characters would).
#pragma once

#include <string>
#include <string_view>

namespace vd::gui {

// The error-line rule: "##", "!!", "ERROR" or "오류" at the start, "  - " at the start inside
// an ERRORS block, or " FAILED " or "NOT converted" anywhere.
bool isErrorLine(std::string_view line, bool inErrorsBlock);

class LogAssembler {
public:
    // Walks the text; calls onLine(std::string_view line, bool error) for each completed line.
    template <class OnLine>
    void feed(std::string_view text, OnLine&& onLine) {
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\r') {
                // CR LF: the LF ends the line. A lone CR starts the line again.
                if (i + 1 < text.size() && text[i + 1] == '\n') continue;
                current_.clear();
            } else if (c == '\n') {
                const bool error = completeLine();
                onLine(std::string_view(current_), error);
                current_.clear();
            } else {
                // Copy the run of plain characters at once.
                size_t end = text.find_first_of("\r\n", i);
                if (end == std::string_view::npos) end = text.size();
                current_.append(text.substr(i, end - i));
                i = end - 1;
            }
        }
    }

    // The line received so far, without a line end.
    const std::string& currentLine() const { return current_; }
    bool inErrorsBlock() const { return inErrorsBlock_; }
    void reset() {
        current_.clear();
        inErrorsBlock_ = false;
    }

private:
    // Updates the ERRORS-block state for the completed current line; returns its error flag.
    bool completeLine();

    std::string current_;
    bool inErrorsBlock_ = false;
};

// The status line's progress part: the unfinished line trimmed as a folder field is, when it
// begins with "[" (the driver's "\r  [ n/ N] <map>" progress); otherwise empty.
std::string progressText(std::string_view currentLine);

} // namespace vd::gui
