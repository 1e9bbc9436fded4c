/*
 * Draws the changes sidebar: a banner for a git operation in progress, then a scrollable list of
 * change sections, then a commit box with the identity line, amend toggle, message box and commit
 * button. change_sections splits the snapshot's staged, unstaged and untracked entries into titled
 * sections, and list_layout, draw_changes_sidebar and moved_change_selection all walk those
 * sections in the same order. Section heights come from section_height in both measuring and
 * drawing, so scroll limits and revealed rows line up with what is painted. Every clickable or
 * readable area is added to the caller's Drawn, list regions clipped to the visible list.
 */
#include "app/screens/changes_sidebar.h"

#include "app/screens/metrics.h"
#include "app/screens/screen_text.h"
#include "repository/commit.h"
#include "repository/text.h"

#include "vesk_ui/paint.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/text.h"
#include "vesk_ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace git_client {

using vesk_ui::Color;
using vesk_ui::Colors;
using vesk_ui::Frame;
using vesk_ui::Rect;
using vesk_ui::TextRenderer;
using vesk_ui::TextStyle;

namespace {

constexpr double kTitleInset = 14; // section title, status letter
constexpr double kLinkInset = 14;  // "Stage all" from the right edge
constexpr double kNameInset = 32;  // file name
constexpr double kEmptyInset = 20; // "— nothing here —"
constexpr double kRowEndInset = 8; // action button from the right edge
constexpr double kSectionEnd = 8;  // below the last row

// Top edge that vertically centres text in a band; a band at 100 that is 30 high with 16-high text
// gives 107.
double centred(double top, double height, double text_height) {
    return top + (height - text_height) / 2;
}

// Adds a list region clipped to the visible list area; nothing when it is
// scrolled out of view.
void add_clipped(Drawn& drawn, Command command, Rect rect, Rect list) {
    drawn.add(rect.intersect(list), std::move(command));
}

// Measures shared by the rows of one section, taken once per section.
struct RowText {
    // Styles are declared before the heights so the constructor's initialisers, which run in
    // declaration order, can already measure them.
    TextStyle glyph = code_style(14);
    TextStyle stats = code_style(11);
    TextStyle letter = code_style(12);
    TextStyle name{12.5, 1};
    TextStyle dir{11, 0};
    // Indexed by staged in draw_row: 0 for unstaged rows, 1 for staged rows.
    double glyph_width[2] = {0, 0}; // "+", "−"
    double glyph_height, stats_height, letter_height, name_height, dir_height;
    CodeMeasure stats_measure;

