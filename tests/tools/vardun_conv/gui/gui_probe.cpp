// Looks at the running window program from outside, for gui_selftest.sh: which control has the
// keyboard focus, what a control says, whether the "Close anyway?" box is open, and whether every
// control fits the window at its smallest size. Every wait polls with a bound.
//   gui_probe wait-window MS           the main window is shown
//   gui_probe wait-gone MS             the main window is gone
//   gui_probe wait-focus INDEX MS      the focus is on the child INDEX (creation order); prints it
//   gui_probe focus                    prints the focused child's index (-1: none of the window's)
//   gui_probe wait-text INDEX TEXT MS  the child INDEX's text begins with TEXT (-1: the caption);
//                                      with "!" before TEXT: does not begin with it; a text that
//                                      can't be read never counts; prints the text last read, and
//                                      each text read in turn on the error output
//   gui_probe wait-send INDEX MSG N MS sending MSG (no parameters) to the child INDEX gives N
//   gui_probe text INDEX               prints the child's text (-1: the caption), as UTF-8; fails
//                                      when it can't be read
//   gui_probe wait-box MS              a message box of the window's thread is open
//   gui_probe answer-box ID            presses the box's button ID (6 Yes, 7 No)
//   gui_probe smallest                 sizes the window to its minimum; prints the sizes and
//                                      fails when a shown control lies outside the client area or
//                                      the report link is lower than its wrapped text
//   gui_probe clipboard                prints the clipboard's text, as UTF-8
//   gui_probe minimize | restore       asks the window to minimise or restore itself, as its
//                                      title bar's buttons and the taskbar do; waits until it has
//   gui_probe away MS                  another program's window is active for MS ms, then the
//                                      window program's again
//   gui_probe hscroll INDEX            prints the child's horizontal scroll position
//   gui_probe windows                  prints the window thread's own windows and where its
//                                      focus, activation and capture are, for a failure's record
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

HWND mainWindow() { return FindWindowW(L"VdConvGui", nullptr); }

std::vector<HWND> children(HWND main) {
    std::vector<HWND> list;
    for (HWND child = GetWindow(main, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        list.push_back(child);
    return list;
}

int focusIndex(HWND main) {
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info)) return -1;
    const std::vector<HWND> list = children(main);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == info.hwndFocus || IsChild(list[i], info.hwndFocus)) return static_cast<int>(i);
    return -1;
}

// The window's text as UTF-8; false when the window does not answer (it is gone, or its thread
// gives no answer within 2 s), and then the text says why.
bool readText(HWND window, std::string& text) {
    wchar_t buffer[4096] = {};
    SetLastError(0);
    if (SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 2000,
                            nullptr) == 0) {
        const DWORD error = GetLastError();
        text = "(no answer to WM_GETTEXT: error " + std::to_string(error) + ")";
        return false;
    }
    char utf8[16384] = {};
    WideCharToMultiByte(CP_UTF8, 0, buffer, -1, utf8, sizeof(utf8), nullptr, nullptr);
    text = utf8;
    return true;
}

bool readChildText(HWND main, int index, std::string& text) {
    if (index < 0) return readText(main, text);
    const std::vector<HWND> list = children(main);
    if (index >= static_cast<int>(list.size())) {
        text = "(no child " + std::to_string(index) + ": the window has " + std::to_string(list.size()) + ")";
        return false;
    }
    return readText(list[static_cast<size_t>(index)], text);
}

// A window for a failure's record: its class, caption, state and the child index it has in the
// main window (when it is one of its children or inside one).
std::string describe(HWND main, HWND window) {
    if (window == nullptr) return "none";
    char line[512];
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    char className[256] = {};
    WideCharToMultiByte(CP_UTF8, 0, name, -1, className, sizeof(className), nullptr, nullptr);
    wchar_t caption[128] = {};
    // Read without a message: InternalGetWindowText can't block on a busy thread.
    InternalGetWindowText(window, caption, 128);
    char captionUtf8[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, caption, -1, captionUtf8, sizeof(captionUtf8), nullptr, nullptr);
    int index = -1;
    const std::vector<HWND> list = children(main);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == window || IsChild(list[i], window)) index = static_cast<int>(i);
    std::snprintf(line, sizeof(line), "%p %s '%s'%s%s%s child %d", static_cast<void*>(window), className, captionUtf8,
                  IsWindowVisible(window) ? " visible" : " hidden", IsWindowEnabled(window) ? "" : " disabled",
                  IsIconic(window) ? " minimised" : "", index);
    return line;
}

