/*
 * Carries out the window's operations on the repository: staging and discarding files, hunks and
 * lines, committing and amending, branches, stashes and remote transfers, plus the reloads that
 * follow them. Most operations first refuse through remote_busy while a commit job or transfer is
 * busy, then either change the in-memory sample when no repository path is set, or call the
 * repository function and hand its Status to finish or finish_on. Those set the error text or
 * reload. Reloading runs load_again and install_snapshot, which replace the snapshot, diffs and
 * lanes and reset the selection; reload_following and reload_keeping_selection then put the
 * selection back by path or commit id. The status line, selection lookup, input focus and
 * navigation layout helpers read the same WindowState.
 */
#include "app/window/window_ops.h"

#include "app/demo/demo_simulation.h"
#include "app/window/commit_job.h"
#include "app/window/large_diff_load.h"
#include "app/window/sign_in.h"
#include "repository/branches.h"
#include "repository/commit.h"
#include "repository/merge.h"
#include "repository/open.h"
#include "repository/staging.h"
#include "repository/stash.h"
#include "repository/text.h"
#include "repository/untracked_content.h"

#include "vesk_ui/i18n.h"

#include <ctime>
#include <utility>

namespace git_client {

namespace {

// Each text is fetched from the system translation table by its key, so it follows that table's
// language.
std::string lookup(std::string_view key) {
    return vesk_ui::i18n::I18nManager::system().lookup(key);
}

// The common end of a window operation: its failure becomes the error
// message (outermost text only); a success clears it and reloads. A refusal
// because the target changed since it was shown reloads too, so the user
// sees what is there now.
void finish(WindowState& state, const Status& outcome) {
    if (!outcome) {
        state.error = outcome.error().display();
        // install_snapshot never touches state.error, so the message set just above still shows
        // after this reload.
        if (outcome.error().is_changed_since_shown())
            reload_keeping_selection(state);
        return;
    }
    // A success ends with the selection on the first change, because reload reinstalls the
    // snapshot through install_snapshot.
    state.error.reset();
    reload(state);
}

// finish() for an operation on file `path` of list `area`: after a success
// the selection follows that file.
void finish_on(WindowState& state, const Status& outcome, ChangeArea area, std::string_view path) {
    // A failure is handled exactly as finish handles it, so only the success path differs.
    if (!outcome) {
        finish(state, outcome);
        return;
    }
    state.error.reset();
    reload_following(state, area, path);
}

// No repository path means the built-in sample. Each operation checks this before calling repo(),
// which needs a path.
bool is_demo(const WindowState& state) {
    return !state.repository_path.has_value();
}

// Precondition: a repository path is set. Callers reach this only after is_demo returned false.
const std::string& repo(const WindowState& state) {
    return *state.repository_path;
}

} // namespace

std::string remote_running_text() {
    return lookup("git-remote-running");
}
std::string remote_busy_text() {
    return lookup("git-remote-busy");
}
std::string commit_busy_text() {
    return lookup("git-commit-busy");
}
std::string committing_text() {
    return lookup("git-committing");
}
std::string remote_stopped_text() {
    return lookup("git-remote-worker-stopped");
}
std::string remote_cancelled_text() {
    return lookup("git-remote-cancelled");
}
std::string remote_cancelling_text() {
    return lookup("git-remote-cancelling");
}
std::string remote_cancel_label() {
    return lookup("git-remote-cancel");
}

// A pending commit is checked first, so its message wins over the transfer's. The error is set
// here as a side effect; a true result tells the caller to stop.
bool remote_busy(WindowState& state) {
    if (window_commit_pending(state)) {
        state.error = commit_busy_text();
        return true;
    }
    if (!state.remote.busy())
        return false;
    state.error = remote_busy_text();
    return true;
}

// status_line_text puts the running and cancelling texts before the error. An error therefore
// counts as shown only when neither applies, and Escape dismisses it only then.
bool status_shows_error(const WindowState& state) {
    return state.error && !state.remote.running() && !state.remote.cancelling();
}

// Order of precedence: cancelling, running, error, committing, notice, then the conflict or
// pending-change summary.
std::string status_line_text(const WindowState& state) {
    if (state.remote.cancelling())
        return remote_cancelling_text();
    if (state.remote.running())
        return remote_running_text();
    if (state.error)
        return *state.error;
    if (state.committing)
        return committing_text();
    if (state.notice)
        return *state.notice;
    std::size_t conflicts = 0;
    // Conflicted entries are counted in the unstaged list only.
    for (const StatusEntry& entry : state.snapshot.unstaged)
        conflicts += entry.kind == ChangeKind::Conflicted ? 1 : 0;
    // For example, 1 gives "1 conflict" and 3 gives "3 conflicts".
    const std::string conflict_text =
        std::to_string(conflicts) + " conflict" + (conflicts == 1 ? "" : "s");
    // During an operation the text becomes "<operation>: 2 conflicts", or "<operation>: no
    // conflicts left" once the count is 0.
    if (std::string operation = operation_text(state.snapshot.operation); !operation.empty())
        return operation + ": " + (conflicts ? conflict_text : "no conflicts left");
    if (conflicts)
        return conflict_text;
    // Sums all three lists. For example, 2 staged, 1 unstaged and 0 untracked give "3 pending
    // changes".
    std::size_t n = state.snapshot.staged.size() + state.snapshot.unstaged.size() +
                    state.snapshot.untracked.size();
    return std::to_string(n) + " pending change" + (n == 1 ? "" : "s");
}

// Untracked leaves the switch through the return after it, so every value gets a list.
const std::vector<StatusEntry>& change_list(const WindowState& state, ChangeArea area) {
    switch (area) {
    case ChangeArea::Staged:
        return state.snapshot.staged;
    case ChangeArea::Unstaged:
        return state.snapshot.unstaged;
    case ChangeArea::Untracked:
        break;
    }
    return state.snapshot.untracked;
}

const StatusEntry* selected_change(const WindowState& state) {
    if (!state.selection)
        return nullptr;
    const auto& list = change_list(state, state.selection->area);
    // The stored index may point past a list that has since shrunk. It then yields null rather
    // than reading out of range.
    return state.selection->index < list.size() ? &list[state.selection->index] : nullptr;
}

// A linear scan that returns the first entry whose path matches.
std::optional<std::size_t> find_change(const WindowState& state, ChangeArea area,
                                       std::string_view path) {
    const auto& list = change_list(state, area);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].path == path)
            return i;
    return std::nullopt;
}

