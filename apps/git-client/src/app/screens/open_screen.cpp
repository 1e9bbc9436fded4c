/*
 * Draws the open-repository page in the middle of the window, from top to bottom: a badge, a title
 * and a line of explanation, the path input with its Open button, a message line, and the recent
 * repositories. Each control's rectangle is registered with DrawOutput together with a typed
 * command, so a press carries out what was drawn there. draw_message returns the height it used,
 * so a wrapped error pushes the recent list down. draw_recent stops at the first row that does not
 * fit.
 */
#include "app/screens/open_screen.h"

#include "app/window/open_path.h"
#include "app/window/regions.h"
#include "app/window/window_state.h"
#include "repository/text.h"

#include "vesk_ui/paint.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/text.h"
#include "vesk_ui/widgets.h"

#include <algorithm>
#include <filesystem>

namespace git_client {

namespace {

using vesk_ui::Color;
using vesk_ui::Frame;
using vesk_ui::Point;
using vesk_ui::Rect;

// The vertical pitch of one recent row; each row is drawn 4 px shorter than this, which leaves a
// gap between rows.
constexpr double kRecentRow = 48;

constexpr double kMessageSize = 12.5;

// The text under the input: why the last path did not open, the folders the
// last Tab fitted, or else how to get there quicker. A reason is wrapped to
// the width (it may carry Git's own long text); the others take one line.
// Returns the height drawn.
double draw_message(Frame& frame, const WindowState& state, Rect line) {
    auto& text = frame.text();
    const auto& colors = frame.colors();
    std::string message;
    Color color = colors.muted;
    // An error wins over completions and is drawn in palette slot 2.
    if (state.error) {
        message = *state.error;
        color = colors.palette[2];
    } else if (!state.completions.empty()) {
        for (const std::string& name : state.completions)
            message += (message.empty() ? "" : "   ") + display_path(name) + "/";
    } else {
        message = "Tab completes the path · a folder dropped on the window opens too";
        color = colors.muted.with_alpha(170);
    }
    // An empty message returns 0, and the caller still reserves at least 20 px for it.
    if (message.empty())
        return 0;
    const Point at{line.x0 + 2, line.y0};
    if (state.error) {
        // The width is clamped at 0 so that a very narrow window never passes a negative wrap
        // width.
        const double width = std::max(line.width() - 2, 0.0);
        text.draw_text_weighted_within(frame, message, at, kMessageSize, 0, width, color);
        // The wrapped height is returned so the recent list starts below every line of the error.
        return text.measure_weighted_within(message, kMessageSize, 0, width).height;
    }
    text.draw_text(frame, text.elide_to_width(message, kMessageSize, line.width()), at,
                   kMessageSize, color);
    // Single-line messages report the line's fixed height, 20 px as the caller passes it.
    return line.height();
}

void draw_recent(Frame& frame, const WindowState& state, Rect area, DrawOutput& out) {
    if (state.recent.empty())
        return;
    auto& text = frame.text();
    const auto& colors = frame.colors();
    text.draw_text_weighted(frame, "Recent repositories", {area.x0 + 2, area.y0}, 12, 2,
                            colors.muted);
    // The first row starts 26 px below the top of the heading.
    double y = area.y0 + 26;
    for (const RecentRepository& recent : state.recent) {
        // A row that would cross the bottom of the area ends the list, so later repositories are
        // not drawn and get no command region.
        if (y + kRecentRow > area.y1)
            break;
        const Rect row{area.x0, y, area.x1, y + kRecentRow - 4};
        // The remove button is 26 px wide (x1 - 34 to x1 - 8) and 26 px high, centred vertically:
        // in a 44 px row it spans y0 + 9 to y0 + 35.
        const Rect remove{row.x1 - 34, row.y0 + (row.height() - 26) / 2, row.x1 - 8,
                          row.y0 + (row.height() + 26) / 2};
        // The open area stops 4 px short of the remove button, so the two command regions never
        // overlap.
        const Rect open{row.x0, row.y0, remove.x0 - 4, row.y1};
        const bool hover_row = row.contains(state.pointer);
        if (hover_row)
            vesk_ui::surface::card(frame, row, 8, colors.lift(0.5));

        const Color name_color = recent.missing ? colors.muted : colors.primary;
        const Color path_color = recent.missing ? colors.muted.with_alpha(150) : colors.muted;
        // A path that ends in a separator has an empty filename; the full path is shown instead.
        std::string name = std::filesystem::path(recent.path).filename().string();
        if (name.empty())
            name = recent.path;
        if (recent.missing)
            name += "  (not found)";
        // Leaves 12 px of padding on each side of the name and the path.
        const double text_w = std::max(open.width() - 24, 0.0);
        text.draw_text_weighted(frame, text.elide_to_width_weighted(name, 13.5, 2, text_w),
                                {row.x0 + 12, row.y0 + 5}, 13.5, 2, name_color);
        text.draw_text(frame, text.elide_to_width(home_relative(recent.path), 11.5, text_w),
                       {row.x0 + 12, row.y0 + 24}, 11.5, path_color);

        vesk_ui::ButtonStyle style;
        style.variant = 3;
        style.hover = remove.contains(state.pointer);
        style.label_size = 12;
        vesk_ui::Button::paint(frame, remove, "✕", style);
        out.add(open, command::OpenRecent{recent.path});
        out.add(remove, command::ForgetRecent{recent.path});
        y += kRecentRow;
    }
}

} // namespace

void draw_open_screen(Frame& frame, const WindowState& state, vesk_ui::Size size, DrawOutput& out) {
    const auto& colors = frame.colors();
    auto& text = frame.text();
    const double W = size.width, H = size.height;
    vesk_ui::paint::fill_rect(frame, {0, 0, W, H}, colors.raised);
    // The content column is at most 560 px wide, with a 24 px margin on each side: W = 1000 gives
    // cw = 560 and left = 220, and W = 400 gives cw = 352 and left = 24.
    const double cw = std::min(W - 48, 560.0);
    const double left = (W - cw) / 2;
    const double center = left + cw / 2;
    // With no recent repositories the block sits lower: H = 800 puts it at 240, while with recents
    // it sits at 112. The 80 and 40 floors apply in short windows.
    const double t = state.recent.empty() ? std::max(0.3 * H, 80.0) : std::max(0.14 * H, 40.0);

    auto centred = [&](std::string_view s, double y, double sz, int weight, Color color) {
        std::string shown = text.elide_to_width_weighted(s, sz, weight, std::max(cw, 0.0));
        double w = text.measure_weighted(shown, sz, weight).width;
        text.draw_text_weighted(frame, shown, {center - w / 2, y}, sz, weight, color);
    };

    // A 44 px square badge is centred over the column.
    Rect badge{center - 22, t, center + 22, t + 44};
    vesk_ui::surface::card(frame, badge, 12, colors.panel);
    centred("⑂", t + 8, 24, 3, colors.link);
    const double title_y = t + 64;
    centred("No repository open", title_y, 20, 3, colors.primary);
    const double text_y = title_y + 30;
    centred("Open a git repository to view its changes, history and branches.", text_y, 13, 0,
            colors.muted);
    const double row_top = text_y + 40;
    // The input and the button fill the column together: input width cw - 102, a 10 px gap, then
    // the 92 px button ending at left + cw.
    const Rect input{left, row_top, left + cw - 102, row_top + 40};
    const Rect button{input.x1 + 10, row_top, input.x1 + 10 + 92, row_top + 40};
    state.path_input.draw(frame, input);
    const bool disabled = trim(state.path_input.text()).empty();
    vesk_ui::Button::paint(frame, button, "Open",
                           {1, button.contains(state.pointer), disabled, 8, 14, 1});
    // One accessibility text node covers both the title and the explanation below it.
    out.add_text("git.open-title", "No repository open",
                 {left, title_y, left + cw, text_y + 20},
                 "Open a git repository to view its changes, history and branches.");
    out.add(input, command::FocusInput{Focus::RepositoryPath});
    out.add(button, command::OpenRepository{});
    const double message_h =
        draw_message(frame, state, {left, row_top + 50, left + cw, row_top + 70});
    // The recent list starts below the message, which always gets at least 20 px: a one-line
    // message starts it at row_top + 84, and a 45 px wrapped error at row_top + 109.
    const double recent_top = row_top + 64 + std::max(message_h, 20.0);
    draw_recent(frame, state, {left, recent_top, left + cw, H - 16}, out);
}

} // namespace git_client
