/*
 * Paints the whole window for one frame and records in a `DrawOutput` each pressable region with
 * its command, along with the status rectangle that the accessibility tree and action routing read
 * afterward. Without a repository it draws the open screen, the sign-in dialog and the focus ring.
 * Otherwise the top bar comes first, since its height decides where the screen content starts. The
 * bar's layout uses one, two or three rows, depending on how much width the title keeps beside the
 * tabs and toolbar. The screen is then drawn clipped below the bar, followed by the region that
 * closes the navigation overlay, the sign-in dialog, the focus ring and the context menu, in that
 * order. While the navigation overlay is shown, the bar's tabs, toolbar and status record nothing.
 */
#include "app/window/window_draw.h"

#include "app/screens/diff_view.h"
#include "app/screens/metrics.h"
#include "app/screens/open_screen.h"
#include "app/window/context_menu.h"
#include "app/window/sign_in.h"
#include "app/window/window_ops.h"
#include "repository/text.h"

#include "vesk_ui/paint.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/text.h"
#include "vesk_ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace git_client {

namespace {

using vesk_ui::Color;
using vesk_ui::Frame;
using vesk_ui::Point;
using vesk_ui::Rect;

// The room either side of a tab's label, when the window has it.
constexpr double kTabPad = 28;

// Sizes of the top bar, measured once per frame.
struct BarMetrics {
    // Height of the title line. `status_line` is the height of the status text below it.
    double title_line = 0;
    double status_line = 0;
    double tab_height = 0;
    // The first row holds the title and status block and the tabs, is at least 56 tall, and also
    // fits a tab with 12 to spare.
    double row_a = 0; // first row
    double row_b = 0; // control row
    DiffToolbarSize toolbar;
    // In `kScreens` order, each label's measured width plus `kTabPad`.
    std::vector<double> tab_widths;
};

BarMetrics bar_metrics(const vesk_ui::TextRenderer& text) {
    BarMetrics m;
    m.title_line = lh(text, 15, 3);
    m.status_line = text.measure("Ag", kStatusTextSize).height;
    double tab_line = lh(text, 13, 1);
    // Tabs are at least 32 tall, and 14 taller than their label line.
    m.tab_height = std::max(tab_line + 14, 32.0);
    m.row_a = std::max({m.title_line + m.status_line + 21, m.tab_height + 12, 56.0});
    m.row_b = std::max(m.tab_height + 12, 44.0);
    // The toolbar is sized to the tab height, but never below 30.
    m.toolbar = diff_toolbar_size(text, std::max(m.tab_height, 30.0));
    for (const ScreenRow& row : kScreens)
        m.tab_widths.push_back(text.measure_weighted(row.label, 13, 1).width + kTabPad);
    return m;
}

// Tabs are 6 apart. Widths 80, 90 and 100 give 270 plus two gaps of 6, which is 282.
double tabs_total(const BarMetrics& m) {
    double total = 0;
    for (double w : m.tab_widths)
        total += w;
    return total + 6 * static_cast<double>(m.tab_widths.size() - 1);
}

// The tabs fit into `max_width`: in a narrow window their padding shrinks,
// and when that is not enough the longest labels are elided. The tabs are
// inert while the navigation covers the window.
void draw_tabs(Frame& frame, const WindowState& state, DrawOutput& out, const BarMetrics& m,
               double x, double slot_top, double slot_height, double max_width) {
    // While the navigation overlay is shown, the tabs are painted but record no regions.
    const bool inert = overlay_shown(state);
    const auto& colors = frame.colors();
    auto& text = frame.text();
    constexpr double kMinPad = 12;
    std::vector<double> widths = m.tab_widths;
    std::vector<std::string> labels;
    for (const ScreenRow& row : kScreens)
        labels.emplace_back(row.label);
    const double gaps = 6 * double(widths.size() - 1);
    // The sum of the bare label widths, with the gaps and full padding taken off.
    const double labels_width = tabs_total(m) - gaps - kTabPad * double(widths.size());
    // The padding is shared evenly and kept between 12 and 28. With four labels totalling 300,
    // gaps of 18 and 398 of room, each tab gets a pad of (398 − 18 − 300) / 4 = 20.
    const double pad = std::clamp((max_width - gaps - labels_width) / double(widths.size()),
                                  kMinPad, kTabPad);
    for (double& w : widths)
        w -= kTabPad - pad;
    auto total_of = [&] {
        double total = gaps;
        for (double w : widths)
            total += w;
        return total;
    };
    // Each round elides the widest label by the current overflow, with at most one round per tab.
    // The 0.5 tolerance keeps rounding from eliding a label that already fits.
    for (std::size_t round = 0; round < widths.size() && total_of() > max_width + 0.5; ++round) {
        const auto widest = std::max_element(widths.begin(), widths.end());
        const std::size_t i = std::size_t(widest - widths.begin());
        const double room = *widest - pad - (total_of() - max_width);
        // `room` is the widest label's own width minus the overflow. The label is re-elided from
        // its full text, and the tab is then re-measured.
        labels[i] = text.elide_to_width_weighted(kScreens[i].label, 13, 1, std::max(room, 0.0));
        *widest = text.measure_weighted(labels[i], 13, 1).width + pad;
    }
    const double total = total_of();
    // The tabs are centred vertically in their slot.
    double y = slot_top + (slot_height - m.tab_height) / 2;
    // A raised card extends 6 past the tabs on every side.
    Rect card{x - 6, y - 6, x + total + 6, y + m.tab_height + 6};
    vesk_ui::surface::card(frame, card, 9, colors.raised);
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const ScreenRow& row = kScreens[i];
        Rect tab{x, y, x + widths[i], y + m.tab_height};
        // Only the tab of the screen shown is filled with the accent colour.
        bool current = state.screen == row.id;
        if (current)
            vesk_ui::paint::fill_round(frame, tab, 7, colors.accent);
        auto size = text.measure_weighted(labels[i], 13, 1);
        text.draw_text_weighted(
            frame, labels[i],
            {tab.x0 + (tab.width() - size.width) / 2, tab.y0 + (tab.height() - size.height) / 2},
            13, 1, current ? colors.on_accent.text : colors.muted);
        if (!inert)
            out.add(tab, command::ShowScreen{row.id});
        x = tab.x1 + 6;
    }
}