    explicit RowText(const TextRenderer& t)
        : glyph_height(line_height(t, glyph)), stats_height(line_height(t, stats)),
          letter_height(line_height(t, letter)), name_height(line_height(t, name)),
          dir_height(line_height(t, dir)), stats_measure(t, stats.size) {
        // Glyph widths are measured once here so every row can centre its action glyph without
        // measuring again.
        glyph_width[0] = t.measure_with("+", glyph).width;
        glyph_width[1] = t.measure_with("\u2212", glyph).width;
    }
};

// `text` elided to `room`; `width` receives the width of the whole text.
std::string fit(const TextRenderer& t, std::string_view text, const TextStyle& style, double room,
                double& width) {
    // width is the full text's width even when the returned text is elided, so callers take the
    // smaller of it and room.
    width = t.measure_with(text, style).width;
    return width <= room ? std::string(text) : t.elide_with(text, style, room);
}

// Paints one file row at y and adds two regions: selecting the change, and the action button that
// stages or unstages it.
void draw_row(Frame& frame, Rect list, double y, const StatusEntry& entry, ChangeArea area,
              bool selected, const ChangesMetrics& m, const RowText& rt,
              Drawn& drawn) {
    const bool staged = area == ChangeArea::Staged;
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    const double x0 = list.x0, x1 = list.x1, h = m.row_height;
    const double min_text = frame.metrics().min_text;

    if (selected) {
        vesk_ui::paint::fill_rect(frame, {x0, y, x1, y + h}, c.selected());
        vesk_ui::paint::fill_rect(frame, {x0, y, x0 + 3, y + h}, c.indicator);
    }

    // Action button with its glyph.
    const Rect action{x1 - kRowEndInset - h * 2.0 / 3.0, y + m.row_gap, x1 - kRowEndInset,
                      y + h - m.row_gap};
    // The button is two thirds of the row height wide and inset by row_gap top and bottom; a
    // 30-high row gives a 20-wide button.
    vesk_ui::surface::card(frame, action, 4, c.selected());
    // A conflicted row shows a check mark, but its region below still issues StageFile like any
    // other row.
    if (entry.kind == ChangeKind::Conflicted) {
        // Marks the file resolved.
        const std::string_view check = "\u2713";
        draw_text(frame, check,
                  {action.x0 + (action.width() - text.measure_with(check, rt.glyph).width) / 2,
                   centred(action.y0, action.height(), rt.glyph_height)},
                  rt.glyph, c.palette[0]);
    } else {
        // Staged rows offer a minus in palette[2]; unstaged and untracked rows offer a plus in
        // palette[0].
        draw_text(frame, staged ? "\u2212" : "+",
                  {action.x0 + (action.width() - rt.glyph_width[staged ? 1 : 0]) / 2,
                   centred(action.y0, action.height(), rt.glyph_height)},
                  rt.glyph, staged ? c.palette[2] : c.palette[0]);
    }

    // Line statistics.
    double limit = action.x0 - 8;
    // With no added or deleted lines the statistics are skipped and the file text may run to 8 px
    // left of the button; otherwise the counts are right-aligned there and the text stops 8 px
    // before them.
    if (entry.additions != 0 || entry.deletions != 0) {
        const std::string stats = line_counts(entry.additions, entry.deletions);
        const double sx = action.x0 - 8 - rt.stats_measure.width(stats);
        draw_text(frame, stats, {sx, centred(y, h, rt.stats_height)}, rt.stats, c.muted);
        limit = sx - 8;
    }

    // Status letter.
    draw_text(frame, change_letter(entry.kind), {x0 + kTitleInset, centred(y, h, rt.letter_height)},
              rt.letter, change_kind_color(c, entry.kind));

    // File name, then its directory in smaller muted text while room is left.
    const std::string shown_path = display_path(entry.path);
    const std::string_view path = shown_path;
    // Split at the last slash; a path without one is all name and gets no directory text.
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const double name_x = x0 + kNameInset;
    // Floored at zero so a crowded row elides the name to nothing instead of getting negative
    // room.
    const double name_room = std::max(limit - name_x, 0.0);
    double name_width = 0;
    draw_text(frame, fit(text, name, rt.name, name_room, name_width),
              {name_x, centred(y, h, rt.name_height)}, rt.name, c.primary);
    if (slash != std::string_view::npos) {
        // The elided name is at most name_room wide, so the directory starts 6 px after whichever
        // is narrower.
        const double dir_x = name_x + std::min(name_width, name_room) + 6;
        const double dir_room = limit - dir_x;
        // The directory is drawn only when at least the theme's minimum text width is left.
        if (dir_room >= min_text) {
            double dir_width = 0;
            draw_text(frame, fit(text, path.substr(0, slash), rt.dir, dir_room, dir_width),
                      {dir_x, centred(y, h, rt.dir_height)}, rt.dir, c.muted);
        }
    }

    // The select region stops row_gap short of the action button so a click lands in exactly one
    // of the two regions.
    add_clipped(drawn, command::SelectChange{area, entry.path},
                {x0, y, std::min(action.x0 - m.row_gap, x1), y + h}, list);
    add_clipped(drawn, command::StageFile{area, entry.path}, action, list);
}

// A merge in progress always reads "Commit merge"; otherwise the staged count is shown, so 1 gives
// "Commit 1 file", 3 give "Commit 3 files", and none plain "Commit".
std::string commit_label(const RepositorySnapshot& snapshot) {
    if (snapshot.operation.kind == Sequence::Merge)
        return "Commit merge";
    const std::size_t staged = snapshot.staged.size();
    if (staged == 0)
        return "Commit";
    return "Commit " + std::to_string(staged) + " file" + (staged == 1 ? "" : "s");
}

} // namespace