// On a miss the selection stays as it was. On a hit the diff scroll and line pick are reset,
// because a different diff is now shown.
bool select_change(WindowState& state, ChangeArea area, std::string_view path) {
    auto index = find_change(state, area, path);
    if (!index)
        return false;
    state.selection = ChangeSelection{area, *index};
    state.diff_scroll = 0;
    state.line_pick.reset();
    return true;
}

void select_first_change(WindowState& state) {
    // Asks moved_change_selection to move by 0 from no selection; whatever it returns, even none,
    // becomes the selection.
    state.selection = moved_change_selection(state.snapshot, std::nullopt, 0);
}

// A merge's prepared message goes into an empty commit box once, as git
// puts it into the editor.
void prefill_merge_message(WindowState& state) {
    const OperationState& operation = state.snapshot.operation;
    // Outside a merge the remembered message is forgotten, so a later merge with the same message
    // is filled in again.
    if (operation.kind != Sequence::Merge) {
        state.prefilled_message.clear();
        return;
    }
    // A message already filled in once is not put back, so a box the user emptied stays empty
    // across reloads.
    if (operation.merge_message.empty() || operation.merge_message == state.prefilled_message)
        return;
    // Text the user typed is never overwritten.
    if (!state.commit_input.text().empty())
        return;
    state.commit_input.set_text(operation.merge_message);
    state.prefilled_message = operation.merge_message;
}

