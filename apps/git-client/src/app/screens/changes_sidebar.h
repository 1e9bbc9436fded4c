#pragma once
// The changes sidebar: a banner naming what git has in progress (a merge,
// with its Abort button), the conflicted, staged, unstaged and untracked
// files by section, and below them the commit box (identity, message box, branch, commit
// button). Immediate-mode: it draws from the snapshot and returns the
// clickable regions; the window owns the selection, the list scroll offset and
// the commit-message input, and acts on presses against the regions.

#include "app/window/regions.h"
#include "repository/snapshot.h"

#include "vesk_ui/frame.h"
#include "vesk_ui/geometry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

// The selected row of the change lists.
struct ChangeSelection {
    ChangeArea area = ChangeArea::Staged;
    std::size_t index = 0;
    bool operator==(const ChangeSelection&) const = default;
};

// Layout metrics, measured once per draw.
struct ChangesMetrics {
    double row_height = 30;
    double row_gap = 4;
    double header_height = 30;
    double empty_height = 22;
    double identity_height = 22; // also the avatar size
    double message_height = 54;
    double button_height = 30;
    double button_min_width = 138;
    double commit_box_height = 150;
    double commit_pad = 12;
    double commit_spacing = 10;
};

// The commit box grows with the message: `message_rows` drawn rows, shown
// between 2 and 8 of them (more scroll inside the box).
inline constexpr std::size_t kMessageMinRows = 2;
inline constexpr std::size_t kMessageMaxRows = 8;
ChangesMetrics changes_metrics(const vesk_ui::Frame& frame,
                               std::size_t message_rows = kMessageMinRows);

// How many rows the message takes in a box of the given width.
using MessageRows = std::function<std::size_t(double width)>;

// Its controls and texts in reading order: the banner, the sections, then the
// commit box.
struct SidebarResult : Drawn {
    vesk_ui::Rect list;          // the scrollable area of the three sections
    double scroll = 0;           // the list's offset as drawn: within the content, and
                                 // showing the selected row when asked to
    double max_scroll = 0;       // the largest offset the sections allow
    vesk_ui::Rect message_box;   // where the commit-message input goes
};

// The "Amend last commit" toggle of the commit box: on, or waiting for the
// press that confirms amending a commit its upstream already has (`prompt`
// is then what the toggle says).
struct AmendToggle {
    bool on = false;
    std::optional<std::string> prompt;
};

// Draws the sidebar into `rect` with the list scrolled up by `scroll`. The
// message box is left for the caller to draw the input into; `message` is its
// text (the commit button is enabled by it).
// `abort_armed`: the merge banner's Abort button waits for its second press.
// `message_rows` sizes the message box (none: the smallest box).
// `reveal`: the list scrolls as little as needed to show the selected row.
// `committing`: a commit is being made (the button says so, disabled).
enum class RevealSelection { No, Yes };
SidebarResult draw_changes_sidebar(vesk_ui::Frame& frame, vesk_ui::Rect rect, double scroll,
                                   const RepositorySnapshot& snapshot,
                                   std::optional<ChangeSelection> selection,
                                   std::string_view message, bool abort_armed = false,
                                   const AmendToggle& amend = {},
                                   const MessageRows& message_rows = {},
                                   RevealSelection reveal = RevealSelection::No,
                                   bool committing = false);

// One list section as drawn, top to bottom: conflicted files (the leading
// entries of the unstaged list, where the status puts them) while there are
// any, then staged, unstaged and untracked files. `first` is the index of
// the section's first entry in its area's list.
struct ChangeSection {
    std::string_view title;
    ChangeArea area;
    std::span<const StatusEntry> entries;
    std::size_t first = 0;
};
std::vector<ChangeSection> change_sections(const RepositorySnapshot& snapshot);

// Draws one section (header, then its rows or "— nothing here —") starting
// at `y` inside the list area `list`, appending its regions; returns the y
// below the section. Rows outside `list` are skipped but keep their place.
double draw_changes_section(vesk_ui::Frame& frame, vesk_ui::Rect list, double y,
                            std::string_view title, std::span<const StatusEntry> entries,
                            ChangeArea area, std::optional<ChangeSelection> selection,
                            const ChangesMetrics& metrics, Drawn& drawn,
                            std::size_t first_index = 0);

// Moves the selection one row (step −1 or +1) through the sections taken as
// one sequence in the order drawn, clamped to its ends; no selection counts as
// position 0 (so step 0 without one gives the first row). Returns nothing
// when every list is empty.
std::optional<ChangeSelection> moved_change_selection(const RepositorySnapshot& snapshot,
                                                      std::optional<ChangeSelection> selection,
                                                      int step);

} // namespace git_client
