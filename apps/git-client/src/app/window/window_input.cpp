#include "app/window/window_input.h"

#include "app/screens/branches_screen.h"
#include "app/window/commit_view.h"
#include "app/window/context_menu.h"
#include "app/window/dispatch.h"
#include "app/window/history_ops.h"
#include "app/window/line_pick.h"
#include "app/window/open_ops.h"
#include "app/window/sign_in.h"
#include "app/window/window_ops.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace git_client {

namespace {

vesk_ui::TextInput* focused_input(WindowState& state) {
    return state.focus ? &input_of(state, *state.focus) : nullptr;
}

// A primary-button press at the pointer: the control under it, if any, does
// its command; a press on a text input also places the cursor; a press
// anywhere else takes the focus from the inputs and disarms a confirmation.
// The second click of a double click belongs to the first click's gesture: it
// selects a word in the text input the first click focused and does nothing
// else, so it never confirms what the first click armed nor acts on a
// control that moved under the pointer.
void press(WindowState& state, const DrawOutput& drawn, vesk_ui::ActionHost* actions,
           const vesk_ui::PointerPress& event) {
    state.key_focus.reset();
    const Region* region = drawn.region_at(state.pointer);
    std::optional<Command> first = std::exchange(
        state.last_press, region ? std::optional<Command>(region->command) : std::nullopt);
    if (event.clicks >= 2) {
        const auto* focus = region ? std::get_if<command::FocusInput>(&region->command) : nullptr;
        if (focus && first == region->command)
            input_of(state, focus->input).handle_event(event);
        return;
    }
    if (!region) {
        // Around the sign-in dialog nothing takes a press, nor the focus away.
        if (state.sign_in)
            return;
        focus_input(state, std::nullopt);
        state.armed.reset();
        return;
    }
    if (const auto* focus = std::get_if<command::FocusInput>(&region->command)) {
        focus_input(state, focus->input);
        input_of(state, focus->input).handle_event(event);
        return;
    }
    focus_input(state, std::nullopt);
    if (const auto* line = std::get_if<command::PickLine>(&region->command)) {
        state.armed.reset();
        pick_line(state, *line, event.modifiers);
        state.picking_lines = !event.modifiers.ctrl;
        return;
    }
    dispatch(state, actions, region->command);
}

double& scroll_offset(WindowState& state, ScrollTarget target) {
    for (std::size_t i = 0; i < kCardScrollTargets.size(); ++i)
        if (target == kCardScrollTargets[i])
            return state.card_scroll[i];
    switch (target) {
    case ScrollTarget::ChangeList:
        return state.changes_scroll;
    case ScrollTarget::Diff:
        return state.diff_scroll;
    case ScrollTarget::CommitList:
        return state.commit_list_scroll;
    case ScrollTarget::CommitDetails:
        return state.commit_scroll;
    case ScrollTarget::BranchesCard: // the cards are found above
    case ScrollTarget::TagsCard:
    case ScrollTarget::StashesCard:
    case ScrollTarget::RemotesCard:
    case ScrollTarget::CommitDiff:
        break;
    }
    return state.commit_view.diff_scroll;
}

// A key focus on a row of a list moves with the list's selection.
void keep_focus_on_selection(WindowState& state) {
    if (!state.key_focus)
        return;
    if (std::holds_alternative<command::SelectChange>(*state.key_focus)) {
        if (const StatusEntry* entry = selected_change(state))
            state.key_focus = command::SelectChange{state.selection->area, entry->path};
    } else if (std::holds_alternative<command::SelectCommit>(*state.key_focus)) {
        if (const HistoryEntry* entry = selected_commit(state))
            state.key_focus = command::SelectCommit{entry->id};
    }
}

// On the Branches & Remotes screen: the card the key focus is in, else the
// branches.
ScrollTarget card_of_focus(const WindowState& state, const DrawOutput& drawn) {
    if (state.key_focus)
        for (const Region& region : drawn.regions)
            if (region.command == *state.key_focus)
                for (const ScrollArea& area : drawn.scroll_areas)
                    if (area.rect.contains(region.rect.center()))
                        return area.target;
    return ScrollTarget::BranchesCard;
}

// PageUp, PageDown, Home and End: in a list (the change list, or the
// commit list) they move the selection a page or to an end; in a diff they
// scroll it a page or to an end. The list is the one the key focus is in;
// otherwise the Changes screen pages its diff, and History its commit list,
// or the diff of a commit's file when one is open; on Branches & Remotes they
// scroll a card's rows.
bool page_key(WindowState& state, const DrawOutput& drawn, vesk_ui::Key key) {
    using vesk_ui::Key;
    ScrollTarget target;
    const bool in_list =
        state.key_focus && (std::holds_alternative<command::SelectChange>(*state.key_focus) ||
                            std::holds_alternative<command::SelectCommit>(*state.key_focus));
    if (state.screen == Screen::Changes)
        target = in_list ? ScrollTarget::ChangeList : ScrollTarget::Diff;
    else if (state.screen == Screen::History)
        target = state.commit_view.file && !in_list ? ScrollTarget::CommitDiff
                                                    : ScrollTarget::CommitList;
    else
        target = card_of_focus(state, drawn);
    const ScrollArea* area = nullptr;
    for (const ScrollArea& a : drawn.scroll_areas)
        if (a.target == target)
            area = &a;
    if (!area)
        return false;
    constexpr int kEnd = 1 << 24;
    if (area->row_step > 0) {
        const int page = std::max(int(area->rect.height() / area->row_step) - 1, 1);
        const int step = key == Key::PageDown ? page
                         : key == Key::PageUp ? -page
                         : key == Key::End    ? kEnd
                                              : -kEnd;
        if (target == ScrollTarget::ChangeList)
            move_change_selection(state, step);
        else
            move_commit_selection(state, step);
        keep_focus_on_selection(state);
        return true;
    }
    double& offset = scroll_offset(state, target);
    const double page = std::max(area->rect.height() - 36, 36.0);
    const double max = std::max(area->max_offset, 0.0);
    offset = key == Key::PageDown ? offset + page
             : key == Key::PageUp ? offset - page
             : key == Key::End    ? max
                                  : 0.0;
    offset = std::clamp(offset, 0.0, max);
    return true;
}

void move_selection(WindowState& state, int step) {
    if (state.screen == Screen::Changes)
        move_change_selection(state, step);
    else if (state.screen == Screen::History)
        move_commit_selection(state, step);
    keep_focus_on_selection(state);
}

// Enter in a text input submits it.
void submit(WindowState& state, Focus focus) {
    switch (focus) {
    case Focus::CommitMessage:
        commit_from_window(state);
        break;
    case Focus::BranchName:
        create_branch_from_window(state);
        break;
    case Focus::RepositoryPath:
        open_repository_from_input(state);
        break;
    case Focus::SignInUser:
    case Focus::SignInPassword:
        submit_sign_in(state);
        break;
    case Focus::HistorySearch:
        // Enter goes to the commit the text names, when it names one.
        if (go_to_commit(state, state.search_input.text()))
            focus_input(state, std::nullopt);
        break;
    }
}

bool is_ctrl_letter(const vesk_ui::KeyEvent& key, char letter) {
    return key.modifiers.ctrl && !key.modifiers.alt && !key.modifiers.meta && key.text.size() == 1 &&
           (key.text[0] | 0x20) == letter;
}

// Keys of a line pick in the diff: the arrows move it, with Shift they
// stretch it (Shift starts one); "s" stages or unstages the picked lines;
// Escape takes the pick back.
bool handle_line_key(WindowState& state, vesk_ui::ActionHost* actions,
                     const vesk_ui::KeyEvent& key) {
    using vesk_ui::Key;
    const bool picked = current_line_pick(state) != nullptr;
    const bool arrow = key.key == Key::ArrowDown || key.key == Key::ArrowUp;
    if (arrow && (picked || key.modifiers.shift)) {
        state.armed.reset();
        return move_line_pick(state, key.key == Key::ArrowDown ? 1 : -1, key.modifiers.shift);
    }
    if (!picked)
        return false;
    if (key.key == Key::Escape) {
        state.line_pick.reset();
        return true;
    }
    if (key.text == "s") {
        if (auto stage = stage_picked_lines(state))
            dispatch(state, actions, *stage);
        return true;
    }
    return false;
}

// Controls Tab stops at: every control drawn except single diff lines (the
// arrows pick those) and the backdrop of the overlay navigation.
bool tab_stop(const Command& command) {
    return !std::holds_alternative<command::PickLine>(command) &&
           !std::holds_alternative<command::CloseNavigation>(command);
}

// Tab and Shift+Tab: the next or previous control of the last draw in
// reading order, wrapping at the ends. A text input reached this way takes
// the typing focus.
bool move_key_focus(WindowState& state, const DrawOutput& drawn, int step) {
    std::vector<const Region*> stops;
    for (const Region& region : drawn.regions)
        if (tab_stop(region.command))
            stops.push_back(&region);
    if (stops.empty())
        return false;
    std::optional<Command> current = state.key_focus;
    if (!current && state.focus)
        current = command::FocusInput{*state.focus};
    std::optional<std::size_t> at;
    for (std::size_t i = 0; current && !at && i < stops.size(); ++i)
        if (stops[i]->command == *current)
            at = i;
    const std::size_t n = stops.size();
    const std::size_t next = at ? (*at + n + std::size_t(step)) % n : step > 0 ? 0 : n - 1;
    state.key_focus = stops[next]->command;
    const auto* input = std::get_if<command::FocusInput>(&*state.key_focus);
    focus_input(state, input ? std::optional(input->input) : std::nullopt);
    return true;
}

// Enter or Space on the control Tab moved to does what a press on it does.
bool activate_key_focus(WindowState& state, const DrawOutput& drawn,
                        vesk_ui::ActionHost* actions) {
    if (!state.key_focus)
        return false;
    for (const Region& region : drawn.regions)
        if (region.command == *state.key_focus) {
            Command command = region.command;
            dispatch(state, actions, command);
            return true;
        }
    return false;
}

// While the sign-in dialog is shown it takes every key: Escape declines,
// Enter signs in (or presses the button Tab moved to), Tab moves between its
// fields and buttons.
bool handle_sign_in_key(WindowState& state, const DrawOutput& drawn, vesk_ui::ActionHost* actions,
                        const vesk_ui::KeyEvent& key) {
    using vesk_ui::Key;
    const bool plain = !key.modifiers.ctrl && !key.modifiers.alt && !key.modifiers.meta;
    if (key.key == Key::Escape) {
        answer_sign_in(state, std::nullopt);
        return true;
    }
    if (key.key == Key::Tab && !key.modifiers.alt && !key.modifiers.meta)
        return move_key_focus(state, drawn, key.modifiers.shift ? -1 : 1);
    const bool on_button =
        state.key_focus && !std::holds_alternative<command::FocusInput>(*state.key_focus);
    if ((key.key == Key::Enter || (key.key == Key::Space && on_button)) && plain &&
        !key.modifiers.shift) {
        if (!on_button || !activate_key_focus(state, drawn, actions))
            submit_sign_in(state);
        return true;
    }
    if (auto* input = focused_input(state))
        input->handle_event(key);
    return true;
}

bool handle_key(WindowState& state, const DrawOutput& drawn, vesk_ui::ActionHost* actions,
                const vesk_ui::KeyEvent& key) {
    if (key.release)
        return false;
    using vesk_ui::Key;
    if (state.sign_in)
        return handle_sign_in_key(state, drawn, actions, key);
    // An open context menu takes every key.
    if (state.menu) {
        menu_key(state, actions, key);
        return true;
    }
    // Escape takes back an armed confirmation before anything else.
    if (key.key == Key::Escape && state.armed) {
        state.armed.reset();
        return true;
    }
    // Ctrl+O leads to the open-repository page from anywhere; Escape there
    // goes back to the repository it was opened over.
    if (is_ctrl_letter(key, 'o')) {
        show_open_page(state);
        return true;
    }
    if (state.no_repository && key.key == Key::Escape && state.back_to_repository) {
        back_to_repository(state);
        return true;
    }
    if (state.focus == Focus::RepositoryPath && key.key == Key::Tab && !key.modifiers.ctrl &&
        !key.modifiers.alt && !key.modifiers.shift) {
        complete_path_input(state);
        return true;
    }
    // Tab moves the key focus; in the commit message box it is typed (a
    // message keeps its tabs) and Ctrl+Tab moves on; Shift+Tab always goes back.
    if (key.key == Key::Tab && !key.modifiers.alt && !key.modifiers.meta &&
        (key.modifiers.ctrl || key.modifiers.shift || state.focus != Focus::CommitMessage))
        return move_key_focus(state, drawn, key.modifiers.shift ? -1 : 1);
    if (auto* input = focused_input(state)) {
        bool plain_enter = key.key == Key::Enter && !key.modifiers.shift && !key.modifiers.ctrl &&
                           !key.modifiers.alt;
        if (plain_enter) {
            submit(state, *state.focus);
            return true;
        }
        if (key.key == Key::Escape) {
            // The key focus stays on the input left, so Tab goes on from it.
            state.key_focus = command::FocusInput{*state.focus};
            // Escape from a rename gives up the rename; in the search field
            // it first empties it.
            if (state.focus == Focus::BranchName && state.renaming) {
                state.renaming.reset();
                state.branch_input.clear();
            }
            if (state.focus == Focus::HistorySearch && !state.search_input.text().empty())
                clear_search(state);
            else
                focus_input(state, std::nullopt);
            return true;
        }
        return input->handle_event(key);
    }
    if (state.no_repository)
        return false;
    if (is_menu_key(key))
        return open_menu_from_keys(state, drawn);
    if (key.key == Key::F5 || (key.modifiers.ctrl && (key.text == "r" || key.text == "R"))) {
        reload_keeping_selection(state);
        return true;
    }
    if (overlay_shown(state)) {
        if (key.key == Key::Escape)
            dispatch(state, actions, command::CloseNavigation{});
        else if (key.key == Key::ArrowDown || key.key == Key::ArrowUp)
            move_selection(state, key.key == Key::ArrowDown ? 1 : -1);
        return true;
    }
    if (state.screen == Screen::History && (is_ctrl_letter(key, 'f') || key.text == "/")) {
        focus_input(state, Focus::HistorySearch);
        return true;
    }
    if (key.modifiers.ctrl || key.modifiers.alt || key.modifiers.meta)
        return false;
    if ((key.key == Key::Enter || key.key == Key::Space) && !key.modifiers.shift &&
        activate_key_focus(state, drawn, actions))
        return true;
    // Escape dismisses an error shown in the status line.
    if (key.key == Key::Escape && status_shows_error(state)) {
        state.error.reset();
        return true;
    }
    if (state.screen == Screen::Changes && handle_line_key(state, actions, key))
        return true;
    if (key.key == Key::Escape && state.screen == Screen::History && state.commit_view.file) {
        close_commit_file(state);
        return true;
    }
    if (key.key == Key::PageUp || key.key == Key::PageDown || key.key == Key::Home ||
        key.key == Key::End)
        return page_key(state, drawn, key.key);
    for (const ScreenRow& row : kScreens) {
        if (key.text == row.key) {
            dispatch(state, actions, command::ShowScreen{row.id});
            return true;
        }
    }
    if (key.text == "d") {
        dispatch(state, actions, command::ToggleDiffLayout{});
        return true;
    }
    if ((key.key == Key::ArrowDown || key.key == Key::ArrowUp) &&
        screen_row(state.screen).has_navigation) {
        move_selection(state, key.key == Key::ArrowDown ? 1 : -1);
        return true;
    }
    return false;
}

bool handle_scroll(WindowState& state, const DrawOutput& drawn, const vesk_ui::Scroll& s) {
    if (state.no_repository)
        return false;
    const ScrollArea* area = drawn.scroll_area_at(state.pointer);
    if (!area)
        return false;
    double amount = s.lines ? s.dy * 36 : s.dy / std::max(state.scale, 1e-6);
    double& offset = scroll_offset(state, area->target);
    offset = std::clamp(offset - amount, 0.0, std::max(area->max_offset, 0.0));
    // The end of the history window brings the next commits.
    if (area->target == ScrollTarget::CommitList && amount < 0 &&
        offset >= area->max_offset - 1 && !search_active(state))
        load_more_history(state);
    return true;
}

void pointer_moved(WindowState& state, const DrawOutput& drawn, const vesk_ui::Event& e) {
    if (state.menu)
        menu_hover(state, drawn);
    const Region* region = drawn.region_at(state.pointer);
    state.hovered = region ? std::optional(region->command) : std::nullopt;
    if (state.picking_lines && region)
        if (const auto* line = std::get_if<command::PickLine>(&region->command))
            drag_pick_to(state, *line);
    for (Focus f : kInputs)
        input_of(state, f).handle_event(e);
}

} // namespace

