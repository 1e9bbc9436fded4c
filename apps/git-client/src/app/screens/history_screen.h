#pragma once
// The history screen: the commit list with its graph, and the details of the
// selected commit. Both are immediate-mode drawers that keep nothing between
// frames; the window owns the scroll offsets and the selection.

#include "app/window/regions.h"
#include "repository/commit_changes.h"
#include "repository/history.h"
#include "repository/lanes.h"

#include "vesk_ui/frame.h"
#include "vesk_ui/geometry.h"
#include "vesk_ui/theme.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace git_client {

// Layout metrics of the commit list, measured once per draw.
struct HistoryMetrics {
    double chip_height = 18;   // c
    double summary_height = 0; // s
    double meta_height = 0;    // m
    double row_height = 68;    // h
    double row_step = 72;      // h + row_gap
    static constexpr double kTopInset = 9;
    static constexpr double kChipToSummary = 3;
    static constexpr double kSummaryToMeta = 2;
    static constexpr double kFirstLine = 10;
};

HistoryMetrics history_metrics(const vesk_ui::Frame& frame);

struct HistoryListResult {
    std::vector<Region> rows; // the visible part of each row in view, in row order
    HistoryMetrics metrics;
};

// How long ago a commit was made, measured from `now` (seconds since the
// epoch): "2 hr ago", "yesterday"…
std::string commit_age(const HistoryEntry& entry, std::int64_t now);

// Colour of graph lane k: graph A, palette 0, palette 1, palette 3, graph B,
// palette 2, repeating.
vesk_ui::Color lane_color(const vesk_ui::Colors& colors, std::size_t lane);

// The list's scroll offset that shows row `row` whole, moved as little as
// possible from `scroll`.
double scroll_to_show_row(double scroll, std::size_t row, double row_step, double view_height);

// Width of the commit list beside the details in a wide content area of
// width `content_width`, scaled by the navigation's reveal fraction.
double history_list_width(double content_width, double reveal);

// Draws the commit list into `rect`. `selected` outside the history selects
// nothing. Rows beyond `lanes.lanes` sit in lane 0. Ages are measured from
// `now`.
HistoryListResult draw_history_list(vesk_ui::Frame& frame, vesk_ui::Rect rect, double scroll,
                                    std::span<const HistoryEntry> history, const LaneLayout& lanes,
                                    std::size_t lane_count, std::size_t selected, std::int64_t now);

// What the details show besides the commit itself: its changed files once
// read (without them, the files the entry lists), or why they could not be
// read, and which file's diff is shown.
struct CommitDetailsView {
    const CommitChanges* changes = nullptr;
    const std::string* failure = nullptr;
    bool reading = false;
    std::optional<std::string> file;
    bool combined = false; // a merge's combined diff is shown
};

struct CommitDetailsResult {
    std::vector<Region> files; // a row per changed file drawn, once the changes are read
    double content_height = 0; // of everything the details hold, unscrolled
};

// Draws the details of one commit into `rect`, scrolled up by `scroll`:
// summary, author, the full id, dates (absolute, and how long ago), the
// committer when it is someone else, parents and references (wrapped within
// the pane), the message body and the changed files.
CommitDetailsResult draw_commit_details(vesk_ui::Frame& frame, vesk_ui::Rect rect, double scroll,
                                        const HistoryEntry& entry, std::int64_t now,
                                        const CommitDetailsView& view = {});

// A commit's date as "2026-03-14 09:26 +0100", in its own time zone
// (`offset_minutes` east of UTC).
std::string commit_date(std::int64_t time, int offset_minutes);

// A commit's details as one text to read: its summary, and the commit id,
// author (and committer, when someone else), signature, parents and body.
vesk_ui::AccessNode commit_details_node(const HistoryEntry& entry);

} // namespace git_client
