// The console program's pieces around the converter's main: the folder it runs from, the start
// of the windowed program when it was opened on a console of its own without arguments, the
// wait for Enter before such a console closes, and the log channel to standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vd::console {

// The windowed program's file, looked for beside the console program.
inline constexpr const char* kWindowProgramName = "vardun_conv_gui.exe";

// What decides whether the windowed program is started in place of a conversion.
struct LaunchFacts {
    bool hasArguments = false;
    std::string mapsVariable;      // NOX_VARDUN_MAPS as UTF-8; empty when unset
    uint32_t consoleProcesses = 0; // processes attached to our console; 0 without one
    bool windowProgramIsFile = false;
};

// True only with no arguments, NOX_VARDUN_MAPS unset or empty, this process alone on its
// console (the console was opened for it) and the windowed program a regular file.
bool shouldStartWindowProgram(const LaunchFacts& facts);

// True when the console was opened for this process alone: it closes with the process, so the
// user is asked to press Enter before it goes.
bool shouldWaitForEnter(uint32_t consoleProcesses);

// The number of processes attached to this process's console (room for 4); 0 without a
// console of its own, and always 0 outside Windows.
uint32_t consoleProcessCount();

// NOX_VARDUN_MAPS as UTF-8 (read wide on Windows, so that any folder name survives); empty when
// unset.
std::string mapsVariable();

// The folder that holds the running program's file.
std::filesystem::path programFolder();

// Starts the windowed program from the program folder, detached, when shouldStartWindowProgram
// says so for a run without arguments; true when it was started. Never starts anything outside
// Windows.
bool launchWindowProgram(const std::filesystem::path& programDir);

// The log callback: the text to standard output, flushed at once. On a Windows console the text
// goes through the console's wide API; a pipe or a file gets the bytes as they are.
void stdoutSink(std::string_view text);

// Prints the Enter prompt and reads one character; a closed or ended standard input returns at
// once.
void waitForEnter();

} // namespace vd::console