// Draws three bars, 14 wide and 2 tall, spaced 5 apart around the centre. The card lifts while the
// pointer hovers.
void draw_navigation_toggle(Frame& frame, Rect r, bool hover) {
    const auto& colors = frame.colors();
    vesk_ui::surface::card(frame, r, 8, hover ? colors.lift(0.72) : colors.raised);
    double cx = r.center().x, cy = r.center().y;
    for (int i = -1; i <= 1; ++i)
        vesk_ui::paint::fill_round(frame, {cx - 7, cy + i * 5 - 1, cx + 7, cy + i * 5 + 1}, 1,
                                   colors.primary);
}

// The toolbar control: the layout switch and the syntax toggle.
void draw_toolbar(Frame& frame, const WindowState& state, DrawOutput& out, const BarMetrics& m,
                  double x, double row_top, double row_height) {
    // The toolbar is always painted, but its switches are only pressable without the overlay.
    const auto& settings = state.settings.working();
    auto rects = draw_diff_toolbar(frame, {x, row_top, x + m.toolbar.width(), row_top + row_height},
                                   m.toolbar, settings.split, settings.syntax_highlight);
    if (overlay_shown(state))
        return;
    out.add(rects.layout_switch, command::ToggleDiffLayout{});
    out.add(rects.syntax_toggle, command::ToggleSyntax{});
}

// Push progress wins over fetch progress. Progress with no totals gives empty text, and so does no
// progress at all.
std::string progress_text(const WindowState& state) {
    auto progress = state.remote.progress();
    if (!progress)
        return {};
    char buffer[128];
    if (progress->push_total > 0) {
        std::snprintf(buffer, sizeof buffer, "%llu/%llu objects sent",
                      static_cast<unsigned long long>(progress->pushed_objects),
                      static_cast<unsigned long long>(progress->push_total));
        return buffer;
    }
    if (progress->total_objects > 0) {
        // Bytes are shown in MiB: 3,145,728 received bytes read as "3.0 MiB".
        double mib = static_cast<double>(progress->received_bytes) / (1024.0 * 1024.0);
        std::snprintf(buffer, sizeof buffer, "%llu/%llu objects, %.1f MiB",
                      static_cast<unsigned long long>(progress->received_objects),
                      static_cast<unsigned long long>(progress->total_objects), mib);
        return buffer;
    }
    return {};
}

