#include "tools/vardun_conv/console/console_program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "formats/bytes/text.h"
#include "formats/data/utf16.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vd::console {

namespace fs = std::filesystem;

bool shouldStartWindowProgram(const LaunchFacts& facts) {
    if (facts.hasArguments) return false;
    // A user who set the maps folder for the console program gets a conversion.
    if (!facts.mapsVariable.empty()) return false;
    // Started from an existing console (a command prompt, a script): never a window.
    if (facts.consoleProcesses != 1) return false;
    return facts.windowProgramIsFile;
}

bool shouldWaitForEnter(uint32_t consoleProcesses) { return consoleProcesses == 1; }

uint32_t consoleProcessCount() {
#ifdef _WIN32
    DWORD processes[4];
    return static_cast<uint32_t>(GetConsoleProcessList(processes, 4));
#else
    return 0;
#endif
}

std::string mapsVariable() {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(L"NOX_VARDUN_MAPS");
    if (value == nullptr) return {};
    return nox::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(value)));
#else
    const char* value = std::getenv("NOX_VARDUN_MAPS");
    return value == nullptr ? std::string() : std::string(value);
#endif
}

fs::path programFolder() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(length);
    return fs::path(buffer).parent_path();
#else
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) return fs::current_path();
    return self.parent_path();
#endif
}

bool launchWindowProgram(const fs::path& programDir) {
    LaunchFacts facts;
    facts.mapsVariable = mapsVariable();
    if (!facts.mapsVariable.empty()) return false;
    const fs::path windowProgram = programDir / kWindowProgramName;
    facts.consoleProcesses = consoleProcessCount();
    std::error_code error;
    facts.windowProgramIsFile = fs::is_regular_file(fs::status(windowProgram, error));
    if (!shouldStartWindowProgram(facts)) return false;
#ifdef _WIN32
    const std::wstring application = windowProgram.wstring();
    std::wstring commandLine = L"\"" + application + L"\"";
    const std::wstring folder = programDir.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        folder.c_str(), &startup, &process)) {
        return false;
    }
    // The console program neither waits for the windowed program nor watches it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
#else
    return false;
#endif
}

void stdoutSink(std::string_view text) {
#ifdef _WIN32
    // A console shows UTF-16 written through its own API; UTF-8 through the C runtime can come
    // out encoded twice. A pipe or a file takes the bytes.
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode)) {
        std::fflush(stdout);
        const std::u16string wide = nox::utf8ToUtf16(text);
        size_t done = 0;
        while (done < wide.size()) {
            DWORD written = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16384));
            if (!WriteConsoleW(out, reinterpret_cast<const wchar_t*>(wide.data() + done), chunk, &written, nullptr) ||
                written == 0) {
                break;
            }
            done += written;
        }
        return;
    }
#endif
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void waitForEnter() {
    stdoutSink("\nPress Enter to close. / 닫으려면 Enter 키를 누르세요.\n");
    // One character; EOF from an ended or closed input comes back at once.
    (void)std::getchar();
}

} // namespace vd::console