void install_snapshot(WindowState& state, Loaded loaded) {
    // The watcher moves only when the repository path differs from the one it watches.
    if (state.repository_path && state.watched_path != *state.repository_path) {
        state.watcher.watch(*state.repository_path);
        state.watched_path = *state.repository_path;
    }
    // What is installed now includes every change made so far.
    state.watcher.take_changes();
    state.external_change.reset();
    // A reload that kept the history window keeps its lanes too.
    const bool same_history = !loaded.snapshot.history_key.empty() &&
                              loaded.snapshot.history_key == state.snapshot.history_key &&
                              loaded.snapshot.history == state.snapshot.history;
    state.snapshot = std::move(loaded.snapshot);
    // Runs after the new snapshot is in place and before the diffs are replaced.
    take_back_large_diff(state);
    state.diffs = std::move(loaded.diffs);
    state.diff_sources = std::move(loaded.sources);
    // Cleared so that load_selected_content reads an untracked file again after this load.
    state.content_loaded.reset();
    state.line_pick.reset();
    if (!same_history)
        state.lanes = refresh_lanes(state.snapshot);
    // The selection always goes back to the first change here; callers that want to keep it select
    // again afterwards.
    select_first_change(state);
    prefill_merge_message(state);
    state.diff_scroll = 0;
    // When the history got shorter than the selected row, the first row is selected.
    if (state.commit_selection >= shown_history(state).size())
        select_commit_row(state, 0);
}

// The repository loaded again, taking over what has not changed: the history
// window, and the diffs of files unchanged since.
Result<Loaded> load_again(const WindowState& state) {
    // The previous diffs and their sources are passed by pointer, so files unchanged since can
    // reuse their diffs.
    const PreviousDiffs previous{&state.diffs, &state.diff_sources};
    return load_snapshot(repo(state), &state.snapshot, state.history_limit, &previous);
}

// In the sample this does nothing. A failed load keeps the old snapshot and leaves the error text
// as it was.
void reload(WindowState& state) {
    if (is_demo(state))
        return;
    auto loaded = load_again(state);
    if (!loaded)
        return;
    install_snapshot(state, std::move(*loaded));
}

// Reloads after an operation on file `path` of list `area`: the selection
// stays with the file, in that list when it is still there, else in the list
// it moved to; a file that is gone gives way to its neighbour in the list.
// The diff keeps its scroll offset while it shows the same file.
void reload_following(WindowState& state, ChangeArea area, std::string_view path) {
    // The path is copied before the reload, in case it views into the snapshot that reload
    // replaces.
    const std::string file(path);
    // The file's old index and whether its diff was on screen are taken before the reload discards
    // them.
    const std::optional<std::size_t> was_at = find_change(state, area, file);
    const StatusEntry* selected = selected_change(state);
    const bool showing = selected && selected->path == file && state.selection->area == area;
    const double scroll = state.diff_scroll;
    reload(state);
    // Indexed by the enum's integer value, so the rows must follow ChangeArea's order Staged,
    // Unstaged, Untracked. Each row names the other two lists.
    const ChangeArea others[3][2] = {{ChangeArea::Unstaged, ChangeArea::Untracked},
                                     {ChangeArea::Staged, ChangeArea::Untracked},
                                     {ChangeArea::Staged, ChangeArea::Unstaged}};
    if (select_change(state, area, file)) {
        if (showing)
            state.diff_scroll = scroll;
        return;
    }
    // For example, staging "a.txt" from Unstaged: it is no longer in Unstaged, so row 1 is tried
    // and it is found in Staged.
    for (ChangeArea other : others[static_cast<int>(area)])
        if (select_change(state, other, file))
            return;
    // For example, a file at index 4 is discarded and the list now has 3 entries, so index 2 is
    // selected. With an empty list, the first change chosen by install_snapshot stays.
    const auto& list = change_list(state, area);
    if (was_at && !list.empty()) {
        state.selection = ChangeSelection{area, std::min(*was_at, list.size() - 1)};
        state.diff_scroll = 0;
    }
}

// The change is remembered by list and path and the commit by id rather than by index, because
// indices shift across a reload.
void reload_keeping_selection(WindowState& state) {
    if (is_demo(state) || state.no_repository)
        return;
    const StatusEntry* selected = selected_change(state);
    std::optional<std::pair<ChangeArea, std::string>> change;
    if (selected)
        change.emplace(state.selection->area, selected->path);
    std::optional<std::string> commit;
    if (const HistoryEntry* selected = selected_commit(state))
        commit = selected->id;
    const std::optional<std::string> commit_file = state.commit_view.file;
    const double diff_scroll = state.diff_scroll;
    auto loaded = load_again(state);
    if (!loaded)
        return;
    install_snapshot(state, std::move(*loaded));
    // The diff scroll comes back only when the same file is found again; otherwise it stays at 0
    // from install_snapshot.
    if (change && select_change(state, change->first, change->second))
        state.diff_scroll = diff_scroll;
    // The commit's open file is restored only when the same commit is still there.
    if (commit && select_commit_id(state, *commit) && commit_file)
        state.commit_view.file = commit_file;
}

