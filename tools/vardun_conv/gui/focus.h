// Which controls are enabled, where the keyboard focus goes when a run starts and ends, and what
// Enter does: decided from the controls' states alone; the window reads the states and acts.
#pragma once

#include <array>

#include "tools/vardun_conv/gui/layout.h"

namespace vd::gui {

// One flag per control, by LayoutItem.
using ControlFlags = std::array<bool, kLayoutItemCount>;

// The three folder fields, in the order of Field (game, maps, output).
inline constexpr std::array<LayoutItem, 3> kFieldEdits = {kGameEdit, kMapsEdit, kOutEdit};

// Stands for "no control of the window" where a LayoutItem is expected.
inline constexpr LayoutItem kNoControl = kLayoutItemCount;

// The folder fields, their Browse buttons and Convert are enabled exactly while no run goes; so is
// Open output folder once the last run left an existing output folder, and Open report when that
// folder also holds the report; everything else always.
ControlFlags enabledControls(bool running, bool outputFolder, bool report);

// Where the focus goes as a run starts, given the control that holds it (kNoControl for none) and
// the controls that can hold it once the run has begun (made, shown and enabled). Disabling the
// focused control would leave the window without a focus, and then Tab does nothing: a focus that
// stays usable stays, else it goes to the log view, or Copy log, Save log, the language list.
LayoutItem focusWhenRunStarts(LayoutItem focused, const ControlFlags& usable);

// Where the focus goes after a run, whatever its outcome: Open report when usable, else Convert,
// else the first usable folder field; kNoControl when none is.
LayoutItem focusAfterRun(const ControlFlags& usable);

// The three folder fields' texts are empty (after trimming), in the order of Field.
using FieldFlags = std::array<bool, kFieldEdits.size()>;

// Where the focus goes when the window first becomes active: Convert when usable, else the first
// usable folder field that is empty, else the first usable folder field.
LayoutItem focusAtStart(const ControlFlags& usable, const FieldFlags& emptyFields);

// What happened to the window's focus while another window was active (another program, a picker,
// a question box) or the window was minimised.
enum class WhileInactive { nothing, runEnded };

// Where the focus goes when the window becomes active again. The system gives it to the window
// itself, where Enter does nothing and Tab starts again at the first control, so the window gives
// it on: to the control that had it before (`before`; kNoControl when none did) while that is
// still usable, or, when a run ended meanwhile, to the control focusAfterRun gives. Otherwise the
// control focusAfterRun gives, and while a run goes (that gives none) the one focusWhenRunStarts
// gives; kNoControl when no control is usable.
LayoutItem focusOnReturn(LayoutItem before, WhileInactive happened, const ControlFlags& usable);

enum class EnterAction { nothing, convert, press };

// What Enter does when no default button took it: in a folder field it converts (when Convert is
// usable), on a usable push button it presses that button, elsewhere nothing.
EnterAction enterAction(LayoutItem focused, const ControlFlags& usable);

} // namespace vd::gui
