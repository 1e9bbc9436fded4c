// The changes screen: the diff of the selected change, with the changes
// sidebar beside it (or over it in a narrow window).

#include "app/screens/changes_sidebar.h"
#include "app/screens/diff_view.h"
#include "app/screens/screens.h"
#include "app/window/line_pick.h"
#include "app/window/window_ops.h"

#include "vesk_ui/paint.h"

#include <algorithm>

namespace git_client {

namespace {

// The hunk whose buttons the pointer is over.
std::optional<std::size_t> hovered_hunk(const WindowState& state) {
    // No hovered command means no hovered hunk.
    if (!state.hovered)
        return std::nullopt;
    // Each of the four hunk-level commands, whole-hunk or picked-lines, stage or discard, carries
    // the hunk index; any other hovered command yields none, so no hunk's buttons are shown as
    // hovered.
    if (const auto* stage = std::get_if<command::StageHunk>(&*state.hovered))
        return stage->hunk;
    if (const auto* discard = std::get_if<command::DiscardHunk>(&*state.hovered))
        return discard->hunk;
    if (const auto* stage = std::get_if<command::StageLines>(&*state.hovered))
        return stage->hunk;
    if (const auto* discard = std::get_if<command::DiscardLines>(&*state.hovered))
        return discard->hunk;
    return std::nullopt;
}

} // namespace

void draw_changes_screen(vesk_ui::Frame& frame, const WindowState& state, vesk_ui::Rect content,
                         DrawOutput& out) {
    using vesk_ui::Rect;
    const bool overlay = overlay_shown(state);
    // The sidebar counts as shown only above a tiny reveal value, so a fully hidden sidebar is not
    // drawn.
    const bool shown = state.navigation.reveal() > 0.001;
    Rect nav = navigation_rect(state, content, kNavigationWidth);
    Rect pane = content;
    // A wide window puts the diff pane to the sidebar's right; a narrow one keeps the full width
    // and the sidebar covers part of it.
    if (!is_narrow(state))
        pane.x0 = nav.x1;

    // The diff pane.
    const StatusEntry* entry = selected_change(state);
    // The area is only known with a selected entry; without one, staged is false and there is no
    // diff.
    const std::optional<ChangeArea> area =
        entry ? std::optional(state.selection->area) : std::nullopt;
    const bool staged = area == ChangeArea::Staged;
    const FileDiff* diff = entry ? find_diff(state.diffs, entry->path, staged) : nullptr;
    const double header_h = diff_header_height(frame);
    const Rect header{pane.x0, pane.y0, pane.x1, pane.y0 + header_h};
    const Rect body{pane.x0, header.y1, pane.x1, pane.y1};
    const std::optional<Command> discard_file = discard_file_command(state);
    // The file discard button shows its armed state only when the armed command is exactly the one
    // this button issues.
    const bool file_armed = discard_file && state.armed && state.armed->command == *discard_file;
    const Rect discard =
        draw_diff_header(frame, header, area, diff, file_armed, state.repository_path.has_value());
    Drawn diff_drawn;
    std::vector<Region> hunk_areas;
    std::optional<ScrollArea> diff_scroll;
    if (diff)
        diff_drawn.add_text("git.diff-title", diff_title(*diff), header);
    // An empty rect means the header drew no discard button, so no region is added.
    if (!discard.empty())
        diff_drawn.add(discard, *discard_file);
    if (diff) {
        const auto& settings = state.settings.working();
        const double row = diff_metrics(frame, *diff).row_height;
        // Scrolling stops where the diff's bottom meets the pane's; content 900 high in a 600-high
        // body allows 300, and content shorter than the body allows none.
        const double max_scroll =
            std::max(0.0, diff_content_height(*diff, settings.split, row) - body.height());
        std::optional<std::size_t> armed;
        if (state.armed) {
            // A discard is marked armed only when it targets this diff's path, so an armed discard
            // in another file marks no hunk here.
            if (const auto* hunk = std::get_if<command::DiscardHunk>(&state.armed->command);
                hunk && hunk->path == diff->path)
                armed = hunk->hunk;
            if (const auto* lines = std::get_if<command::DiscardLines>(&state.armed->command);
                lines && lines->path == diff->path)
                armed = lines->hunk;
        }
        const LinePick* pick = current_line_pick(state);
        // The offset is capped here so a diff that has shrunk still shows rows; with no line pick
        // an empty span is passed.
        auto result = draw_diff_body(frame, body, std::min(state.diff_scroll, max_scroll), *diff,
                                     {settings.split, settings.syntax_highlight},
                                     hovered_hunk(state), armed, staged,
                                     pick ? std::span<const std::size_t>(pick->lines)
                                          : std::span<const std::size_t>());
        diff_drawn.append(result);
        hunk_areas = std::move(result.hunk_areas);
        diff_scroll = ScrollArea{body, ScrollTarget::Diff, max_scroll};
    } else {
        // Without a diff the body is just filled.
        vesk_ui::paint::fill_rect(frame, body, frame.colors().raised);
    }

    // The sidebar, drawn over the diff; read before it.
    if (shown && !nav.empty()) {
        const bool abort_armed =
            state.armed && std::holds_alternative<command::AbortMerge>(state.armed->command);
        // The amend prompt is shown only while ToggleAmend is armed.
        AmendToggle amend{state.amend, std::nullopt};
        if (state.armed && std::holds_alternative<command::ToggleAmend>(state.armed->command))
            amend.prompt = state.armed->prompt;
        auto sidebar = draw_changes_sidebar(frame, nav, state.changes_scroll, state.snapshot,
                                            state.selection, state.commit_input.text(),
                                            abort_armed, amend,
                                            [&](double width) {
                                                return state.commit_input.row_count(width);
                                            },
                                            state.reveal_change ? RevealSelection::Yes
                                                                : RevealSelection::No,
                                            state.committing.has_value());
        // The input is drawn into the rect the sidebar reserved for it.
        state.commit_input.draw(frame, sidebar.message_box);
        out.append(sidebar);
        // The change list scrolls by one row and its gap per step.
        out.scroll_areas.push_back({sidebar.list, ScrollTarget::ChangeList, sidebar.max_scroll,
                                    sidebar.scroll, changes_metrics(frame).row_height +
                                                        changes_metrics(frame).row_gap});
    }
    // Under the overlay navigation the diff's controls are covered.
    if (!overlay) {
        // The diff's regions and hunk menus are added after the sidebar's, so they are read later,
        // and only when no overlay covers the diff.
        out.append(diff_drawn);
        out.menu_areas.insert(out.menu_areas.end(), hunk_areas.begin(), hunk_areas.end());
    }
    // The diff's scroll area is added even under the overlay.
    if (diff_scroll)
        out.scroll_areas.push_back(*diff_scroll);
}

// Adds no accessibility nodes for this screen.
void describe_changes_screen(const WindowState&, std::vector<vesk_ui::AccessNode>&) {}

} // namespace git_client