bool follow_external_changes(WindowState& state, std::chrono::steady_clock::time_point now) {
    using namespace std::chrono_literals;
    // Each new change moves the quiet-period mark; the first change also starts the pending
    // record.
    if (state.watcher.take_changes()) {
        if (state.external_change)
            state.external_change->last = now;
        else
            state.external_change = WindowState::PendingChange{now, now};
    }
    if (!state.external_change)
        return false;
    // Reload when the changes have been quiet for a moment, or at the latest
    // a little while after the first one (a build writing files for minutes
    // still shows up).
    if (now - state.external_change->last < 300ms && now - state.external_change->first < 2s)
        return true;
    // While a transfer is busy no reload happens here, and the pending change is dropped all the
    // same. poll_remote reloads when the transfer finishes.
    if (!state.remote.busy())
        reload_keeping_selection(state);
    state.external_change.reset();
    return false;
}

bool is_narrow(const WindowState& state) {
    return state.window.width < kNarrowWidth;
}

bool navigation_visible(const WindowState& state) {
    // An explicit Hidden or Shown wins. Otherwise the navigation shows in a wide window, or on a
    // screen without navigation.
    switch (state.navigation.explicit_visibility()) {
    case vesk_ui::FlapState::Hidden:
        return false;
    case vesk_ui::FlapState::Shown:
        return true;
    default:
        break;
    }
    return !is_narrow(state) || !screen_row(state.screen).has_navigation;
}

vesk_ui::Rect navigation_rect(const WindowState& state, vesk_ui::Rect content, double wide_width) {
    double reveal = state.navigation.reveal();
    // In a narrow window the navigation keeps its full width and slides in from the left. For
    // example, at reveal 0.25 it sits three quarters of its width off the left edge.
    if (is_narrow(state)) {
        double x = content.x0 - kNavigationWidth * (1 - reveal);
        return {x, content.y0, x + kNavigationWidth, content.y1};
    }
    // In a wide window its width grows from 0 to wide_width as reveal goes from 0 to 1.
    return {content.x0, content.y0, content.x0 + wide_width * reveal, content.y1};
}

// HistorySearch leaves the switch and reaches the final return, so every Focus has an input.
vesk_ui::TextInput& input_of(WindowState& state, Focus focus) {
    switch (focus) {
    case Focus::CommitMessage:
        return state.commit_input;
    case Focus::BranchName:
        return state.branch_input;
    case Focus::RepositoryPath:
        return state.path_input;
    case Focus::SignInUser:
        return state.sign_in_user;
    case Focus::SignInPassword:
        return state.sign_in_password;
    case Focus::HistorySearch:
        break;
    }
    return state.search_input;
}

const vesk_ui::TextInput& input_of(const WindowState& state, Focus focus) {
    // Casts away const only to reuse the mutable overload. The result is handed back as a const
    // reference.
    return input_of(const_cast<WindowState&>(state), focus);
}

// Every input is blurred first, so at most one input holds the focus. A nullopt leaves none
// focused.
void focus_input(WindowState& state, std::optional<Focus> focus) {
    state.focus = focus;
    for (Focus f : kInputs)
        input_of(state, f).blur();
    if (focus)
        input_of(state, *focus).focus();
}

// The navigation lies over the content only in a narrow window, on a screen that has navigation,
// while it is visible.
bool overlay_shown(const WindowState& state) {
    return is_narrow(state) && screen_row(state.screen).has_navigation && navigation_visible(state);
}

void show_screen(WindowState& state, Screen screen) {
    state.screen = screen;
    focus_input(state, std::nullopt);
    state.armed.reset();
    // Automatic visibility is turned off only for a narrow window on a screen with navigation.
    state.navigation.set_automatic(!(is_narrow(state) && screen_row(screen).has_navigation));
}

std::optional<Command> discard_file_command(const WindowState& state) {
    const StatusEntry* entry = selected_change(state);
    if (!entry)
        return std::nullopt;
    // The staged flag picks the index diff or the work-tree diff. The digest is 0 when no diff is
    // loaded for the file.
    const FileDiff* diff = find_diff(state.diffs, entry->path, entry->area == ChangeArea::Staged);
    return command::DiscardFile{entry->area, entry->path, diff ? diff->digest : 0};
}

