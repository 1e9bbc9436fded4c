/*
 * Draws one file's diff: a header with the path, line counts and an optional "Discard file"
 * button, a body in unified or split layout with line numbers, row backgrounds, optional syntax
 * colouring and staging controls, and a toolbar that switches layout and syntax. diff_metrics
 * sizes the number gutter from the file's largest line number, and draw_diff_body uses those
 * metrics to draw a note, a "Load anyway" prompt for a large file, or one of the two layouts
 * inside a clip. Both layouts draw only the visible rows and append their commands and readable
 * texts to the Drawn result. They also record, per hunk, the rows it covers, named by its
 * StageHunk command. SplitRowCursor pairs each run of removed lines with the added lines after it,
 * so the split layout and diff_row_count agree on the rows.
 */
#include "app/screens/diff_view.h"

#include "unicode/utf8.h"

#include "app/screens/metrics.h"
#include "app/screens/screen_text.h"
#include "repository/text.h"

#include "vesk_ui/paint.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/syntax.h"
#include "vesk_ui/text.h"
#include "vesk_ui/widgets.h"

#include <algorithm>
#include <cmath>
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

// The single code size used for code text, line numbers and CodeMeasure, so measured widths match
// what is drawn.
constexpr double kCodeSize = 12.5;

// Counts digits by repeated division by ten: 0 and 9 give 1, 10 gives 2, 1234 gives 4.
unsigned decimal_digits(std::uint32_t n) {
    unsigned d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The largest line number of the file. Numbers grow through a file, so the
// last line carrying each kind of number holds its maximum.
std::uint32_t largest_line_number(const FileDiff& diff) {
    // The scan runs from the end and stops once both maxima are found. With no numbered lines the
    // result is 0, which decimal_digits counts as one digit.
    std::optional<std::uint32_t> old_max, new_max;
    for (auto it = diff.lines.rbegin(); it != diff.lines.rend() && !(old_max && new_max); ++it) {
        if (!old_max && it->old_line)
            old_max = it->old_line;
        if (!new_max && it->new_line)
            new_max = it->new_line;
    }
    return std::max(old_max.value_or(0), new_max.value_or(0));
}

// What the code texts of one body draw share: the highlighter (null when
// highlighting is off) and the code-font widths.
struct CodeText {
    // Points at the optional owned by draw_diff_body, so a CodeText is only valid during that
    // call.
    const vesk_ui::SyntaxHighlighter* highlighter;
    CodeMeasure measure;
};

// True when the text is only spaces and tabs, and also for an empty string.
bool is_blank_run(std::string_view s) {
    return s.find_first_not_of(" \t") == std::string_view::npos;
}

// One code line at `pos`: highlighted span by span when a highlighter is
// given, else in one run of the primary text colour. Neighbouring spans of
// one colour (and blank spans, which show no colour) are drawn as one run;
// drawing stops at the clip's right edge.
void draw_code_line(Frame& frame, std::string_view line, Point pos, const CodeText& code) {
    const Colors& c = frame.colors();
    const TextStyle style = code_style(kCodeSize);
    if (!code.highlighter) {
        draw_text(frame, line, pos, style, c.primary);
        return;
    }
    // Spans starting at or past this edge are not drawn.
    const double right = frame.clip().x1;
    // A fresh state for each line: nothing from earlier lines of the diff feeds the highlighting
    // of this one.
    vesk_ui::SyntaxState state = code.highlighter->start();
    double x = pos.x;
    std::size_t run_start = 0, run_end = 0;
    std::optional<Color> run_color; // unset while the run is blank
    // Draws the pending run at x in its colour, or in the plain syntax colour when the run was all
    // blank, then advances x by its measured width. It then starts an empty run at the old run's
    // end.
    auto flush = [&] {
        if (run_end > run_start) {
            const std::string_view run = line.substr(run_start, run_end - run_start);
            draw_text(frame, run, {x, pos.y}, style, run_color.value_or(c.syntax));
            x += code.measure.width(run);
        }
        run_start = run_end;
        run_color.reset();
    };
    for (const vesk_ui::SyntaxSpan& span : state.highlight_line(line)) {
        // Returning here also drops the pending run, which would start at or past the clip edge
        // anyway.
        if (x >= right)
            return;
        // Skips spans that are empty, reach past the line's end, or cut a UTF-8 character, so
        // substr never splits a character.
        if (!(span.start < span.end && span.end <= line.size() &&
              vesk_unicode::is_char_boundary(line, span.start) &&
              vesk_unicode::is_char_boundary(line, span.end)))
            continue;
        const std::string_view piece = line.substr(span.start, span.end - span.start);
        const Color color = token_color(c, span.token);
        const bool blank = is_blank_run(piece);
        // A span joins the run only when it starts exactly where the run ends and is blank, or the
        // run has no colour yet, or the colours match. For "int x", "int" opens a run, " " joins
        // it, and "x" in another colour flushes "int " first.
        const bool joins = span.start == run_end && (blank || !run_color || *run_color == color);
        if (!joins) {
            flush();
            run_start = span.start;
        }
        run_end = span.end;
        // Blank spans leave the run's colour as it is, so whitespace between two same-coloured
        // tokens keeps them in one run.
        if (!blank)
            run_color = color;
    }
    flush();
}

// Background of a line's row (or cell) between x0 and x1.
void draw_line_background(Frame& frame, DiffLineKind kind, double x0, double x1, double y,
                          double h) {
    const Colors& c = frame.colors();
    // Context rows get no fill, so the body's background shows through. A hunk header's bottom
    // edge is drawn at y + h - 1, which keeps it inside the row.
    switch (kind) {
    case DiffLineKind::Added:
        vesk_ui::paint::fill_rect(frame, {x0, y, x1, y + h}, c.diff_added);
        break;
    case DiffLineKind::Removed:
        vesk_ui::paint::fill_rect(frame, {x0, y, x1, y + h}, c.diff_removed);
        break;
    case DiffLineKind::Meta:
        vesk_ui::paint::fill_rect(frame, {x0, y, x1, y + h}, c.panel);
        break;
    case DiffLineKind::HunkHeader:
        vesk_ui::paint::fill_rect(frame, {x0, y, x1, y + h}, c.panel);
        vesk_ui::paint::hline(frame, x0, x1, y, c.edge);
        vesk_ui::paint::hline(frame, x0, x1, y + h - 1, c.edge);
        break;
    case DiffLineKind::Context:
        break;
    }
}

// A line number right-aligned to `right`.
void draw_line_number(Frame& frame, std::optional<std::uint32_t> number, double right, double y,
                      const CodeText& code) {
    // A line absent from this side has no number, and that column stays empty.
    if (!number)
        return;
    // Right-aligns the number by measuring its digits with the code font and starting that far
    // left of `right`.
    const std::string digits = std::to_string(*number);
    draw_text(frame, digits, {right - code.measure.width(digits), y}, code_style(kCodeSize),
              frame.colors().muted);
}

// The text of a line: hunk headers and meta lines in their colours, code
// through the highlighter.
void draw_line_text(Frame& frame, const DiffLine& line, Point pos, const CodeText& code) {
    const Colors& c = frame.colors();
    switch (line.kind) {
    case DiffLineKind::HunkHeader:
        draw_text(frame, line.text, pos, code_style(kCodeSize), c.palette[3]);
        break;
    case DiffLineKind::Meta:
        draw_text(frame, line.text, pos, code_style(kCodeSize), c.muted);
        break;
    default:
        draw_code_line(frame, line.text, pos, code);
        break;
    }
}

// Whether line i is the header row that carries its hunk's buttons.
bool first_header_of_hunk(const FileDiff& diff, std::size_t i) {
    // Rows carry buttons only for header lines, and only the hunk's own first line when the hunk
    // index is in range. A header whose index is out of range counts on its own.
    const DiffLine& line = diff.lines[i];
    if (line.kind != DiffLineKind::HunkHeader)
        return false;
    return line.hunk >= diff.hunks.size() || diff.hunks[line.hunk].first_line == i;
}

// The positions below the hunk's header of the picked lines that belong to
// hunk `hunk` (none when the picks are in another hunk).
std::vector<std::uint32_t> picked_positions(const FileDiff& diff, std::size_t hunk,
                                            std::span<const std::size_t> picked) {
    // Positions count from the header: with first_line 10, end_line 20 and picks {12, 15, 25}, the
    // result is {2, 5}. The header itself and lines outside the hunk are left out.
    std::vector<std::uint32_t> out;
    if (hunk >= diff.hunks.size())
        return out;
    const DiffHunk& h = diff.hunks[hunk];
    for (std::size_t line : picked)
        if (line > h.first_line && line < h.end_line)
            out.push_back(std::uint32_t(line - h.first_line));
    return out;
}

// The hunk buttons of one header row, laid out from the right; returns the
// left edge of the leftmost button. With lines picked in the hunk, the
// buttons act on those lines.
double draw_hunk_buttons(Frame& frame, Rect body, double y, double h, const FileDiff& diff,
                         std::size_t hunk, bool staged, std::optional<std::size_t> hovered,
                         std::optional<std::size_t> armed, std::span<const std::size_t> picked,
                         Drawn& drawn) {
    // The hunk's digest, or 0 when the hunk index is out of range, goes into every command these
    // buttons carry.
    const std::uint64_t shown = hunk < diff.hunks.size() ? diff.hunks[hunk].digest : 0;
    const TextRenderer& text = frame.text();
    const double gap = frame.metrics().gap;
    const bool is_hovered = hovered == hunk;
    const bool is_armed = armed == hunk;
    // Buttons are laid out leftwards from the body's right edge less one gap. Each call moves
    // `right` past the button just drawn.
    double right = body.x1 - gap;
    auto button = [&](std::string_view label, int variant, Command command) {
        // Width is the label at size 11, weight 1, plus 20. The button is inset 2 from the row top
        // and bottom, and its region is clipped to the body.
        const double w = text.measure_weighted(label, 11, 1).width + 20;
        const Rect r{right - w, y + 2, right, y + h - 2};
        vesk_ui::ButtonStyle style;
        style.variant = variant;
        style.radius = 5;
        style.label_size = 11;
        style.label_weight = 1;
        vesk_ui::Button::paint(frame, r, label, style);
        drawn.add(r.intersect(body), std::move(command));
        right = r.x0 - gap;
        return r.x0;
    };
    const std::vector<std::uint32_t> lines = picked_positions(diff, hunk, picked);
    // With lines picked in this hunk, the buttons act on those positions and their labels carry
    // the count, e.g. "Stage 3 lines".
    if (!lines.empty()) {
        const std::string count = line_count_text(lines.size());
        double leftmost = button((staged ? "Unstage " : "Stage ") + count, is_hovered ? 1 : 0,
                                 command::StageLines{diff.path, staged, hunk, shown, lines});
        // Discard is offered only for unstaged changes. While armed it reads "Discard?" and waits
        // for the confirming press.
        if (!staged)
            leftmost = button(is_armed ? "Discard?" : "Discard " + count,
                              is_hovered || is_armed ? 2 : 4,
                              command::DiscardLines{diff.path, hunk, shown, lines});
        return leftmost;
    }
    double leftmost = button(staged ? "Unstage hunk" : "Stage hunk", is_hovered ? 1 : 0,
                             command::StageHunk{diff.path, staged, hunk, shown});
    if (!staged)
        leftmost = button(is_armed ? "Discard?" : "Discard", is_hovered || is_armed ? 2 : 4,
                          command::DiscardHunk{diff.path, hunk, shown});
    return leftmost;
}

void draw_unified(Frame& frame, Rect body, double scroll, const FileDiff& diff,
                  const DiffMetrics& m, const CodeText& code, std::optional<std::size_t> hovered,
                  std::optional<std::size_t> armed, bool staged, bool buttons,
                  std::span<const std::size_t> picked, Drawn& drawn,
                  std::vector<Region>& hunk_areas) {
    const Colors& c = frame.colors();
    // Row i sits at top + i * h, so a larger scroll moves rows up.
    const double x0 = body.x0, h = m.row_height, top = body.y0 - scroll;
    const double row_gap = frame.metrics().row_gap, gap = frame.metrics().gap;
    const std::size_t n = diff.lines.size();
    // Starts one row before the first row the scroll offset reaches, clamped to the line count.
    // With scroll 95 and h 19, first_row is 5 and i starts at 4, which the overlap test then
    // skips.
    const double first_row = std::floor(scroll / h);
    std::size_t i = first_row > 1 ? std::min(n, std::size_t(first_row) - 1) : 0;
    for (; i < n; ++i) {
        const double y = top + double(i) * h;
        // Rows are in order, so the first row starting at or below the body ends the loop. Rows
        // ending at or above the body are skipped.
        if (y >= body.y1)
            break;
        if (y + h <= body.y0)
            continue;
        const DiffLine& line = diff.lines[i];
        const double ty = y + m.baseline;
        draw_line_background(frame, line.kind, x0, body.x1, y, h);
        const bool changed = line.kind == DiffLineKind::Added || line.kind == DiffLineKind::Removed;
        // binary_search needs `picked` sorted ascending. Only added and removed rows show the
        // picked fill and its 3-pixel indicator bar.
        if (changed && std::binary_search(picked.begin(), picked.end(), i)) {
            vesk_ui::paint::fill_rect(frame, {x0, y, body.x1, y + h}, c.picked_line);
            vesk_ui::paint::fill_rect(frame, {x0, y, x0 + 3, y + h}, c.indicator);
        }
        // Consecutive rows of the same hunk share one StageHunk command, so the last area's bottom
        // is extended to this row. A new hunk opens a new area, but only if its row is visible.
        if (buttons && !diff.whole_only() && line.hunk < diff.hunks.size() &&
            i >= diff.hunks[line.hunk].first_line && i < diff.hunks[line.hunk].end_line) {
            const Rect row = Rect{x0, y, body.x1, y + h}.intersect(body);
            const Command hunk = command::StageHunk{diff.path, staged, line.hunk,
                                                    diff.hunks[line.hunk].digest};
            if (!hunk_areas.empty() && hunk_areas.back().command == hunk)
                hunk_areas.back().rect.y1 = row.y1;
            else if (!row.empty())
                hunk_areas.push_back({row, hunk});
        }
        // A changed line that can be picked is a control; every other line
        // is read as text (a hunk's header before its buttons).
        const Rect row = Rect{x0, y, body.x1, y + h}.intersect(body);
        // Picking needs hunk controls, a diff that is not staged whole, and a valid hunk index.
        // Otherwise the row is registered as text keyed by its line index.
        if (changed && buttons && !diff.whole_only() && line.hunk < diff.hunks.size())
            drawn.add(row, command::PickLine{diff.path, staged, line.hunk, i,
                                             diff.hunks[line.hunk].digest});
        else
            drawn.add_text("git.diff-line:" + std::to_string(i), diff_line_reading(line), row);
        draw_line_number(frame, line.old_line, x0 + m.old_right, ty, code);
        draw_line_number(frame, line.new_line, x0 + m.new_right, ty, code);
        vesk_ui::paint::vline(frame, x0 + m.gutter_end - row_gap, y, y + h, c.separator);
        // A combined diff's lines carry their own marks, one per parent.
        if (diff.combined_parents == 0 &&
            (line.kind == DiffLineKind::Added || line.kind == DiffLineKind::Removed)) {
            const bool added = line.kind == DiffLineKind::Added;
            draw_text(frame, added ? "+" : "-", {x0 + m.gutter_end, ty}, code_style(kCodeSize),
                      added ? c.palette[0] : c.palette[2]);
        }
        // Code text starts 14 pixels past the gutter end, leaving room for the mark.
        const Point text_pos{x0 + m.gutter_end + 14, ty};
        // The hunk buttons are drawn first so that their leftmost edge bounds the header text.
        // Without buttons the text may run to the body's right edge.
        if (first_header_of_hunk(diff, i)) {
            // A conflict is resolved in the file, a submodule moved inside it:
            // both are staged whole.
            const double leftmost =
                diff.whole_only() || !buttons ? body.x1
                                   : draw_hunk_buttons(frame, body, y, h, diff, line.hunk, staged,
                                                       hovered, armed, picked, drawn);
            // Elides to the space left of the buttons less one gap, and never below zero width.
            const std::string shown = frame.text().elide_with(
                line.text, code_style(kCodeSize), std::max(leftmost - gap - text_pos.x, 0.0));
            draw_text(frame, shown, text_pos, code_style(kCodeSize), c.palette[3]);
        } else {
            draw_line_text(frame, line, text_pos, code);
        }
    }
}

// A split row with its y, collected so that each half can be drawn later under its own clip.
struct VisibleSplitRow {
    SplitRow row;
    double y = 0;
};

void draw_split_cell(Frame& frame, const DiffLine& line, bool left, double cell_x0, double cell_x1,
                     double y, const DiffMetrics& m, double row_gap, const CodeText& code) {
    draw_line_background(frame, line.kind, cell_x0, cell_x1, y, m.row_height);
    // Left cells show old numbers and right cells new ones. Both right-align at the old column
    // edge plus row_gap, with the text 10 pixels after that.
    const double number_right = cell_x0 + m.old_right + row_gap;
    const double ty = y + m.baseline;
    draw_line_number(frame, left ? line.old_line : line.new_line, number_right, ty, code);
    draw_line_text(frame, line, {number_right + 10, ty}, code);
}

// `hunk_areas`: with `buttons`, the rows of each hunk, named by the hunk's
// StageHunk command (the split layout draws no hunk buttons; its menu stages).
void draw_split(Frame& frame, Rect body, double scroll, const FileDiff& diff, const DiffMetrics& m,
                const CodeText& code, bool staged, bool buttons, Drawn& drawn,
                std::vector<Region>& hunk_areas) {
    const double h = m.row_height, top = body.y0 - scroll;
    const double mid = (body.x0 + body.x1) / 2;
    const double row_gap = frame.metrics().row_gap;

    // Rows before the visible ones are walked, not drawn.
    SplitRowCursor cursor(diff.lines);
    std::vector<VisibleSplitRow> rows;
    const double first_row = std::floor(scroll / h);
    // Skips to one row before the scrolled-to row. The cursor still walks the skipped rows,
    // because how lines pair depends on the lines before them.
    const std::size_t skip = first_row > 1 ? std::size_t(first_row) - 1 : 0;
    std::size_t index = 0;
    // index counts rows, not lines, and advances together with cursor.next.
    for (std::optional<SplitRow> row = cursor.next(); row; row = cursor.next(), ++index) {
        if (index < skip)
            continue;
        const double y = top + double(index) * h;
        if (y >= body.y1)
            break;
        if (y + h > body.y0)
            rows.push_back({*row, y});
    }

    // Read row by row: the line as it was, then as it is (a line on both
    // sides once).
    for (const VisibleSplitRow& r : rows) {
        const Rect row = Rect{body.x0, r.y, body.x1, r.y + h}.intersect(body);
        // The hunk is taken from the left line when there is one, else from the right.
        const std::size_t line = r.row.left ? *r.row.left : *r.row.right;
        const std::size_t hunk = diff.lines[line].hunk;
        if (buttons && !diff.whole_only() && hunk < diff.hunks.size() &&
            line >= diff.hunks[hunk].first_line && line < diff.hunks[hunk].end_line &&
            !row.empty()) {
            const Command command =
                command::StageHunk{diff.path, staged, hunk, diff.hunks[hunk].digest};
            if (!hunk_areas.empty() && hunk_areas.back().command == command)
                hunk_areas.back().rect.y1 = row.y1;
            else
                hunk_areas.push_back({row, command});
        }
        // A context row has the same index on both sides and is read once. A removed/added pair is
        // read left then right.
        for (const std::optional<std::size_t> line : {r.row.left, r.row.right})
            if (line && (line == r.row.left || r.row.left != r.row.right))
                drawn.add_text("git.diff-line:" + std::to_string(*line),
                               diff_line_reading(diff.lines[*line]), row);
    }
    vesk_ui::paint::vline(frame, mid, body.y0, body.y1, frame.colors().separator);
    // Each half is clipped on its own so long lines cannot draw across the middle into the other
    // side.
    frame.push_clip({body.x0, body.y0, mid, body.y1});
    for (const VisibleSplitRow& r : rows)
        if (r.row.left)
            draw_split_cell(frame, diff.lines[*r.row.left], true, body.x0, mid, r.y, m, row_gap,
                            code);
    frame.pop_clip();
    frame.push_clip({mid, body.y0, body.x1, body.y1});
    for (const VisibleSplitRow& r : rows)
        if (r.row.right)
            draw_split_cell(frame, diff.lines[*r.row.right], false, mid, body.x1, r.y, m, row_gap,
                            code);
    frame.pop_clip();
}

void segment_label(Frame& frame, Rect r, std::string_view label, Color color) {
    // Centres the label in r at size 12, weight 1, using its measured size.
    const TextStyle style{12, 1};
    const vesk_ui::Size s = frame.text().measure_with(label, style);
    draw_text(frame, label, {r.x0 + (r.width() - s.width) / 2, r.y0 + (r.height() - s.height) / 2},
              style, color);
}

} // namespace

