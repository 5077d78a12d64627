// The window program's settings file and log lines over any bytes: what the settings reader
// keeps is written and read back unchanged, and the log assembler's lines never hold a line end.
#include <cstdlib>

#include "tools/vardun_conv/gui/command_line.h"
#include "tools/vardun_conv/gui/log_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const vd::gui::GuiSettings settings = vd::gui::parseSettings(bytes);
    std::array<std::string, 3> fields;
    for (size_t k = 0; k < 3; ++k) fields[k] = settings.fields[k].value_or("");
    const vd::gui::GuiSettings back = vd::gui::parseSettings(vd::gui::formatSettings(fields, settings.korean.value_or(false)));
    for (size_t k = 0; k < 3; ++k)
        if (back.fields[k] != fields[k]) std::abort();
    vd::gui::LogAssembler log;
    auto check = [](std::string_view line, bool) {
        if (line.find_first_of("\r\n") != std::string_view::npos) std::abort();
    };
    log.feed(bytes.substr(0, size / 2), check);
    log.feed(bytes.substr(size / 2), check);
    if (log.currentLine().find_first_of("\r\n") != std::string::npos) std::abort();
    return 0;
}