void draw_title_block(Frame& frame, const WindowState& state, DrawOutput& out, const BarMetrics& m,
                      double x, double right, double row_height) {
    const auto& colors = frame.colors();
    auto& text = frame.text();
    // The title, a 1-pixel gap and the status line form one block, centred vertically in the row.
    double block = m.title_line + 1 + m.status_line;
    double y = (row_height - block) / 2;
    double width = std::max(right - x, 0.0);
    text.draw_text_weighted(frame, text.elide_to_width_weighted(state.snapshot.name, 15, 3, width),
                            {x, y}, 15, 3, colors.primary);
    double status_y = y + m.title_line + 1;
    std::string status = status_line_text(state);
    std::string progress = progress_text(state);
    // An error carries a mark and the error colour so it does not read as ordinary status.
    const bool error = status_shows_error(state);
    // The error mark is a circle as tall as the status line minus 3. The status text then moves
    // right past it by 5.
    if (error) {
        const double d = m.status_line - 3;
        const vesk_ui::Rect mark = vesk_ui::Rect::from_size(x, status_y + 1.5, d, d);
        vesk_ui::paint::fill_circle(frame, mark.center(), d / 2, colors.danger.fill);
        const vesk_ui::TextStyle bang{std::max(d - 4, 7.0), 3};
        const vesk_ui::Size bm = text.measure_with("!", bang);
        text.draw_with(frame, "!", {mark.center().x - bm.width / 2, mark.center().y - bm.height / 2},
                       bang, colors.danger.text);
        x += d + 5;
        width = std::max(width - d - 5, 0.0);
    }
    std::string shown = text.elide_to_width(status, kStatusTextSize, width);
    text.draw_text(frame, shown, {x, status_y}, kStatusTextSize,
                   error ? colors.error : colors.muted);
    double status_width = text.measure(shown, kStatusTextSize).width;
    // The status rectangle is recorded only without the overlay. The accessibility tree publishes
    // a status node only when this rectangle is set.
    if (!overlay_shown(state))
        out.status = {x, status_y, x + status_width, status_y + m.status_line};
    double after = x + status_width;
    // Progress follows 16 after the status, only while some room remains, and is elided to
    // whatever is left.
    if (!progress.empty() && status_width + 16 < width) {
        std::string elided =
            text.elide_to_width_styled(progress, kStatusTextSize - 0.5, width - status_width - 16);
        text.draw_text_styled(frame, elided, {x + status_width + 16, status_y},
                              kStatusTextSize - 0.5, colors.link);
        after += 16 + text.measure_styled(elided, kStatusTextSize - 0.5).width;
    }
    // While a remote operation runs (and until it stops), a Cancel control
    // follows the status and progress; the sign-in dialog has its own.
    if (state.remote.running() && !state.remote.cancelling() && !overlay_shown(state) &&
        !state.sign_in) {
        const std::string label = remote_cancel_label();
        const double w = text.measure_weighted(label, 11, 1).width + 16;
        const double h = m.status_line + 4;
        // The Cancel button is left out entirely when it does not fit in the remaining width.
        if (after + 12 + w <= x + width) {
            const Rect button{after + 12, status_y - 2, after + 12 + w, status_y - 2 + h};
            vesk_ui::ButtonStyle style;
            style.variant = 2;
            style.radius = 5;
            style.label_size = 11;
            style.label_weight = 1;
            style.hover = button.contains(state.pointer);
            vesk_ui::Button::paint(frame, button, label, style);
            out.add(button, command::CancelRemote{});
        }
    }
}