std::optional<SplitRow> SplitRowCursor::next() {
    // First finishes the pending removed/added block one row at a time. A block gives max(removed,
    // added) rows, and the shorter side is left empty.
    if (emitted_ < std::max(removed_count_, added_count_)) {
        SplitRow row;
        if (emitted_ < removed_count_)
            row.left = removed_ + emitted_;
        if (emitted_ < added_count_)
            row.right = added_ + emitted_;
        ++emitted_;
        return row;
    }
    // No more lines and no pending rows: the walk is done.
    if (pos_ >= lines_.size())
        return std::nullopt;
    const std::size_t i = pos_;
    switch (lines_[i].kind) {
    case DiffLineKind::Added:
        ++pos_;
        // An added line with no removed run before it has only a right side.
        return SplitRow{std::nullopt, i};
    // A removed run and the added run right after it form one block, and this call returns the
    // block's first row. For Context, Removed, Removed, Added, Context, the rows are {0,0}, {1,3},
    // {2,–}, {4,4}.
    case DiffLineKind::Removed: {
        removed_ = i;
        while (pos_ < lines_.size() && lines_[pos_].kind == DiffLineKind::Removed)
            ++pos_;
        removed_count_ = pos_ - removed_;
        added_ = pos_;
        while (pos_ < lines_.size() && lines_[pos_].kind == DiffLineKind::Added)
            ++pos_;
        added_count_ = pos_ - added_;
        emitted_ = 1;
        return SplitRow{removed_,
                        added_count_ > 0 ? std::optional<std::size_t>(added_) : std::nullopt};
    }
    // Context, header and meta lines appear on both sides with the same index.
    default:
        ++pos_;
        return SplitRow{i, i};
    }
}

