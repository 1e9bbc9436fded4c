#include "app/screens/history_screen.h"

#include "app/screens/metrics.h"
#include "app/screens/screen_text.h"
#include "app/screens/screens.h"
#include "app/window/window_ops.h"

#include "vesk_ui/format.h"

#include "vesk_ui/paint.h"
#include "vesk_ui/text.h"
#include "vesk_ui/widgets.h"

#include <algorithm>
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

constexpr double kShortIdSize = 12;
constexpr double kChipSize = 12;
constexpr double kSummarySize = 13;
constexpr double kMetaSize = 12;
constexpr double kTimeSize = 11.5;
constexpr double kIdRightInset = 14;
constexpr double kChipSpacing = 6;
constexpr double kMinText = 12;
constexpr double kDotRadius = 5;
constexpr double kMergeDotRadius = 6.5;
constexpr double kMergeInnerRadius = 2;
constexpr double kEdgeWidth = 2;

// Graph column geometry: lanes are 18 wide after a 16 px margin.
double lane_center(double x0, std::size_t lane) {
    return x0 + 16 + 18.0 * double(lane) + 9;
}

struct ChipColors {
    Color fill;
    Color text;
};

ChipColors chip_colors(const Colors& c, RefLabelKind kind) {
    switch (kind) {
    case RefLabelKind::Head:
        return {c.accent, vesk_ui::kWhite};
    case RefLabelKind::LocalBranch:
        return {c.chip, c.primary};
    case RefLabelKind::RemoteBranch:
        return {c.palette[0].with_alpha(60), vesk_ui::kWhite};
    case RefLabelKind::Tag:
        return {c.palette[1].with_alpha(220), c.raised};
    }
    return {c.chip, c.primary};
}

void draw_edges(Frame& frame, Rect rect, double scroll, const HistoryMetrics& m,
                const LaneLayout& lanes) {
    const Colors& c = frame.colors();
    auto centre_y = [&](std::size_t row) {
        return rect.y0 - scroll + double(row) * m.row_step + m.row_height / 2;
    };
    for (const LaneEdge& e : lanes.edges) {
        double ya = centre_y(e.from_row);
        double yb = centre_y(e.to_row);
        if ((ya < rect.y0 && yb < rect.y0) || (ya > rect.y1 && yb > rect.y1))
            continue;
        double xa = lane_center(rect.x0, e.from_lane);
        double xb = lane_center(rect.x0, e.to_lane);
        Color color = lane_color(c, std::max(e.from_lane, e.to_lane));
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
    for (std::size_t i = 0; i < entry.labels.size(); ++i) {
        const RefLabel& label = entry.labels[i];
        std::string name = label.name;
        double width = pill_size(text, name, kChipSize).width;
        if (x + width > chips_end) {
            if (i != 0)
                break;
            name = text.elide_to_width_weighted(label.name, kChipSize, kPillTextWeight,
                                                chips_end - x - 2 * kPillTextInset);
            if (name.empty())
                break;
            width = pill_size(text, name, kChipSize).width;
        }
        ChipColors colors = chip_colors(frame.colors(), label.kind);
        Rect chip{x, y, x + width, y + chip_height};
        vesk_ui::paint::fill_round(frame, chip, chip_height / 2, colors.fill);
        double th = text.measure_weighted(name, kChipSize, kPillTextWeight).height;
        draw_text(frame, name, {x + kPillTextInset, y + (chip_height - th) / 2},
                  {kChipSize, kPillTextWeight}, colors.text);
        drawn = true;
        x += width + kChipSpacing;
    }
    return drawn;
}

void draw_row(Frame& frame, Rect rect, Rect row, double tx, const HistoryEntry& entry,
              std::size_t lane, bool selected, const HistoryMetrics& m, std::int64_t now) {
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    double gap = frame.metrics().gap;
    double y = row.y0;
    double h = m.row_height;

    if (selected) {
        vesk_ui::paint::fill_rect(frame, row, c.lift(0.72));
        vesk_ui::paint::fill_rect(frame, {row.x0, y, row.x0 + 3, y + h}, c.accent);
    }

    Point dot{lane_center(rect.x0, lane), y + h / 2};
    Color dot_color = lane_color(c, lane);
    bool merge = entry.parents.size() >= 2;
    double radius = merge ? kMergeDotRadius : kDotRadius;
    vesk_ui::paint::fill_circle(frame, dot, radius, dot_color);
    if (merge)
        vesk_ui::paint::fill_circle(frame, dot, kMergeInnerRadius, c.raised);

    std::string_view full_id = entry.id;
    std::string_view short_id = full_id.substr(0, std::min<std::size_t>(7, full_id.size()));
    double id_width = text.measure_styled(short_id, kShortIdSize).width;
    double id_x = rect.x1 - kIdRightInset - id_width;
    draw_text(frame, short_id, {id_x, y + HistoryMetrics::kFirstLine}, code_style(kShortIdSize),
              c.muted);

    double chips_end = id_x - gap;
    bool chips =
        draw_chips(frame, entry, tx, y + HistoryMetrics::kTopInset, chips_end, m.chip_height);

    double summary_y;
    double summary_width;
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
    std::string time = text.elide_to_width("·  " + commit_age(entry, now), kTimeSize,
                                           std::max(rect.x1 - kIdRightInset - time_x, kMinText));
    double time_h = text.measure(time, kTimeSize).height;
    draw_text(frame, time, {time_x, meta_y + (m.meta_height - time_h) / 2}, {kTimeSize}, c.muted);

    vesk_ui::paint::hline(frame, rect.x0 + 8, rect.x1 - 8, y + h + frame.metrics().row_gap / 2,
                          c.lift(0.35));
}

} // namespace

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

