// The main window's child controls, their fonts and texts, and their placement.
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>

#include "tools/vardun_conv/gui/gui_texts.h"
#include "tools/vardun_conv/gui/window_state.h"

namespace vd::gui {

namespace {

// The 10 by 10 size is only a start: layoutWindow gives the control its real rectangle. For a
// child window the menu parameter carries the control's id, which comes back in WM_COMMAND. The
// result is null when the class isn't available.
HWND makeControl(const wchar_t* className, const wchar_t* caption, DWORD style, int id = 0, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, className, caption, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, gui.main,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), gui.instance, nullptr);
}

// Asks the window for its own dpi first, then falls back to the whole screen's, and to 96 when
// that gives nothing usable.
int screenDpi() {
    using GetDpi = UINT(WINAPI*)(HWND);
    // Looked up once per process; systems before Windows 10 don't have it.
    static const GetDpi getDpiForWindow = [] {
        HMODULE user32 = GetModuleHandleW(L"user32.dll");
        return user32 == nullptr ? nullptr
                                 : reinterpret_cast<GetDpi>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    }();
    if (getDpiForWindow != nullptr && gui.main != nullptr) {
        const UINT dpi = getDpiForWindow(gui.main);
        if (dpi != 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

void setBackground(HWND richEdit, COLORREF colour) {
    if (richEdit != nullptr) SendMessageW(richEdit, EM_SETBKGNDCOLOR, 0, colour);
}

// The negative height asks for the height of the characters, not of the line cell: 9 points at 96
// dpi give -12, at 144 dpi -18. gui.dpi must be set before, and the caller owns the font.
HFONT makeFont(int points, int weight, const wchar_t* face) {
    return CreateFontW(-MulDiv(points, gui.dpi, 72), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, face);
}

// The banner text's height when word-wrapped in the width, with the banner font.
int bannerTextHeight(int width) {
    const std::wstring text = utf8ToWide(statusText(gui.bannerState, gui.lastResult));
    HDC dc = GetDC(gui.main);
    // DrawTextW measures with the font selected in the device context, so gui.bannerFont has to be
    // in place first. With DT_CALCRECT nothing is drawn; only the rectangle's bottom grows to the
    // wrapped text.
    HGDIOBJ old = SelectObject(dc, gui.bannerFont);
    RECT rect{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(gui.main, dc);
    return rect.bottom - rect.top;
}

// The report link's height for its text wrapped in the width, as the link itself lays it out.
int linkTextHeight(int width) {
    HWND link = gui.control(kReportLink);
    // With 0 the layout adds no extra height and the link keeps its one-line size. A wrapped text
    // of 40 pixels at 96 dpi would add 40 - 20 = 20.
    if (link == nullptr || gui.linkIsEdit) return 0;
    // LM_GETIDEALHEIGHT given a width and a SIZE to fill is the system's LM_GETIDEALSIZE, which the
    // cross compiler's headers don't name.
    SIZE size{};
    SendMessageW(link, LM_GETIDEALHEIGHT, static_cast<WPARAM>(std::max(width, 0)), reinterpret_cast<LPARAM>(&size));
    return size.cy;
}

} // namespace

// Reads the language at the moment of the call, so texts already shown keep the old language until
// they are set again.
std::wstring text(int index) { return utf8ToWide(guiText(index, gui.korean)); }

// Needs gui.main and gui.instance. Captions stay empty until setControlTexts, and most fonts wait
// for makeFonts. The order of creation is also the Tab order, which layoutWindow leaves alone by
// passing SWP_NOZORDER.
void createControls() {
    gui.dpi = screenDpi();
    gui.background = GetSysColorBrush(COLOR_BTNFACE);
    auto& c = gui.controls;
    c[kTitleLabel] = makeControl(L"STATIC", L"", SS_NOPREFIX);
    c[kLanguageList] = makeControl(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kIdLanguage);
    // The order matters: index 0 is English and 1 Korean, both where switchLanguage selects an
    // entry and where the window's command handler reads the choice.
    SendMessageW(c[kLanguageList], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"English"));
    SendMessageW(c[kLanguageList], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"한국어"));
    const LayoutItem rows[3][4] = {{kGameLabel, kGameEdit, kGameBrowse, kGameHint},
                                   {kMapsLabel, kMapsEdit, kMapsBrowse, kMapsHint},
                                   {kOutLabel, kOutEdit, kOutBrowse, kOutHint}};
    for (int row = 0; row < 3; ++row) {
        c[rows[row][0]] = makeControl(L"STATIC", L"", SS_NOPREFIX);
        c[rows[row][1]] = makeControl(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, kIdGameEdit + row, WS_EX_CLIENTEDGE);
        // The ids of the three rows must follow one another: the command handler gets the row back
        // by subtracting kIdGameBrowse.
        c[rows[row][2]] = makeControl(L"BUTTON", L"", BS_PUSHBUTTON | WS_TABSTOP, kIdGameBrowse + row);
        c[rows[row][3]] = makeControl(L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS);
    }
    c[kConvertButton] = makeControl(L"BUTTON", L"", BS_DEFPUSHBUTTON | WS_TABSTOP, kIdConvert);
    c[kStatusLine] = makeControl(L"STATIC", L"", SS_NOPREFIX | SS_ENDELLIPSIS);
    c[kBanner] = makeControl(L"VdBanner", L"", 0);
    c[kReportLink] = makeControl(WC_LINK, L"", WS_TABSTOP, kIdReportLink);
    // Without the link class a read-only edit takes its place. The flag must be set before texts
    // and layout are made, as both differ for the edit: no link markup and a single line. It has
    // no tab stop, so Tab passes it by.
    if (c[kReportLink] == nullptr) {
        gui.linkIsEdit = true;
        c[kReportLink] = makeControl(L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL, kIdReportLink);
    }
    c[kDetailsBox] = makeControl(MSFTEDIT_CLASS, L"",
                                 WS_VSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOVSCROLL | ES_MULTILINE, 0,
                                 WS_EX_CLIENTEDGE);
    c[kLogLabel] = makeControl(L"STATIC", L"", SS_NOPREFIX);
    c[kLogView] = makeControl(MSFTEDIT_CLASS, L"",
                              WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_READONLY | ES_AUTOHSCROLL | ES_AUTOVSCROLL |
                                  ES_MULTILINE,
                              0, WS_EX_CLIENTEDGE);
    c[kOpenReport] = makeControl(L"BUTTON", L"", BS_PUSHBUTTON | WS_TABSTOP, kIdOpenReport);
    c[kOpenFolder] = makeControl(L"BUTTON", L"", BS_PUSHBUTTON | WS_TABSTOP, kIdOpenFolder);
    // Created before Save log although the enum lists it after, so Tab goes from left to right as
    // the buttons stand.
    c[kCopyLog] = makeControl(L"BUTTON", L"", BS_PUSHBUTTON | WS_TABSTOP, kIdCopyLog);
    c[kSaveLog] = makeControl(L"BUTTON", L"", BS_PUSHBUTTON | WS_TABSTOP, kIdSaveLog);

    if (c[kLogView] != nullptr) {
        // Raises rich edit's much smaller default limit to 67,108,864 characters; the details box
        // gets a sixteenth of that.
        SendMessageW(c[kLogView], EM_EXLIMITTEXT, 0, 0x4000000);
        setBackground(c[kLogView], RGB(251, 251, 251));
        setControlFont(c[kLogView], L"Consolas", 9);
    }
    if (c[kDetailsBox] != nullptr) {
        SendMessageW(c[kDetailsBox], EM_EXLIMITTEXT, 0, 0x400000);
        setBackground(c[kDetailsBox], RGB(255, 242, 242));
        setControlFont(c[kDetailsBox], L"Malgun Gothic", 9);
    }
}

void setControlFont(HWND control, const wchar_t* face, int points) {
    if (control == nullptr) return;
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    // An effect named in the mask but not set in dwEffects is switched off: bold goes, and so does
    // the automatic colour, which lets crTextColor count.
    format.dwMask = CFM_SIZE | CFM_COLOR | CFM_FACE | CFM_CHARSET | CFM_BOLD;
    // Rich edit measures in twentieths of a point, so 9 points become 180; the dpi plays no part
    // here.
    format.yHeight = points * 20;
    format.crTextColor = RGB(0, 0, 0);
    format.bCharSet = DEFAULT_CHARSET;
    lstrcpynW(format.szFaceName, face, LF_FACESIZE);
    // The first message sets the format for text added later, the second for text already there.
    // The second also turns existing coloured text black, so call this before coloured lines are
    // added.
    SendMessageW(control, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    SendMessageW(control, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
}

// Uses gui.korean and gui.dpi, so both must be up to date before the call. Heights measured with
// the old fonts are stale afterwards: a layout has to follow.
void makeFonts() {
    const wchar_t* face = gui.korean ? L"Malgun Gothic" : L"Segoe UI";
    HFONT normal = makeFont(9, FW_NORMAL, face);
    HFONT title = makeFont(13, FW_BOLD, face);
    HFONT banner = makeFont(10, FW_BOLD, L"Malgun Gothic");
    // The controls get the new fonts before the old ones go, so none holds a deleted font.
    for (int item = 0; item < kLayoutItemCount; ++item) {
        HWND control = gui.controls[item];
        // The rich-edit views have their format from setControlFont, and the banner goes by
        // gui.bannerFont instead of a font sent to it.
        if (control == nullptr || item == kBanner || item == kDetailsBox || item == kLogView) continue;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(item == kTitleLabel ? title : normal), TRUE);
    }
    HFONT oldNormal = gui.normalFont;
    HFONT oldTitle = gui.titleFont;
    HFONT oldBanner = gui.bannerFont;
    gui.normalFont = normal;
    gui.titleFont = title;
    gui.bannerFont = banner;
    for (HFONT old : {oldNormal, oldTitle, oldBanner})
        if (old != nullptr) DeleteObject(old);
}

void setStatus(const std::wstring& status) {
    gui.statusTextNow = status;
    SetWindowTextW(gui.control(kStatusLine), status.c_str());
}

void setControlTexts() {
    SetWindowTextW(gui.main, text(0).c_str());
    SetWindowTextW(gui.control(kTitleLabel), text(0).c_str());
    SetWindowTextW(gui.control(kGameLabel), text(1).c_str());
    SetWindowTextW(gui.control(kMapsLabel), text(2).c_str());
    SetWindowTextW(gui.control(kOutLabel), text(3).c_str());
    for (LayoutItem browse : {kGameBrowse, kMapsBrowse, kOutBrowse}) SetWindowTextW(gui.control(browse), text(4).c_str());
    // This hint depends on the folder typed in, so the check runs again and picks its text in the
    // current language.
    checkGameFolder();
    SetWindowTextW(gui.control(kMapsHint), text(8).c_str());
    SetWindowTextW(gui.control(kOutHint), text(9).c_str());
    SetWindowTextW(gui.control(kConvertButton), text(10).c_str());
    SetWindowTextW(gui.control(kLogLabel), text(12).c_str());
    SetWindowTextW(gui.control(kOpenReport), text(13).c_str());
    SetWindowTextW(gui.control(kOpenFolder), text(14).c_str());
    SetWindowTextW(gui.control(kCopyLog), text(15).c_str());
    SetWindowTextW(gui.control(kSaveLog), text(16).c_str());
    SetWindowTextW(gui.control(kReportLink), utf8ToWide(linkText(gui.korean, gui.linkIsEdit)).c_str());
    // The status line is rebuilt from the state, not translated: a passing message such as the one
    // after copying the log is lost. After a failed Convert check the check text isn't empty, so
    // the line is cleared.
    if (gui.running)
        setStatus(text(11));
    else if (gui.bannerState != 0 && gui.checkTextEnglish.empty())
        showFinished();
    else
        setStatus(L"");
}

namespace {

LayoutInput layoutInput() {
    RECT client{};
    GetClientRect(gui.main, &client);
    LayoutInput input;
    input.clientWidth = client.right - client.left;
    input.clientHeight = client.bottom - client.top;
    input.dpi = gui.dpi;
    input.bannerState = gui.bannerState;
    input.linkIsEdit = gui.linkIsEdit;
    // Both callbacks read gui's state, fonts and link text when the layout calls them, so these
    // must already be those of the outcome to show.
    input.bannerTextHeight = bannerTextHeight;
    input.linkTextHeight = linkTextHeight;
    return input;
}

// Takes the monitor the window is on, or the nearest one, and the primary monitor's area if that
// fails. The edges are screen coordinates and can be negative on a second monitor.
RECT workArea() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (GetMonitorInfoW(MonitorFromWindow(gui.main, MONITOR_DEFAULTTONEAREST), &monitor)) return monitor.rcWork;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

} // namespace

SIZE minimumWindowSize() {
    SIZE least{scaleLength(720, gui.dpi), scaleLength(620, gui.dpi)};
    // Windows asks for the least size while the window is still being created, before gui.main is
    // set, and a minimised window has no client area to work the frame out from. The plain scaled
    // size has to do in both cases.
    if (gui.main == nullptr || IsIconic(gui.main)) return least;
    RECT window{};
    GetWindowRect(gui.main, &window);
    LayoutInput input = layoutInput();
    const int frameWidth = window.right - window.left - input.clientWidth;
    const int frameHeight = window.bottom - window.top - input.clientHeight;
    // The layout needs 648 pixels of client width at 96 dpi, so 720 stays the limit there unless
    // the frame is wider than 72.
    least.cx = std::max<LONG>(least.cx, minimumClientWidth(gui.dpi) + frameWidth);
    // The banner wraps in the width the window has, or will have at the least.
    input.clientWidth = std::max<int>(input.clientWidth, least.cx - frameWidth);
    least.cy = std::max<LONG>(least.cy, minimumClientHeight(input) + frameHeight);
    // Never more than the work area: a window that fits the screen beats a whole log view; the
    // layout shrinks the log view and the details box instead.
    const RECT work = workArea();
    least.cx = std::min<LONG>(least.cx, work.right - work.left);
    least.cy = std::min<LONG>(least.cy, work.bottom - work.top);
    return least;
}

// Only ever enlarges the window; a minimised or maximised one keeps its size.
void growToMinimum() {
    if (gui.main == nullptr || IsIconic(gui.main) || IsZoomed(gui.main)) return;
    RECT window{};
    GetWindowRect(gui.main, &window);
    const SIZE least = minimumWindowSize();
    const int width = std::max<int>(window.right - window.left, least.cx);
    const int height = std::max<int>(window.bottom - window.top, least.cy);
    if (width == window.right - window.left && height == window.bottom - window.top) return;
    // Grown downward, or upward where that would leave the work area.
    const RECT work = workArea();
    // With a work area from 0 to 1040, a window at 500 that needs a height of 700 moves up to 340.
    // The outer max wins when the height doesn't fit at all, which keeps the title bar on the
    // screen.
    const int top = std::max<int>(work.top, std::min<int>(window.top, work.bottom - height));
    // The new size brings WM_SIZE, whose handler lays out the controls again.
    SetWindowPos(gui.main, nullptr, window.left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void layoutWindow() {
    if (gui.main == nullptr) return;
    const Layout layout = layoutControls(layoutInput());
    for (int item = 0; item < kLayoutItemCount; ++item) {
        HWND control = gui.controls[item];
        if (control == nullptr) continue;
        const ControlRect& rect = layout[item];
        if (!rect.shown) {
            ShowWindow(control, SW_HIDE);
            continue;
        }
        // For the language list the height is that of the box with its list open; the closed box
        // keeps its own height.
        SetWindowPos(control, nullptr, rect.left, rect.top, rect.width, rect.height, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(control, SW_SHOWNA);
    }
    // The banner's text can wrap differently at a new width, so it is redrawn whole.
    InvalidateRect(gui.control(kBanner), nullptr, TRUE);
}

LayoutItem focusedControl() {
    HWND focus = GetFocus();
    if (focus == nullptr) return kNoControl;
    for (int item = 0; item < kLayoutItemCount; ++item) {
        HWND control = gui.controls[item];
        // Focus in a window inside a control counts as the control's own.
        if (control != nullptr && (control == focus || IsChild(control, focus))) return static_cast<LayoutItem>(item);
    }
    return kNoControl;
}

ControlFlags usableControls(const ControlFlags& enabledNext) {
    ControlFlags usable{};
    for (int item = 0; item < kLayoutItemCount; ++item) {
        HWND control = gui.controls[item];
        // The control's own visibility: the layout's choice, also before the window is shown.
        const bool shown = control != nullptr && (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0;
        // enabledNext can only take controls away: one that is disabled now stays unusable
        // whatever its flag says.
        usable[item] = enabledNext[item] && shown && IsWindowEnabled(control);
    }
    return usable;
}

bool canTakeFocus() {
    // SetFocus fails on a minimised or disabled window, and on an inactive one it would activate
    // the window, taking the user's keys from the program they are in.
    return gui.main != nullptr && gui.active && !IsIconic(gui.main) && IsWindowEnabled(gui.main);
}

void focusControl(LayoutItem item) {
    if (item == kNoControl || gui.controls[item] == nullptr) return;
    // Noted even when the focus can't be given now, so that restoreFocus finds the choice once the
    // window is active again.
    gui.focusKept = item;
    if (canTakeFocus()) SetFocus(gui.controls[item]);
}

void noteFocus() {
    const LayoutItem focused = focusedControl();
    // When no control has the focus, the one noted earlier stays.
    if (focused != kNoControl) gui.focusKept = focused;
}

void restoreFocus() {
    // Returning here leaves runEndedAway set, so a run's end is still taken into account at the
    // next chance. Once used for the target it is cleared and counts for one return only.
    if (!canTakeFocus()) return;
    const WhileInactive happened = gui.runEndedAway ? WhileInactive::runEnded : WhileInactive::nothing;
    const LayoutItem target = focusOnReturn(gui.focusKept, happened, usableControls());
    gui.runEndedAway = false;
    focusControl(target);
}

// The order matters: fonts and texts depend on gui.korean, the layout measures with the new fonts
// and texts, and the least window size follows from the new wrapping. Setting the list's selection
// by message sends no change notification, so this doesn't call itself again.
void switchLanguage(bool korean) {
    gui.korean = korean;
    SendMessageW(gui.control(kLanguageList), CB_SETCURSEL, korean ? 1 : 0, 0);
    makeFonts();
    setControlTexts();
    layoutWindow();
    growToMinimum();
    InvalidateRect(gui.main, nullptr, TRUE);
}

} // namespace vd::gui
