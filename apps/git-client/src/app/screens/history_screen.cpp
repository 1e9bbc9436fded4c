/*
 * Draws the history screen: a commit list with a lane graph, ref chips and a search bar on the
 * left, and the selected commit's details, changed files and, when a file diff is selected, that
 * diff on the right. draw_history_screen lays out the panes and calls draw_search_bar,
 * draw_history_list (which paints draw_edges under the rows drawn by draw_row) and
 * draw_commit_details. Each of these returns rectangles tied to commands, plus scroll limits, and
 * the screen collects them into the DrawOutput. The shown code keeps no state between frames:
 * scroll offsets, selection and the current time come from WindowState on each call. commit_date
 * and commit_details_node turn a commit into the text that the details pane and the accessibility
 * tree read.
 */
#include "app/screens/history_screen.h"

#include "app/screens/metrics.h"
#include "app/screens/screen_text.h"
#include "app/screens/screens.h"
#include "app/screens/diff_view.h"
#include "app/window/commit_view.h"
#include "app/window/history_search.h"
#include "app/window/window_ops.h"
#include "repository/text.h"

#include "vesk_ui/format.h"

#include "vesk_ui/paint.h"
#include "vesk_ui/text.h"
#include "vesk_ui/widgets.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <string>

namespace git_client {

using vesk_ui::Color;
using vesk_ui::Colors;
using vesk_ui::Frame;
using vesk_ui::Point;
using vesk_ui::Rect;
using vesk_ui::TextRenderer;
using vesk_ui::TextStyle;

namespace {

// Font sizes and insets of a history row; the chip and summary sizes also feed history_metrics, so
// changing them changes the row height.
constexpr double kShortIdSize = 12;
constexpr double kChipSize = 12;
constexpr double kSummarySize = 13;
constexpr double kMetaSize = 12;
constexpr double kTimeSize = 11.5;
constexpr double kIdRightInset = 14;
constexpr double kChipSpacing = 6;
constexpr double kMinText = 12;
// Dot radii of a commit in the graph: a merge gets a larger dot with an inner circle in the
// background colour, so it reads as a ring.
constexpr double kDotRadius = 5;
constexpr double kMergeDotRadius = 6.5;
constexpr double kMergeInnerRadius = 2;
constexpr double kEdgeWidth = 2;

// Graph column geometry: lanes are 18 wide after a 16 px margin.
double lane_center(double x0, std::size_t lane) {
    // The 9 is half a lane, so the result is the lane's centre: with x0 = 0, lane 0 sits at 25 and
    // lane 2 at 61.
    return x0 + 16 + 18.0 * double(lane) + 9;
}

// Picks the chip fill, outline and text colours for a ref kind; a value outside the four listed
// kinds falls back to the local-branch colours.
const vesk_ui::FillColors& chip_colors(const Colors& c, RefLabelKind kind) {
    switch (kind) {
    case RefLabelKind::Head:
        return c.head_chip;
    case RefLabelKind::LocalBranch:
        return c.branch_chip;
    case RefLabelKind::RemoteBranch:
        return c.remote_chip;
    case RefLabelKind::Tag:
        return c.tag_chip;
    }
    return c.branch_chip;
}

// Draws every connecting edge of the graph before any row, so the commit dots painted by draw_row
// land on top. Row centres use the same row_step and scroll as the rows, so each edge meets its
// dots.
void draw_edges(Frame& frame, Rect rect, double scroll, const HistoryMetrics& m,
                const LaneLayout& lanes) {
    const Colors& c = frame.colors();
    auto centre_y = [&](std::size_t row) {
        return rect.y0 - scroll + double(row) * m.row_step + m.row_height / 2;
    };
    for (const LaneEdge& e : lanes.edges) {
        double ya = centre_y(e.from_row);
        double yb = centre_y(e.to_row);
        // Skips an edge only when both of its ends lie above the top or both lie below the bottom;
        // an edge spanning the whole view is still drawn, and the caller's clip trims it.
        if ((ya < rect.y0 && yb < rect.y0) || (ya > rect.y1 && yb > rect.y1))
            continue;
        double xa = lane_center(rect.x0, e.from_lane);
        double xb = lane_center(rect.x0, e.to_lane);
        // Colouring by the higher lane gives a branch-off or merge edge the colour of the side
        // lane, not the colour of lane 0.
        Color color = lane_color(c, std::max(e.from_lane, e.to_lane));
        // Ends in different lanes get an S-shaped cubic whose control points sit at the vertical
        // midpoint, so the curve leaves and enters vertically; ends within half a pixel of each
        // other get a straight line.
        if (std::abs(xa - xb) >= 0.5) {
            double ym = (ya + yb) / 2;
            vesk_ui::paint::stroke_cubic(frame, {xa, ya}, {xa, ym}, {xb, ym}, {xb, yb}, kEdgeWidth,
                                         color);
        } else {
            vesk_ui::paint::stroke_line(frame, {xa, ya}, {xa, yb}, kEdgeWidth, color);
        }
    }
}

// Draws the ref chips of one row from `x` and returns whether any was drawn.
bool draw_chips(Frame& frame, const HistoryEntry& entry, double x, double y, double chips_end,
                double chip_height) {
    const TextRenderer& text = frame.text();
    bool drawn = false;
    // Chips are laid out left to right. Only the first chip may be shortened to fit; any later
    // chip that would cross chips_end ends the run, along with every chip after it.
    for (std::size_t i = 0; i < entry.labels.size(); ++i) {
        const RefLabel& label = entry.labels[i];
        std::string name = label.name;
        double width = pill_size(text, name, kChipSize).width;
        if (x + width > chips_end) {
            if (i != 0)
                break;
            // The elided name must fit the room left after the pill's text insets on both sides;
            // if nothing fits, no chip is drawn and the function returns false.
            name = text.elide_to_width_weighted(label.name, kChipSize, kPillTextWeight,
                                                chips_end - x - 2 * kPillTextInset);
            if (name.empty())
                break;
            width = pill_size(text, name, kChipSize).width;
        }
        const vesk_ui::FillColors& colors = chip_colors(frame.colors(), label.kind);
        Rect chip{x, y, x + width, y + chip_height};
        // A radius of half the height turns the rectangle into a pill.
        vesk_ui::paint::fill_round(frame, chip, chip_height / 2, colors.fill);
        // The outline is stroked only when its colour is visible. It is inset by half a pixel so
        // the 1 px stroke falls inside the fill's edge.
        if (colors.outline.a != 0)
            vesk_ui::paint::stroke_round(frame, chip.inset(0.5), chip_height / 2 - 0.5, 1.0,
                                         colors.outline);
        double th = text.measure_weighted(name, kChipSize, kPillTextWeight).height;
        // The label is centred vertically in the chip by its measured height.
        draw_text(frame, name, {x + kPillTextInset, y + (chip_height - th) / 2},
                  {kChipSize, kPillTextWeight}, colors.text);
        drawn = true;
        x += width + kChipSpacing;
    }
    return drawn;
}

// Draws one commit row: the selection background, the graph dot, the short id at the right, the
// ref chips, then the summary and an author/time line. `tx` is where the text starts, past the
// graph column; `rect` is the whole list, used for the lane x and the right edge.
void draw_row(Frame& frame, Rect rect, Rect row, double tx, const HistoryEntry& entry,
              std::size_t lane, bool selected, const HistoryMetrics& m, std::int64_t now) {
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    double gap = frame.metrics().gap;
    double y = row.y0;
    double h = m.row_height;

    // The selection fills the row and adds a 3 px indicator bar at its left edge.
    if (selected) {
        vesk_ui::paint::fill_rect(frame, row, c.selected());
        vesk_ui::paint::fill_rect(frame, {row.x0, y, row.x0 + 3, y + h}, c.indicator);
    }

    Point dot{lane_center(rect.x0, lane), y + h / 2};
    Color dot_color = lane_color(c, lane);
    bool merge = entry.parents.size() >= 2;
    double radius = merge ? kMergeDotRadius : kDotRadius;
    vesk_ui::paint::fill_circle(frame, dot, radius, dot_color);
    if (merge)
        vesk_ui::paint::fill_circle(frame, dot, kMergeInnerRadius, c.raised);

    std::string_view full_id = entry.id;
    // Shows at most the first 7 characters of the id, right-aligned 14 px in from the list's right
    // edge; a shorter id is shown whole.
    std::string_view short_id = full_id.substr(0, std::min<std::size_t>(7, full_id.size()));
    double id_width = text.measure_styled(short_id, kShortIdSize).width;
    double id_x = rect.x1 - kIdRightInset - id_width;
    draw_text(frame, short_id, {id_x, y + HistoryMetrics::kFirstLine}, code_style(kShortIdSize),
              c.muted);

    // The chips stop a gap short of the id, so the two never overlap on the first line.
    double chips_end = id_x - gap;
    bool chips =
        draw_chips(frame, entry, tx, y + HistoryMetrics::kTopInset, chips_end, m.chip_height);

    double summary_y;
    double summary_width;
    // With chips, the summary moves below them; no longer sharing a line with the id, it may run
    // to the right inset. Without chips it takes the first line and must stop before the id.
    // Either way it gets at least 12 px, even when the id leaves no room.
    if (chips) {
        summary_y = y + HistoryMetrics::kTopInset + m.chip_height + HistoryMetrics::kChipToSummary;
        summary_width = std::max(rect.x1 - kIdRightInset - tx, kMinText);
    } else {
        summary_y = y + HistoryMetrics::kFirstLine;
        summary_width = std::max(chips_end - tx, kMinText);
    }
    std::string summary =
        text.elide_to_width_weighted(entry.summary, kSummarySize, 1, summary_width);
    draw_text(frame, summary, {tx, summary_y}, {kSummarySize, 1}, c.primary);

    double meta_y = summary_y + m.summary_height + HistoryMetrics::kSummaryToMeta;
    draw_text(frame, entry.author_name, {tx, meta_y}, {kMetaSize}, c.primary);
    double time_x = tx + text.measure(entry.author_name, kMetaSize).width + gap;
    // The time follows the author name after a gap and is elided to the room left before the right
    // inset.
    std::string time = text.elide_to_width("·  " + commit_age(entry, now), kTimeSize,
                                           std::max(rect.x1 - kIdRightInset - time_x, kMinText));
    double time_h = text.measure(time, kTimeSize).height;
    // The time is centred in the meta line's height, since it is set smaller (11.5) than the
    // author name (12).
    draw_text(frame, time, {time_x, meta_y + (m.meta_height - time_h) / 2}, {kTimeSize}, c.muted);

    // The separator sits halfway into the gap below the row and is inset 8 px on both sides.
    vesk_ui::paint::hline(frame, rect.x0 + 8, rect.x1 - 8, y + h + frame.metrics().row_gap / 2,
                          c.lift(0.35));
}

} // namespace

// Measures the row parts from the current fonts. A chip is at least 18 tall and 2.5 taller than a
// chip text line. The row height adds the top inset, the chip line, the summary and meta lines,
// their spacings and the row gap, and is at least 68; row_step then adds one more row gap.
HistoryMetrics history_metrics(const Frame& frame) {
    const TextRenderer& text = frame.text();
    double row_gap = frame.metrics().row_gap;
    HistoryMetrics m;
    m.chip_height = std::max(lh(text, kChipSize, 1) + 2.5, 18.0);
    m.summary_height = lh(text, kSummarySize, 1);
    m.meta_height = text.measure("Ag", kMetaSize).height;
    m.row_height =
        std::max(HistoryMetrics::kTopInset + m.chip_height + HistoryMetrics::kChipToSummary +
                     m.summary_height + HistoryMetrics::kSummaryToMeta + m.meta_height + row_gap,
                 68.0);
    m.row_step = m.row_height + row_gap;
    return m;
}

// Cycles through six colours, so lane 6 repeats lane 0 and lane 7 gets palette[0], like lane 1.
Color lane_color(const Colors& c, std::size_t lane) {
    switch (lane % 6) {
    case 0:
        return c.graph_a;
    case 1:
        return c.palette[0];
    case 2:
        return c.palette[1];
    case 3:
        return c.palette[3];
    case 4:
        return c.graph_b;
    default:
        return c.palette[2];
    }
}

// Returns the smallest scroll change that brings the whole row into view: a row above the view
// goes to the top, a row below it goes to the bottom, and otherwise the scroll is kept. With
// row_step 70 and a 300 high view at scroll 0, row 5 (top 350) needs 350 + 70 − 300 = 120.
double scroll_to_show_row(double scroll, std::size_t row, double row_step, double view_height) {
    const double top = double(row) * row_step;
    if (top < scroll)
        return top;
    if (top + row_step > scroll + view_height)
        return std::max(top + row_step - view_height, 0.0);
    return scroll;
}

// The list takes 56 % of the content width, at least 420, but leaves at least 320 for the details,
// and is then scaled by `reveal`. At 1000 wide that gives 560; at 600 wide, the 420 minimum is
// capped to 280; below 320 wide the width is 0.
double history_list_width(double content_width, double reveal) {
    double w = std::min(std::max(0.56 * content_width, 420.0), content_width - 320);
    return std::max(w, 0.0) * reveal;
}

std::string commit_age(const HistoryEntry& entry, std::int64_t now) {
    std::int64_t age;
    // now − time can overflow for extreme commit times, and the age then saturates: a negative
    // time means a huge positive age, so the maximum is used; otherwise the minimum is used.
    if (__builtin_sub_overflow(now, entry.time, &age))
        age = entry.time < 0 ? std::numeric_limits<std::int64_t>::max()
                             : std::numeric_limits<std::int64_t>::min();
    return vesk_ui::format::relative(age);
}

// Paints the list background and clips to the list. It then draws the edges and only the rows that
// overlap the list. It returns each visible row's clipped rectangle with the command that selects
// its commit, plus the metrics used.
HistoryListResult draw_history_list(Frame& frame, Rect rect, double scroll,
                                    std::span<const HistoryEntry> history, const LaneLayout& lanes,
                                    std::size_t lane_count, std::size_t selected,
                                    std::int64_t now) {
    HistoryListResult result;
    result.metrics = history_metrics(frame);
    const HistoryMetrics& m = result.metrics;

    vesk_ui::paint::fill_rect(frame, rect, frame.colors().raised);
    frame.push_clip(rect);

    // The text starts after the graph column: the 16 px margin, one 18 px lane per lane (at least
    // one, even with no lanes) and 14 px more. With 3 lanes the text starts at x0 + 84.
    double tx = rect.x0 + 16 + 18.0 * double(std::max<std::size_t>(lane_count, 1)) + 8 + 6;
    draw_edges(frame, rect, scroll, m, lanes);

    for (std::size_t i = 0; i < history.size(); ++i) {
        double y = rect.y0 - scroll + double(i) * m.row_step;
        Rect row{rect.x0, y, rect.x1, y + m.row_height};
        if (row.y1 <= rect.y0 || row.y0 >= rect.y1)
            continue;
        // A row without a lane entry is drawn in lane 0.
        std::size_t lane = i < lanes.lanes.size() ? lanes.lanes[i] : 0;
        draw_row(frame, rect, row, tx, history[i], lane, i == selected, m, now);
        result.rows.push_back({row.intersect(rect), command::SelectCommit{history[i].id}});
    }

    frame.pop_clip();
    return result;
}

// Formats a commit time in the commit's own zone as "YYYY-MM-DD HH:MM ±HHMM". For time 0 with
// offset 60 the local time is 3600 s, which gives "1970-01-01 01:00 +0100".
std::string commit_date(std::int64_t time, int offset_minutes) {
    // Days from the civil calendar (Howard Hinnant's algorithm), so no time
    // zone of this machine gets in.
    const std::int64_t local = time + std::int64_t(offset_minutes) * 60;
    // Floors the day for times before the epoch. Local −1 gives day −1 and 86399 s, i.e. 23:59 of
    // the previous day; plain division would give day 0 and a negative time of day.
    std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const std::int64_t seconds = local - days * 86400;
    // Shifts the day count so day 0 is 1 March of year 0. The year then ends with February, so the
    // leap day comes last and each 400-year era of 146097 days repeats exactly.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // yoe is the year within the era (0–399), doy the day within that March-based year, and mp the
    // month counted from March (0–11).
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year, since the March-based year began in the
    // year before.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The sign is written separately and the zone is printed from its magnitude, so −90 minutes
    // reads "-0130".
    const int zone = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    char text[160];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld %c%02d%02d",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), offset_minutes < 0 ? '-' : '+',
                  zone / 60, zone % 60);
    return text;
}

