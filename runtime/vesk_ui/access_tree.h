#pragma once
// An accessibility tree held for assistive technologies between frames: its
// nodes found by a key that stays while the node stays, and what changed from
// one frame's tree to the next.

#include "vesk_ui/access.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_ui {

class AccessTree {
public:
    struct Entry {
        const AccessNode* node = nullptr;
        std::string parent;                // the parent's key (the root has none)
        std::size_t index = 0;             // among the parent's children
        std::vector<std::string> children; // their keys, in order
    };

    // A node's key is its id; a repeated id gets "#2", "#3", … after it, in
    // the order of a depth-first walk. The root's key is empty.
    explicit AccessTree(AccessNode root);

    const AccessNode& root() const { return *root_; }
    const Entry* find(std::string_view key) const;
    // Every key, parents before their children.
    const std::vector<std::string>& keys() const { return order_; }

private:
    // Enters `node` and its children; returns its key.
    std::string add(const AccessNode& node, const std::string* parent, std::size_t index);

    std::unique_ptr<AccessNode> root_; // entries point into it: it never moves
    std::map<std::string, Entry, std::less<>> entries_;
    std::vector<std::string> order_;
};

// What a listener must be told when `after` replaces `before`, by key.
struct AccessChanges {
    std::vector<std::string> removed;   // of `before`, children before their parents
    std::vector<std::string> added;     // of `after`, parents before their children
    std::vector<std::string> renamed;   // label
    std::vector<std::string> described; // description
    std::vector<std::string> revalued;  // value (a field's or a status line's text)
    std::vector<std::string> selected;  // selected, or on for a toggle
    std::vector<std::string> enabled;   // disabled
    std::vector<std::string> moved;     // a field's caret or selection
    std::optional<std::string> focus;   // the node that took the focus, if one did
};

AccessChanges access_changes(const AccessTree& before, const AccessTree& after);

// The text a node offers to be read character by character: a field's
// value, a status line's or a label's text; nothing for other nodes.
std::optional<std::string_view> access_text(const AccessNode& node);

} // namespace vesk_ui
