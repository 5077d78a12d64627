// The window program's entry: process set-up, its command line, the settings file and the
// message loop.
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <span>
#include <system_error>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tools/vardun_conv/gui/command_line.h"
#include "tools/vardun_conv/gui/window_state.h"

namespace vd::gui {

// Starts the process, builds the one window and pumps its messages until WM_QUIT, and defines the
// two globals the window's code shares. The fields fill in layers: saved settings first, then the
// command line, so the command line wins. The language goes the same way, starting from the
// system's UI language. The controls have to exist before either layer is applied, because the
// edits themselves hold the field values and saveSettings reads them back from there.
WindowState gui;
LogChannel channel;

namespace {

// The returned length leaves out the terminator and is 0 on failure, which gives an empty path;
// the settings path built from it is then a bare file name in the current directory.
std::filesystem::path modulePath() {
    std::vector<wchar_t> buffer(32768);
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    return std::filesystem::path(std::wstring(buffer.data(), length));
}

std::vector<std::string> commandWords() {
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> words;
    // Starts at 1 because argv[0] is the program's own name. The words are copied out before the
    // argument block is freed.
    for (int i = 1; argv != nullptr && i < count; ++i) words.push_back(wideToUtf8(argv[i]));
    if (argv != nullptr) LocalFree(argv);
    return words;
}

void setField(Field field, const std::string& value) {
    SetWindowTextW(gui.control(kFieldEdits[field]), utf8ToWide(value).c_str());
}

// Asks for per-monitor awareness (version 2) where the system knows it.
void becomeDpiAware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // Looked up at run time rather than linked, so the program still starts on a Windows that
    // lacks the function.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) return;
    auto set = reinterpret_cast<SetContext>(reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext")));
    if (set != nullptr) set(reinterpret_cast<HANDLE>(static_cast<intptr_t>(-4)));
}

// Esc is no command of this window, but in dialog mode a multi-line rich edit answers it by
// closing its parent. Only the language list is given it, to close its open list.
bool isStrayEscape(const MSG& message) {
    // For WM_CHAR, wParam is a character code and not a virtual key, but Esc is 27 in both, so one
    // comparison serves all three messages.
    const bool key = message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_CHAR;
    return key && message.wParam == VK_ESCAPE && message.hwnd != gui.control(kLanguageList);
}

} // namespace

std::wstring utf8ToWide(std::string_view text) {
    if (text.empty()) return {};
    // The first call only measures, the second fills. The explicit byte count keeps a terminator
    // out of the result: the two bytes C3 A9 give length 1. The empty case returns earlier because
    // the API treats a count of 0 as an error.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(std::max(length, 0)), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string wideToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                            nullptr);
    return narrow;
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

std::wstring fieldText(HWND control) {
    const int length = GetWindowTextLengthW(control);
    std::wstring value(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(control, value.data(), length + 1);
    // Cuts the terminator's slot, and any excess when the reported length was larger than the
    // text: for "abc" the buffer holds 4 and 3 remain.
    value.resize(static_cast<size_t>(std::max(copied, 0)));
    return value;
}

void loadSettings() {
    std::vector<uint8_t> bytes;
    try {
        bytes = nox::readFile(gui.settingsPath);
    } catch (const std::exception&) {
        return; // no settings yet, or unreadable: the fields stay as they are
    }
    const GuiSettings settings =
        parseSettings(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // A field the settings don't name keeps its present text; a named but empty one clears it.
    for (int field = 0; field < 3; ++field)
        if (settings.fields[field]) setField(static_cast<Field>(field), *settings.fields[field]);
    if (settings.korean) gui.korean = *settings.korean;
}

void saveSettings() {
    if (gui.screenshotMode) return;
    std::array<std::string, 3> fields;
    for (int field = 0; field < 3; ++field)
        fields[field] = wideToUtf8(trimField(std::wstring_view(fieldText(gui.control(kFieldEdits[field])))));
    const std::string text = formatSettings(fields, gui.korean);
    try {
        // Through a temporary, so a failed write never leaves half a settings file.
        nox::replaceFile(gui.settingsPath,
                         std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), ".tmp");
    } catch (const std::exception&) {
        // Settings that can't be written are not worth a message.
    }
}

} // namespace vd::gui

using namespace vd::gui;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    gui.instance = instance;
    // Has to come before any window is made, since awareness can't be changed afterwards.
    becomeDpiAware();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_STANDARD_CLASSES | ICC_LINK_CLASS};
    InitCommonControlsEx(&classes);
    LoadLibraryW(L"Msftedit.dll"); // registers RICHEDIT50W; without it the two views are left out

