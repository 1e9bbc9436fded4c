#pragma once
// The context menu as the window holds it while it is open: the commands
// offered for one file, hunk, commit or branch, and the highlighted one.

#include "app/window/command.h"

#include "vesk_ui/geometry.h"

#include <cstddef>
#include <string>
#include <vector>

namespace git_client {

struct MenuItem {
    std::string label;        // as drawn ("Copy path")
    std::string access_id;    // the item's node in the accessibility tree
    std::string access_label; // its name there, naming what it acts on
    Command command;
};

struct ContextMenu {
    vesk_ui::Point at; // the corner it opens from
    std::vector<MenuItem> items;
    std::size_t current = 0; // the item Enter chooses
};

} // namespace git_client