void stage_entry(WindowState& state, ChangeArea area, std::string_view path, bool confirmed) {
    if (remote_busy(state))
        return;
    auto index = find_change(state, area, path);
    if (!index)
        return;
    // The sample toggles the entry in memory and selects the first change, since no reload
    // follows.
    if (is_demo(state)) {
        demo_toggle_stage(state.snapshot, area, *index);
        select_first_change(state);
        return;
    }
    const std::string file(path);
    // A conflicted file that still holds markers needs a second, confirmed press. The first press
    // arms the confirmation and shows why.
    if (change_list(state, area)[*index].kind == ChangeKind::Conflicted && !confirmed &&
        has_conflict_markers(repo(state), file)) {
        state.armed = Armed{command::StageFile{area, file}, "Mark resolved?"};
        state.error = conflict_markers_text(file);
        return;
    }
    // A staged entry is unstaged; an unstaged or untracked one is staged.
    finish_on(state,
              area == ChangeArea::Staged ? unstage_file(repo(state), file)
                                         : stage_file(repo(state), file),
              area, path);
}

void stage_everything(WindowState& state) {
    if (remote_busy(state))
        return;
    if (is_demo(state)) {
        demo_stage_all(state.snapshot);
        select_first_change(state);
        return;
    }
    finish(state, stage_all(repo(state)));
}

void unstage_everything(WindowState& state) {
    if (remote_busy(state))
        return;
    if (is_demo(state)) {
        demo_unstage_all(state.snapshot);
        select_first_change(state);
        return;
    }
    finish(state, unstage_all(repo(state)));
}

void discard_entry(WindowState& state, ChangeArea area, std::string_view path,
                   std::optional<Shown> shown) {
    // Only unstaged or untracked files are discarded; staged ones and the sample are refused
    // without a message.
    if (remote_busy(state) || is_demo(state) || area == ChangeArea::Staged)
        return;
    if (!find_change(state, area, path))
        return;
    finish_on(state, discard_file(repo(state), std::string(path), shown), area, path);
}

void toggle_hunk(WindowState& state, std::string_view path, bool staged, std::size_t hunk,
                 std::optional<Shown> shown) {
    if (remote_busy(state))
        return;
    const ChangeArea area = staged ? ChangeArea::Staged : ChangeArea::Unstaged;
    auto index = find_change(state, area, path);
    // An unstaged hunk may belong to an untracked file, so that list is searched too.
    if (!index && !staged)
        index = find_change(state, ChangeArea::Untracked, path);
    if (!index)
        return;
    if (is_demo(state)) {
        // A hunk control moves the whole file in the sample.
        demo_toggle_stage(state.snapshot, area, *index);
        select_first_change(state);
        return;
    }
    const std::string file(path);
    // The list the file was found in, so that finish_on follows it from there.
    const ChangeArea listed = find_change(state, area, path) ? area : ChangeArea::Untracked;
    finish_on(state,
              staged ? unstage_hunk(repo(state), file, hunk, shown)
                     : stage_hunk(repo(state), file, hunk, false, shown),
              listed, path);
}

void discard_hunk_of(WindowState& state, std::string_view path, std::size_t hunk,
                     std::optional<Shown> shown) {
    if (remote_busy(state) || is_demo(state))
        return;
    if (!find_change(state, ChangeArea::Unstaged, path))
        return;
    finish_on(state, discard_hunk(repo(state), std::string(path), hunk, shown),
              ChangeArea::Unstaged, path);
}

void stage_lines_of(WindowState& state, std::string_view path, bool staged, std::size_t hunk,
                    std::span<const std::uint32_t> lines, std::optional<Shown> shown) {
    // The sample check comes before the busy check here; toggle_hunk makes that check itself.
    if (is_demo(state)) {
        // Lines move the whole file in the sample, as hunks do.
        toggle_hunk(state, path, staged, hunk, shown);
        return;
    }
    if (remote_busy(state))
        return;
    const ChangeArea area = staged ? ChangeArea::Staged : ChangeArea::Unstaged;
    // A staged pick needs the file in Staged. An unstaged pick accepts Unstaged or Untracked.
    if (!find_change(state, area, path) &&
        (staged || !find_change(state, ChangeArea::Untracked, path)))
        return;
    const std::string file(path);
    const ChangeArea listed = find_change(state, area, path) ? area : ChangeArea::Untracked;
    finish_on(state,
              staged ? unstage_lines(repo(state), file, hunk, lines, shown)
                     : stage_lines(repo(state), file, hunk, lines, false, shown),
              listed, path);
}

