#include "tools/vardun_conv/gui/focus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vd::gui {
namespace {

// The controls that take the focus by Tab, as the window makes them.
constexpr LayoutItem kTabStops[] = {kLanguageList, kGameEdit,   kGameBrowse, kMapsEdit,   kMapsBrowse,
                                    kOutEdit,      kOutBrowse,  kConvertButton, kReportLink, kDetailsBox,
                                    kLogView,      kOpenReport, kOpenFolder, kCopyLog,    kSaveLog};

// Enabled and shown: the link and the details box are hidden while a run goes (nothing shown yet).
ControlFlags usable(const ControlFlags& enabled, bool outcomeShown) {
    ControlFlags flags = enabled;
    if (!outcomeShown) flags[kReportLink] = flags[kDetailsBox] = false;
    return flags;
}

TEST(Focus, ARunDisablesTheFoldersAndConvertAndTheOpenButtonsWaitForTheirFolder) {
    struct Case {
        bool running, folder, report;
        bool fields, openFolder, openReport;
    };
    const Case cases[] = {{true, true, true, false, false, false},
                          {false, false, false, true, false, false},
                          {false, true, false, true, true, false},
                          {false, true, true, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.running << c.folder << c.report);
        const ControlFlags enabled = enabledControls(c.running, c.folder, c.report);
        for (LayoutItem item : {kGameEdit, kMapsEdit, kOutEdit, kGameBrowse, kMapsBrowse, kOutBrowse, kConvertButton})
            EXPECT_EQ(enabled[item], c.fields) << item;
        EXPECT_EQ(enabled[kOpenFolder], c.openFolder);
        EXPECT_EQ(enabled[kOpenReport], c.openReport);
        for (LayoutItem item : {kLanguageList, kLogView, kCopyLog, kSaveLog, kReportLink, kDetailsBox})
            EXPECT_TRUE(enabled[item]) << item;
    }
}

// Wherever the focus was when Convert was pressed (a click or Enter), the run keeps one on a
// control it leaves enabled, and after the run, whatever the outcome, one is given back.
TEST(Focus, EveryRunKeepsAFocusFromItsStartToAfterItsEnd) {
    const ControlFlags running = usable(enabledControls(true, false, false), false);
    std::vector<LayoutItem> before(std::begin(kTabStops), std::end(kTabStops));
    before.push_back(kNoControl); // the window itself had it (as after start-up)
    for (LayoutItem focused : before) {
        SCOPED_TRACE(focused);
        const LayoutItem during = focusWhenRunStarts(focused, running);
        ASSERT_NE(during, kNoControl);
        EXPECT_TRUE(running[during]);
        // A focus that stays enabled is not moved; one that would be lost goes to the log view.
        EXPECT_EQ(during, focused != kNoControl && running[focused] ? focused : kLogView);
    }
    struct After {
        bool folder, report;
        LayoutItem focus;
    };
    // Done or new code (a report), nothing done before an export (no folder), a folder the report
    // could not be written into.
    for (const After& a : {After{true, true, kOpenReport}, After{false, false, kConvertButton},
                           After{true, false, kConvertButton}}) {
        SCOPED_TRACE(testing::Message() << a.folder << a.report);
        EXPECT_EQ(focusAfterRun(usable(enabledControls(false, a.folder, a.report), true)), a.focus);
    }
}

TEST(Focus, MissingControlsGiveWayToTheNextChoice) {
    // A missing rich-edit library leaves no log view: the run's focus goes to Copy log.
    ControlFlags running = usable(enabledControls(true, false, false), false);
    running[kLogView] = false;
    EXPECT_EQ(focusWhenRunStarts(kConvertButton, running), kCopyLog);
    running.fill(false);
    EXPECT_EQ(focusWhenRunStarts(kGameEdit, running), kNoControl);

    ControlFlags after = usable(enabledControls(false, false, false), true);
    after[kConvertButton] = false;
    EXPECT_EQ(focusAfterRun(after), kGameEdit);
    after[kGameEdit] = false;
    EXPECT_EQ(focusAfterRun(after), kMapsEdit);
    after.fill(false);
    EXPECT_EQ(focusAfterRun(after), kNoControl);
}

// When the window becomes active again (a picker or the question box closed, the user came back from
// another program or restored it), the focus goes back where it was; a run that ended meanwhile
// gives its after-run focus instead; a focus that was lost meanwhile goes where a run's end or
// start would put it.
TEST(Focus, TheFocusComesBackWhenTheWindowIsActiveAgain) {
    const ControlFlags report = usable(enabledControls(false, true, true), true);
    const ControlFlags noReport = usable(enabledControls(false, false, false), true);
    const ControlFlags running = usable(enabledControls(true, false, false), false);
    ControlFlags reportGone = report; // Open report disabled while the window was away
    reportGone[kOpenReport] = false;
    ControlFlags none{};
    constexpr auto nothing = WhileInactive::nothing;
    constexpr auto runEnded = WhileInactive::runEnded;
    struct Case {
        const char* what;
        LayoutItem before;
        WhileInactive happened;
        const ControlFlags& usable;
        LayoutItem lands;
    };
    const Case cases[] = {
        {"Browse picker closed", kMapsBrowse, nothing, report, kMapsBrowse},
        {"Save log dialog closed", kSaveLog, nothing, noReport, kSaveLog},
        {"question answered No, the run goes on", kLogView, nothing, running, kLogView},
        {"restored during a run", kLanguageList, nothing, running, kLanguageList},
        {"the run ended behind the question", kCopyLog, runEnded, report, kOpenReport},
        {"the run ended behind the Save log dialog", kSaveLog, runEnded, report, kOpenReport},
        {"a run without a report ended while minimised", kLogView, runEnded, noReport, kConvertButton},
        {"no control had the focus, idle", kNoControl, nothing, noReport, kConvertButton},
        {"no control had the focus, idle with a report", kNoControl, nothing, report, kOpenReport},
        {"no control had the focus, running", kNoControl, nothing, running, kLogView},
        {"the details box was hidden meanwhile", kDetailsBox, nothing, running, kLogView},
        {"a folder field was disabled meanwhile", kGameEdit, nothing, running, kLogView},
        {"Open report was disabled meanwhile", kOpenReport, nothing, reportGone, kConvertButton},
        {"nothing usable", kSaveLog, nothing, none, kNoControl},
        {"nothing usable after a run", kSaveLog, runEnded, none, kNoControl},
    };
    for (const Case& c : cases) EXPECT_EQ(focusOnReturn(c.before, c.happened, c.usable), c.lands) << c.what;
    // Every tab stop that is usable gets the focus back, whatever the window shows.
    for (const ControlFlags* state : {&report, &noReport, &running})
        for (LayoutItem stop : kTabStops)
            if ((*state)[stop]) EXPECT_EQ(focusOnReturn(stop, nothing, *state), stop) << stop;
}

TEST(Focus, AtStartConvertHasTheFocusElseTheFirstEmptyFolderField) {
    const ControlFlags start = usable(enabledControls(false, false, false), false);
    ControlFlags noConvert = start; // a Convert button that could not be made
    noConvert[kConvertButton] = false;
    ControlFlags onlyOut{};
    onlyOut[kOutEdit] = true;
    struct Case {
        const ControlFlags& usable;
        FieldFlags empty;
        LayoutItem lands;
    };
    const Case cases[] = {
        {start, {true, true, true}, kConvertButton},
        {start, {false, false, false}, kConvertButton},
        {noConvert, {false, true, true}, kMapsEdit},
        {noConvert, {false, false, true}, kOutEdit},
        {noConvert, {false, false, false}, kGameEdit},
        {onlyOut, {true, true, false}, kOutEdit},
        {ControlFlags{}, {true, true, true}, kNoControl},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.empty[0] << c.empty[1] << c.empty[2]);
        EXPECT_EQ(focusAtStart(c.usable, c.empty), c.lands);
    }
}

