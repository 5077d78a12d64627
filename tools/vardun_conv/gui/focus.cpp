/*
 * Decides enabled controls, focus targets and the action of Enter from flag arrays, without
 * touching a window. The focus functions try a preferred control first and then walk an ordered
 * list through firstUsable, with kNoControl as the answer when nothing fits. focusOnReturn joins
 * the after-run and run-start choices.
 */
#include "tools/vardun_conv/gui/focus.h"

#include <algorithm>
#include <initializer_list>

namespace vd::gui {

namespace {

constexpr LayoutItem kPushButtons[] = {kGameBrowse,  kMapsBrowse,  kOutBrowse, kConvertButton,
                                       kOpenReport, kOpenFolder, kCopyLog,   kSaveLog};

template <class Items>
bool contains(const Items& items, LayoutItem item) {
    return std::find(std::begin(items), std::end(items), item) != std::end(items);
}

// kNoControl equals the array's size, so it must be ruled out before usable is indexed.
bool usableItem(LayoutItem item, const ControlFlags& usable) { return item != kNoControl && usable[item]; }

LayoutItem firstUsable(std::initializer_list<LayoutItem> order, const ControlFlags& usable) {
    // The order of the list is the priority. Its items index usable directly, so kNoControl must
    // not be in it.
    for (LayoutItem item : order)
        if (usable[item]) return item;
    return kNoControl;
}

} // namespace

ControlFlags enabledControls(bool running, bool outputFolder, bool report) {
    ControlFlags enabled;
    enabled.fill(true);
    for (LayoutItem item : kFieldEdits) enabled[item] = !running;
    for (LayoutItem item : {kGameBrowse, kMapsBrowse, kOutBrowse, kConvertButton}) enabled[item] = !running;
    enabled[kOpenFolder] = !running && outputFolder;
    // The report lies in the output folder, so a report flag without a folder doesn't enable the
    // button.
    enabled[kOpenReport] = !running && outputFolder && report;
    return enabled;
}

LayoutItem focusWhenRunStarts(LayoutItem focused, const ControlFlags& usable) {
    if (usableItem(focused, usable)) return focused;
    return firstUsable({kLogView, kCopyLog, kSaveLog, kLanguageList}, usable);
}

LayoutItem focusAfterRun(const ControlFlags& usable) {
    return firstUsable({kOpenReport, kConvertButton, kGameEdit, kMapsEdit, kOutEdit}, usable);
}

LayoutItem focusAtStart(const ControlFlags& usable, const FieldFlags& emptyFields) {
    // Convert wins even when some fields are empty; the fields matter only while it can't take the
    // focus.
    if (usable[kConvertButton]) return kConvertButton;
    for (size_t field = 0; field < kFieldEdits.size(); ++field)
        if (emptyFields[field] && usable[kFieldEdits[field]]) return kFieldEdits[field];
    return firstUsable({kGameEdit, kMapsEdit, kOutEdit}, usable);
}

LayoutItem focusOnReturn(LayoutItem before, WhileInactive happened, const ControlFlags& usable) {
    // After runEnded the earlier control is passed over even if still usable, so that the focus
    // lands where the result is offered.
    if (happened == WhileInactive::nothing && usableItem(before, usable)) return before;
    const LayoutItem idle = focusAfterRun(usable);
    // During a run the controls focusAfterRun tries are all disabled by enabledControls, so the
    // fallback picks one that stays enabled, starting with the log view.
    return idle != kNoControl ? idle : focusWhenRunStarts(kNoControl, usable);
}

EnterAction enterAction(LayoutItem focused, const ControlFlags& usable) {
    if (!usableItem(focused, usable)) return EnterAction::nothing;
    // Fields are tested before buttons, and Enter in a field depends on Convert's state as well as
    // on the field's own.
    if (contains(kFieldEdits, focused)) return usable[kConvertButton] ? EnterAction::convert : EnterAction::nothing;
    if (contains(kPushButtons, focused)) return EnterAction::press;
    return EnterAction::nothing;
}

} // namespace vd::gui
