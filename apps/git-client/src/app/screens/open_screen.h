#pragma once
// The open-repository page: the path input with its Open button, what the
// last attempt or Tab said, and the recently opened repositories (missing
// ones greyed, each with a remove button).

#include "vesk_ui/frame.h"
#include "vesk_ui/geometry.h"

namespace git_client {

struct WindowState;
struct DrawOutput;

void draw_open_screen(vesk_ui::Frame& frame, const WindowState& state, vesk_ui::Size size,
                      DrawOutput& out);

} // namespace git_client
