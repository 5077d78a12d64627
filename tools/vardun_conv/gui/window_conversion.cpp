// A conversion on the worker thread, the live log view and the outcome display.
#include <windows.h>

#include <richedit.h>

#include <memory>
#include <system_error>
#include <thread>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/converter_main.h"
#include "tools/vardun_conv/gui/command_line.h"
#include "tools/vardun_conv/gui/conversion_args.h"
#include "tools/vardun_conv/gui/gui_texts.h"
#include "tools/vardun_conv/gui/window_state.h"

namespace vd::gui {

namespace fs = std::filesystem;

namespace {

// What the window thread hands the worker; the worker frees it.
struct WorkOrder {
    std::vector<std::string> arguments;
    fs::path programFolder;
    HWND window = nullptr;
};

void logSink(HWND window, std::string_view text) {
    std::lock_guard lock(channel.mutex);
    channel.pending.append(text);
    // While a posted message waits, later texts only append: a burst costs one message.
    if (!channel.posted) {
        channel.posted = true;
        PostMessageW(window, kLogPending, 0, 0);
    }
}

void conversionThread(WorkOrder* order) {
    std::unique_ptr<WorkOrder> owned(order);
    HWND window = owned->window;
    const LogCallback callback = [window](std::string_view text) { logSink(window, text); };
    RunResult result = runConverter(owned->arguments, owned->programFolder, callback);
    {
        std::lock_guard lock(channel.mutex);
        channel.result = std::move(result);
    }
    PostMessageW(window, kRunFinished, 0, 0);
}

// Replaces the log view's text from lineStart to its end.
void appendColoured(const std::wstring& text, bool bold) {
    HWND view = gui.control(kLogView);
    if (view == nullptr) return;
    CHARRANGE range{gui.lineStart, -1};
    SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    format.dwMask = CFM_COLOR | CFM_BOLD;
    format.dwEffects = bold ? CFE_BOLD : 0;
    format.crTextColor = bold ? RGB(192, 0, 0) : RGB(0, 0, 0);
    SendMessageW(view, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

// Scrolls the log view to its last line and its left edge. Text replaced at the end leaves the
// view scrolled to wherever the caret went along a long line, hiding the start of every line.
void showLogEnd() {
    HWND view = gui.control(kLogView);
    if (view == nullptr) return;
    SendMessageW(view, WM_VSCROLL, SB_BOTTOM, 0);
    POINT position{};
    SendMessageW(view, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&position));
    if (position.x == 0) return;
    position.x = 0;
    SendMessageW(view, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&position));
}

LONG logViewLength() {
    HWND view = gui.control(kLogView);
    if (view == nullptr) return 0;
    GETTEXTLENGTHEX query{GTL_PRECISE | GTL_NUMCHARS, 1200};
    return static_cast<LONG>(SendMessageW(view, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&query), 0));
}

void paintBanner(HDC dc) {
    RECT rect{};
    GetClientRect(gui.control(kBanner), &rect);
    HBRUSH brush = CreateSolidBrush(gui.bannerState == 1 ? RGB(30, 123, 52) : RGB(192, 0, 0));
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, gui.bannerFont);
    const int dx = MulDiv(12, gui.dpi, 96);
    const int dy = MulDiv(9, gui.dpi, 96);
    rect.left += dx;
    rect.right -= dx;
    rect.top += dy;
    rect.bottom -= dy;
    const std::wstring text = utf8ToWide(statusText(gui.bannerState, gui.lastResult));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
}

// In self-test the window closes itself 700 ms after the outcome, with the screenshot.
void armSelfTestEnd(int exitCode) {
    if (!gui.selfTest) return;
    gui.quitCode = exitCode;
    SetTimer(gui.main, kScreenshotTimer, 700, nullptr);
}

} // namespace