// Each height is a text line height plus padding with a fixed minimum, so small fonts never shrink
// rows below these floors.
ChangesMetrics changes_metrics(const Frame& frame, std::size_t message_rows) {
    const TextRenderer& t = frame.text();
    const vesk_ui::Metrics& theme = frame.metrics();
    ChangesMetrics m;
    m.row_height = std::max(lh(t, 12.5, 1) + 12, 30.0);
    m.row_gap = theme.row_gap;
    m.header_height = std::max(lh(t, 12, 2) + 12, 30.0);
    m.empty_height = std::max(lh(t, 12, 0) + 6, 22.0);
    m.identity_height = std::max(lh(t, 11.5, 0), 22.0);
    // The message box grows with its wrapped row count only between kMessageMinRows and
    // kMessageMaxRows.
    const std::size_t rows = std::clamp(message_rows, kMessageMinRows, kMessageMaxRows);
    m.message_height = std::max(double(rows) * lh(t, 13, 0) + 21, 54.0);
    m.button_height = std::max(lh(t, 12, 2) + 12, 30.0);
    m.button_min_width = 138;
    m.commit_pad = theme.pad;
    m.commit_spacing = 10;
    // The commit box stacks padding, identity line, message box and button with spacing between,
    // never less than 150 high.
    m.commit_box_height =
        std::max(m.commit_pad + m.identity_height + m.commit_spacing + m.message_height +
                     m.commit_spacing + m.button_height + m.commit_pad,
                 150.0);
    return m;
}

namespace {

// The height of a section of n rows as drawn, and where its rows start.
double rows_top(const ChangesMetrics& m) {
    // Rows start one gap below the section header.
    return m.header_height + m.row_gap;
}
double section_height(std::size_t n, const ChangesMetrics& m) {
    // An empty section holds its placeholder line; n rows take n heights, n − 1 gaps and
    // kSectionEnd, so with header 30, gap 2 and rows 30, three rows give 32 + 90 + 4 + 8 = 134.
    if (n == 0)
        return rows_top(m) + m.empty_height;
    return rows_top(m) + double(n) * m.row_height + double(n - 1) * m.row_gap + kSectionEnd;
}

// The list's total height and, when one is selected, the selected row's offset from the list top
// before scrolling.
struct ListLayout {
    double content_height = 0;
    std::optional<std::pair<double, double>> selected; // top and bottom of the selected row
};

// Accumulates section heights in the drawing order, so the selected row's top is the height of the
// sections above plus its place within its own section.
ListLayout list_layout(const RepositorySnapshot& snapshot,
                       std::optional<ChangeSelection> selection, const ChangesMetrics& m) {
    ListLayout out;
    for (const ChangeSection& section : change_sections(snapshot)) {
        const std::size_t n = section.entries.size();
        // Area alone is not enough: conflicts and unstaged changes share the Unstaged area, so the
        // index must also fall in the section's range.
        if (selection && selection->area == section.area && selection->index >= section.first &&
            selection->index < section.first + n) {
            const double top = out.content_height + rows_top(m) +
                               double(selection->index - section.first) *
                                   (m.row_height + m.row_gap);
            out.selected = {top, top + m.row_height};
        }
        out.content_height += section_height(n, m);
    }
    return out;
}

} // namespace

