#pragma once
// The context menu: the commands for the file, hunk, commit or branch under
// the pointer (a secondary press) or under the key focus or the selection
// (Shift+F10, the menu key). It is drawn above everything and takes the keys
// and the next press until an item is chosen, a press lands outside it, or
// Escape. Its items are the window's own commands, carrying what was drawn.

#include "app/window/regions.h"
#include "app/window/window_state.h"

#include "vesk_ui/app.h"
#include "vesk_ui/event.h"
#include "vesk_ui/frame.h"

namespace git_client {

// The menu for the control whose command is `under`, opening at `at`;
// nothing when that control has no menu.
std::optional<ContextMenu> context_menu_for(const WindowState& state, const DrawOutput& drawn,
                                            const Command& under, vesk_ui::Point at);

// A secondary press at the pointer: opens the menu of the control under it
// (closing one already open).
void open_menu_at_pointer(WindowState& state, const DrawOutput& drawn);
// Shift+F10 or the menu key: opens the menu of the control with the key
// focus, else of the selected change or commit. False when there is none.
bool open_menu_from_keys(WindowState& state, const DrawOutput& drawn);
bool is_menu_key(const vesk_ui::KeyEvent& key);

// While the menu is open: Up, Down, Home and End move the highlight, Enter
// and Space choose, Escape closes; every other key is swallowed.
void menu_key(WindowState& state, vesk_ui::ActionHost* actions, const vesk_ui::KeyEvent& key);
// A primary press while the menu is open: an item is chosen, a press
// elsewhere only closes the menu.
void menu_press(WindowState& state, const DrawOutput& drawn, vesk_ui::ActionHost* actions);
// The pointer over an item highlights it.
void menu_hover(WindowState& state, const DrawOutput& drawn);

// Carries out item `index`. An item whose command waits for a confirming
// press keeps the menu open, asking, until it is chosen again.
void choose_menu_item(WindowState& state, vesk_ui::ActionHost* actions, std::size_t index);

// Draws the open menu over everything and records its items in `out`.
void draw_context_menu(vesk_ui::Frame& frame, const WindowState& state, vesk_ui::Size size,
                       DrawOutput& out);

} // namespace git_client