void discard_lines_of(WindowState& state, std::string_view path, std::size_t hunk,
                      std::span<const std::uint32_t> lines, std::optional<Shown> shown) {
    if (remote_busy(state) || is_demo(state))
        return;
    if (!find_change(state, ChangeArea::Unstaged, path))
        return;
    finish_on(state, discard_lines(repo(state), std::string(path), hunk, lines, shown),
              ChangeArea::Unstaged, path);
}

bool commit_message(WindowState& state, const std::string& message) {
    if (remote_busy(state))
        return false;
    if (!commit_allowed(state.snapshot, message))
        return false;
    // The sample commits in memory and recomputes lanes itself, because install_snapshot does not
    // run.
    if (is_demo(state)) {
        demo_commit(state.snapshot, message, state.now);
        state.lanes = refresh_lanes(state.snapshot);
        select_first_change(state);
        return true;
    }
    return show_new_commit(state, create_commit(repo(state), message), false);
}

bool show_new_commit(WindowState& state, const Result<std::string>& made, bool amended) {
    if (!made) {
        state.error = made.error().display();
        return false;
    }
    state.error.reset();
    // After an amend the amend mode ends and the saved message is dropped.
    if (amended) {
        state.amend = false;
        state.message_before_amend.clear();
    }
    // The reload comes before switching screens, so the first history row selected belongs to the
    // new history.
    reload(state);
    show_screen(state, Screen::History);
    select_commit_row(state, 0);
    return true;
}

std::optional<std::string> pushed_head_text(const WindowState& state) {
    if (is_demo(state))
        return std::nullopt;
    auto upstream = upstream_holding_head(repo(state));
    // An error from the lookup counts the same as no upstream, so it does not block an amend.
    if (!upstream || !*upstream)
        return std::nullopt;
    return "the last commit is already on " + **upstream;
}

void toggle_amend(WindowState& state, bool confirmed) {
    // Turning amend off puts back the message saved when it began. This is allowed even while a
    // transfer is busy.
    if (state.amend) {
        state.amend = false;
        state.commit_input.set_text(std::exchange(state.message_before_amend, {}));
        return;
    }
    if (remote_busy(state))
        return;
    if (state.snapshot.operation.kind == Sequence::Merge) {
        state.error = "cannot amend while a merge is in progress: commit the merge first";
        return;
    }
    if (is_demo(state)) {
        state.error = "amending requires a real repository";
        return;
    }
    auto head = head_message(repo(state));
    if (!head) {
        state.error = head.error().display();
        return;
    }
    std::string message = std::move(*head);
    // A commit already on its upstream needs a second press with confirmed set; the first press
    // arms it.
    if (auto pushed = pushed_head_text(state); pushed && !confirmed) {
        state.armed = Armed{command::ToggleAmend{}, "Amend a pushed commit?"};
        state.error = *pushed + "; press again to amend it";
        return;
    }
    state.error.reset();
    state.amend = true;
    // The current message is saved before the box takes HEAD's message.
    state.message_before_amend = state.commit_input.text();
    state.commit_input.set_text(message);
}

bool amend_message(WindowState& state, const std::string& message) {
    if (remote_busy(state) || is_demo(state))
        return false;
    return show_new_commit(state, amend_commit(repo(state), message), true);
}

std::string separated_summary(std::string_view message) {
    std::string out(message);
    const std::size_t nl = out.find('\n');
    // A blank line goes after the first line when the second line follows it directly and the
    // first line is not blank. For example, "Fix\nDetails" becomes "Fix\n\nDetails", while
    // "Fix\n\nDetails", "Fix\n" and "  \nDetails" stay as they are.
    if (nl != std::string::npos && nl + 1 < out.size() && out[nl + 1] != '\n' &&
        !trim(std::string_view(out).substr(0, nl)).empty())
        out.insert(nl, "\n");
    return out;
}