// Returns the y where the next section starts, taken from section_height rather than from the rows
// actually drawn, so skipped rows do not shift later sections.
double draw_changes_section(Frame& frame, Rect list, double y, std::string_view title,
                            std::span<const StatusEntry> entries, ChangeArea area,
                            std::optional<ChangeSelection> selection, const ChangesMetrics& m,
                            Drawn& drawn, std::size_t first_index) {
    const bool staged = area == ChangeArea::Staged;
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    const vesk_ui::Metrics& theme = frame.metrics();
    const double x0 = list.x0, x1 = list.x1, hh = m.header_height;
    const double section_end = y + section_height(entries.size(), m);

    // Header: "Stage all" / "Unstage all" link, title, count badge.
    double title_end = x1 - kTitleInset;
    // The conflict section is recognised by its first entry and gets no stage-all link.
    const bool conflicts = !entries.empty() && entries[0].kind == ChangeKind::Conflicted;
    std::optional<Region> link;
    if (!entries.empty() && !conflicts) {
        const std::string_view label = staged ? "Unstage all" : "Stage all";
        const TextStyle style{11, 1};
        const vesk_ui::Size ls = text.measure_with(label, style);
        const double bx = x1 - kLinkInset - ls.width;
        draw_text(frame, label, {bx, centred(y, hh, ls.height)}, style, c.link);
        // The link's region runs from 4 px left of the label to the right edge over the full
        // header height.
        link = Region{{bx - 4, y, x1, y + hh},
                      staged ? Command(command::UnstageAll{}) : Command(command::StageAll{area})};
        title_end = bx - theme.gap;
    }
    const std::string count = std::to_string(entries.size());
    const vesk_ui::Size badge = pill_size(text, count, 10);
    const TextStyle title_style{12, 2};
    const double title_x = x0 + kTitleInset;
    // The title is elided to the room left for it and the count badge, but never below the theme's
    // minimum text width.
    const std::string shown =
        text.elide_with(title, title_style,
                        std::max(title_end - theme.gap - badge.width - title_x, theme.min_text));
    const vesk_ui::Size ts = text.measure_with(shown, title_style);
    draw_text(frame, shown, {title_x, centred(y, hh, ts.height)}, title_style, c.muted);
    const Rect badge_rect = Rect::from_size(
        title_x + ts.width + theme.gap, centred(y, hh, badge.height), badge.width, badge.height);
    draw_pill(frame, badge_rect, c.selected());
    const TextStyle count_style{10, kPillTextWeight};
    draw_text(frame, count,
              {badge_rect.x0 + kPillTextInset,
               centred(badge_rect.y0, badge.height, text.measure_with(count, count_style).height)},
              count_style, c.primary);
    // Read as "Staged Changes, 2 files", before the link beside it.
    drawn.add_text("git.changes.section:" + std::string(title),
                   std::string(title) + ", " + count + (entries.size() == 1 ? " file" : " files"),
                   Rect{x0, y, x1, y + hh}.intersect(list));
    if (link)
        add_clipped(drawn, std::move(link->command), link->rect, list);

    y += hh + m.row_gap;

    // An empty section shows its placeholder and ends at the same height section_height gave it.
    if (entries.empty()) {
        const TextStyle style{12, 0};
        const std::string_view empty = "\u2014 nothing here \u2014";
        draw_text(
            frame, empty,
            {x0 + kEmptyInset, centred(y, m.empty_height, text.measure_with(empty, style).height)},
            style, c.muted);
        return section_end;
    }

    // Only the rows that overlap the list area are laid out; the first one is
    // found arithmetically so long lists cost nothing above and below it.
    const double h = m.row_height, step = h + m.row_gap;
    const std::size_t n = entries.size();
    const RowText row_text(text);
    std::size_t first = 0;
    // Rows before k end above the list top: with list top 100, y −500, h 30 and step 32, k is 17,
    // row 17 ends at 74 and is skipped by the check below, and row 18 at 76 to 106 is the first
    // drawn. A negative k leaves first at 0, and k is capped at n.
    const double k = std::floor((list.y0 - y - h) / step);
    if (k > 0)
        first = std::min(n, std::size_t(k));
    for (std::size_t i = first; i < n; ++i) {
        const double row_y = y + double(i) * step;
        // Rows are in order, so the first row starting at or below the list bottom ends the loop.
        if (row_y >= list.y1)
            break;
        if (row_y + h <= list.y0)
            continue;
        // Selections index the whole area, so rows of the unstaged section are offset by
        // first_index, the number of conflicts before them.
        const bool selected = selection == ChangeSelection{area, first_index + i};
        draw_row(frame, list, row_y, entries[i], area, selected, m, row_text, drawn);
    }
    return section_end;
}

