// vardun_conv: the converter on a command line. On Windows the entry is wmain (UTF-16 arguments);
// elsewhere main, whose arguments are UTF-8 already.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/vardun_conv/console/console_program.h"
#include "tools/vardun_conv/driver/converter_main.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "formats/data/utf16.h"
#endif

namespace {

int runConsole(const std::vector<std::string>& words) {
    const std::filesystem::path programDir = vd::console::programFolder();
    if (words.empty() && vd::console::launchWindowProgram(programDir)) return 0;
    const vd::RunResult result = vd::runConverter(words, programDir, vd::console::stdoutSink);
    std::fflush(stdout);
    if (vd::console::shouldWaitForEnter(vd::console::consoleProcessCount())) vd::console::waitForEnter();
    return static_cast<int>(result.exitCode);
}

} // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(65001);
    // A pipe or a file gets the driver's bytes as they are, line ends included.
    _setmode(_fileno(stdout), _O_BINARY);
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        words.push_back(nox::utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argv[i]))));
    }
    return runConsole(words);
}
#else
int main(int argc, char** argv) { return runConsole(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
