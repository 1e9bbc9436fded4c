#pragma once
// Picking single changed lines of a hunk in the diff on show: a press picks
// one line, Shift extends the pick from where it started, Ctrl adds or takes
// away one line, a drag picks the lines it passes, and the arrow keys move or
// (with Shift) extend it. A pick stays within one hunk.

#include "app/window/command.h"
#include "app/window/window_state.h"

#include "vesk_ui/event.h"

#include <optional>

namespace git_client {

// The diff of the selected change, if it has one.
const FileDiff* diff_on_show(const WindowState& state);

// The pick, while it still fits the diff on show (the same file and side,
// its hunk unchanged); otherwise none.
const LinePick* current_line_pick(const WindowState& state);

void pick_line(WindowState& state, const command::PickLine& line, vesk_ui::Modifiers modifiers);
// A held press moved over `line`: the pick spans from its anchor to there
// when that is in the same hunk.
void drag_pick_to(WindowState& state, const command::PickLine& line);
// Moves the pick to the next (step 1) or previous (step −1) changed line of
// the diff, or with `extend` stretches it to there within the hunk; starts at
// the first changed line when nothing is picked. False when there is no
// diff with changed lines.
bool move_line_pick(WindowState& state, int step, bool extend);

// What "Stage lines" of the current pick does (none without a pick).
std::optional<command::StageLines> stage_picked_lines(const WindowState& state);

} // namespace git_client