// Gives the details' text for a signature kind: nothing for none, and the OpenPGP text for OpenPGP
// and for any value outside the listed kinds.
std::string signature_text(SignatureKind kind) {
    switch (kind) {
    case SignatureKind::None:
        return {};
    case SignatureKind::Ssh:
        return "SSH signature, not verified";
    case SignatureKind::X509:
        return "X.509 signature, not verified";
    case SignatureKind::OpenPgp:
        break;
    }
    return "OpenPGP signature, not verified";
}

// True only when a committer is recorded and differs from the author by name or by email; an empty
// committer name counts as the author.
bool committed_by_someone_else(const HistoryEntry& entry) {
    return !entry.committer_name.empty() && (entry.committer_name != entry.author_name ||
                                             entry.committer_email != entry.author_email);
}

// A renamed file reads "old → new", with both paths in display form; any other file reads as its
// path.
std::string commit_file_label(const StatusEntry& file) {
    const std::string path = display_path(file.path);
    return file.old_path ? display_path(*file.old_path) + " \u2192 " + path : path;
}

// Draws the commit details pane from top to bottom, advancing y by each part's measured height,
// all offset by `scroll`: the summary, the author with an avatar, labelled fields, the body, then
// the changed-file list or a message about it. Returns the file rows and the merge toggle as
// command regions, plus the total content height so the caller can limit scrolling.
CommitDetailsResult draw_commit_details(Frame& frame, Rect rect, double scroll,
                                        const HistoryEntry& entry, std::int64_t now,
                                        const CommitDetailsView& view) {
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    // A 20 px margin on every side; the usable width is floored at 0 for a pane narrower than 40.
    const double x = rect.x0 + 20;
    const double width = std::max(rect.x1 - rect.x0 - 40, 0.0);
    const double top = rect.y0 + 20 - scroll;
    double y = top;
    CommitDetailsResult result;

    vesk_ui::paint::fill_rect(frame, rect, c.panel);
    vesk_ui::paint::vline(frame, rect.x0, rect.y0, rect.y1, c.edge);
    frame.push_clip(rect);

    // Summary, wrapped within the pane.
    text.draw_text_weighted_within(frame, entry.summary, {x, y}, 16, 2, width, c.primary);
    y += text.measure_weighted_within(entry.summary, 16, 2, width).height + 14;

    // Author.
    vesk_ui::Avatar::draw_at(frame, {x, y}, 32,
                             vesk_ui::Avatar::initials_for_name(entry.author_name),
                             categorical_color(c, entry.author_email));
    const double person_width = std::max(width - 42, 12.0);
    draw_text(frame, text.elide_with(entry.author_name, {13, 1}, person_width), {x + 42, y},
              {13, 1}, c.primary);
    draw_text(frame, text.elide_with(entry.author_email, {12}, person_width), {x + 42, y + 17},
              {12}, c.muted);
    y += 44;

    // Field rows: long values wrap within the pane instead of running off it.
    const double value_x = x + 70;
    const double value_width = std::max(width - 70, 12.0);
    // Draws a labelled field: the label in the first 70 px and the value wrapped in the rest (in
    // code style for ids). y then moves past the taller of the value and 14 px, plus 8 px of
    // spacing.
    auto field = [&](std::string_view label, const std::string& value, bool code) {
        draw_text(frame, label, {x, y}, {12}, c.muted);
        const TextStyle style = code ? code_style(12) : TextStyle{12};
        text.draw_wrapped(frame, value, {value_x, y}, style, value_width, c.primary);
        y += std::max(text.measure_wrapped(value, style, value_width).height, 14.0) + 8;
    };
    field("commit", entry.id, true);
    // A zero author time is treated as missing and the commit time is used instead, both here and
    // in the accessibility text.
    const std::int64_t authored = entry.author_time ? entry.author_time : entry.time;
    // The age is computed by commit_age on an entry holding only the authored time, so the shown
    // age matches the shown date.
    field("date", commit_date(authored, entry.author_offset) + "  \u00b7  " +
                      commit_age(HistoryEntry{.time = authored}, now),
          false);
    // A different committer gets a row of its own with its date. Otherwise, when a recorded author
    // time differs from the commit time, only the commit date is added.
    if (committed_by_someone_else(entry))
        field("committer",
              entry.committer_name + " <" + entry.committer_email + ">, " +
                  commit_date(entry.time, entry.commit_offset),
              false);
    else if (entry.author_time && entry.time != entry.author_time)
        field("committed", commit_date(entry.time, entry.commit_offset), false);
    if (entry.signature != SignatureKind::None)
        field("signed", signature_text(entry.signature), false);
    // Parents are shortened to 12 characters and joined with commas; the label is singular for a
    // single parent.
    if (!entry.parents.empty()) {
        std::string parents;
        for (const std::string& p : entry.parents)
            parents += (parents.empty() ? "" : ", ") + p.substr(0, std::min<std::size_t>(12, p.size()));
        field(entry.parents.size() == 1 ? "parent" : "parents", parents, true);
    }
    if (!entry.labels.empty()) {
        std::string refs;
        for (const RefLabel& l : entry.labels)
            refs += (refs.empty() ? "" : ", ") + l.name;
        field("refs", refs, false);
    }

    y += 8;
    vesk_ui::paint::hline(frame, x, rect.x1 - 20, y, c.edge);

    // next is the y of the part below the separator: 14 px under it when there is no body, or past
    // the wrapped body plus 18 when there is one.
    double next = y + 14;
    if (!entry.body.empty()) {
        TextStyle body{13, 0};
        text.draw_wrapped(frame, entry.body, {x, y + 14}, body, width, c.body_text);
        next = y + 14 + text.measure_wrapped(entry.body, body, width).height + 18;
    }

    // Until the changes are read, the file list comes from the entry itself and there are no
    // diffs. Once they are read, a merge shows either its combined lists or the lists against the
    // first parent, as view.combined picks.
    const bool merge = view.changes && view.changes->merge;
    const bool combined = merge && view.combined;
    const std::vector<StatusEntry>& files =
        !view.changes ? entry.files
                      : combined ? view.changes->combined_files : view.changes->files;
    const std::vector<FileDiff>* diffs =
        !view.changes ? nullptr : combined ? &view.changes->combined_diffs : &view.changes->diffs;
    // The toggle is labelled with the mode it switches to and is right-aligned at the pane's right
    // margin, on the title's line.
    if (merge) {
        // The switch between the two diffs of a merge, right of the title.
        const std::string_view other = combined ? "First parent" : "Combined";
        const double w = text.measure_weighted(other, 11.5, 1).width;
        const Rect button{rect.x1 - 20 - w - 8, next - 3, rect.x1 - 20, next + 15};
        draw_text(frame, other, {button.x0 + 4, next}, {11.5, 1}, c.link);
        result.files.push_back({button.intersect(rect), command::ToggleCombined{}});
    }
    if (!files.empty()) {
        const std::string title = combined ? "Combined diff (files that differ from every parent)"
                                  : merge  ? "Changed files (against the first parent)"
                                           : "Changed files";
        draw_text(frame, text.elide_to_width(title, 12, std::max(width - 100, 0.0)), {x, next},
                  {12, 2}, c.muted);
        double path_width = std::max(width - 80, 0.0);
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Row i sits i + 1 steps of 24 px below next, because the title takes the first step;
            // rows wholly outside the pane are skipped but still counted.
            double ly = next + 24.0 * double(i + 1);
            if (ly >= rect.y1)
                continue;
            if (ly + 24 <= rect.y0)
                continue;
            const StatusEntry& file = files[i];
            const Rect row{rect.x0 + 1, ly - 5, rect.x1, ly + 19};
            const bool shown = view.file && *view.file == file.path;
            if (shown) {
                vesk_ui::paint::fill_rect(frame, row, c.selected());
                vesk_ui::paint::fill_rect(frame, {row.x0, row.y0, row.x0 + 3, row.y1},
                                          c.indicator);
            }
            draw_text(frame, change_letter(file.kind), {x, ly}, code_style(12),
                      change_kind_color(c, file.kind));
            draw_text(frame, text.elide_to_width(commit_file_label(file), 12, path_width),
                      {x + 18, ly}, {12}, c.primary);
            // The diff at the same index as the file tells whether the file is binary; without
            // diffs, or past their end, the line counts are shown.
            const bool binary = diffs && i < diffs->size() && (*diffs)[i].is_binary;
            const std::string counts =
                binary ? std::string("binary") : line_counts(file.additions, file.deletions);
            double cw = text.measure_styled(counts, 11.5).width;
            draw_text(frame, counts, {rect.x1 - 20 - cw, ly + 1}, code_style(11.5), c.muted);
            // Rows become pickable only once the changes are read; before that, the list is only
            // drawn.
            if (view.changes)
                result.files.push_back(
                    {row.intersect(rect), command::SelectCommitFile{entry.id, file.path}});
        }
        // Advances past the title and every row, including the rows skipped for being out of view.
        next += 24.0 * double(files.size() + 1);
    } else if (view.failure) {
        text.draw_wrapped(frame, "The changes could not be read: " + *view.failure, {x, next},
                          {12}, width, c.muted);
        next += text.measure_wrapped(*view.failure, {12}, width).height + 24;
    } else if (view.changes) {
        draw_text(frame,
                  combined ? "Every change came whole from one parent" : "No files changed",
                  {x, next}, {12}, c.muted);
        next += 24;
    } else if (view.reading) {
        draw_text(frame, "Reading the changes\u2026", {x, next}, {12}, c.muted);
        next += 24;
    }

    frame.pop_clip();
    // Converts next from scrolled screen coordinates back to a height from the pane's top, then
    // adds the bottom margin: with rect.y0 100, scroll 50 and next 600, the content is 570 tall.
    result.content_height = next + scroll - rect.y0 + 20;
    return result;
}

