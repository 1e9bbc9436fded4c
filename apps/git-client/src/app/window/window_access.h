#pragma once
// The accessibility tree of the window, built from the controls of the last
// draw, and the actions performed on it: a node's action carries out the same
// command as a press on its control.

#include "app/window/regions.h"
#include "app/window/window_state.h"

#include "vesk_ui/access.h"
#include "vesk_ui/app.h"

#include <optional>

namespace git_client {

// How a control appears in the tree: its id, role and name, and whether it is
// the selected one of its list. Nothing for controls that are not published.
struct ControlNode {
    std::string id;
    vesk_ui::AccessRole role;
    std::string label;
    bool selected = false;
};
std::optional<ControlNode> control_node(const WindowState& state, const Command& command);

vesk_ui::AccessNode window_accessibility(const WindowState& state, const DrawOutput& drawn);

bool perform_window_action(WindowState& state, const DrawOutput& drawn,
                           vesk_ui::ActionHost* actions, std::string_view node_id,
                           const vesk_ui::AccessAction& action);

} // namespace git_client