void commit_from_window(WindowState& state) {
    // Git's prepared merge message, left as it was put in the box, is
    // committed as git commits it (its hooks are told it is a merge's).
    std::string message = state.commit_input.text();
    if (state.snapshot.operation.kind == Sequence::Merge && message == state.prefilled_message)
        message.clear();
    else
        message = separated_summary(message);
    // An amend needs a message that is not blank after trimming; the true argument marks the job
    // as an amend.
    if (state.amend) {
        if (!trim(message).empty() && !remote_busy(state) && !is_demo(state))
            start_window_commit(state, message, true);
        return;
    }
    // The sample commits at once: nothing runs.
    if (is_demo(state)) {
        // In the sample the box is cleared only when the commit succeeded.
        if (commit_message(state, message))
            state.commit_input.clear();
        return;
    }
    // Outside the sample the box is not cleared here.
    if (!remote_busy(state) && commit_allowed(state.snapshot, message))
        start_window_commit(state, message, false);
}

std::string conflict_markers_text(const std::string& path) {
    return display_path(path) +
           " still holds conflict markers; press again to mark it resolved as it is";
}

void abort_merge_from_window(WindowState& state) {
    if (remote_busy(state) || is_demo(state))
        return;
    const Status aborted = abort_merge(repo(state));
    // The merge's message goes with it, unless the user wrote their own.
    if (aborted && state.commit_input.text() == state.prefilled_message)
        state.commit_input.clear();
    finish(state, aborted);
}

bool create_branch_named(WindowState& state, const std::string& name) {
    if (remote_busy(state) || is_demo(state))
        return false;
    // The new branch is created from the current position and checked out at once.
    auto created = create_branch(repo(state), name, std::nullopt, /*checkout=*/true);
    finish(state, created);
    // Callers clear the name box only when this returns true, so a rejected name stays for
    // editing.
    return created.has_value();
}

void create_branch_from_window(WindowState& state) {
    if (state.renaming) {
        // In rename mode Enter renames instead. The rename state and the box are cleared only on
        // success.
        if (rename_branch_from_window(state, *state.renaming, state.branch_input.text())) {
            state.renaming.reset();
            state.branch_input.clear();
        }
        return;
    }
    if (create_branch_named(state, state.branch_input.text()))
        state.branch_input.clear();
}

void start_rename(WindowState& state, const std::string& name) {
    // Rename mode is kept in state.renaming until the rename succeeds or Escape gives it up.
    state.renaming = name;
    state.branch_input.set_text(name);
    focus_input(state, Focus::BranchName);
}

void checkout_from_window(WindowState& state, const std::string& name) {
    if (remote_busy(state) || is_demo(state))
        return;
    finish(state, checkout_branch(repo(state), name));
}

std::string unmerged_branch_text(const std::string& name, std::size_t commits) {
    return "branch " + name + " holds " + commit_count_text(commits) +
           " that no other branch, tag or remote-tracking branch has";
}

void delete_branch_from_window(WindowState& state, const std::string& name,
                               std::size_t confirmed) {
    if (remote_busy(state) || is_demo(state))
        return;
    auto commits = commits_only_on_branch(repo(state), name);
    if (!commits) {
        state.error = commits.error().display();
        return;
    }
    // Commits only this branch holds are lost with it: that takes a second
    // press that names them, and a new one if more arrived in between.
    if (*commits > confirmed) {
        state.armed = Armed{command::DeleteBranch{name},
                            "Delete and lose " + commit_count_text(*commits) + "?", *commits};
        state.error = unmerged_branch_text(name, *commits) + "; press again to delete it";
        return;
    }
    finish(state, delete_branch(repo(state), name));
}

void apply_stash_from_window(WindowState& state, std::size_t index) {
    if (remote_busy(state) || is_demo(state))
        return;
    auto applied = apply_stash(repo(state), index);
    if (applied) {
        finish(state, applied);
        return;
    }
    // A stash that applied with conflicts has changed the work tree: show it.
    const std::string error = applied.error().display();
    // The error is set after the reload, so it is this failure's message that shows.
    reload_keeping_selection(state);
    state.error = error;
}