double history_list_width(double content_width, double reveal) {
    double w = std::min(std::max(0.56 * content_width, 420.0), content_width - 320);
    return std::max(w, 0.0) * reveal;
}

std::string commit_age(const HistoryEntry& entry, std::int64_t now) {
    std::int64_t age;
    if (__builtin_sub_overflow(now, entry.time, &age))
        age = entry.time < 0 ? std::numeric_limits<std::int64_t>::max()
                             : std::numeric_limits<std::int64_t>::min();
    return vesk_ui::format::relative(age);
}

HistoryListResult draw_history_list(Frame& frame, Rect rect, double scroll,
                                    std::span<const HistoryEntry> history, const LaneLayout& lanes,
                                    std::size_t lane_count, std::size_t selected,
                                    std::int64_t now) {
    HistoryListResult result;
    result.metrics = history_metrics(frame);
    const HistoryMetrics& m = result.metrics;

    vesk_ui::paint::fill_rect(frame, rect, frame.colors().raised);
    frame.push_clip(rect);

    double tx = rect.x0 + 16 + 18.0 * double(std::max<std::size_t>(lane_count, 1)) + 8 + 6;
    draw_edges(frame, rect, scroll, m, lanes);

    for (std::size_t i = 0; i < history.size(); ++i) {
        double y = rect.y0 - scroll + double(i) * m.row_step;
        Rect row{rect.x0, y, rect.x1, y + m.row_height};
        if (row.y1 <= rect.y0 || row.y0 >= rect.y1)
            continue;
        std::size_t lane = i < lanes.lanes.size() ? lanes.lanes[i] : 0;
        draw_row(frame, rect, row, tx, history[i], lane, i == selected, m, now);
        result.rows.push_back({row.intersect(rect), command::SelectCommit{history[i].id}});
    }

    frame.pop_clip();
    return result;
}