// Collects every row the cursor yields, in order.
std::vector<SplitRow> split_rows(std::span<const DiffLine> lines) {
    std::vector<SplitRow> rows;
    SplitRowCursor cursor(lines);
    while (std::optional<SplitRow> row = cursor.next())
        rows.push_back(*row);
    return rows;
}

// A binary diff has no rows. Unified rows are the lines themselves. Split rows are counted by
// walking the cursor, because pairing changes the count.
std::size_t diff_row_count(const FileDiff& diff, bool split) {
    if (diff.is_binary)
        return 0;
    if (!split)
        return diff.lines.size();
    std::size_t n = 0;
    SplitRowCursor cursor(diff.lines);
    while (cursor.next())
        ++n;
    return n;
}

double diff_content_height(const FileDiff& diff, bool split, double row_height) {
    // Rows plus 8 pixels of padding.
    return 8 + double(diff_row_count(diff, split)) * row_height;
}

DiffMetrics diff_metrics(const Frame& frame, const FileDiff& diff) {
    const TextRenderer& text = frame.text();
    const double row_gap = frame.metrics().row_gap;
    DiffMetrics m;
    m.text_height = text.measure_styled("M", kCodeSize).height;
    // Rows are the text height plus 2, at least 18, and the baseline offset centres the text in
    // the row.
    m.row_height = std::max(m.text_height + 2, 18.0);
    m.baseline = (m.row_height - m.text_height) / 2;
    // At least two digits are measured, as a run of zeros in the code font.
    m.digits = std::max(decimal_digits(largest_line_number(diff)), 2u);
    m.digit_width = text.measure_styled(std::string(m.digits, '0'), kCodeSize).width;
    // With row_gap 4 and a digit width of 30: old_right is max(38, 40) = 40, new_right is 40 +
    // max(38, 44) = 84, and gutter_end is max(12 + 84, 96) = 96.
    m.old_right = std::max(2 * row_gap + m.digit_width, 40.0);
    m.new_right = m.old_right + std::max(2 * row_gap + m.digit_width, 44.0);
    m.gutter_end = std::max(3 * row_gap + m.new_right, 96.0);
    m.column_gap = row_gap;
    return m;
}

