#include "tools/vardun_conv/gui/layout.h"

#include <gtest/gtest.h>

namespace vd::gui {
namespace {

struct Expected {
    LayoutItem item;
    ControlRect rect;
};

void expectRects(const Layout& layout, std::initializer_list<Expected> expected) {
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.item);
        const ControlRect& r = layout[e.item];
        EXPECT_EQ(r.shown, e.rect.shown);
        EXPECT_EQ(r.left, e.rect.left);
        EXPECT_EQ(r.top, e.rect.top);
        EXPECT_EQ(r.width, e.rect.width);
        EXPECT_EQ(r.height, e.rect.height);
    }
}

LayoutInput input(int width, int height, int dpi, int state, int bannerText = 40) {
    LayoutInput in;
    in.clientWidth = width;
    in.clientHeight = height;
    in.dpi = dpi;
    in.bannerState = state;
    in.bannerTextHeight = [bannerText](int) { return bannerText; };
    return in;
}

TEST(Layout, At96DpiTheTableLengthsStandAsTheyAre) {
    // W 904: margin 12, content width 880; the folder field width e - 8 = 880 - 110 - 150 - 8.
    expectRects(layoutControls(input(904, 761, 96, 0)),
                {{kTitleLabel, {12, 10, 752, 30}},
                 {kLanguageList, {772, 13, 120, 200}},
                 {kGameLabel, {12, 56, 144, 20}},
                 {kGameEdit, {162, 52, 612, 25}},
                 {kGameBrowse, {782, 51, 110, 27}},
                 {kGameHint, {162, 79, 612, 18}},
                 {kOutEdit, {162, 154, 612, 25}},
                 {kConvertButton, {12, 207, 170, 36}},
                 {kStatusLine, {196, 216, 696, 20}},
                 {kBanner, {0, 0, 0, 0, false}},
                 {kReportLink, {0, 0, 0, 0, false}},
                 {kDetailsBox, {0, 0, 0, 0, false}},
                 {kLogLabel, {12, 253, 300, 18}},
                 {kLogView, {12, 273, 880, 761 - 273 - 32 - 12 - 10}},
                 {kOpenReport, {12, 717, 160, 32}},
                 {kOpenFolder, {180, 717, 180, 32}},
                 {kSaveLog, {762, 717, 130, 32}},
                 {kCopyLog, {624, 717, 130, 32}}});
}

TEST(Layout, At144DpiEveryLengthIsScaled) {
    // S(v) = round(1.5 v): margin 18, S(42) 63, a folder row 38 + 3 + 36.
    const int W = 1356;
    const int cw = W - 36;
    const int e = cw - 165 - 225;
    expectRects(layoutControls(input(W, 1142, 144, 0)),
                {{kTitleLabel, {18, 15, cw - 180 - 12, 45}},
                 {kLanguageList, {W - 180 - 18, 20, 180, 300}},
                 {kGameEdit, {18 + 225, 78, e - 12, 38}},
                 {kGameBrowse, {W - 165 - 18, 76, 165, 41}},
                 {kConvertButton, {18, 78 + 3 * 77 + 3, 255, 54}},
                 {kLogLabel, {18, 312 + 69, 450, 27}},
                 {kLogView, {18, 411, cw, 1142 - 411 - 48 - 18 - 15}}});
}

TEST(Layout, TheLogViewKeepsItsFloorAndTheButtonsMoveBelow) {
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        const int floor = dpi == 96 ? 60 : 90;
        const Layout layout = layoutControls(input(800, 200, dpi, 0));
        EXPECT_EQ(layout[kLogView].height, floor);
        EXPECT_EQ(layout[kOpenReport].top, layout[kLogView].top + floor + (dpi == 96 ? 10 : 15));
        EXPECT_GT(layout[kOpenReport].top, 200);
    }
}

TEST(Layout, TheOutcomeDecidesBannerLinkAndDetails) {
    struct Case {
        int state;
        bool linkIsEdit;
        bool link;
        int linkHeight;
        int detailsHeight; // 0: hidden
    };
    const Case cases[] = {{1, false, false, 0, 0}, {2, false, true, 20, 118}, {3, true, true, 22, 118},
                          {4, false, false, 0, 84}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        LayoutInput in = input(904, 761, 96, c.state, 40);
        in.linkIsEdit = c.linkIsEdit;
        const Layout layout = layoutControls(in);
        // The banner sits under the Convert row and is its text's height plus 9 above and below.
        expectRects(layout, {{kBanner, {12, 253, 880, 58}}});
        int y = 253 + 58 + 6;
        EXPECT_EQ(layout[kReportLink].shown, c.link);
        if (c.link) {
            expectRects(layout, {{kReportLink, {12, y, 880, c.linkHeight}}});
            y += 26;
        }
        EXPECT_EQ(layout[kDetailsBox].shown, c.detailsHeight != 0);
        if (c.detailsHeight != 0) {
            expectRects(layout, {{kDetailsBox, {12, y, 880, c.detailsHeight}}});
            y += c.detailsHeight + 8;
        }
        EXPECT_EQ(layout[kLogLabel].top, y);
    }
}

TEST(Layout, TheBannerIsMeasuredInTheContentWidthLessItsPadding) {
    LayoutInput in = input(904, 761, 96, 3);
    int measuredWidth = -1;
    in.bannerTextHeight = [&](int width) {
        measuredWidth = width;
        return width < 900 ? 76 : 38; // two wrapped lines
    };
    const Layout layout = layoutControls(in);
    EXPECT_EQ(measuredWidth, 880 - 24);
    EXPECT_EQ(layout[kBanner].height, 76 + 18);
}

TEST(Layout, TooNarrowGivesZeroWidthsNotNegativeOnes) {
    const Layout layout = layoutControls(input(100, 100, 96, 0));
    EXPECT_EQ(layout[kTitleLabel].width, 0);
    EXPECT_EQ(layout[kGameEdit].width, 0);
    EXPECT_EQ(layout[kStatusLine].width, 0);
    EXPECT_EQ(scaleLength(25, 120), 31); // 31.25
    EXPECT_EQ(scaleLength(3, 144), 5);   // 4.5 rounds up, as MulDiv does
}

} // namespace
} // namespace vd::gui