void draw_commit_details(Frame& frame, Rect rect, double scroll, const HistoryEntry& entry,
                         std::int64_t now) {
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    const double x = rect.x0 + 20;
    const double width = std::max(rect.x1 - rect.x0 - 40, 0.0);
    double y = rect.y0 + 20 - scroll;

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
    draw_text(frame, entry.author_name, {x + 42, y}, {13, 1}, c.primary);
    draw_text(frame, entry.author_email, {x + 42, y + 17}, {12}, c.muted);
    y += 44;

    // Field rows.
    auto field = [&](std::string_view label, std::string_view value, bool code) {
        draw_text(frame, label, {x, y}, {12}, c.muted);
        draw_text(frame, value, {x + 70, y}, code ? code_style(12) : TextStyle{12}, c.primary);
        y += 22;
    };
    field("commit",
          std::string_view(entry.id).substr(0, std::min<std::size_t>(12, entry.id.size())), true);
    field("date", commit_age(entry, now), false);
    if (!entry.parents.empty()) {
        std::string parents;
        for (const std::string& p : entry.parents)
            parents += (parents.empty() ? "" : ", ") + p;
        field("parents", parents, true);
    }
    if (!entry.labels.empty()) {
        std::string refs;
        for (const RefLabel& l : entry.labels)
            refs += (refs.empty() ? "" : ", ") + l.name;
        field("refs", refs, false);
    }

    y += 8;
    vesk_ui::paint::hline(frame, x, rect.x1 - 20, y, c.edge);

    double next = y + 14;
    if (!entry.body.empty()) {
        TextStyle body{13, 0};
        text.draw_wrapped(frame, entry.body, {x, y + 14}, body, width, c.body_text);
        next = y + 14 + text.measure_wrapped(entry.body, body, width).height + 18;
    }

    if (!entry.files.empty()) {
        draw_text(frame, "Changed files", {x, next}, {12, 2}, c.muted);
        double path_width = std::max(width - 80, 0.0);
        for (std::size_t i = 0; i < entry.files.size(); ++i) {
            double ly = next + 24.0 * double(i + 1);
            if (ly >= rect.y1)
                break;
            if (ly + 24 <= rect.y0)
                continue;
            const StatusEntry& file = entry.files[i];
            draw_text(frame, change_letter(file.kind), {x, ly}, code_style(12),
                      change_kind_color(c, file.kind));
            draw_text(frame, text.elide_to_width(file.path, 12, path_width), {x + 18, ly}, {12},
                      c.primary);
            const std::string counts = line_counts(file.additions, file.deletions);
            double cw = text.measure_styled(counts, 11.5).width;
            draw_text(frame, counts, {rect.x1 - 20 - cw, ly + 1}, code_style(11.5), c.muted);
        }
    }

    frame.pop_clip();
}

void draw_history_screen(Frame& frame, const WindowState& state, Rect content, DrawOutput& out) {
    const bool narrow = is_narrow(state);
    Rect list = navigation_rect(state, content,
                                narrow ? kNavigationWidth : history_list_width(content.width(), 1));
    Rect details = content;
    if (!narrow)
        details.x0 = list.x1;
    const auto& history = state.snapshot.history;
    if (state.commit_selection < history.size())
        draw_commit_details(frame, details, state.commit_scroll, history[state.commit_selection],
                            state.now);
    else
        vesk_ui::paint::fill_rect(frame, details, frame.colors().panel);
    if (state.navigation.reveal() > 0.001 && !list.empty()) {
        auto result =
            draw_history_list(frame, list, state.commit_list_scroll, history, state.lanes,
                              state.snapshot.lane_count, state.commit_selection, state.now);
        out.regions.insert(out.regions.end(), result.rows.begin(), result.rows.end());
        const double content_height = 8 + double(history.size()) * result.metrics.row_step;
        out.scroll_areas.push_back(
            {list, ScrollTarget::CommitList, std::max(content_height - list.height(), 0.0)});
    }
    out.scroll_areas.push_back({details, ScrollTarget::CommitDetails});
}

void describe_history_screen(const WindowState&, std::vector<vesk_ui::AccessNode>&) {}

} // namespace git_client