// Staged, unstaged and untracked sections are always present, even when empty, so each shows its
// placeholder; the conflict section appears only when there are conflicts.
std::vector<ChangeSection> change_sections(const RepositorySnapshot& snapshot) {
    const std::span<const StatusEntry> unstaged = snapshot.unstaged;
    std::size_t conflicts = 0;
    // Only a leading run of conflicted entries forms the conflict section; the unstaged section's
    // first is that count, so its indices still point into snapshot.unstaged.
    while (conflicts < unstaged.size() && unstaged[conflicts].kind == ChangeKind::Conflicted)
        ++conflicts;
    std::vector<ChangeSection> sections;
    if (conflicts)
        sections.push_back(
            {"Merge Conflicts", ChangeArea::Unstaged, unstaged.first(conflicts), 0});
    sections.push_back({"Staged Changes", ChangeArea::Staged, snapshot.staged, 0});
    sections.push_back(
        {"Unstaged Changes", ChangeArea::Unstaged, unstaged.subspan(conflicts), conflicts});
    sections.push_back({"Untracked Files", ChangeArea::Untracked, snapshot.untracked, 0});
    return sections;
}

namespace {

// The banner over the lists while git has an operation in progress: what it
// is, how far it got, and for a merge the button that aborts it. Returns its
// height (0 when nothing is in progress).
double draw_operation_banner(Frame& frame, Rect rect, const RepositorySnapshot& snapshot,
                             bool abort_armed, const ChangesMetrics& m,
                             Drawn& drawn) {
    // An empty operation text means nothing is in progress: nothing is drawn and the list starts
    // at the sidebar top.
    const std::string title = operation_text(snapshot.operation);
    if (title.empty())
        return 0;
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    const vesk_ui::Metrics& theme = frame.metrics();
    const bool merge = snapshot.operation.kind == Sequence::Merge;
    std::size_t conflicts = 0;
    // Counts every conflicted unstaged entry, not only the leading run change_sections splits off.
    for (const StatusEntry& entry : snapshot.unstaged)
        conflicts += entry.kind == ChangeKind::Conflicted ? 1 : 0;
    // Outside a merge the detail is a general note; in a merge it gives the conflicts left, such
    // as "2 conflicts left to resolve", or says the merge can be committed when none are.
    const std::string detail =
        !merge      ? std::string("Commits wait until it is continued or aborted with git")
        : conflicts ? std::to_string(conflicts) + " conflict" + (conflicts == 1 ? "" : "s") +
                          " left to resolve"
                    : std::string("No conflicts left: commit to finish the merge");
    const TextStyle title_style{12.5, 2}, detail_style{11, 0};
    const double th = text.measure_with(title, title_style).height;
    const double dh = text.measure_with(detail, detail_style).height;
    const double pad = theme.pad * 0.75;
    // The band is tall enough for the title, a 2 px gap and the detail, or for the button with
    // padding, whichever is more.
    const double height = std::max(pad + th + 2 + dh + pad, m.button_height + 2 * pad);
    const Rect band{rect.x0, rect.y0, rect.x1, rect.y0 + height};
    vesk_ui::paint::fill_rect(frame, band, c.panel.mix(c.palette[1], c.dark ? 0.16 : 0.12));
    vesk_ui::paint::fill_rect(frame, {band.x0, band.y0, band.x0 + 3, band.y1}, c.palette[1]);
    vesk_ui::paint::hline(frame, band.x0, band.x1, band.y1 - 1,
                          vesk_ui::surface::edge_on(c.panel));

    // What is in progress is read before the button that aborts it.
    drawn.add_text("git.operation", title, band, detail);
    double text_end = band.x1 - theme.pad;
    if (merge) {
        // While the abort is armed the label gains a question mark and the button uses variant 2
        // instead of 4.
        const std::string_view label = abort_armed ? "Abort merge?" : "Abort merge";
        const double width = text.measure_weighted(label, 11.5, 2).width + 2 * theme.pad;
        const Rect button{band.x1 - theme.pad - width, centred(band.y0, height, m.button_height),
                          band.x1 - theme.pad, centred(band.y0, height, m.button_height) +
                                                   m.button_height};
        vesk_ui::ButtonStyle style;
        style.variant = abort_armed ? 2 : 4;
        style.label_size = 11.5;
        style.label_weight = 2;
        vesk_ui::Button::paint(frame, button, label, style);
        drawn.add(button, command::AbortMerge{});
        text_end = button.x0 - theme.gap;
    }
    const double x = band.x0 + kTitleInset;
    // Title and detail share one width, floored at the theme's minimum text width.
    const double room = std::max(text_end - x, theme.min_text);
    draw_text(frame, text.elide_with(title, title_style, room), {x, band.y0 + pad}, title_style,
              c.primary);
    draw_text(frame, text.elide_with(detail, detail_style, room), {x, band.y0 + pad + th + 2},
              detail_style, c.muted);
    return height;
}

} // namespace

