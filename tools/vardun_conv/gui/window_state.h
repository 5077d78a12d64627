// The window program's state and the functions its files share. Everything here belongs to
// the window thread, except `channel`, which the conversion's worker shares under its mutex.
#pragma once

#include <windows.h>

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vardun_conv/driver/run_records.h"
#include "tools/vardun_conv/gui/focus.h"
#include "tools/vardun_conv/gui/layout.h"
#include "tools/vardun_conv/gui/log_lines.h"

namespace vd::gui {

enum ControlId {
    kIdLanguage = 100,
    kIdGameEdit = 110,
    kIdMapsEdit = 111,
    kIdOutEdit = 112,
    kIdGameBrowse = 120,
    kIdMapsBrowse = 121,
    kIdOutBrowse = 122,
    kIdConvert = 130,
    kIdOpenReport = 140,
    kIdOpenFolder = 141,
    kIdCopyLog = 142,
    kIdSaveLog = 143,
    kIdReportLink = 150,
};

inline constexpr UINT kLogPending = WM_APP + 1; // the worker left log text in the channel
inline constexpr UINT kRunFinished = WM_APP + 2; // the worker left its result in the channel
inline constexpr UINT_PTR kScreenshotTimer = 1;

inline constexpr ControlFlags kEveryControl = [] {
    ControlFlags every{};
    every.fill(true);
    return every;
}();

struct WindowState {
    HINSTANCE instance = nullptr;
    std::filesystem::path programFolder;
    std::filesystem::path settingsPath;
    bool korean = false;
    bool screenshotMode = false; // settings neither read nor written
    bool selfTest = false;
    std::filesystem::path screenshotPath;
    std::vector<std::string> passThrough;
    int quitCode = 0;
    int dpi = 96;
    bool running = false;

    // The outcome shown.
    int bannerState = 0;
    RunResult lastResult;
    std::string checkTextEnglish;
    std::string checkTextKorean;
    std::wstring statusTextNow;

    // The log view.
    std::wstring logAll; // every completed line, each followed by CR LF
    LogAssembler log;
    LONG lineStart = 0;

    // The keyboard focus across deactivation: the system gives it to the window itself when the
    // window becomes active again, so the window keeps track of its focused control.
    bool active = false;                 // the window is the active one (it may be minimised)
    bool minimized = false;
    LayoutItem focusKept = kNoControl;   // the control that had the focus last, or is to get it
    bool runEndedAway = false;           // a run ended while the focus could not be given

    bool thingBinFound = false;
    bool linkIsEdit = false;

    HWND main = nullptr;
    std::array<HWND, kLayoutItemCount> controls{}; // by LayoutItem
    HFONT normalFont = nullptr;
    HFONT titleFont = nullptr;
    HFONT bannerFont = nullptr;
    HBRUSH background = nullptr;

    HWND control(LayoutItem item) const { return controls[item]; }
};

extern WindowState gui;

// What the worker hands to the window thread.
struct LogChannel {
    std::mutex mutex;
    std::string pending;              // log text not yet taken
    bool posted = false;              // a kLogPending message waits
    std::optional<RunResult> result;  // the finished run's result
};

extern LogChannel channel;

// Text helpers.
std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);
std::wstring fieldText(HWND control);
std::wstring text(int index); // the table's text in the language shown
bool isFolder(const std::filesystem::path& path); // false for an empty path or any failure

// Start-up and settings (window_main.cpp).
void loadSettings();
void saveSettings();

// Controls, fonts, texts, layout (window_controls.cpp).
void createControls();
void makeFonts();
void setControlFont(HWND control, const wchar_t* face, int points);
void setControlTexts();
void layoutWindow();
SIZE minimumWindowSize(); // the smallest window for the state shown, at most the work area
void growToMinimum();     // makes the window at least that size
void switchLanguage(bool korean);
void setStatus(const std::wstring& status);
// The control holding the keyboard focus (kNoControl when none of the window's does), the controls
// that can take it (made, shown, enabled, and enabled also in `enabledNext`), and giving it.
// Giving it while the window can't take it (inactive, minimised, or disabled under a picker or a
// question box) only keeps it for when the window is active again.
LayoutItem focusedControl();
ControlFlags usableControls(const ControlFlags& enabledNext = kEveryControl);
bool canTakeFocus();
void focusControl(LayoutItem item);
void noteFocus();    // keeps the focused control, when one of the window's has the focus
void restoreFocus(); // gives the focus on as the window becomes active again

// Conversion, log and outcome (window_conversion.cpp).
void convert();
void flushLog();
void appendLog(std::string_view text);
std::wstring logText();
void finishRun();
void setBanner(int state);
void showFinished();
ControlFlags enabledNow(); // which controls enableButtons enables for the state now
void enableButtons();
LRESULT CALLBACK bannerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Messages and commands (window_commands.cpp).
LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void checkGameFolder();
bool writeLogFile(const std::filesystem::path& path, std::wstring_view text);
bool takeScreenshot(const std::filesystem::path& path);

} // namespace vd::gui