namespace {

// Heights of the search bar: the 30 px field with 8 px above and below it, and a 20 px status line
// underneath when there is something to report.
constexpr double kSearchField = 30;
constexpr double kSearchInset = 8;
constexpr double kSearchStatus = 20;

// The search field at the top of the list, and under it what the search has
// found (or why going to a commit failed). Returns the bar's height.
double draw_search_bar(Frame& frame, const WindowState& state, Rect list, DrawOutput& out) {
    const Colors& c = frame.colors();
    // The status line appears while a search is active or a history message is set, which makes
    // the bar 66 px tall instead of 46.
    const bool status = search_active(state) || state.history_message;
    const double height = kSearchInset + kSearchField + kSearchInset + (status ? kSearchStatus : 0);
    const Rect bar{list.x0, list.y0, list.x1, list.y0 + height};
    vesk_ui::paint::fill_rect(frame, bar, c.panel);
    vesk_ui::paint::hline(frame, bar.x0, bar.x1, bar.y1 - 1, c.edge);
    const Rect field{list.x0 + 12, list.y0 + kSearchInset, list.x1 - 12,
                     list.y0 + kSearchInset + kSearchField};
    state.search_input.draw(frame, field);
    // Pressing the field focuses the history search input.
    out.add(field, command::FocusInput{Focus::HistorySearch});
    if (!status)
        return height;
    const std::string message =
        state.history_message ? *state.history_message : search_status_text(state);
    const double y = field.y1 + 4;
    double right = list.x1 - 12;
    // An active search gets a "Clear" button at the right end of the status line, and the message
    // is elided to stop 8 px before it.
    if (search_active(state)) {
        const std::string_view clear = "Clear";
        const double w = frame.text().measure_weighted(clear, 11.5, 1).width;
        const Rect button{right - w - 8, y - 2, right, y + 16};
        draw_text(frame, clear, {button.x0 + 4, y}, {11.5, 1}, c.link);
        out.add(button, command::ClearSearch{});
        right = button.x0 - 8;
    }
    draw_text(frame, frame.text().elide_with(message, {11.5}, std::max(right - field.x0, 12.0)),
              {field.x0, y}, {11.5}, c.muted);
    return height;
}

} // namespace