void convert() {
    if (gui.running) return;
    std::array<std::string, 3> fields;
    for (int field = 0; field < 3; ++field) {
        const std::wstring trimmed = trimField(std::wstring_view(fieldText(gui.control(kFieldEdits[field]))));
        SetWindowTextW(gui.control(kFieldEdits[field]), trimmed.c_str());
        fields[field] = wideToUtf8(trimmed);
    }
    saveSettings();
    gui.lastResult = RunResult{};
    gui.lastResult.exitCode = 1;
    const ConversionPlan plan = planConversion(fields, gui.passThrough);
    gui.checkTextEnglish = plan.checkEnglish;
    gui.checkTextKorean = plan.checkKorean;
    if (!plan.accepted()) {
        gui.lastResult.exitCode = 2;
        setBanner(4);
        setStatus(L"");
        enableButtons();
        // A self-test whose folders fail ends with "nothing done" instead of waiting for a user.
        armSelfTestEnd(2);
        return;
    }

    SetWindowTextW(gui.control(kLogView), L"");
    gui.logAll.clear();
    gui.log.reset();
    gui.lineStart = 0;

    auto order = std::make_unique<WorkOrder>();
    order->arguments = plan.arguments;
    order->programFolder = gui.programFolder;
    order->window = gui.main;
    try {
        std::thread worker(conversionThread, order.get());
        order.release(); // the worker owns it now
        worker.detach();
    } catch (const std::exception& e) {
        // No worker: the window stays idle and says why.
        gui.lastResult.errors.push_back(std::string("the conversion could not be started: ") + e.what());
        setBanner(3);
        showFinished();
        enableButtons();
        armSelfTestEnd(1);
        return;
    }
    gui.running = true;
    setBanner(0);
    // The fields and Convert are disabled next: the focus leaves them first, or the window is left
    // without one and Tab, Shift+Tab and Enter do nothing for the whole run.
    gui.runEndedAway = false;
    const LayoutItem focused = canTakeFocus() ? focusedControl() : gui.focusKept;
    focusControl(focusWhenRunStarts(focused, usableControls(enabledNow())));
    enableButtons();
    setStatus(text(11));
}

void flushLog() {
    std::string taken;
    {
        std::lock_guard lock(channel.mutex);
        taken.swap(channel.pending);
        channel.posted = false;
    }
    if (!taken.empty()) appendLog(taken);
}

void appendLog(std::string_view utf8) {
    HWND view = gui.control(kLogView);
    if (view != nullptr) SendMessageW(view, WM_SETREDRAW, FALSE, 0);
    gui.log.feed(utf8, [&](std::string_view line, bool error) {
        const std::wstring wide = utf8ToWide(line);
        appendColoured(wide + L"\r", error);
        gui.logAll += wide;
        gui.logAll += L"\r\n";
        gui.lineStart = logViewLength();
    });
    appendColoured(utf8ToWide(gui.log.currentLine()), false);
    if (view != nullptr) {
        SendMessageW(view, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(view, nullptr, TRUE);
        showLogEnd();
    }
    if (gui.running) {
        const std::string progress = progressText(gui.log.currentLine());
        setStatus(progress.empty() ? text(11) : text(11) + L"  " + utf8ToWide(progress));
    }
}

std::wstring logText() { return gui.logAll + utf8ToWide(gui.log.currentLine()); }

void finishRun() {
    flushLog(); // every text of the run is shown before its outcome
    {
        std::lock_guard lock(channel.mutex);
        if (channel.result) gui.lastResult = std::move(*channel.result);
        channel.result.reset();
    }
    gui.running = false;
    setBanner(bannerStateFor(gui.lastResult.exitCode));
    showFinished();
    enableButtons();
    showLogEnd();
    // Behind a picker or the question box, minimised or in the background, the window can't take
    // the focus now: it gets its after-run focus when it is active again.
    if (canTakeFocus())
        focusControl(focusAfterRun(usableControls()));
    else
        gui.runEndedAway = true;
    armSelfTestEnd(static_cast<int>(gui.lastResult.exitCode));
}

void setBanner(int state) {
    gui.bannerState = state;
    const std::string details = detailsText(state, gui.lastResult, gui.checkTextEnglish, gui.checkTextKorean);
    SetWindowTextW(gui.control(kDetailsBox), utf8ToWide(details).c_str());
    layoutWindow();
    growToMinimum();
    InvalidateRect(gui.main, nullptr, TRUE);
}

void showFinished() { setStatus(utf8ToWide(finishedText(gui.lastResult.exitCode, gui.korean))); }

ControlFlags enabledNow() {
    const fs::path& out = gui.lastResult.outputFolder;
    std::error_code ec;
    const bool folder = isFolder(out);
    const bool report = folder && fs::is_regular_file(out / "REPORT.html", ec);
    return enabledControls(gui.running, folder, report);
}

void enableButtons() {
    const ControlFlags enabled = enabledNow();
    for (int item = 0; item < kLayoutItemCount; ++item)
        if (gui.controls[item] != nullptr) EnableWindow(gui.controls[item], enabled[item]);
}

LRESULT CALLBACK bannerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        paintBanner(dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_PRINTCLIENT: paintBanner(reinterpret_cast<HDC>(wParam)); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace vd::gui