// Draws the whole sidebar inside its own clip and returns every region, the list rect, the clamped
// scroll and its maximum, and the rect reserved for the commit message.
SidebarResult draw_changes_sidebar(Frame& frame, Rect rect, double scroll,
                                   const RepositorySnapshot& snapshot,
                                   std::optional<ChangeSelection> selection,
                                   std::string_view message, bool abort_armed,
                                   const AmendToggle& amend, const MessageRows& message_rows,
                                   RevealSelection reveal, bool committing) {
    const Colors& c = frame.colors();
    const TextRenderer& text = frame.text();
    const vesk_ui::Metrics& theme = frame.metrics();
    const double x0 = rect.x0, x1 = rect.x1, y1 = rect.y1;
    const Color edge = vesk_ui::surface::edge_on(c.panel);
    SidebarResult result;

    // A non-finite offset is reset first, because std::clamp lets a NaN through unchanged.
    if (!std::isfinite(scroll))
        scroll = 0;
    // Nothing leaves the sidebar, even when it is shorter than the commit box
    // (its edge line sits just right of x1).
    frame.push_clip({x0, rect.y0, x1 + 1, y1});
    vesk_ui::paint::fill_rect(frame, rect, c.panel);
    vesk_ui::paint::vline(frame, x1, rect.y0, y1, edge);

    // base uses the default message rows; m uses the rows the message wraps to at the box's inner
    // width, when a row counter is given.
    const ChangesMetrics base = changes_metrics(frame);
    const double message_width = x1 - x0 - 2 * base.commit_pad;
    const ChangesMetrics m =
        message_rows ? changes_metrics(frame, message_rows(message_width)) : base;
    // A growing box leaves the list at least a header's height.
    const double box_top =
        std::max(y1 - m.commit_box_height,
                 std::min(rect.y0 + base.header_height, y1 - base.commit_box_height));

    // The banner stays put; the sections scroll below it, clipped to the list
    // area above the commit box.
    const double banner = draw_operation_banner(frame, {x0, rect.y0, x1, box_top}, snapshot,
                                                abort_armed, m, result);
    // The list starts below the banner but never below the commit box.
    const Rect list{x0, std::min(rect.y0 + banner, box_top), x1, box_top};
    result.list = list;
    // The offset stays within the content, so scrolling far past the end never
    // empties the list.
    const ListLayout layout = list_layout(snapshot, selection, m);
    result.max_scroll = std::max(layout.content_height - list.height(), 0.0);
    // Revealing moves the offset just enough to show the selected row: a row at 400 to 430 in a
    // 300-high list at offset 0 gives max(0, 130) = 130, later clamped to max_scroll.
    if (reveal == RevealSelection::Yes && layout.selected) {
        scroll = std::min(scroll, layout.selected->first);
        scroll = std::max(scroll, layout.selected->second - list.height());
    }
    scroll = std::clamp(scroll, 0.0, result.max_scroll);
    result.scroll = scroll;
    // A second clip keeps scrolled sections out of the banner and commit box; it is popped before
    // the box is drawn.
    frame.push_clip(list);
    double y = list.y0 - scroll;
    for (const ChangeSection& section : change_sections(snapshot))
        y = draw_changes_section(frame, list, y, section.title, section.entries, section.area,
                                 selection, m, result, section.first);
    frame.pop_clip();

    // Commit box.
    const double pad = m.commit_pad;
    vesk_ui::paint::fill_rect(frame, {x0, box_top, x1, y1}, c.raised);
    vesk_ui::paint::hline(frame, x0, x1, box_top, edge);

    // Identity line: avatar in the e-mail's colour, then name and address.
    const double idh = m.identity_height;
    const vesk_ui::Point avatar{x0 + pad, box_top + pad};
    const Color avatar_color = categorical_color(c, snapshot.user_email);
    vesk_ui::Avatar::draw_at(frame, avatar, idh,
                             vesk_ui::Avatar::initials_for_name(snapshot.user_name), avatar_color);
    const std::string identity = snapshot.user_name.empty()
                                     ? std::string("Set git identity")
                                     : snapshot.user_name + " <" + snapshot.user_email + ">";
    const TextStyle identity_style{11.5, 0};

    // The amend toggle at the end of the identity line: a box, ticked when on.
    // None on a branch without commits: there is nothing to amend.
    const bool amendable = !snapshot.history.empty() || amend.on;
    const std::string amend_label = amend.prompt ? *amend.prompt : "Amend";
    const TextStyle amend_style{11.5, 1};
    const double amend_text = text.measure_with(amend_label, amend_style).width;
    const double tick = 14;
    // When not amendable the toggle has zero width at the right padding, so the identity text
    // takes the whole line.
    const Rect toggle = amendable ? Rect{x1 - pad - amend_text - tick - 6, avatar.y, x1 - pad,
                                         avatar.y + idh}
                                  : Rect{x1 - pad, avatar.y, x1 - pad, avatar.y + idh};
    const Rect box = Rect::from_size(toggle.x0, centred(avatar.y, idh, tick), tick, tick);
    if (amendable && amend.on) {
        vesk_ui::paint::fill_round(frame, box, 3, c.accent);
        const TextStyle mark{10, 2};
        draw_text(frame, "\u2713",
                  {box.x0 + (tick - text.measure_with("\u2713", mark).width) / 2,
                   centred(box.y0, tick, text.measure_with("\u2713", mark).height)},
                  mark, c.on_accent.text);
    } else if (amendable) {
        // The unticked box takes palette[2] while a prompt is shown.
        vesk_ui::surface::card(frame, box, 3, amend.prompt ? c.palette[2] : c.panel);
    }
    if (amendable) {
        draw_text(frame, amend_label,
                  {box.x1 + 6,
                   centred(avatar.y, idh, text.measure_with(amend_label, amend_style).height)},
                  amend_style, amend.prompt ? c.palette[2] : amend.on ? c.primary : c.muted);
    }

    // The identity is elided to the space between the avatar and the amend toggle.
    const std::string identity_shown = text.elide_to_width(
        identity, 11.5,
        std::max(toggle.x0 - theme.gap - (x0 + pad + idh + theme.gap), theme.min_text));
    draw_text(frame, identity_shown,
              {x0 + pad + idh + theme.gap,
               centred(avatar.y, idh, text.measure_with(identity, identity_style).height)},
              identity_style, c.muted);
    // The read text gains "Author " only when a name is set; otherwise it is the prompt to set
    // one.
    result.add_text("git.changes.identity",
                    snapshot.user_name.empty() ? identity : "Author " + identity,
                    {x0 + pad, avatar.y, toggle.x0, avatar.y + idh});
    if (amendable)
        result.add(toggle, command::ToggleAmend{});

    // Message box: reserved for the window's commit-message input.
    result.message_box = {x0 + pad, box_top + pad + idh + m.commit_spacing, x1 - pad,
                          y1 - pad - m.button_height - m.commit_spacing};
    // Clicking the box focuses the commit message input.
    result.add(result.message_box, command::FocusInput{Focus::CommitMessage});

    // Commit button.
    const std::string label = committing ? std::string("Committing\u2026")
                              : amend.on ? std::string("Amend commit")
                                         : commit_label(snapshot);
    // No commit while one is running; an amend needs only a non-blank message, while a normal
    // commit is left to commit_allowed.
    const bool enabled = !committing && (amend.on ? !trim(message).empty()
                                                  : commit_allowed(snapshot, message));
    // The label's width plus padding, never narrower than button_min_width.
    const double width =
        std::max(text.measure_weighted(label, 12, 2).width + 2 * pad, m.button_min_width);
    const Rect button{x1 - pad - width, y1 - pad - m.button_height, x1 - pad, y1 - pad};
    vesk_ui::ButtonStyle style;
    style.variant = 1;
    style.radius = 6;
    style.label_size = 12;
    style.label_weight = 2;
    style.disabled = !enabled;
    vesk_ui::Button::paint(frame, button, label, style);

    // Branch line beside the button, read before it.
    const std::string branch = "on " + snapshot.branch;
    const TextStyle branch_style{11.5, 0};
    draw_text(
        frame,
        text.elide_to_width(branch, 11.5, std::max(button.x0 - 10 - x0 - pad, theme.min_text)),
        {x0 + pad,
         centred(button.y0, m.button_height, text.measure_with(branch, branch_style).height)},
        branch_style, c.muted);
    result.add_text("git.changes.branch", "Current branch " + snapshot.branch,
                    {x0 + pad, button.y0, button.x0, button.y1});
    // A disabled button still gets a region, added as disabled.
    if (enabled)
        result.add(button, command::Commit{});
    else
        result.add_disabled(button, command::Commit{});
    // Pops the sidebar clip pushed at the start.
    frame.pop_clip();
    return result;
}

