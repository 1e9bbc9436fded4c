#pragma once
// The accessibility tree an application publishes, and the actions performed on it.

#include "vesk_ui/geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_ui {

enum class AccessRole : std::uint8_t {
    Window,
    Group,
    Button,
    TextField,
    Tab,
    ListItem,
    Label,
    Status,
    Toggle, // a button that stays on or off: `selected` says which
    Menu,     // a context menu shown over the window
    MenuItem, // one of its commands; `focused` marks the highlighted one
};

struct AccessNode {
    std::string id;
    AccessRole role = AccessRole::Group;
    std::string label;
    std::string description;
    std::string value; // the text of a text field, the text of a status line
    Rect rect;
    bool selected = false;
    bool focused = false;
    bool disabled = false;
    // Text fields: the caret and the other end of the selection, as byte
    // offsets into `value` (equal when nothing is selected); a password
    // field's text is never given.
    std::size_t caret = 0;
    std::size_t anchor = 0;
    bool secret = false;
    std::vector<AccessNode> children;

    // Depth-first search by id (this node included).
    const AccessNode* find(std::string_view node_id) const;
};

enum class AccessActionKind : std::uint8_t {
    Default, // activate (press a button, select a row)
    Focus,
    Press,
    SetValue,    // replace a text field's whole text with `value`
    ReplaceSelection, // insert `value` at the cursor, replacing the selection
    SelectAll,
    Blur,
};

struct AccessAction {
    AccessActionKind kind = AccessActionKind::Default;
    std::string value;
};

// The action named "default", "focus", "press", "set_value",
// "replace_selection", "select_all" or "blur".
std::optional<AccessActionKind> access_action_from_name(std::string_view name);
const char* access_action_name(AccessActionKind kind);
// The actions a node of `role` answers that need no value: "default" for the
// controls, focusing, selecting and leaving for text fields, none for the rest.
std::span<const AccessActionKind> access_role_actions(AccessRole role);
// "window", "group", "button", "text_field", "tab", "list_item", "label",
// "status", "toggle".
const char* access_role_name(AccessRole role);

} // namespace vesk_ui
