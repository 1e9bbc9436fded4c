#pragma once
// Growing the history window: the next commits when the list reaches its
// end, and as many as it takes to show a commit named by id or reference.

#include "app/window/window_state.h"

#include <string>

namespace git_client {

// Whether the window may have more commits than it holds.
bool history_has_more(const WindowState& state);
// Reads the next window's worth of commits behind the ones listed; the lanes
// go on where they were. False when there is nothing more (or it failed).
bool load_more_history(WindowState& state);
// Selects the commit `revision` names (an id, a prefix of one or a reference
// name), ending a search and loading commits until the list shows it. When
// it cannot be shown, the history message says why and nothing changes.
bool go_to_commit(WindowState& state, const std::string& revision);

} // namespace git_client
