#pragma once
// What the window's controls (and the executor) do to the application: the
// repository operations with their common pattern — refused while a remote
// operation runs, the error message set on failure, the snapshot reloaded
// on success — and their simulated forms in the demonstration repository.

#include "app/window/window_state.h"
#include "repository/staging.h"

#include <expected>
#include <string>

namespace git_client {

// The localised texts of the remote worker.
std::string remote_running_text();
std::string remote_busy_text();
std::string remote_stopped_text();
std::string commit_busy_text(); // "Wait for the commit to finish."
std::string committing_text();  // "Committing…"
std::string remote_cancelled_text();
std::string remote_cancelling_text();
std::string remote_cancel_label();

// Whether a remote operation holds the slot, or a commit is being made;
// when so, the error message becomes the busy text.
bool remote_busy(WindowState& state);

// The status line: the remote-running text, else the error message, else
// the operation in progress and its conflicts ("Merging topic: 2 conflicts"),
// else the conflicts left ("1 conflict"), else "{} pending change{}".
std::string status_line_text(const WindowState& state);
// Whether the status line shows an error (drawn as one until dismissed or replaced).
bool status_shows_error(const WindowState& state);

// Selects the first row of the first non-empty change list (none when all
// three are empty).
void select_first_change(WindowState& state);

// Reloads the snapshot from the repository path (nothing without one); a
// failed load keeps everything as it was.
void reload(WindowState& state);

// Reloads after an operation on file `path` of list `area`: the selection
// follows the file (to the list it is in now) or, when it is gone, moves to
// its neighbour in that list.
void reload_following(WindowState& state, ChangeArea area, std::string_view path);

// Reloads after a change made outside the application (focus regained, F5):
// keeps the selected file and commit when they still exist.
void reload_keeping_selection(WindowState& state);

// Follows changes made on disk by other programs: notes them as they arrive
// and reloads (keeping the selection) once they have been quiet for a moment.
// Returns true while a reload is pending.
bool follow_external_changes(WindowState& state, std::chrono::steady_clock::time_point now);

// Installs a freshly loaded repository as at creation.
void install_snapshot(WindowState& state, Loaded loaded);

void show_screen(WindowState& state, Screen screen);
// Whether the repository navigation is shown (explicit choice, else wide
// window or a screen without navigation).
bool navigation_visible(const WindowState& state);
bool is_narrow(const WindowState& state);
// Whether the navigation is shown over the content (narrow window, a screen
// with navigation).
bool overlay_shown(const WindowState& state);

// The repository navigation's rectangle within `content`: a column whose
// width follows the reveal fraction in a wide window, or an overlay of the
// navigation width sliding in over the content in a narrow one.
vesk_ui::Rect navigation_rect(const WindowState& state, vesk_ui::Rect content, double wide_width);

// Gives the keyboard focus to one text input, or to none.
void focus_input(WindowState& state, std::optional<Focus> focus);
vesk_ui::TextInput& input_of(WindowState& state, Focus focus);
const vesk_ui::TextInput& input_of(const WindowState& state, Focus focus);

// The change list of an area, the selected entry (if valid), and the index of
// a path in a list.
const std::vector<StatusEntry>& change_list(const WindowState& state, ChangeArea area);
const StatusEntry* selected_change(const WindowState& state);
std::optional<std::size_t> find_change(const WindowState& state, ChangeArea area,
                                       std::string_view path);
// Selects a listed change (the diff scrolled to its top); false when the path
// is not in that list.
bool select_change(WindowState& state, ChangeArea area, std::string_view path);

// "Discard file" for the selected change as it is shown (none without one).
std::optional<Command> discard_file_command(const WindowState& state);

// Stages the file of an unstaged or untracked entry, unstages a staged one.
// A conflicted file that still holds conflict markers is marked resolved
// only `confirmed`; otherwise the press is armed and says why.
void stage_entry(WindowState& state, ChangeArea area, std::string_view path,
                 bool confirmed = false);
void stage_everything(WindowState& state);
void unstage_everything(WindowState& state);
// Discards the work-tree changes of one unstaged or untracked entry. With
// `shown`, only while its diff is still the one the user saw.
void discard_entry(WindowState& state, ChangeArea area, std::string_view path,
                   std::optional<Shown> shown = std::nullopt);
// Stages hunk `hunk` of the unstaged diff of `path` or unstages it from the
// staged one; with `shown`, only while it is still the hunk the user saw.
void toggle_hunk(WindowState& state, std::string_view path, bool staged, std::size_t hunk,
                 std::optional<Shown> shown);
void discard_hunk_of(WindowState& state, std::string_view path, std::size_t hunk,
                     std::optional<Shown> shown);
// Stages (or from the staged diff unstages) lines of hunk `hunk`, or
// discards them from the work tree; `lines` are positions below the hunk's
// header; with `shown`, only while it is still the hunk the user saw.
void stage_lines_of(WindowState& state, std::string_view path, bool staged, std::size_t hunk,
                    std::span<const std::uint32_t> lines, std::optional<Shown> shown);
void discard_lines_of(WindowState& state, std::string_view path, std::size_t hunk,
                      std::span<const std::uint32_t> lines, std::optional<Shown> shown);
// Commits the staged changes with exactly `message`; true when committed.
bool commit_message(WindowState& state, const std::string& message);
// A message as the box's text is committed: a body that follows the summary
// after a single line break gets the blank line that keeps them apart.
std::string separated_summary(std::string_view message);
// The same with the message box's text, on a worker; the box is cleared once
// committed (unless typed in meanwhile).
void commit_from_window(WindowState& state);
// After a commit or an amend (`amended`) was made or refused: the history
// shows the new commit, or the status line why not; true when made.
bool show_new_commit(WindowState& state, const Result<std::string>& made, bool amended);
// Turns "Amend last commit" on (loading HEAD's message into the box) or off
// (giving the box back what it held). A commit the branch's upstream already
// has is only armed, the toggle asking again, unless the press confirms that
// (`confirmed`). Refused on a branch without commits and during a merge.
void toggle_amend(WindowState& state, bool confirmed);
// Whether HEAD's commit is already on the current branch's upstream, and
// the text that says so.
std::optional<std::string> pushed_head_text(const WindowState& state);
// Replaces HEAD's commit with the staged tree and `message`; true when done.
bool amend_message(WindowState& state, const std::string& message);
// Aborts the merge in progress as git merge --abort does.
void abort_merge_from_window(WindowState& state);
// Why marking `path` resolved waits for a second press.
std::string conflict_markers_text(const std::string& path);
// Creates and checks out branch `name` exactly as given; true when created.
bool create_branch_named(WindowState& state, const std::string& name);
// The branch bar's button and Enter: creates the branch the input names, or
// renames the branch being renamed to it.
void create_branch_from_window(WindowState& state);
// Puts branch `name` into the bar's input for renaming.
void start_rename(WindowState& state, const std::string& name);
void checkout_from_window(WindowState& state, const std::string& name);
// Deletes a local branch. One that holds commits nothing else reaches is
// only armed, its prompt naming them, unless the press confirms a prompt that
// named at least that many (`confirmed`).
void delete_branch_from_window(WindowState& state, const std::string& name,
                               std::size_t confirmed);
// What the automation path and the status line say of such a branch.
std::string unmerged_branch_text(const std::string& name, std::size_t commits);
// Applies a stash; one that leaves conflicts still shows them.
void apply_stash_from_window(WindowState& state, std::size_t index);
// Saves a stash from the window (untracked files too when asked).
void save_stash_from_window(WindowState& state, bool untracked);
// Pops a stash (kept when its apply conflicts), or drops one.
void pop_stash_from_window(WindowState& state, std::size_t index);
void drop_stash_from_window(WindowState& state, std::size_t index);
// Renames a local branch; true when renamed.
bool rename_branch_from_window(WindowState& state, const std::string& name,
                               const std::string& new_name);
// Reads the content of the selected untracked file into its diff, once per
// selection (a snapshot lists untracked files without reading them).
void load_selected_content(WindowState& state);

// A remote button of the branches screen on the default remote; the
// demonstration repository simulates it instead.
void remote_from_window(WindowState& state, RemoteKind kind);
// Starts a remote job; the error text when it is refused.
std::expected<void, std::string> start_remote(WindowState& state, RemoteKind kind,
                                              std::optional<std::string> remote,
                                              std::optional<LifecycleContext> lifecycle);
// Collects a finished remote job (once per update and before lifecycle polls).
void poll_remote(WindowState& state);
// The Cancel control beside the progress: asks the running job to stop.
void cancel_remote(WindowState& state);

} // namespace git_client