void move_change_selection(WindowState& state, int step) {
    if (auto moved = moved_change_selection(state.snapshot, state.selection, step)) {
        state.selection = moved;
        state.diff_scroll = 0;
        state.reveal_change = true;
    }
}

void move_commit_selection(WindowState& state, int step) {
    const std::size_t current = state.commit_selection;
    if (step > 0 && current + std::size_t(step) >= shown_history(state).size() &&
        !search_active(state))
        load_more_history(state);
    const std::size_t count = shown_history(state).size();
    if (count == 0)
        return;
    const std::size_t next =
        step < 0 ? current - std::min(current, std::size_t(-std::int64_t(step)))
                 : std::min(current + std::size_t(step), count - 1);
    if (next != state.commit_selection) {
        select_commit_row(state, next);
        state.reveal_commit = true;
    }
}

bool handle_window_event(WindowState& state, const DrawOutput& drawn, vesk_ui::ActionHost* actions,
                         const vesk_ui::Event& event) {
    if (const auto* move = std::get_if<vesk_ui::PointerMove>(&event)) {
        state.pointer = {move->x, move->y};
        pointer_moved(state, drawn, event);
        return false;
    }
    if (const auto* pressed = std::get_if<vesk_ui::PointerPress>(&event)) {
        if (pressed->button == vesk_ui::PointerButton::Secondary) {
            open_menu_at_pointer(state, drawn);
            return true;
        }
        if (pressed->button != vesk_ui::PointerButton::Primary)
            return false;
        if (state.menu) {
            menu_press(state, drawn, actions);
            return true;
        }
        press(state, drawn, actions, *pressed);
        return true;
    }
    if (std::holds_alternative<vesk_ui::PointerRelease>(event)) {
        pointer_moved(state, drawn, event);
        state.picking_lines = false;
        return false;
    }
    if (const auto* scroll = std::get_if<vesk_ui::Scroll>(&event)) {
        // The content would move away from under an open menu.
        if (state.menu) {
            state.menu.reset();
            state.armed.reset();
        }
        // A message longer than its box scrolls under the pointer.
        if (state.screen == Screen::Changes && !state.no_repository &&
            state.commit_input.handle_event(event))
            return true;
        return handle_scroll(state, drawn, *scroll);
    }
    if (const auto* key = std::get_if<vesk_ui::KeyEvent>(&event))
        return handle_key(state, drawn, actions, *key);
    if (std::holds_alternative<vesk_ui::ImePreedit>(event) ||
        std::holds_alternative<vesk_ui::ImeCommit>(event)) {
        if (auto* input = focused_input(state))
            return input->handle_event(event);
        return false;
    }
    if (const auto* dropped = std::get_if<vesk_ui::FilesDropped>(&event)) {
        if (dropped->paths.empty())
            return false;
        open_repository_at(state, dropped->paths.front());
        return true;
    }
    if (std::holds_alternative<vesk_ui::FocusGained>(event)) {
        reload_keeping_selection(state);
        return false;
    }
    return false;
}

} // namespace git_client
