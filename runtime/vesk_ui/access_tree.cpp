/*
 * Indexes an accessibility tree by keys that stay while a node stays, and compares two such trees;
 * add fills entries_ and order_ in one depth-first walk, and access_changes reads both trees' keys
 * to sort them into the change lists.
 */
#include "vesk_ui/access_tree.h"

namespace vesk_ui {

AccessTree::AccessTree(AccessNode root) : root_(std::make_unique<AccessNode>(std::move(root))) {
    add(*root_, nullptr, 0);
}

std::string AccessTree::add(const AccessNode& node, const std::string* parent, std::size_t index) {
    std::string key;
    if (parent) {
        // The root alone keeps the empty key; any other node takes its id or the first free
        // suffix, so siblings with id ok become ok, ok#2, ok#3, and a node with an empty id
        // becomes #2 because the root holds the empty key.
        key = node.id;
        for (int n = 2; entries_.contains(key); ++n)
            key = node.id + "#" + std::to_string(n);
    }
    order_.push_back(key);
    // std::map references survive the insertions the recursion below makes, so entry stays usable
    // while the children's keys are pushed.
    Entry& entry = entries_.emplace(key, Entry{&node, parent ? *parent : std::string(), index, {}})
                       .first->second;
    entry.children.reserve(node.children.size());
    for (std::size_t i = 0; i < node.children.size(); ++i)
        entry.children.push_back(add(node.children[i], &key, i));
    return key;
}

const AccessTree::Entry* AccessTree::find(std::string_view key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

AccessChanges access_changes(const AccessTree& before, const AccessTree& after) {
    AccessChanges out;
    std::optional<std::string> focused_before;
    // Going backwards lists removed children before their parents and leaves focused_before at the
    // first focused key in walk order.
    for (auto it = before.keys().rbegin(); it != before.keys().rend(); ++it) {
        if (!after.find(*it))
            out.removed.push_back(*it);
        if (before.find(*it)->node->focused)
            focused_before = *it;
    }
    for (const std::string& key : after.keys()) {
        const AccessNode& now = *after.find(key)->node;
        // A node keeping the focus is not reported; comparing with an empty optional counts any
        // focused node when none was focused before.
        if (now.focused && key != focused_before)
            out.focus = key;
        const AccessTree::Entry* was = before.find(key);
        if (!was) {
            out.added.push_back(key);
            continue;
        }
        const AccessNode& old = *was->node;
        if (old.label != now.label)
            out.renamed.push_back(key);
        if (old.description != now.description)
            out.described.push_back(key);
        if (old.value != now.value)
            out.revalued.push_back(key);
        if (old.selected != now.selected)
            out.selected.push_back(key);
        if (old.disabled != now.disabled)
            out.enabled.push_back(key);
        if (old.caret != now.caret || old.anchor != now.anchor)
            out.moved.push_back(key);
    }
    return out;
}

std::optional<std::string_view> access_text(const AccessNode& node) {
    switch (node.role) {
    case AccessRole::TextField:
        // A text field offers its value even when it is empty.
        return node.value;
    case AccessRole::Status:
    case AccessRole::Label:
        return node.value.empty() ? node.label : node.value;
    case AccessRole::Window:
    case AccessRole::Group:
    case AccessRole::Button:
    case AccessRole::Tab:
    case AccessRole::ListItem:
    case AccessRole::Toggle:
    case AccessRole::Menu:
    case AccessRole::MenuItem:
        break;
    }
    return std::nullopt;
}

} // namespace vesk_ui