Color token_color(const Colors& c, std::uint8_t token) {
    // Several token numbers share one theme colour. Any number not listed gets the primary text
    // colour.
    switch (token) {
    case 0:
        return c.syntax;
    case 1:
    case 2:
        return c.palette[3];
    case 3:
    case 11:
        return c.palette[1];
    case 4:
    case 5:
        return c.palette[0];
    case 6:
        return c.muted;
    case 7:
    case 8:
        return c.body_text;
    case 9:
    case 10:
        return c.palette[2];
    default:
        return c.primary;
    }
}

double diff_header_height(const Frame& frame) {
    // Tall enough for a 13-point, weight-1 line plus 18, and at least 36.
    return std::max(lh(frame.text(), 13, 1) + 18, 36.0);
}

// Returns the "Discard file" button's rectangle, or an empty one when no button is drawn or no
// file is selected.
Rect draw_diff_header(Frame& frame, Rect rect, std::optional<ChangeArea> selected_area,
                      const FileDiff* diff, bool file_armed, bool repository_open) {
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    const double x0 = rect.x0, x1 = rect.x1, h = rect.height();
    vesk_ui::paint::fill_rect(frame, rect, c.panel);
    vesk_ui::paint::hline(frame, x0, x1, rect.y1 - 1, c.edge);

    // With no diff or no selected area, only the centred hint is drawn.
    if (!diff || !selected_area) {
        const std::string_view hint = "Select a file to view its diff";
        const TextStyle style{13, 0};
        draw_text(frame, hint, {x0 + 16, rect.y0 + (h - text.measure_with(hint, style).height) / 2},
                  style, c.muted);
        return {};
    }

    const std::string stats =
        line_counts(count_added(*diff), count_removed(*diff), CountsStyle::DiffHeader);
    const TextStyle stats_style = code_style(12);
    const vesk_ui::Size ss = text.measure_with(stats, stats_style);
    // Stats are right-aligned 16 pixels from the header's right edge and centred vertically.
    const double stats_x = x1 - 16 - ss.width;
    draw_text(frame, stats, {stats_x, rect.y0 + (h - ss.height) / 2}, stats_style, c.muted);

    Rect button;
    // The button needs a discardable file and an open repository. It sits 12 pixels left of the
    // stats, inset 6 from the header's top and bottom.
    if (selected_area && file_discardable(*diff, *selected_area) && repository_open) {
        const std::string_view label = file_armed ? "Discard file?" : "Discard file";
        const double w = text.measure_weighted(label, 11.5, 1).width + 20;
        button = {stats_x - 12 - w, rect.y0 + 6, stats_x - 12, rect.y1 - 6};
        vesk_ui::ButtonStyle style;
        style.variant = file_armed ? 2 : 4;
        style.radius = 6;
        style.label_size = 11.5;
        style.label_weight = 1;
        vesk_ui::Button::paint(frame, button, label, style);
    }

    const std::string title = diff_path_text(*diff);
    // The title gets the width left of the stats, or of the button less 24, and at least 40
    // pixels, elided to fit.
    const double room = button.empty() ? std::max(rect.width() - ss.width - 44, 40.0)
                                       : std::max(button.x0 - x0 - 24, 40.0);
    const TextStyle title_style{13, 1};
    const std::string shown = text.elide_with(title, title_style, room);
    draw_text(frame, shown,
              {x0 + 16, rect.y0 + (h - text.measure_with(shown, title_style).height) / 2},
              title_style, c.primary);
    return button;
}

