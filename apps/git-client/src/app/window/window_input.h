#pragma once
// Pointer, key and scroll handling of the window, interpreted against the
// output of the last draw.

#include "app/window/regions.h"
#include "app/window/window_state.h"

#include "vesk_ui/app.h"
#include "vesk_ui/event.h"

namespace git_client {

// True when the event was handled. `actions` receives the view-setting
// changes made with the toolbar control (may be null before the first update).
bool handle_window_event(WindowState& state, const DrawOutput& drawn, vesk_ui::ActionHost* actions,
                         const vesk_ui::Event& event);

// Moves the change selection over staged, unstaged and untracked entries as
// one sequence, or the commit selection, by one row.
void move_change_selection(WindowState& state, int step);
void move_commit_selection(WindowState& state, int step);

} // namespace git_client
