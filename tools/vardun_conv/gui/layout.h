// Where every control of the main window goes, for a client size, a dpi and the outcome
// shown. Lengths are given at 96 dpi and scaled; the window moves its controls to these
// rectangles and hides the ones not shown.
#pragma once

#include <array>
#include <functional>

namespace vd::gui {

enum LayoutItem {
    kTitleLabel, kLanguageList,
    kGameLabel, kGameEdit, kGameBrowse, kGameHint,
    kMapsLabel, kMapsEdit, kMapsBrowse, kMapsHint,
    kOutLabel, kOutEdit, kOutBrowse, kOutHint,
    kConvertButton, kStatusLine, kBanner, kReportLink, kDetailsBox,
    kLogLabel, kLogView, kOpenReport, kOpenFolder, kSaveLog, kCopyLog,
    kLayoutItemCount
};

struct ControlRect {
    int left = 0;
    int top = 0;
    int width = 0;  // never negative
    int height = 0; // never negative
    bool shown = true;
};

using Layout = std::array<ControlRect, kLayoutItemCount>;

// v at 96 dpi scaled to the dpi, rounded as MulDiv rounds (half away from zero).
int scaleLength(int v, int dpi);

struct LayoutInput {
    int clientWidth = 0;
    int clientHeight = 0;
    int dpi = 96;
    int bannerState = 0;
    bool linkIsEdit = false;
    // The banner text's height when word-wrapped in the given width, with the banner font.
    std::function<int(int width)> bannerTextHeight;
    // The report link's text height when wrapped in the given width, as the link draws it (not
    // asked for the read-only edit that stands in for the link: it shows one line).
    std::function<int(int width)> linkTextHeight;
};

// Every control placed for the input. Below the minimum client height the log view, then the
// details box, give up height (down to kShrunkLength each) before the bottom buttons leave the
// client area.
Layout layoutControls(const LayoutInput& input);

// The height at 96 dpi that the log view and the details box keep at the least when the window is
// too low for them.
inline constexpr int kShrunkLength = 36;

// The smallest client width and height at which every control of the input's state lies inside
// the client area with the log view at its usual least height (S(60)) and the details box whole.
// The height depends on the client width (the banner text wraps in it), not on the client height.
int minimumClientWidth(int dpi);
int minimumClientHeight(const LayoutInput& input);

} // namespace vd::gui
