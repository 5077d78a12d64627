/*
 * Checks the window's layout as plain arithmetic, without opening a window: text heights come from
 * small functions in the input instead of a real font. Some tests compare rectangles with sums
 * worked out by hand at 96 and 144 dpi. Others ask for the minimum size, lay the controls out at
 * it and check that what is shown fits. The minimum height is computed from the same input as the
 * layout, so the tests fill in the state, the link's kind and the text heights first and set the
 * client height last.
 */
#include "tools/vardun_conv/gui/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/vardun_conv/gui/gui_texts.h"

namespace vd::gui {
namespace {

// A row with four numbers leaves the shown flag at its default, so the row of a hidden control has
// to spell out false.
struct Expected {
    LayoutItem item;
    ControlRect rect;
};

// Compares only the items listed; a control left out of the list is not checked. The trace names a
// failing item by its enum number.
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

// The banner height is the same for every width, which keeps the expected sums simple. It is
// captured by value because the function object outlives this call. The link's fields keep their
// defaults, and a test that needs them sets them afterwards.
LayoutInput input(int width, int height, int dpi, int state, int bannerText = 40) {
    LayoutInput in;
    in.clientWidth = width;
    in.clientHeight = height;
    in.dpi = dpi;
    in.bannerState = state;
    in.bannerTextHeight = [bannerText](int) { return bannerText; };
    return in;
}

// The rows can be checked against each other: the folder field starts at 12 + 150 = 162 and ends
// at 774, and its button follows 8 further on at 782. From the bottom up, the buttons end 12 above
// 761 and so start at 717, and the log view ends 10 above them at 707, which makes it 434 high.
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
    // With W 1356 the content width is 1320 and e is 1320 - 165 - 225 = 930. The folder field is
    // then 918 wide from 243 to 1161, and its button starts S(8) = 12 later at 1173. Each length
    // is rounded by itself, so a field of 25 becomes 38 and a button of 27 becomes 41.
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

TEST(Layout, TheMinimumSizeAt96And144Dpi) {
    // The bottom row needs 2m + S(168) + S(180) + S(8) + 2 S(130) + S(8); the height is the log
    // view's top (273 at 96 dpi with nothing shown, 411 at 144) + S(60) + S(10) + S(32) + m.
    EXPECT_EQ(minimumClientWidth(96), 648);
    EXPECT_EQ(minimumClientWidth(144), 972);
    // The input's own client height is 1 here and must not influence the answer: the minimum
    // follows from the width, the dpi, the state and the text heights.
    EXPECT_EQ(minimumClientHeight(input(648, 1, 96, 0)), 387);
    EXPECT_EQ(minimumClientHeight(input(972, 1, 144, 0)), 582);
    // State 3 at 96 dpi with a banner text of 40: 253 + 58 + 6 + 26 + 118 + 8 + 20 = 489 is the
    // log view's top.
    EXPECT_EQ(minimumClientHeight(input(648, 1, 96, 3, 40)), 489 + 60 + 10 + 32 + 12);
}

// Edges that only touch do not count as overlap: a control ending at 10 and one starting at 10 are
// neighbours, because the comparisons are strict.
bool overlap(const ControlRect& a, const ControlRect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// Every shown control lies inside the client area and none covers another (the language list
// aside: its height holds its drop-down).
void expectAllInside(const Layout& layout, int width, int height) {
    for (int item = 0; item < kLayoutItemCount; ++item) {
        SCOPED_TRACE(item);
        const ControlRect& r = layout[item];
        if (!r.shown) continue;
        // A control squeezed to nothing would pass the bounds checks below, so its size is checked
        // first.
        EXPECT_GT(r.width, 0);
        EXPECT_GT(r.height, 0);
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.left + r.width, width);
        EXPECT_LE(r.top + r.height, height);
        // Starting after the current item compares each pair once. Hidden controls are passed
        // over, since their rectangles mean nothing.
        for (int other = item + 1; other < kLayoutItemCount; ++other) {
            if (item == kLanguageList || other == kLanguageList || !layout[other].shown) continue;
            EXPECT_FALSE(overlap(r, layout[other])) << "covers " << other;
        }
    }
}

TEST(Layout, AtTheMinimumSizeEveryControlOfEachStateFits) {
    for (int dpi : {96, 144}) {
        for (int state = 0; state <= 4; ++state) {
            // A two-line banner and a long one, as the banner font draws them at this dpi.
            for (int lines : {2, 9}) {
                for (bool linkIsEdit : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "dpi " << dpi << " state " << state << " lines " << lines
                                                    << " edit link " << linkIsEdit);
                    const int width = minimumClientWidth(dpi);
                    LayoutInput in = input(width, 0, dpi, state, lines * scaleLength(18, dpi));
                    in.linkIsEdit = linkIsEdit;
                    // Needs the banner text and the link's kind already set, as the height is
                    // computed from them. Setting either afterwards would lay out a different
                    // window from the one measured.
                    in.clientHeight = minimumClientHeight(in);
                    const Layout layout = layoutControls(in);
                    expectAllInside(layout, width, in.clientHeight);
                    // An exact height, not a lower bound: at the minimum size the log view has its
                    // S(60) and nothing to spare, so a minimum that is too large fails here as
                    // well.
                    EXPECT_EQ(layout[kLogView].height, scaleLength(60, dpi));
                    if (layout[kDetailsBox].shown) {
                        EXPECT_EQ(layout[kDetailsBox].height, scaleLength(state == 4 ? 84 : 118, dpi));
                    }
                    // The buttons sit on the bottom margin exactly.
                    EXPECT_EQ(layout[kSaveLog].top + layout[kSaveLog].height + scaleLength(12, dpi), in.clientHeight);
                }
            }
        }
    }
}

TEST(Layout, BelowTheMinimumTheLogThenTheDetailsShrink) {
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(dpi);
        auto S = [dpi](int v) { return scaleLength(v, dpi); };
        LayoutInput in = input(S(720), 0, dpi, 3, S(40));
        const int minimum = minimumClientHeight(in);
        // What each box can give up before it reaches its smallest height. The log view gives up
        // all of its share before the details box loses anything.
        const int logSpare = S(60) - S(kShrunkLength);
        const int detailsSpare = S(118) - S(kShrunkLength);
        struct Case {
            int less;          // below the minimum height
            int logHeight;
            int detailsHeight;
            bool fits;
        };
        // One pixel short of the log's share leaves the log one above its floor. Five pixels past
        // it, the log is at its floor and the details box has lost five. The full sum puts both at
        // the floor and still fits; 50 more cannot be absorbed.
        const Case cases[] = {{0, S(60), S(118), true},
                              {logSpare - 1, S(kShrunkLength) + 1, S(118), true},
                              {logSpare + 5, S(kShrunkLength), S(118) - 5, true},
                              {logSpare + detailsSpare, S(kShrunkLength), S(kShrunkLength), true},
                              {logSpare + detailsSpare + 50, S(kShrunkLength), S(kShrunkLength), false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.less);
            in.clientHeight = minimum - c.less;
            const Layout layout = layoutControls(in);
            EXPECT_EQ(layout[kLogView].height, c.logHeight);
            EXPECT_EQ(layout[kDetailsBox].height, c.detailsHeight);
            if (c.fits) {
                expectAllInside(layout, in.clientWidth, in.clientHeight);
            } else {
                // Too low even then: the buttons go below rather than over the log view.
                EXPECT_EQ(layout[kOpenReport].top, layout[kLogView].top + S(kShrunkLength) + S(10));
                EXPECT_GT(layout[kOpenReport].top + S(32), in.clientHeight);
            }
        }
        // Nothing to shrink but the log view in the idle state.
        const Layout idle = layoutControls(input(S(720), 200, dpi, 0));
        EXPECT_FALSE(idle[kDetailsBox].shown);
        // A client height of 200 is far below the idle minimum of 387 at 96 dpi and 582 at 144, so
        // the log view must stop at its floor instead of going to zero or negative.
        EXPECT_EQ(idle[kLogView].height, S(kShrunkLength));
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
    // The link shows only in states 2 and 3, and is 22 high as an edit control against 20
    // otherwise. State 4 has a lower details box than states 2 and 3, and state 1 has neither.
    const Case cases[] = {{1, false, false, 0, 0}, {2, false, true, 20, 118}, {3, true, true, 22, 118},
                          {4, false, false, 0, 84}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        LayoutInput in = input(904, 761, 96, c.state, 40);
        in.linkIsEdit = c.linkIsEdit;
        const Layout layout = layoutControls(in);
        // The banner sits under the Convert row and is its text's height plus 9 above and below.
        expectRects(layout, {{kBanner, {12, 253, 880, 58}}});
        // Walks down the window as the controls stack up, starting at 317. In state 3 the link
        // takes it to 343 and the details box to 343 + 118 + 8 = 469, where the log label must
        // stand. State 4 has no link and reaches 317 + 84 + 8 = 409.
        int y = 253 + 58 + 6;
        EXPECT_EQ(layout[kReportLink].shown, c.link);
        if (c.link) {
            expectRects(layout, {{kReportLink, {12, y, 880, c.linkHeight}}});
            // The step is 26 for both kinds of link, so the edit control's two extra pixels come
            // out of the gap and do not move what follows.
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

// Stands in for the link's font: the text word-wrapped in the width, a character S(7) wide (S(12)
// outside ASCII, as Hangul is), lines S(15) high.
int wrappedTextHeight(const std::string& utf8, int width, int dpi) {
    std::vector<int> words{0}; // the width of each word
    for (size_t at = 0; at < utf8.size(); ++at) {
        const auto byte = static_cast<unsigned char>(utf8[at]);
        if (byte == ' ') {
            words.push_back(0);
        } else if (byte < 0x80) {
            // Widths are counted per character, not per byte: an ASCII byte counts by itself, a
            // lead byte from C0 up counts for its whole character, and the continuation bytes
            // between them match no branch. A Hangul syllable of three bytes thus adds S(12) once.
            words.back() += scaleLength(7, dpi);
        } else if (byte >= 0xC0) {
            words.back() += scaleLength(12, dpi);
        }
    }
    const int space = scaleLength(4, dpi);
    int lines = 1;
    int used = 0;
    // Fills each line greedily. At 96 dpi and width 100, words of 60 and 40 need 60 + 4 + 40 =
    // 104, so the second starts a new line and the height is 30. A word wider than the line is not
    // split, and the check for a used line keeps it from leaving an empty line before it.
    for (int word : words) {
        if (used > 0 && used + space + word > width) {
            ++lines;
            used = word;
        } else {
            used += (used > 0 ? space : 0) + word;
        }
    }
    return lines * scaleLength(15, dpi);
}

TEST(Layout, AtTheMinimumSizeTheReportLinkShowsItsWrappedTextWhole) {
    // The link as Windows shows it (markup parsed) and as the emulator does (markup shown).
    for (bool korean : {false, true}) {
        for (bool markupShown : {false, true}) {
            // The second argument asks for plain text, hence the negation. With markup shown, the
            // tags count as characters to be wrapped, which makes the text longer.
            const std::string link = linkText(korean, !markupShown);
            for (int dpi : {96, 144, 168}) {
                for (int state : {2, 3}) {
                    SCOPED_TRACE(testing::Message() << "korean " << korean << " markup " << markupShown << " dpi "
                                                    << dpi << " state " << state);
                    auto S = [dpi](int v) { return scaleLength(v, dpi); };
                    LayoutInput in = input(minimumClientWidth(dpi), 0, dpi, state, 3 * S(18));
                    // Captures by reference, which holds because the link text and the dpi outlive
                    // every call made in this round of the loop.
                    in.linkTextHeight = [&](int width) { return wrappedTextHeight(link, width, dpi); };
                    in.clientHeight = minimumClientHeight(in);
                    const Layout layout = layoutControls(in);
                    const ControlRect& r = layout[kReportLink];
                    const int textHeight = wrappedTextHeight(link, r.width, dpi);
                    // Guards the test itself: if the text fitted on one line, the checks below
                    // would say nothing about wrapping.
                    ASSERT_GE(textHeight, 2 * S(15)) << "the text does not wrap at this width";
                    EXPECT_EQ(r.height, textHeight);
                    // The details box keeps its S(6) distance below the link's last line.
                    EXPECT_EQ(layout[kDetailsBox].top, r.top + r.height + S(6));
                    expectAllInside(layout, in.clientWidth, in.clientHeight);
                    // The extra link lines must be added to the minimum height, not taken from the
                    // log view or the details box.
                    EXPECT_EQ(layout[kLogView].height, S(60));
                    EXPECT_EQ(layout[kDetailsBox].height, S(118));
                }
            }
        }
    }
    // A text of one line keeps the link's one-line height.
    LayoutInput in = input(904, 761, 96, 2);
    in.linkTextHeight = [](int) { return 15; };
    // The measured 15 is below the usual 20, so the larger of the two is kept.
    EXPECT_EQ(layoutControls(in)[kReportLink].height, 20);
}

TEST(Layout, TheBannerIsMeasuredInTheContentWidthLessItsPadding) {
    LayoutInput in = input(904, 761, 96, 3);
    // Stays at -1 if the layout never asks for the banner's height.
    int measuredWidth = -1;
    in.bannerTextHeight = [&](int width) {
        measuredWidth = width;
        // Gives one line only from 900 up, so measuring in the full client width of 904 would
        // yield 38 and too low a banner. The right width is 880 less 12 on each side, 856, which
        // gives 76, and 9 above and below make 94.
        return width < 900 ? 76 : 38; // two wrapped lines
    };
    const Layout layout = layoutControls(in);
    EXPECT_EQ(measuredWidth, 880 - 24);
    EXPECT_EQ(layout[kBanner].height, 76 + 18);
}

TEST(Layout, TooNarrowGivesZeroWidthsNotNegativeOnes) {
    const Layout layout = layoutControls(input(100, 100, 96, 0));
    // At a width of 100 the plain sums go negative: the content is 76 wide, so the title would get
    // 76 - 120 - 8 = -52 and the folder field 76 - 110 - 150 - 8 = -192. Each must be held at
    // zero.
    EXPECT_EQ(layout[kTitleLabel].width, 0);
    EXPECT_EQ(layout[kGameEdit].width, 0);
    EXPECT_EQ(layout[kStatusLine].width, 0);
    EXPECT_EQ(scaleLength(25, 120), 31); // 31.25
    EXPECT_EQ(scaleLength(3, 144), 5);   // 4.5 rounds up, as MulDiv does
}

} // namespace
} // namespace vd::gui