double draw_top_bar(Frame& frame, const WindowState& state, DrawOutput& out, double width) {
    const auto& colors = frame.colors();
    BarMetrics m = bar_metrics(frame.text());
    // The navigation toggle appears only in a narrow window on a screen that has navigation, and
    // it moves the title 44 to the right.
    bool toggle = is_narrow(state) && screen_row(state.screen).has_navigation;
    double title_left = 20 + (toggle ? 44 : 0);
    // The layout switch and syntax toggle only where they act: the Changes
    // diff, and the diff of a commit's file.
    const bool tools =
        state.screen == Screen::Changes || (state.screen == Screen::History && state.commit_view.file);
    double control_width = tools ? m.toolbar.width() : 0;
    double control_x = width - 20 - control_width;
    double tabs_width = tabs_total(m);
    // The tabs are right-aligned against the toolbar, 12 from it, or against the right margin when
    // no toolbar is shown.
    double tabs_right = tools ? control_x - 12 : control_x;
    double tabs_left = tabs_right - tabs_width;

    double height;
    int rows;
    // One row is used when the title keeps at least 96 before the tabs. With a width of 1000, no
    // toolbar and tabs of 400, the tabs start at 580, which leaves 552, so one row. Two rows are
    // used when the title keeps 40 beside the toolbar. Otherwise three rows hold the title, the
    // toolbar and the tabs in turn.
    if (tabs_left - 8 - title_left >= 96) {
        rows = 1;
        height = m.row_a;
    } else if (control_x - 12 - title_left >= 40) {
        rows = 2;
        height = m.row_a + m.row_b;
    } else {
        rows = 3;
        height = 2 * m.row_a + m.row_b;
    }
    vesk_ui::paint::fill_rect(frame, {0, 0, width, height}, colors.panel);
    vesk_ui::paint::hline(frame, 0, width, height - 1, vesk_ui::surface::edge_on(colors.panel));

    if (toggle) {
        double s = 32;
        // The toggle is 32 square and centred vertically in the first row.
        Rect r{12, (m.row_a - s) / 2, 12 + s, (m.row_a + s) / 2};
        draw_navigation_toggle(frame, r, r.contains(state.pointer));
        out.add(r, command::ToggleNavigation{});
    }

    // Tabs on a row of their own start at 26 and get the width less 26 on each side, so
    // `draw_tabs` shrinks or elides them to fit.
    const double row_tabs_width = width - 2 * (20 + 6);
    if (rows == 1) {
        draw_title_block(frame, state, out, m, title_left, tabs_left - 8, m.row_a);
        draw_tabs(frame, state, out, m, tabs_left, 0, m.row_a, tabs_width);
        if (tools)
            draw_toolbar(frame, state, out, m, control_x, 0, m.row_a);
    } else if (rows == 2) {
        draw_title_block(frame, state, out, m, title_left, control_x - 12, m.row_a);
        if (tools)
            draw_toolbar(frame, state, out, m, control_x, 0, m.row_a);
        draw_tabs(frame, state, out, m, 20 + 6, m.row_a, m.row_b, row_tabs_width);
    } else {
        draw_title_block(frame, state, out, m, title_left, width - 20, m.row_a);
        if (tools)
            draw_toolbar(frame, state, out, m, std::max(20.0, width - 20 - control_width),
                         m.row_a, m.row_a);
        draw_tabs(frame, state, out, m, 20 + 6, 2 * m.row_a, m.row_b, row_tabs_width);
    }
    return height;
}

} // namespace

namespace {

// The ring around the control Tab moved to, drawn over everything.
void draw_focus_ring(Frame& frame, const WindowState& state, const DrawOutput& out) {
    // Rings the first drawn region whose command equals the keyboard focus, 1 pixel outside it. A
    // focus with no drawn region gets no ring.
    if (!state.key_focus)
        return;
    for (const Region& region : out.regions)
        if (region.command == *state.key_focus) {
            vesk_ui::paint::stroke_round(frame, region.rect.inset(-1), 5, 2,
                                         frame.colors().focus);
            return;
        }
}

} // namespace

DrawOutput draw_window(const WindowState& state, Frame& frame, vesk_ui::Size size) {
    DrawOutput out;
    if (state.no_repository) {
        draw_open_screen(frame, state, size, out);
        draw_sign_in(frame, state, size, out);
        draw_focus_ring(frame, state, out);
        return out;
    }
    const double bar = draw_top_bar(frame, state, out, size.width);
    // The content starts at the bottom of the bar, whose height depends on the number of rows
    // chosen.
    const Rect content{0, bar, size.width, size.height};
    // The clip keeps the screen's drawing out of the bar.
    frame.push_clip(content);
    screen_row(state.screen).draw(frame, state, content, out);
    frame.pop_clip();
    // While the overlay is shown, the area right of the navigation closes it when pressed.
    if (overlay_shown(state))
        out.add({kNavigationWidth, content.y0, content.x1, content.y1}, command::CloseNavigation{});
    draw_sign_in(frame, state, size, out);
    draw_focus_ring(frame, state, out);
    // Never open with the sign-in dialog: a question closes the menu, and
    // the dialog takes every press and key while it asks.
    draw_context_menu(frame, state, size, out);
    // Since the menu is drawn after everything else, it covers the other controls.
    return out;
}

} // namespace git_client
