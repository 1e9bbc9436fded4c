#pragma once
// Carries out a command of the window, whichever way it came: a pointer
// press, a key, or an action on the accessibility tree.

#include "app/window/command.h"
#include "app/window/window_state.h"

#include "vesk_ui/app.h"

namespace git_client {

// Carries out `command`. A command that needs confirmation only arms on its
// first press and acts on a second press of the same command in a row; any
// other command disarms it. `actions` receives the view-setting changes (may
// be null before the first update).
void dispatch(WindowState& state, vesk_ui::ActionHost* actions, const Command& command);

// Flips the diff layout (diff scroll back to 0) or syntax highlighting and
// reports the change as a view-setting action.
void toggle_diff_layout(WindowState& state, vesk_ui::ActionHost* actions);
void toggle_syntax(WindowState& state, vesk_ui::ActionHost* actions);

} // namespace git_client
