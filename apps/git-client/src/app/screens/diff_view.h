#pragma once
// The diff view of the selected change: a header (path, line statistics,
// "Discard file"), the body in the unified layout (two line-number gutters,
// hunk buttons) or the split layout (old text left, new text right), and the
// layout / syntax control of the window's top bar. Immediate-mode: the window
// owns the scroll offset, hover and discard arming, and acts on presses
// against the returned rectangles.

#include "app/window/regions.h"
#include "repository/diff.h"

#include "vesk_ui/frame.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/theme.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vesk_ui {
class TextRenderer;
}

namespace git_client {

// Layout of the diff body, measured per draw; x positions are relative to the
// body's left edge.
struct DiffMetrics {
    double text_height = 0; // "M" at 12.5 in the code font
    double row_height = 18;
    double baseline = 0; // added to a row's top to place its texts
    unsigned digits = 2; // of the largest line number, at least 2
    double digit_width = 0;
    double old_right = 40; // right edge of the old line numbers
    double new_right = 84; // right edge of the new line numbers
    double gutter_end = 96;
    double column_gap = 4;
};

DiffMetrics diff_metrics(const vesk_ui::Frame& frame, const FileDiff& diff);

// What the body shows: the split layout or the unified one, and whether code
// is syntax-highlighted.
struct DiffDisplay {
    bool split = false;
    bool syntax = true;
    // The unified layout's stage and discard buttons on each hunk; a
    // committed diff has none.
    bool hunk_buttons = true;
};

// One row of the split layout: the indices of its left (old) and right (new)
// lines; an empty side is absent.
struct SplitRow {
    std::optional<std::size_t> left;
    std::optional<std::size_t> right;

    bool operator==(const SplitRow&) const = default;
};

// Walks the split rows of a line list one by one without building them all:
// a removed run R1…Rm and the added run A1…An right after it give max(m, n)
// rows (Rk, Ak); an added line after anything else is right-only; every other
// line stands on both sides.
class SplitRowCursor {
public:
    explicit SplitRowCursor(std::span<const DiffLine> lines) : lines_(lines) {}
    // The next row, or nullopt past the last one.
    std::optional<SplitRow> next();

private:
    std::span<const DiffLine> lines_;
    std::size_t pos_ = 0;     // next line not yet taken into a row
    std::size_t removed_ = 0; // first line of the current removed run
    std::size_t removed_count_ = 0;
    std::size_t added_ = 0; // first line of the added run after it
    std::size_t added_count_ = 0;
    std::size_t emitted_ = 0; // rows of the current run given out
};

std::vector<SplitRow> split_rows(std::span<const DiffLine> lines);

// Rows the body stacks: one per line (unified) or per split row; none for a
// binary file.
std::size_t diff_row_count(const FileDiff& diff, bool split);
// The scrollable height of the body: 8 + rows × row height.
double diff_content_height(const FileDiff& diff, bool split, double row_height);

// Colour of a syntax token class 0–11 when highlighting.
vesk_ui::Color token_color(const vesk_ui::Colors& colors, std::uint8_t token);

double diff_header_height(const vesk_ui::Frame& frame);

// Draws the header into `rect`. Without a diff (or without a selected area)
// only "Select a file to view its diff" is drawn. Returns the "Discard file"
// button, empty when not shown (staged selection, demonstration repository).
// Whether a file's work-tree changes can be thrown away from `area`.
inline bool file_discardable(const FileDiff& diff, ChangeArea area) {
    return area != ChangeArea::Staged && !diff.is_conflicted && !diff.is_submodule;
}

vesk_ui::Rect draw_diff_header(vesk_ui::Frame& frame, vesk_ui::Rect rect,
                               std::optional<ChangeArea> selected_area, const FileDiff* diff,
                               bool file_armed, bool repository_open);

// The hunk buttons and pickable lines, clipped to the body, and the other
// lines drawn as texts to read.
struct DiffBodyResult : Drawn {
    // The rows of each hunk that can be staged (in either layout), clipped to
    // the body and named by the hunk's StageHunk command: a right-click there
    // opens the hunk's menu.
    std::vector<Region> hunk_areas;
    DiffMetrics metrics;
};

// Draws the body into `rect`, scrolled up by `scroll`. Only rows overlapping
// the body are laid out. `staged` tells whether the selection is in the staged
// area (hunks then offer only "Unstage hunk"). `picked` are the picked lines
// (indices into the diff's lines, all of one hunk): they are marked, and
// their hunk's buttons act on them ("Stage 2 lines"). In the unified layout
// every added and removed line is a control that picks it, where the
// display has hunk buttons.
DiffBodyResult draw_diff_body(vesk_ui::Frame& frame, vesk_ui::Rect rect, double scroll,
                              const FileDiff& diff, DiffDisplay display,
                              std::optional<std::size_t> hovered_hunk,
                              std::optional<std::size_t> armed_hunk, bool staged,
                              std::span<const std::size_t> picked = {});

// The file a diff is of ("old  →  new" for a rename), and with its counts
// as the header reads ("src/a.c, +3 −1").
std::string diff_path_text(const FileDiff& diff);
std::string diff_title(const FileDiff& diff);

// How a diff line reads: "Added line 13: text", "Removed line 9: text",
// "Line 12: text"; a hunk header or note as it stands.
std::string diff_line_reading(const DiffLine& line);

// "1 line", "3 lines".
std::string line_count_text(std::size_t count);

// The top-bar control: the "Unified" / "Split" switch and, 12 px to its right,
// the "Syntax" toggle.
struct DiffToolbarSize {
    double switch_width = 0; // two halves of the wider label + 24, plus 6
    double syntax_width = 0; // label + 24
    double height = 0;
    double width() const { return switch_width + 12 + syntax_width; }
};

DiffToolbarSize diff_toolbar_size(const vesk_ui::TextRenderer& text, double height);

struct DiffToolbarRects {
    vesk_ui::Rect layout_switch;
    vesk_ui::Rect syntax_toggle;
};

// Draws the control from `slot.x0`, vertically centred between slot.y0 and
// slot.y1.
DiffToolbarRects draw_diff_toolbar(vesk_ui::Frame& frame, vesk_ui::Rect slot,
                                   const DiffToolbarSize& size, bool split, bool syntax);

} // namespace git_client
