#include "tools/vardun_conv/gui/layout.h"

#include <algorithm>
#include <cstdint>

namespace vd::gui {

int scaleLength(int v, int dpi) {
    const int64_t product = static_cast<int64_t>(v) * dpi;
    const int64_t half = product >= 0 ? 48 : -48;
    return static_cast<int>((product + half) / 96);
}

Layout layoutControls(const LayoutInput& input) {
    auto S = [&](int v) { return scaleLength(v, input.dpi); };
    const int W = input.clientWidth;
    const int H = input.clientHeight;
    const int m = S(12);
    const int cw = W - 2 * m;
    const int state = input.bannerState;
    Layout layout{};
    auto place = [&](LayoutItem item, int left, int top, int width, int height) {
        layout[item] = {left, top, std::max(width, 0), std::max(height, 0), true};
    };
    auto hide = [&](LayoutItem item) { layout[item] = {0, 0, 0, 0, false}; };

    int y = S(10);
    place(kTitleLabel, m, y, cw - S(120) - S(8), S(30));
    place(kLanguageList, W - S(120) - m, y + S(3), S(120), S(200));
    y += S(42);

    const int e = cw - S(110) - S(150);
    const LayoutItem rows[3][4] = {{kGameLabel, kGameEdit, kGameBrowse, kGameHint},
                                   {kMapsLabel, kMapsEdit, kMapsBrowse, kMapsHint},
                                   {kOutLabel, kOutEdit, kOutBrowse, kOutHint}};
    for (const auto& row : rows) {
        place(row[0], m, y + S(4), S(150) - S(6), S(20));
        place(row[1], m + S(150), y, e - S(8), S(25));
        place(row[2], W - S(110) - m, y - S(1), S(110), S(25) + S(2));
        place(row[3], m + S(150), y + S(25) + S(2), e - S(8), S(18));
        y += S(25) + S(2) + S(24);
    }
    y += S(2);

    place(kConvertButton, m, y, S(170), S(36));
    place(kStatusLine, m + S(184), y + S(9), cw - S(184), S(20));
    y += S(46);

    if (state != 0) {
        const int textHeight = input.bannerTextHeight ? input.bannerTextHeight(cw - 2 * S(12)) : 0;
        const int height = textHeight + 2 * S(9);
        place(kBanner, m, y, cw, height);
        y += std::max(height, 0) + S(6);
    } else {
        hide(kBanner);
    }
    if (state == 2 || state == 3) {
        // In a narrow window the link's text wraps: the link grows to its text's height.
        const bool measured = !input.linkIsEdit && input.linkTextHeight;
        const int extra = measured ? std::max(input.linkTextHeight(cw) - S(20), 0) : 0;
        place(kReportLink, m, y, cw, (input.linkIsEdit ? S(22) : S(20)) + extra);
        y += S(26) + extra;
    } else {
        hide(kReportLink);
    }
    // The details box and the log view share the room the other controls leave. The log view
    // takes what is over, at least S(60); in a window too low for that, the log view and then the
    // details box shrink, to S(kShrunkLength) each, before the bottom buttons go below the client area.
    const bool details = state == 2 || state == 3 || state == 4;
    const int detailsFull = !details ? 0 : state == 4 ? S(84) : S(118);
    const int room = H - y - (details ? S(8) : 0) - S(20) - S(10) - S(32) - m;
    int logHeight = std::max(S(60), room - detailsFull);
    int detailsHeight = detailsFull;
    if (room - detailsFull < S(60)) {
        logHeight = std::max(S(kShrunkLength), room - detailsFull);
        detailsHeight = std::clamp(room - logHeight, std::min(detailsFull, S(kShrunkLength)), detailsFull);
    }
    if (details) {
        place(kDetailsBox, m, y, cw, detailsHeight);
        y += detailsHeight + S(8);
    } else {
        hide(kDetailsBox);
    }

    place(kLogLabel, m, y, S(300), S(18));
    y += S(20);
    place(kLogView, m, y, cw, logHeight);
    y += logHeight + S(10);

    place(kOpenReport, m, y, S(160), S(32));
    place(kOpenFolder, m + S(168), y, S(180), S(32));
    place(kSaveLog, W - m - S(130), y, S(130), S(32));
    place(kCopyLog, W - S(8) - S(130) - m - S(130), y, S(130), S(32));
    return layout;
}

int minimumClientWidth(int dpi) {
    auto S = [&](int v) { return scaleLength(v, dpi); };
    // The bottom row: Open report and Open output folder from the left, Copy log and Save log
    // from the right, S(8) apart at the least.
    return 2 * S(12) + S(168) + S(180) + S(8) + S(130) + S(8) + S(130);
}

int minimumClientHeight(const LayoutInput& input) {
    auto S = [&](int v) { return scaleLength(v, input.dpi); };
    LayoutInput high = input;
    high.clientHeight = 1 << 24; // room for everything: the log view's top is then where it is least
    const Layout layout = layoutControls(high);
    return layout[kLogView].top + S(60) + S(10) + S(32) + S(12);
}

} // namespace vd::gui
