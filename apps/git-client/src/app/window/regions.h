#pragma once
// What a draw returns besides pixels: the clickable regions with their
// commands, and the areas the mouse wheel scrolls. The next pointer press, key
// and accessibility request are interpreted against the last draw's output.

#include "app/window/command.h"

#include "vesk_ui/geometry.h"

#include <limits>
#include <optional>
#include <vector>

namespace git_client {

struct Region {
    vesk_ui::Rect rect; // the visible part of the control
    Command command;
};

// The scroll offsets of the window's scrollable areas.
enum class ScrollTarget : std::uint8_t { ChangeList, Diff, CommitList, CommitDetails, CommitDiff };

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

struct DrawOutput {
    // In reading order; regions never overlap, so the first one containing a
    // point is the control under it.
    std::vector<Region> regions;
    std::vector<ScrollArea> scroll_areas;
    vesk_ui::Rect status; // the status line, empty when not shown
    // Places that open a context menu without being controls (the rows of a
    // hunk): the command names what the menu is for, and nothing presses it.
    std::vector<Region> menu_areas;
    // The open context menu and its items, in the order of its items; drawn
    // above everything, they take presses before `regions`.
    vesk_ui::Rect menu;
    std::vector<vesk_ui::Rect> menu_items;

    void add(vesk_ui::Rect rect, Command command) {
        if (!rect.empty())
            regions.push_back({rect, std::move(command)});
    }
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