void printWindows(HWND main) {
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (GetGUIThreadInfo(thread, &info)) {
        std::printf("focus: %s\nactive: %s\ncapture: %s\nflags: %#lx\n", describe(main, info.hwndFocus).c_str(),
                    describe(main, info.hwndActive).c_str(), describe(main, info.hwndCapture).c_str(), info.flags);
    } else {
        std::printf("no thread information: error %lu\n", GetLastError());
    }
    std::printf("foreground: %s\n", describe(main, GetForegroundWindow()).c_str());
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM param) -> BOOL {
            std::printf("window: %s owner %p\n", describe(reinterpret_cast<HWND>(param), window).c_str(),
                        static_cast<void*>(GetWindow(window, GW_OWNER)));
            return TRUE;
        },
        reinterpret_cast<LPARAM>(main));
}

HWND messageBox(HWND main) {
    HWND found = nullptr;
    auto visit = [](HWND window, LPARAM param) -> BOOL {
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (IsWindowVisible(window) && lstrcmpW(name, L"#32770") == 0) {
            *reinterpret_cast<HWND*>(param) = window;
            return FALSE;
        }
        return TRUE;
    };
    EnumThreadWindows(GetWindowThreadProcessId(main, nullptr), visit, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Polls the condition every 20 ms until it holds or the time is up.
template <class Condition>
bool waitFor(int milliseconds, Condition condition) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(milliseconds);
    for (;;) {
        if (condition()) return true;
        if (GetTickCount64() >= end) return false;
        Sleep(20);
    }
}

// Sends the message with a WPARAM and a pointer to a T, which must lie in the window's own process,
// and reads the T back. False when it can't be asked.
template <class T>
bool askRemote(HWND window, UINT message, WPARAM wParam, T& answer) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    HANDLE handle = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    if (handle == nullptr) return false;
    bool ok = false;
    void* remote = VirtualAllocEx(handle, nullptr, sizeof(T), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote != nullptr) {
        DWORD_PTR result = 0;
        ok = SendMessageTimeoutW(window, message, wParam, reinterpret_cast<LPARAM>(remote), SMTO_ABORTIFHUNG, 2000,
                                 &result) != 0 &&
             ReadProcessMemory(handle, remote, &answer, sizeof(T), nullptr);
        VirtualFreeEx(handle, remote, 0, MEM_RELEASE);
    }
    CloseHandle(handle);
    return ok;
}

// The height the link needs for its text wrapped in the width, as the link measures it: the
// system's LM_GETIDEALSIZE (LM_GETIDEALHEIGHT with a width and a SIZE). -1 when it can't be asked.
int linkIdealHeight(HWND link, int width) {
    SIZE size{};
    return askRemote(link, LM_GETIDEALHEIGHT, static_cast<WPARAM>(width), size) ? static_cast<int>(size.cy) : -1;
}

int smallest(HWND main) {
    SetWindowPos(main, nullptr, 0, 0, 1, 1, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT window{}, client{};
    GetWindowRect(main, &window);
    GetClientRect(main, &client);
    std::printf("window %ld %ld client %ld %ld\n", window.right - window.left, window.bottom - window.top,
                client.right, client.bottom);
    int outside = 0;
    const std::vector<HWND> list = children(main);
    for (size_t i = 0; i < list.size(); ++i) {
        if (!IsWindowVisible(list[i])) continue;
        RECT rect{};
        GetWindowRect(list[i], &rect);
        MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&rect), 2);
        // The language list's rectangle is its closed box here.
        if (rect.left < 0 || rect.top < 0 || rect.right > client.right || rect.bottom > client.bottom) {
            std::printf("control %zu outside: %ld %ld %ld %ld\n", i, rect.left, rect.top, rect.right, rect.bottom);
            ++outside;
        }
        wchar_t name[64] = {};
        GetClassNameW(list[i], name, 64);
        if (lstrcmpiW(name, WC_LINK) == 0) {
            const int needed = linkIdealHeight(list[i], rect.right - rect.left);
            std::printf("link %ld by %ld, its text %d high\n", rect.right - rect.left, rect.bottom - rect.top, needed);
            if (needed < 0 || needed > rect.bottom - rect.top) ++outside;
        }
    }
    return outside == 0 ? 0 : 1;
}