TEST(Focus, EnterConvertsInAFieldAndPressesAPushButton) {
    const LayoutItem fields[] = {kGameEdit, kMapsEdit, kOutEdit};
    const LayoutItem buttons[] = {kGameBrowse, kMapsBrowse, kOutBrowse, kConvertButton,
                                  kOpenReport, kOpenFolder, kCopyLog,   kSaveLog};
    auto isOneOf = [](const auto& items, LayoutItem item) {
        return std::find(std::begin(items), std::end(items), item) != std::end(items);
    };
    const ControlFlags idle = usable(enabledControls(false, true, true), true);
    const ControlFlags running = usable(enabledControls(true, false, false), false);
    for (int i = 0; i <= kLayoutItemCount; ++i) {
        const auto item = static_cast<LayoutItem>(i);
        SCOPED_TRACE(item);
        const EnterAction expected = isOneOf(fields, item)    ? EnterAction::convert
                                     : isOneOf(buttons, item) ? EnterAction::press
                                                              : EnterAction::nothing;
        EXPECT_EQ(enterAction(item, idle), expected);
        // While a run goes only Copy log and Save log are pressed; a field does not convert.
        const bool pressedWhileRunning = item == kCopyLog || item == kSaveLog;
        EXPECT_EQ(enterAction(item, running), pressedWhileRunning ? EnterAction::press : EnterAction::nothing);
    }
    // A field whose Convert is disabled (by whatever) does not convert.
    ControlFlags noConvert = idle;
    noConvert[kConvertButton] = false;
    EXPECT_EQ(enterAction(kMapsEdit, noConvert), EnterAction::nothing);
    // A disabled Open report is not pressed.
    EXPECT_EQ(enterAction(kOpenReport, usable(enabledControls(false, true, false), true)), EnterAction::nothing);
}

} // namespace
} // namespace vd::gui