// Lays out the history screen in the content rectangle and collects its regions, scroll areas and
// accessibility nodes into `out`. The details go into a separate Drawn, which is appended only at
// the end, after the list's regions.
void draw_history_screen(Frame& frame, const WindowState& state, Rect content, DrawOutput& out) {
    // In the narrow layout the list has the navigation width and the details keep the whole
    // content, with the list lying over them; otherwise the details start at the list's right
    // edge.
    const bool narrow = is_narrow(state);
    Rect list = navigation_rect(state, content,
                                narrow ? kNavigationWidth : history_list_width(content.width(), 1));
    Rect details = content;
    if (!narrow)
        details.x0 = list.x1;
    const auto history = shown_history(state);
    Drawn pane;
    if (const HistoryEntry* entry = selected_commit(state)) {
        const FileDiff* diff = selected_commit_diff(state);
        Rect upper = details;
        // With a file diff to show, the details get the top 40 % of the pane, at least 160 px, and
        // the diff gets the rest: a 600 high pane gives 240 to the details.
        if (diff)
            upper.y1 = details.y0 + std::max(std::floor(details.height() * 0.4), 160.0);
        CommitDetailsView view;
        view.changes = changes_of(state, entry->id);
        view.failure = changes_failure(state, entry->id);
        // Changes that are neither read nor failed are still being read, and the pane reports them
        // as such.
        view.reading = !view.changes && !view.failure;
        view.file = state.commit_view.file;
        view.combined = state.commit_view.combined;
        auto drawn = draw_commit_details(frame, upper, state.commit_scroll, *entry, state.now, view);
        vesk_ui::AccessNode details_node = commit_details_node(*entry);
        details_node.rect = upper;
        pane.add_read(std::move(details_node));
        pane.regions = std::move(drawn.files);
        // The details scroll by up to their content height minus the visible height, never below
        // 0.
        out.scroll_areas.push_back({upper, ScrollTarget::CommitDetails,
                                    std::max(drawn.content_height - upper.height(), 0.0)});
        // The diff is drawn only when the details leave room for it below.
        if (diff && upper.y1 < details.y1) {
            const double header_h = diff_header_height(frame);
            const Rect header{details.x0, upper.y1, details.x1, upper.y1 + header_h};
            const Rect body{details.x0, header.y1, details.x1, details.y1};
            // A committed file is drawn as staged and without an open repository, so the header
            // offers no discard button.
            draw_diff_header(frame, header, ChangeArea::Staged, diff, false, false);
            vesk_ui::paint::hline(frame, header.x0, header.x1, header.y0, frame.colors().edge);
            const auto& settings = state.settings.working();
            // A combined diff has a column per parent: it is shown unified.
            const bool split = settings.split && diff->combined_parents == 0;
            // The scroll limit uses the same row height and layout as the body, and the stored
            // diff scroll is clamped to that limit when drawing.
            const double row = diff_metrics(frame, *diff).row_height;
            const double max_scroll =
                std::max(0.0, diff_content_height(*diff, split, row) - body.height());
            pane.add_text("git.commit-diff-title", diff_title(*diff), header);
            // With no hovered or armed hunk, staged set and hunk buttons off, a committed diff can
            // only be read and scrolled.
            pane.append(draw_diff_body(frame, body,
                                       std::min(state.commit_view.diff_scroll, max_scroll), *diff,
                                       {split, settings.syntax_highlight, false}, std::nullopt,
                                       std::nullopt, true));
            out.scroll_areas.push_back({body, ScrollTarget::CommitDiff, max_scroll});
        }
    } else {
        vesk_ui::paint::fill_rect(frame, details, frame.colors().panel);
    }
    // The list and its search bar are drawn only while the navigation is revealed at all and the
    // list has room.
    if (state.navigation.reveal() > 0.001 && !list.empty()) {
        const double bar = draw_search_bar(frame, state, list, out);
        const Rect rows{list.x0, list.y0 + bar, list.x1, list.y1};
        auto result = draw_history_list(frame, rows, state.commit_list_scroll, history,
                                        shown_lanes(state), shown_lane_count(state),
                                        state.commit_selection, state.now);
        out.regions.insert(out.regions.end(), result.rows.begin(), result.rows.end());
        // The list scrolls over 8 px of padding plus one row step per commit; the current scroll
        // and the row step go with the area too.
        const double content_height = 8 + double(history.size()) * result.metrics.row_step;
        out.scroll_areas.push_back({rows, ScrollTarget::CommitList,
                                    std::max(content_height - rows.height(), 0.0),
                                    state.commit_list_scroll, result.metrics.row_step});
    }
    // Under the overlay navigation the details' controls are covered.
    if (!overlay_shown(state))
        out.append(pane);
}