DiffBodyResult draw_diff_body(Frame& frame, Rect rect, double scroll, const FileDiff& diff,
                              DiffDisplay display, std::optional<std::size_t> hovered_hunk,
                              std::optional<std::size_t> armed_hunk, bool staged,
                              std::span<const std::size_t> picked) {
    const Colors& c = frame.colors();
    DiffBodyResult result;
    // A non-finite scroll would break the row arithmetic, so it is treated as the top.
    if (!std::isfinite(scroll))
        scroll = 0;
    vesk_ui::paint::fill_rect(frame, rect, c.raised);
    result.metrics = diff_metrics(frame, diff);

    // A binary or empty diff shows only a note, also added as readable text.
    if (diff.is_binary || diff.lines.empty()) {
        const std::string_view note =
            diff.is_binary ? "Binary file \u2014 no textual diff" : "No changes to display";
        draw_text(frame, note, {rect.x0 + 24, rect.y0 + 24}, TextStyle{14, 0}, c.muted);
        result.add_text("git.diff-note", std::string(note), rect);
        return result;
    }
    // A large file counted, not diffed: its counts, and the whole diff on
    // request.
    if (diff.large && diff.hunks.empty()) {
        const TextStyle style{14, 0};
        // The first line holds the large file's counts text. The earlier return ensures lines is
        // not empty here.
        const std::string& text = diff.lines.front().text;
        draw_text(frame, text, {rect.x0 + 24, rect.y0 + 24}, style, c.muted);
        result.add_text("git.diff-note", text, rect);
        const std::string_view label = "Load anyway";
        const double w = frame.text().measure_weighted(label, 12, 1).width + 24;
        // The button sits 12 pixels below the measured note and is 28 pixels tall. Its command
        // carries the path, the staged side and the diff's digest.
        const double top = rect.y0 + 24 + frame.text().measure_with(text, style).height + 12;
        const Rect button{rect.x0 + 24, top, rect.x0 + 24 + w, top + 28};
        vesk_ui::ButtonStyle button_style;
        button_style.radius = 6;
        button_style.label_size = 12;
        button_style.label_weight = 1;
        vesk_ui::Button::paint(frame, button, label, button_style);
        result.add(button.intersect(rect), command::LoadLargeDiff{diff.path, staged, diff.digest});
        return result;
    }

    frame.push_clip(rect);
    std::optional<vesk_ui::SyntaxHighlighter> highlighter;
    // The split layout highlights with the "text" token; the unified layout uses the file's
    // language.
    if (display.syntax)
        highlighter =
            vesk_ui::SyntaxHighlighter::for_token_or_plain(display.split ? "text" : diff.language);
    // Highlighting is off when the display turns syntax off, passed on as a null highlighter.
    const CodeText code{highlighter ? &*highlighter : nullptr,
                        CodeMeasure(frame.text(), kCodeSize)};
    if (display.split)
        draw_split(frame, rect, scroll, diff, result.metrics, code, staged, display.hunk_buttons,
                   result, result.hunk_areas);
    else
        draw_unified(frame, rect, scroll, diff, result.metrics, code, hovered_hunk, armed_hunk,
                     staged, display.hunk_buttons, picked, result, result.hunk_areas);
    frame.pop_clip();
    return result;
}