// Shows a window of this program in front for the time given, then brings the window program back.
int away(HWND main, int milliseconds) {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VdProbeAway";
    RegisterClassW(&windowClass);
    HWND other = CreateWindowExW(0, L"VdProbeAway", L"away", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
    if (other == nullptr) return 1;
    SetForegroundWindow(other);
    auto pump = [] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        return false;
    };
    const bool front = waitFor(5000, [&] { pump(); return GetForegroundWindow() == other; });
    waitFor(milliseconds, pump);
    DestroyWindow(other);
    SetForegroundWindow(main);
    const bool back = waitFor(5000, [&] { pump(); return GetForegroundWindow() == main; });
    if (!front || !back) std::printf("front %d back %d\n", front, back);
    return front && back ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    _setmode(_fileno(stdout), _O_BINARY); // lines end in LF alone, as the shell reads them
    const std::string command = argv[1];
    auto number = [&](int at) { return at < argc ? std::atoi(argv[at]) : 0; };
    if (command == "wait-window")
        return waitFor(number(2), [] { HWND w = mainWindow(); return w != nullptr && IsWindowVisible(w); }) ? 0 : 1;
    if (command == "wait-gone") return waitFor(number(2), [] { return mainWindow() == nullptr; }) ? 0 : 1;
    HWND main = mainWindow();
    if (main == nullptr) {
        std::printf("no window\n");
        return 1;
    }
    if (command == "focus") {
        std::printf("%d\n", focusIndex(main));
        return 0;
    }
    if (command == "wait-focus") {
        const bool ok = waitFor(number(3), [&] { return focusIndex(main) == number(2); });
        std::printf("%d\n", focusIndex(main));
        return ok ? 0 : 1;
    }
    if (command == "text") {
        std::string text;
        const bool read = readChildText(main, number(2), text);
        std::printf("%s\n", text.c_str());
        return read ? 0 : 1;
    }
    if (command == "wait-text" && argc > 3) {
        std::string prefix = argv[3];
        const bool negated = !prefix.empty() && prefix[0] == '!';
        if (negated) prefix.erase(0, 1);
        // Each text read that differs from the one before goes to the error output with the time it
        // was read: a failed wait shows what the control said on the way.
        const ULONGLONG start = GetTickCount64();
        std::string last = "\x01";
        const bool ok = waitFor(number(4), [&] {
            std::string now;
            const bool read = readChildText(main, number(2), now);
            if (now != last) {
                std::fprintf(stderr, "%llu ms: %s\n", GetTickCount64() - start, now.c_str());
                last = now;
            }
            return read && (now.rfind(prefix, 0) == 0) != negated;
        });
        if (!ok) std::printf("text: %s\n", last.c_str());
        return ok ? 0 : 1;
    }
    if (command == "wait-send") {
        const std::vector<HWND> list = children(main);
        if (number(2) < 0 || number(2) >= static_cast<int>(list.size())) return 2;
        HWND child = list[static_cast<size_t>(number(2))];
        DWORD_PTR answer = 0;
        const bool ok = waitFor(number(5), [&] {
            return SendMessageTimeoutW(child, static_cast<UINT>(number(3)), 0, 0, SMTO_ABORTIFHUNG, 2000, &answer) != 0 &&
                   static_cast<int>(answer) == number(4);
        });
        if (!ok) std::printf("answer: %d\n", static_cast<int>(answer));
        return ok ? 0 : 1;
    }
    if (command == "wait-box") return waitFor(number(2), [&] { return messageBox(main) != nullptr; }) ? 0 : 1;
    if (command == "answer-box") {
        HWND box = messageBox(main);
        if (box == nullptr) return 1;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(number(2), BN_CLICKED), 0);
        return 0;
    }
    if (command == "smallest") return smallest(main);
    if (command == "minimize" || command == "restore") {
        const bool minimize = command == "minimize";
        PostMessageW(main, WM_SYSCOMMAND, minimize ? SC_MINIMIZE : SC_RESTORE, 0);
        return waitFor(5000, [&] { return IsIconic(main) == (minimize ? TRUE : FALSE); }) ? 0 : 1;
    }
    if (command == "away") return away(main, number(2));
    if (command == "hscroll") {
        const std::vector<HWND> list = children(main);
        if (number(2) < 0 || number(2) >= static_cast<int>(list.size())) return 2;
        // The rich edit's own position: its scroll bar's is not readable from another process.
        POINT position{};
        if (!askRemote(list[static_cast<size_t>(number(2))], EM_GETSCROLLPOS, 0, position)) return 1;
        std::printf("%ld\n", position.x);
        return 0;
    }
    if (command == "windows") {
        printWindows(main);
        return 0;
    }
    if (command == "clipboard") {
        if (!OpenClipboard(nullptr)) return 1;
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        const auto* text = data != nullptr ? static_cast<const wchar_t*>(GlobalLock(data)) : nullptr;
        if (text != nullptr) {
            const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
            std::string utf8(static_cast<size_t>(bytes > 0 ? bytes : 1), '\0');
            WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), bytes, nullptr, nullptr);
            std::fwrite(utf8.data(), 1, std::strlen(utf8.c_str()), stdout);
            GlobalUnlock(data);
        }
        CloseClipboard();
        return text != nullptr ? 0 : 1;
    }
    return 2;
}