// Adds an accessibility status node that carries the same text the search bar shows under the
// field.
void describe_history_screen(const WindowState& state, std::vector<vesk_ui::AccessNode>& nodes) {
    // What the search found so far, or why going to a commit failed.
    if (search_active(state) || state.history_message) {
        vesk_ui::AccessNode status;
        status.id = "git.history-search.status";
        status.role = vesk_ui::AccessRole::Status;
        status.label = status.value =
            state.history_message ? *state.history_message : search_status_text(state);
        nodes.push_back(std::move(status));
    }
}

// Builds the accessibility node of the details pane. The summary is the label. The value holds
// lines for the commit, author and date, the committer if different, the signature, and each full
// parent id, then the body after a blank line.
vesk_ui::AccessNode commit_details_node(const HistoryEntry& entry) {
    vesk_ui::AccessNode details;
    details.id = "git.commit-details";
    details.role = vesk_ui::AccessRole::Label;
    details.label = entry.summary;
    std::string& v = details.value;
    v = "commit " + entry.id + "\nauthor " + entry.author_name + " <" + entry.author_email +
        ">, " + commit_date(entry.author_time ? entry.author_time : entry.time, entry.author_offset);
    if (committed_by_someone_else(entry))
        v += "\ncommitter " + entry.committer_name + " <" + entry.committer_email + ">, " +
             commit_date(entry.time, entry.commit_offset);
    if (entry.signature != SignatureKind::None)
        v += "\nsigned " + signature_text(entry.signature);
    for (const std::string& parent : entry.parents)
        v += "\nparent " + parent;
    if (!entry.body.empty())
        v += "\n\n" + entry.body;
    return details;
}

} // namespace git_client