std::string diff_path_text(const FileDiff& diff) {
    const std::string path = display_path(diff.path);
    // A renamed file shows its old path, an arrow, then the new path.
    return diff.old_path ? display_path(*diff.old_path) + "  \u2192  " + path : path;
}

std::string diff_title(const FileDiff& diff) {
    // E.g. "a.cpp, +3 −1", with a minus sign character before the removed count.
    return diff_path_text(diff) + ", +" + std::to_string(count_added(diff)) + " \u2212" +
           std::to_string(count_removed(diff));
}

std::string diff_line_reading(const DiffLine& line) {
    auto numbered = [&](const char* what, std::optional<std::uint32_t> number) {
        return std::string(what) + (number ? " " + std::to_string(*number) : std::string()) +
               ": " + line.text;
    };
    switch (line.kind) {
    case DiffLineKind::Added:
        return numbered("Added line", line.new_line);
    case DiffLineKind::Removed:
        return numbered("Removed line", line.old_line);
    case DiffLineKind::Context:
        return numbered("Line", line.new_line);
    case DiffLineKind::HunkHeader:
    case DiffLineKind::Meta:
        break;
    }
    return line.text;
}

std::string line_count_text(std::size_t count) {
    // "1 line" for one, "lines" for any other count, including zero.
    return std::to_string(count) + (count == 1 ? " line" : " lines");
}