    gui.programFolder = modulePath().parent_path();
    gui.settingsPath = gui.programFolder / L"vardun_conv_gui.ini";

    const GuiCommandLine line = parseGuiCommandLine(commandWords());
    gui.screenshotMode = line.screenshotMode;
    gui.selfTest = line.selfTest;
    gui.screenshotPath = nox::utf8ToPath(line.screenshotPath);
    gui.passThrough = line.passThrough;

    WNDCLASSEXW mainClass{};
    mainClass.cbSize = sizeof(mainClass);
    mainClass.lpfnWndProc = mainWindowProc;
    mainClass.hInstance = instance;
    mainClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    mainClass.hIconSm = mainClass.hIcon;
    mainClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // A system colour index given as a class brush needs 1 added, so that index 0 isn't taken for
    // no brush.
    mainClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    mainClass.lpszClassName = L"VdConvGui";
    RegisterClassExW(&mainClass);
    WNDCLASSEXW bannerClass{};
    bannerClass.cbSize = sizeof(bannerClass);
    bannerClass.lpfnWndProc = bannerWindowProc;
    bannerClass.hInstance = instance;
    bannerClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    bannerClass.lpszClassName = L"VdBanner";
    RegisterClassExW(&bannerClass);

    // Made hidden and at a token size; the real size follows once the DPI is known. The window
    // procedure already gets its creation messages during this call, while gui.main is still null.
    HWND window = CreateWindowExW(0, L"VdConvGui", L"vardun_conv", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    gui.main = window;
    createControls();

    gui.korean = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_KOREAN;
    if (!gui.screenshotMode) loadSettings();
    if (line.korean) gui.korean = *line.korean;
    for (int field = 0; field < 3; ++field)
        if (line.fill[field]) setField(static_cast<Field>(field), *line.fill[field]);

    // CB_SETCURSEL sends no selection-change notification, so the texts, fonts and layout are
    // brought in line by the calls below.
    SendMessageW(gui.control(kLanguageList), CB_SETCURSEL, gui.korean ? 1 : 0, 0);
    makeFonts();
    setControlTexts();
    layoutWindow();
    InvalidateRect(window, nullptr, TRUE);
    enableButtons();

    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int workWidth = work.right - work.left;
    const int workHeight = work.bottom - work.top;
    // At 144 DPI the wish is 1380 by 1200. In a 1920 by 1040 work area the height is cut to 1040,
    // and the window sits 270 from the left and 0 from the top.
    const int width = std::min(workWidth, MulDiv(920, gui.dpi, 96));
    const int height = std::min(workHeight, MulDiv(800, gui.dpi, 96));
    SetWindowPos(window, nullptr, work.left + (workWidth - width) / 2, work.top + (workHeight - height) / 2, width,
                 height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The focus the window gives when it is first active.
    FieldFlags emptyFields{};
    for (size_t field = 0; field < kFieldEdits.size(); ++field)
        emptyFields[field] = trimField(std::wstring_view(fieldText(gui.control(kFieldEdits[field])))).empty();
    // Settled before ShowWindow, because showing the window is what normally activates it.
    gui.focusKept = focusAtStart(usableControls(), emptyFields);
    ShowWindow(window, gui.screenshotMode ? SW_SHOWNORMAL : showCommand);
    UpdateWindow(window);

    // Posted, not sent, so the conversion starts from the message loop like a real click.
    // Self-test is checked first: its timer is set by convert or finishRun once there is an
    // outcome.
    if (gui.selfTest) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(kIdConvert, 0),
                     reinterpret_cast<LPARAM>(gui.control(kConvertButton)));
    } else if (gui.screenshotMode) {
        SetTimer(window, kScreenshotTimer, 700, nullptr);
    }

    MSG message{};
    // GetMessageW gives 0 for WM_QUIT and -1 on an error, so testing for more than 0 ends the loop
    // on both.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A stray Esc is dropped here, neither translated nor dispatched. IsDialogMessageW handles
        // Tab and Enter and dispatches what it takes, so a message it accepted must not be
        // dispatched again.
        if (!isStrayEscape(message) && !IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        // Kept after every message: by the time the window hears that it is deactivated or
        // minimised, the focus may have left it already.
        noteFocus();
    }
    CoUninitialize();
    // For WM_QUIT, wParam is the code given to PostQuitMessage, which becomes the process's exit
    // code.
    return static_cast<int>(message.wParam);
}
