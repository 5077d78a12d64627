// The main window's messages and the commands behind its buttons.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shobjidl.h>
#include <wincodec.h>

#include <cstdio>
#include <span>
#include <system_error>

#include "formats/bytes/files.h"
#include "formats/bytes/text.h"
#include "tools/vardun_conv/driver/sink.h"
#include "tools/vardun_conv/gui/command_line.h"
#include "tools/vardun_conv/gui/window_state.h"

namespace vd::gui {

namespace fs = std::filesystem;

namespace {

// Releases a COM object when it goes out of scope.
template <class T>
struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (p != nullptr) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

std::wstring pickFolder(const std::wstring& start, const std::wstring& title) {
    ComRef<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out()))))
        return {};
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    dialog->SetTitle(title.c_str());
    if (!start.empty() && isFolder(fs::path(start))) {
        ComRef<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(folder.out()))))
            dialog->SetFolder(folder.p);
    }
    if (FAILED(dialog->Show(gui.main))) return {};
    ComRef<IShellItem> item;
    if (FAILED(dialog->GetResult(item.out()))) return {};
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return {};
    std::wstring chosen = path;
    CoTaskMemFree(path);
    return chosen;
}

// With VD_GUI_OPEN_LOG naming a file, the path is appended to it as a UTF-8 line instead of going to
// the shell: the keyboard test's way to see what a button opens, on a display with nothing to show
// a report or a folder in.
void openPath(const fs::path& path) {
    const wchar_t* openLog = _wgetenv(L"VD_GUI_OPEN_LOG");
    if (openLog == nullptr || *openLog == L'\0') {
        ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    if (FILE* file = _wfopen(openLog, L"ab")) {
        const std::string line = wideToUtf8(path.wstring()) + "\n";
        fwrite(line.data(), 1, line.size(), file);
        fclose(file);
    }
}

void copyLog(const std::wstring& log) {
    if (!OpenClipboard(gui.main)) return;
    EmptyClipboard();
    const size_t bytes = (log.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory != nullptr) {
        void* target = GlobalLock(memory);
        if (target != nullptr) {
            memcpy(target, log.c_str(), bytes);
            GlobalUnlock(memory);
            if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
    setStatus(text(17));
}

void saveLogAs() {
    ComRef<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.out()))))
        return;
    const COMDLG_FILTERSPEC types[] = {{L"Text (*.txt)", L"*.txt"}};
    dialog->SetFileTypes(1, types);
    dialog->SetDefaultExtension(L"txt");
    dialog->SetFileName(utf8ToWide(localTimeText("vardun_conv_log_%Y%m%d_%H%M%S.txt")).c_str());
    const fs::path start = isFolder(gui.lastResult.outputFolder) ? gui.lastResult.outputFolder : gui.programFolder;
    ComRef<IShellItem> folder;
    if (SUCCEEDED(SHCreateItemFromParsingName(start.c_str(), nullptr, IID_PPV_ARGS(folder.out()))))
        dialog->SetFolder(folder.p);
    if (FAILED(dialog->Show(gui.main))) return;
    ComRef<IShellItem> item;
    if (FAILED(dialog->GetResult(item.out()))) return;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return;
    const fs::path chosen(path);
    CoTaskMemFree(path);
    if (writeLogFile(chosen, logText())) setStatus(text(18));
}

void browse(int row) {
    HWND field = gui.control(kFieldEdits[row]);
    std::wstring start = trimField(std::wstring_view(fieldText(field)));
    if (row == kOutField && start.empty()) start = gui.programFolder.wstring();
    const std::wstring chosen = pickFolder(start, text(25 + row));
    if (!chosen.empty()) SetWindowTextW(field, chosen.c_str());
}

// The screenshot and self-test end.
void screenshotTimer() {
    KillTimer(gui.main, kScreenshotTimer);
    if (gui.screenshotPath.empty()) {
        // A self-test given an empty picture path still ends, as a screenshot that failed.
        if (gui.selfTest) {
            gui.quitCode = 10;
            DestroyWindow(gui.main);
        }
        return;
    }
    const bool ok = takeScreenshot(gui.screenshotPath);
    if (!gui.selfTest) return;
    fs::path logPath = gui.screenshotPath;
    logPath += L".log.txt";
    writeLogFile(logPath, logText());
    if (!ok) gui.quitCode = 10;
    DestroyWindow(gui.main);
}