DiffToolbarSize diff_toolbar_size(const TextRenderer& text, double height) {
    auto segment = [&](std::string_view label) {
        return text.measure_weighted(label, 12, 1).width + 24;
    };
    // The switch has two equal halves, each the wider of the two labels plus 24, with 6 more
    // pixels.
    return {2 * std::max(segment("Unified"), segment("Split")) + 6, segment("Syntax"), height};
}

DiffToolbarRects draw_diff_toolbar(Frame& frame, Rect slot, const DiffToolbarSize& size, bool split,
                                   bool syntax) {
    const Colors& c = frame.colors();
    // Both controls are centred vertically in the slot.
    const double y0 = slot.y0 + (slot.height() - size.height) / 2;
    DiffToolbarRects rects;

    rects.layout_switch = Rect::from_size(slot.x0, y0, size.switch_width, size.height);
    const Rect& sw = rects.layout_switch;
    vesk_ui::surface::card(frame, sw, 9, c.raised);
    const double mid = (sw.x0 + sw.x1) / 2;
    const Rect unified{sw.x0, sw.y0, mid, sw.y1};
    const Rect split_half{mid, sw.y0, sw.x1, sw.y1};
    // An accent pill, inset 3, marks the active half, and the active label uses the on-accent text
    // colour.
    vesk_ui::paint::fill_round(frame, (split ? split_half : unified).inset(3), 7, c.accent);
    segment_label(frame, unified, "Unified", split ? c.muted : c.on_accent.text);
    segment_label(frame, split_half, "Split", split ? c.on_accent.text : c.muted);

    // The syntax toggle sits 12 pixels right of the switch: an accent fill when on, a raised card
    // when off.
    rects.syntax_toggle = Rect::from_size(sw.x1 + 12, y0, size.syntax_width, size.height);
    if (syntax)
        vesk_ui::paint::fill_round(frame, rects.syntax_toggle, 9, c.accent);
    else
        vesk_ui::surface::card(frame, rects.syntax_toggle, 9, c.raised);
    segment_label(frame, rects.syntax_toggle, "Syntax", syntax ? c.on_accent.text : c.muted);
    return rects;
}

} // namespace git_client
