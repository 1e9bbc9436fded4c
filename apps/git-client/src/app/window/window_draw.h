#pragma once
// Drawing of the whole window: the open-repository page, or the top bar with
// the screen tabs, the toolbar control and the current screen. Reads the
// state, changes nothing, and returns the controls it drew.

#include "app/window/regions.h"
#include "app/window/window_state.h"

#include "vesk_ui/frame.h"

namespace git_client {

inline constexpr double kStatusTextSize = 11.5;

DrawOutput draw_window(const WindowState& state, vesk_ui::Frame& frame, vesk_ui::Size size);

} // namespace git_client
