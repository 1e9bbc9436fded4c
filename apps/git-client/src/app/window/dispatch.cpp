/*
 * Turns a window command into its change to WindowState, and makes commands that need confirmation
 * wait for a second press. dispatch clears the notice and takes any armed command. It keeps that
 * armed command only when the new command equals it, then either arms the new command with a
 * prompt or hands it to run. run visits the command and calls the matching window operation,
 * passing along what the confirmed prompt showed. View-setting toggles flip the working settings
 * and report a typed action when a host is given. Copy commands set the clipboard and leave a
 * notice or an error.
 */
#include "app/window/dispatch.h"

#include "actions/action.h"
#include "app/window/commit_view.h"
#include "app/window/large_diff_load.h"
#include "app/window/line_pick.h"
#include "app/window/open_ops.h"
#include "app/window/sign_in.h"
#include "app/window/window_ops.h"
#include "repository/text.h"

#include "vesk_ui/clipboard.h"

#include <cstdio>
#include <utility>

namespace git_client {

namespace {

// With a null host nothing is sent. A host that refuses the report only gets a line on stderr, and
// the state change already made stays in place.
void report(vesk_ui::ActionHost* actions, const GitClientAction& action) {
    if (!actions)
        return;
    auto reported =
        actions->report_typed_action("org.vesk.Git", "Git", kActionKind, action_json(action));
    if (!reported)
        std::fputs("action dispatch failed\n", stderr);
}

// On success the notice replaces the one dispatch just cleared. On failure only the error is set,
// so the press shows no notice.
void copy_text(WindowState& state, const std::string& text, std::string notice) {
    if (vesk_ui::clipboard::set_text(text))
        state.notice = std::move(notice);
    else
        state.error = "The clipboard is not available";
}

// `confirmed`: what the armed command this press confirms had shown.
void run(WindowState& state, vesk_ui::ActionHost* actions, const Command& command,
         const std::optional<Armed>& confirmed) {
    // Overloaded has no catch-all lambda, so every alternative of Command needs its own lambda
    // here or the visit does not compile.
    std::visit(
        Overloaded{
            [&](const command::FocusInput& c) { focus_input(state, c.input); },
            [&](const command::OpenRepository&) { open_repository_from_input(state); },
            [&](const command::OpenRecent& c) { open_repository_at(state, c.path); },
            [&](const command::ForgetRecent& c) {
                // Queues the path in forget_recent and also drops every entry of recent with that
                // path, so the shown list loses it right away; a path listed twice goes entirely.
                state.forget_recent.push_back(c.path);
                std::erase_if(state.recent,
                              [&](const RecentRepository& r) { return r.path == c.path; });
            },
            [&](const command::ToggleNavigation&) {
                // Flips from what navigation_visible reports now rather than from a stored flag,
                // and always sets an explicit Shown or Hidden.
                state.navigation.set_explicit_visibility(navigation_visible(state)
                                                             ? vesk_ui::FlapState::Hidden
                                                             : vesk_ui::FlapState::Shown);
            },
            [&](const command::CloseNavigation&) {
                state.navigation.set_explicit_visibility(vesk_ui::FlapState::Hidden);
            },
            [&](const command::ShowScreen& c) { show_screen(state, c.screen); },
            [&](const command::ToggleDiffLayout&) { toggle_diff_layout(state, actions); },
            [&](const command::ToggleSyntax&) { toggle_syntax(state, actions); },
            [&](const command::ToggleFetchPrune&) {
                auto& settings = state.settings.working();
                settings.fetch_prune = !settings.fetch_prune;
                report(actions, action::SetFetchPrune{settings.fetch_prune});
            },
            [&](const command::SelectChange& c) { select_change(state, c.area, c.path); },
            [&](const command::StageFile& c) {
                // True only when this press confirms an armed StageFile; the first press, or one
                // after another command, passes false.
                stage_entry(state, c.area, c.path, confirmed.has_value());
            },
            [&](const command::StageAll&) { stage_everything(state); },
            [&](const command::UnstageAll&) { unstage_everything(state); },
            [&](const command::Commit&) { commit_from_window(state); },
            [&](const command::ToggleAmend&) { toggle_amend(state, confirmed.has_value()); },
            [&](const command::DiscardFile& c) {
                // Shown wraps the value drawn with the control, so discard_entry gets what the
                // user saw alongside the path.
                discard_entry(state, c.area, c.path, Shown{c.shown});
            },
            [&](const command::LoadLargeDiff& c) {
                // On History the path names a file of the selected commit; on any other screen it
                // names a working-tree diff, staged or not per c.staged.
                if (state.screen == Screen::History)
                    load_commit_file(state, c.path, c.shown);
                else
                    load_large_diff(state, c.path, c.staged, c.shown);
            },
            [&](const command::StageHunk& c) {
                toggle_hunk(state, c.path, c.staged, c.hunk, Shown{c.shown});
            },
            [&](const command::DiscardHunk& c) {
                discard_hunk_of(state, c.path, c.hunk, Shown{c.shown});
            },
            [&](const command::PickLine& c) { pick_line(state, c, {}); },
            [&](const command::StageLines& c) {
                stage_lines_of(state, c.path, c.staged, c.hunk, c.lines, Shown{c.shown});
            },
            [&](const command::DiscardLines& c) {
                discard_lines_of(state, c.path, c.hunk, c.lines, Shown{c.shown});
            },
            [&](const command::SelectCommit& c) { select_commit_id(state, c.id); },
            [&](const command::SelectCommitFile& c) {
                // The press is ignored unless the commit it was drawn for is still the selected
                // one. Pressing the already open file closes it instead of reopening it.
                const HistoryEntry* selected = selected_commit(state);
                if (!selected || selected->id != c.id)
                    return;
                if (state.commit_view.file == c.path)
                    close_commit_file(state);
                else
                    select_commit_file(state, c.path);
            },
            [&](const command::ToggleCombined&) { toggle_combined(state); },
            [&](const command::ClearSearch&) { clear_search(state); },
            [&](const command::RunRemote& c) { remote_from_window(state, c.kind); },
            [&](const command::CancelRemote&) { cancel_remote(state); },
            [&](const command::SignIn&) { submit_sign_in(state); },
            [&](const command::CancelSignIn&) { answer_sign_in(state, std::nullopt); },
            [&](const command::CheckoutBranch& c) { checkout_from_window(state, c.name); },
            [&](const command::DeleteBranch& c) {
                // Passes how many commits the confirmed prompt named, or 0 with no confirmation. A
                // first press with 0 can therefore arm again when the branch holds commits.
                delete_branch_from_window(state, c.name, confirmed ? confirmed->commits : 0);
            },
            [&](const command::ApplyStash& c) { apply_stash_from_window(state, c.index); },
            [&](const command::AbortMerge&) { abort_merge_from_window(state); },
            [&](const command::StartRename& c) { start_rename(state, c.name); },
            [&](const command::SaveStash& c) { save_stash_from_window(state, c.untracked); },
            [&](const command::PopStash& c) { pop_stash_from_window(state, c.index); },
            [&](const command::DropStash& c) { drop_stash_from_window(state, c.index); },
            [&](const command::CopyPath& c) {
                // The notice names the path through display_path; the clipboard gets the path
                // exactly as carried by the command.
                copy_text(state, c.path, "Copied the path of " + display_path(c.path));
            },
            [&](const command::CopyCommitId& c) {
                copy_text(state, c.id, "Copied commit id " + c.id);
            },
            [&](const command::CreateBranch&) {
                // A branch name that is empty or only whitespace makes the press do nothing, with
                // no error shown.
                if (!trim(state.branch_input.text()).empty())
                    create_branch_from_window(state);
            },
        },
        command);
}

// What an armed control says until its confirming press.
std::string confirmation_prompt(const Command& command) {
    // Only meaningful for commands where needs_confirmation holds. Any other such command, for
    // example a hunk or line discard, gets the generic "Discard?".
    if (std::holds_alternative<command::AbortMerge>(command))
        return "Abort merge?";
    if (std::holds_alternative<command::DropStash>(command))
        return "Drop?";
    return std::holds_alternative<command::DiscardFile>(command) ? "Discard file?" : "Discard?";
}

} // namespace

// Trace: a first DropStash{2} finds nothing armed, so it is armed with "Drop?" and nothing runs. A
// second DropStash{2} takes that Armed, finds it equal, and runs with it as confirmed. A StageAll
// in between takes and drops the Armed and runs, so the next DropStash{2} only arms again.
void dispatch(WindowState& state, vesk_ui::ActionHost* actions, const Command& command) {
    // Any press disarms; only a press of the armed command itself confirms.
    std::optional<Armed> armed = std::exchange(state.armed, std::nullopt);
    // Any notice lasts only until the next command, whichever way it arrives.
    state.notice.reset();
    // Equality compares the whole command, so a DropStash for index 1 does not confirm an armed
    // DropStash for index 2.
    if (armed && armed->command != command)
        armed.reset();
    if (needs_confirmation(command) && !armed) {
        state.armed = Armed{command, confirmation_prompt(command)};
        return;
    }
    // armed is non-empty here only for an equal command, so run sees it as confirmation.
    run(state, actions, command, armed);
}

void toggle_diff_layout(WindowState& state, vesk_ui::ActionHost* actions) {
    auto& settings = state.settings.working();
    settings.split = !settings.split;
    // The scroll goes back to the top on every flip, whichever layout results.
    state.diff_scroll = 0;
    // Reports the new value, not the old one, so the host records the layout now shown.
    report(actions, diff_layout_action(settings.split));
}

void toggle_syntax(WindowState& state, vesk_ui::ActionHost* actions) {
    auto& settings = state.settings.working();
    settings.syntax_highlight = !settings.syntax_highlight;
    // Reported after the flip, so the action carries the new highlighting setting.
    report(actions, action::SetSyntaxHighlight{settings.syntax_highlight});
}

} // namespace git_client