// Treats all sections as one list, finds the selection's place in it, moves by step, stops at
// either end and maps the new place back to an area and index.
std::optional<ChangeSelection> moved_change_selection(const RepositorySnapshot& snapshot,
                                                      std::optional<ChangeSelection> selection,
                                                      int step) {
    const std::vector<ChangeSection> sections = change_sections(snapshot);
    std::size_t total = 0;
    for (const ChangeSection& section : sections)
        total += section.entries.size();
    // With no entries at all there is nothing to select.
    if (total == 0)
        return std::nullopt;
    std::size_t position = 0;
    // With no selection, or one that no longer matches an entry, movement starts from the first
    // entry.
    if (selection) {
        std::size_t before = 0;
        for (const ChangeSection& section : sections) {
            if (section.area == selection->area && selection->index >= section.first &&
                selection->index < section.first + section.entries.size()) {
                position = before + selection->index - section.first;
                break;
            }
            before += section.entries.size();
        }
    }
    if (step < 0)
        position = position > std::size_t(-step) ? position - std::size_t(-step) : 0;
    else
        position += std::size_t(step);
    // Moving past the end stops at the last entry: with 5 entries position 7 becomes 4.
    position = std::min(position, total - 1);
    // With sections of 2 conflicts, 1 staged, 3 unstaged and 0 untracked, position 4 passes the
    // first two sections and lands on unstaged row 1, whose index is first 2 + 1 = 3.
    for (const ChangeSection& section : sections) {
        if (position < section.entries.size())
            return ChangeSelection{section.area, section.first + position};
        position -= section.entries.size();
    }
    return std::nullopt; // not reached: position < total
}

} // namespace git_client