// The language list applies a choice when its list closes on it (or when the closed list's
// choice moves, by arrow keys or the wheel); the highlight moving in the open list changes nothing.
void onLanguageList(int notification) {
    HWND list = gui.control(kLanguageList);
    if (notification == CBN_SELENDCANCEL) {
        SendMessageW(list, CB_SETCURSEL, gui.korean ? 1 : 0, 0);
        return;
    }
    const bool chosen = notification == CBN_SELENDOK ||
                        (notification == CBN_SELCHANGE && !SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
    if (!chosen) return;
    const bool korean = SendMessageW(list, CB_GETCURSEL, 0, 0) == 1;
    if (korean == gui.korean) return;
    switchLanguage(korean);
    saveSettings();
}

// Enter reaches the window as IDOK wherever the default button (Convert) has no focus: in a folder
// field it converts, as Convert's default-button look promises; on another push button it presses
// that button, as the dialog manager does for the default one.
void onEnter() {
    const LayoutItem focused = focusedControl();
    switch (enterAction(focused, usableControls())) {
    case EnterAction::convert: convert(); break;
    case EnterAction::press: {
        HWND button = gui.control(focused);
        SendMessageW(gui.main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
        break;
    }
    case EnterAction::nothing: break;
    }
}

// The rich-edit views pass Tab and Shift+Tab on as WM_NEXTDLGCTL: the focus moves as the dialog
// manager moves it for the other controls.
void nextControl(WPARAM wParam, LPARAM lParam) {
    HWND focus = GetFocus();
    if (focus == gui.main) focus = nullptr;
    HWND target = LOWORD(lParam) != 0 ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(gui.main, focus, wParam != 0);
    if (target == nullptr) return;
    if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessageW(target, EM_SETSEL, 0, -1);
    SetFocus(target);
}

LRESULT onCommand(int id, int notification) {
    if (id == kIdLanguage) {
        onLanguageList(notification);
    } else if (id == kIdGameEdit && notification == EN_CHANGE) {
        checkGameFolder();
    } else if (notification != 0) {
        return 0;
    } else if (id >= kIdGameBrowse && id <= kIdOutBrowse) {
        browse(id - kIdGameBrowse);
    } else if (id == kIdConvert) {
        convert();
    } else if (id == IDOK) {
        onEnter();
    } else if (id == kIdOpenReport) {
        openPath(gui.lastResult.outputFolder / "REPORT.html");
    } else if (id == kIdOpenFolder) {
        openPath(gui.lastResult.outputFolder);
    } else if (id == kIdCopyLog) {
        copyLog(logText());
    } else if (id == kIdSaveLog) {
        saveLogAs();
    }
    return 0;
}

LRESULT onColourStatic(HDC dc, HWND control) {
    SetBkMode(dc, TRANSPARENT);
    COLORREF colour = GetSysColor(COLOR_WINDOWTEXT);
    if (control == gui.control(kGameHint)) {
        if (gui.thingBinFound)
            colour = RGB(30, 123, 52);
        else if (GetWindowTextLengthW(gui.control(kGameEdit)) > 0)
            colour = RGB(192, 0, 0);
        else
            colour = RGB(85, 85, 85);
    } else if (control == gui.control(kMapsHint) || control == gui.control(kOutHint)) {
        colour = RGB(85, 85, 85);
    }
    SetTextColor(dc, colour);
    if (gui.linkIsEdit && control == gui.control(kReportLink))
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    return reinterpret_cast<LRESULT>(gui.background);
}

} // namespace

void checkGameFolder() {
    const std::wstring game = trimField(std::wstring_view(fieldText(gui.control(kGameEdit))));
    int hint = 5;
    gui.thingBinFound = false;
    if (!game.empty()) {
        std::error_code ec;
        gui.thingBinFound = fs::is_regular_file(nox::resolvePathNoCase(fs::path(game), "thing.bin"), ec);
        hint = gui.thingBinFound ? 6 : 7;
    }
    SetWindowTextW(gui.control(kGameHint), text(hint).c_str());
    InvalidateRect(gui.control(kGameHint), nullptr, TRUE);
}

bool writeLogFile(const fs::path& path, std::wstring_view text) {
    const std::string bytes = "\xEF\xBB\xBF" + wideToUtf8(text);
    try {
        // Written in place: the user chose this very file, and a temporary beside it could
        // overwrite a file of theirs that happens to carry the temporary's name.
        nox::writeFile(path, std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool takeScreenshot(const fs::path& path) {
    RECT client{};
    GetClientRect(gui.main, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    if (width <= 0 || height <= 0) return false;
    HDC windowDc = GetDC(gui.main);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap != nullptr && bits != nullptr) {
        HGDIOBJ old = SelectObject(memoryDc, bitmap);
        PrintWindow(gui.main, memoryDc, PW_CLIENTONLY);
        GdiFlush();
        auto* pixels = static_cast<uint8_t*>(bits);
        const size_t stride = static_cast<size_t>(width) * 4;
        for (size_t at = 3; at < stride * static_cast<size_t>(height); at += 4) pixels[at] = 255;

        ComRef<IWICImagingFactory> factory;
        ComRef<IWICStream> stream;
        ComRef<IWICBitmapEncoder> encoder;
        ComRef<IWICBitmapFrameEncode> frame;
        ComRef<IPropertyBag2> properties;
        WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
        ok = SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_PPV_ARGS(factory.out()))) &&
             SUCCEEDED(factory->CreateStream(stream.out())) &&
             SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
             SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.out())) &&
             SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
             SUCCEEDED(encoder->CreateNewFrame(frame.out(), properties.out())) &&
             SUCCEEDED(frame->Initialize(properties.p)) && SUCCEEDED(frame->SetSize(width, height)) &&
             SUCCEEDED(frame->SetPixelFormat(&format)) && IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA) &&
             SUCCEEDED(frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(stride),
                                          static_cast<UINT>(stride * static_cast<size_t>(height)), pixels)) &&
             SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit());
        SelectObject(memoryDc, old);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    DeleteDC(memoryDc);
    ReleaseDC(gui.main, windowDc);
    return ok;
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: return onCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->hwndFrom == gui.control(kReportLink) && (header->code == NM_CLICK || header->code == NM_RETURN)) {
            const auto* link = reinterpret_cast<const NMLINK*>(lParam);
            ShellExecuteW(nullptr, L"open", link->item.szUrl, nullptr, nullptr, SW_SHOWNORMAL);
        }
        return 0;
    }
    case WM_CLOSE:
        if (gui.running) {
            if (MessageBoxW(window, text(28).c_str(), text(0).c_str(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) !=
                IDYES)
                return 0;
            // The run may have ended while the question was open: then nothing is left incomplete
            // and the window closes as at any other time.
            if (gui.running) {
                saveSettings();
                // The worker may hold locks a clean exit would wait for: end the process at once.
                TerminateProcess(GetCurrentProcess(), 1);
                return 0;
            }
        }
        saveSettings();
        DestroyWindow(window);
        return 0;
    case WM_DESTROY: PostQuitMessage(gui.quitCode); return 0;
    case WM_SIZE:
        if (gui.main == nullptr) return 0;
        layoutWindow();
        if (wParam == SIZE_MINIMIZED) {
            gui.minimized = true;
        } else if (gui.minimized) {
            // Restored while it stayed active: no activation gives the focus on.
            gui.minimized = false;
            restoreFocus();
        }
        return 0;
    case WM_ACTIVATE:
        // Instead of the default, which focuses the window itself: there Enter does nothing and
        // Tab starts again at the first control.
        gui.active = LOWORD(wParam) != WA_INACTIVE;
        if (!gui.active)
            noteFocus();
        else if (HIWORD(wParam) == 0) // not minimised
            restoreFocus();
        return 0;
    case WM_SETFOCUS: restoreFocus(); return 0; // the focus given to the window itself goes on
    case WM_GETMINMAXINFO: {
        const SIZE least = minimumWindowSize();
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        info->ptMinTrackSize.x = least.cx;
        info->ptMinTrackSize.y = least.cy;
        return 0;
    }
    case WM_NEXTDLGCTL: nextControl(wParam, lParam); return 0;
    case WM_DPICHANGED: {
        gui.dpi = HIWORD(wParam);
        makeFonts();
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        layoutWindow();
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client{};
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, gui.background);
        return 0;
    }
    case WM_CTLCOLORSTATIC: return onColourStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_TIMER:
        if (wParam == kScreenshotTimer) screenshotTimer();
        return 0;
    case kLogPending: flushLog(); return 0;
    case kRunFinished: finishRun(); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace vd::gui