void save_stash_from_window(WindowState& state, bool untracked) {
    if (remote_busy(state) || is_demo(state))
        return;
    auto saved = save_stash(repo(state), "", untracked ? IncludeUntracked::Yes : IncludeUntracked::No);
    // Only the failure of save_stash matters here. It is turned into a Status so that finish can
    // take it.
    finish(state, saved ? Status{} : Status(std::unexpected(saved.error())));
}

void pop_stash_from_window(WindowState& state, std::size_t index) {
    if (remote_busy(state) || is_demo(state))
        return;
    auto popped = pop_stash(repo(state), index);
    if (popped) {
        finish(state, popped);
        return;
    }
    // Conflicts changed the work tree: show them.
    const std::string error = popped.error().display();
    reload_keeping_selection(state);
    state.error = error;
}

void drop_stash_from_window(WindowState& state, std::size_t index) {
    if (remote_busy(state) || is_demo(state))
        return;
    finish(state, drop_stash(repo(state), index));
}

bool rename_branch_from_window(WindowState& state, const std::string& name,
                               const std::string& new_name) {
    if (remote_busy(state) || is_demo(state))
        return false;
    auto renamed = rename_branch(repo(state), name, new_name);
    finish(state, renamed);
    return renamed.has_value();
}

void load_selected_content(WindowState& state) {
    const StatusEntry* entry = selected_change(state);
    // Only an untracked file of a real repository has its content read; any other selection
    // forgets the remembered path.
    if (is_demo(state) || !entry || entry->area != ChangeArea::Untracked) {
        state.content_loaded.reset();
        return;
    }
    // The remembered path keeps one file from being read again on each call until install_snapshot
    // clears it. This holds even when the read failed.
    if (state.content_loaded == entry->path)
        return;
    state.content_loaded = entry->path;
    if (auto diff = untracked_file_diff(repo(state), entry->path))
        state.diffs.insert_or_assign(DiffKey{entry->path, false}, std::move(*diff));
}

std::expected<void, std::string> start_remote(WindowState& state, RemoteKind kind,
                                              std::optional<std::string> remote,
                                              std::optional<LifecycleContext> lifecycle) {
    // A pull moves the branch a commit is being made on: transfers wait.
    if (window_commit_pending(state))
        return std::unexpected(commit_busy_text());
    // Pruning follows the working copy of the settings.
    const FetchPrune prune = state.settings.working().fetch_prune ? FetchPrune::Yes : FetchPrune::No;
    auto started =
        state.remote.start(kind, std::move(remote), state.repository_path, lifecycle, prune);
    if (!started) {
        // Every refusal reason returns its own message.
        switch (started.error().reason) {
        case RemoteRefusal::Busy:
            return std::unexpected(remote_busy_text());
        case RemoteRefusal::NoRepository:
            return std::unexpected(std::string("remote operation requires a repository"));
        case RemoteRefusal::SpawnFailed:
            return std::unexpected(started.error().system_message);
        }
    }
    // A transfer that starts clears the old error and notice, so the status line shows its running
    // text.
    state.error.reset();
    state.notice.reset();
    return {};
}

void remote_from_window(WindowState& state, RemoteKind kind) {
    if (is_demo(state)) {
        demo_remote(state.snapshot, kind);
        return;
    }
    // Outside the sample a transfer that cannot start shows its reason as the error.
    auto started = start_remote(state, kind, std::nullopt, std::nullopt);
    if (!started)
        state.error = started.error();
}

void poll_remote(WindowState& state) {
    // Sign-in is followed before receiving; receive gives nothing while no result has arrived.
    follow_sign_in(state);
    auto result = state.remote.receive(remote_stopped_text());
    if (!result)
        return;
    // A success shows its message, when it has one, as a notice. A cancel shows the cancelled
    // text, and any other result its message as the error.
    if (result->kind == RemoteResult::Kind::Success) {
        state.error.reset();
        if (!result->message.empty())
            state.notice = result->message;
    }
    else if (result->kind == RemoteResult::Kind::Cancelled)
        state.error = remote_cancelled_text();
    else
        state.error = result->message;
    // Every finished transfer ends with a reload, since it may have moved branches or the work
    // tree.
    reload(state);
}

void cancel_remote(WindowState& state) {
    state.remote.cancel();
}

} // namespace git_client
