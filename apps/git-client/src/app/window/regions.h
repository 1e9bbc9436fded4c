#pragma once
// What a draw returns besides pixels: the clickable regions with their
// commands, and the areas the mouse wheel scrolls. The next pointer press, key
// and accessibility request are interpreted against the last draw's output.

#include "app/window/command.h"

#include "vesk_ui/access.h"
#include "vesk_ui/geometry.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

struct Region {
    vesk_ui::Rect rect; // the visible part of the control
    Command command;
};

// Drawn to be read, not pressed: a text (a section header with its count, the
// branch line, a diff line), or a control drawn disabled (`disabled` names
// what it would do; it reads as that control, marked disabled). It is read
// just before the region of index `before`, so reading order is drawing order.
struct ReadNode {
    std::size_t before = 0;
    vesk_ui::AccessNode node;
    std::optional<Command> disabled;
};

// The pressable regions of a drawing and what is read between them.
struct Drawn {
    // In reading order; regions never overlap, so the first one containing a
    // point is the control under it.
    std::vector<Region> regions;
    std::vector<ReadNode> reading;

    void add(vesk_ui::Rect rect, Command command) {
        if (!rect.empty())
            regions.push_back({rect, std::move(command)});
    }
    // A node read at this point; nothing when it is out of view.
    void add_read(vesk_ui::AccessNode node) {
        if (!node.rect.empty())
            reading.push_back({regions.size(), std::move(node), std::nullopt});
    }
    // A text read at this point.
    void add_text(std::string id, std::string label, vesk_ui::Rect rect,
                  std::string value = {}) {
        vesk_ui::AccessNode node;
        node.id = std::move(id);
        node.role = vesk_ui::AccessRole::Label;
        node.label = std::move(label);
        node.value = std::move(value);
        node.rect = rect;
        add_read(std::move(node));
    }
    // A control drawn disabled at this point.
    void add_disabled(vesk_ui::Rect rect, Command command) {
        if (rect.empty())
            return;
        ReadNode read{regions.size(), {}, std::move(command)};
        read.node.rect = rect;
        reading.push_back(std::move(read));
    }
    // Everything of `other`, read after everything drawn so far.
    void append(const Drawn& other) {
        const std::size_t offset = regions.size();
        regions.insert(regions.end(), other.regions.begin(), other.regions.end());
        for (const ReadNode& read : other.reading) {
            reading.push_back(read);
            reading.back().before += offset;
        }
    }
};

// The scroll offsets of the window's scrollable areas.
enum class ScrollTarget : std::uint8_t {
    ChangeList,
    Diff,
    CommitList,
    CommitDetails,
    CommitDiff,
    BranchesCard, // the rows of the Branches & Remotes screen's cards
    TagsCard,
    StashesCard,
    RemotesCard,
};

struct ScrollArea {
    vesk_ui::Rect rect;
    ScrollTarget target;
    // The largest offset the content allows.
    double max_offset = std::numeric_limits<double>::infinity();
    // The offset the content was drawn at (after clamping or revealing).
    double drawn_offset = 0;
    // The height of one row of a list (0: the content is not a list).
    double row_step = 0;
};

struct DrawOutput : Drawn {
    std::vector<ScrollArea> scroll_areas;
    vesk_ui::Rect status; // the status line, empty when not shown
    // Places that open a context menu without being controls (the rows of a
    // hunk): the command names what the menu is for, and nothing presses it.
    std::vector<Region> menu_areas;
    // The open context menu and its items, in the order of its items; drawn
    // above everything, they take presses before `regions`.
    vesk_ui::Rect menu;
    std::vector<vesk_ui::Rect> menu_items;

    const Region* region_at(vesk_ui::Point p) const {
        for (const Region& r : regions)
            if (r.rect.contains(p))
                return &r;
        return nullptr;
    }
    const ScrollArea* scroll_area_at(vesk_ui::Point p) const {
        for (const ScrollArea& a : scroll_areas)
            if (a.rect.contains(p))
                return &a;
        return nullptr;
    }
};

} // namespace git_client
