#pragma once
// The history list as shown (the window, or the results of a search), the
// selected commit, and its changes: read on a worker when a commit is
// selected, so moving through the list never waits for a diff, and kept for
// the last few commits shown.

#include "app/window/background.h"
#include "repository/commit_changes.h"
#include "repository/history.h"
#include "repository/lanes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace git_client {

struct WindowState;

// The whole diff of a large file of a commit, read on a worker when asked
// for ("Load anyway"), shown while that file of that commit is.
struct CommitFileLoad {
    std::string id;
    std::string path;
    std::uint64_t shown = 0; // the digest of the counted diff it replaces
    Background<Result<FileDiff>> job;
    std::optional<FileDiff> diff;
};

// The changes of recently selected commits, how far reading the selected
// one has got, and the file of it that is shown.
struct CommitView {
    static constexpr std::size_t kRecent = 8;
    std::vector<std::shared_ptr<const CommitChanges>> recent; // newest last
    std::string reading; // the commit the job reads
    Background<Result<CommitChanges>> job;
    // The commit whose changes could not be read, and why.
    std::optional<std::pair<std::string, std::string>> failed;
    std::optional<std::string> file; // the path shown of the selected commit
    double diff_scroll = 0;
    // A merge's files and diffs are those of its combined diff.
    bool combined = false;
    std::optional<CommitFileLoad> load;
};

// The commits the history list shows now, their lanes and lane count.
std::span<const HistoryEntry> shown_history(const WindowState& state);
const LaneLayout& shown_lanes(const WindowState& state);
std::size_t shown_lane_count(const WindowState& state);

// The selected commit of the list shown; null when there is none.
const HistoryEntry* selected_commit(const WindowState& state);
// Selects row `index` of the list shown: its details from the top, no file.
void select_commit_row(WindowState& state, std::size_t index);
// Selects the listed commit `id`; false when the list does not show it.
bool select_commit_id(WindowState& state, std::string_view id);

// The changes of commit `id` when they have been read.
const CommitChanges* changes_of(const WindowState& state, std::string_view id);
// Why the changes of `id` could not be read, if they could not.
const std::string* changes_failure(const WindowState& state, std::string_view id);
// Starts reading the selected commit's changes unless they are known or
// being read, and collects what the worker has sent. Called every update.
void follow_commit_changes(WindowState& state);
// Whether a read is under way.
bool commit_changes_pending(const WindowState& state);
// Reads the changes of `id` now, on this thread, unless they are known.
Result<const CommitChanges*> commit_changes_now(WindowState& state, const std::string& id);

// The files a commit's changes list as shown: a merge's combined diff when
// that is chosen, else the diff against the first parent; and their diffs.
const std::vector<StatusEntry>& shown_files(const WindowState& state, const CommitChanges& changes);
const std::vector<FileDiff>& shown_diffs(const WindowState& state, const CommitChanges& changes);
// Switches a merge between its first-parent and its combined diff, closing
// the file shown.
void toggle_combined(WindowState& state);

// Shows file `path` of the selected commit's changes (the diff from its
// top); false when the changes are not read or do not list it.
bool select_commit_file(WindowState& state, std::string_view path);
// Closes the diff of the selected commit's file.
void close_commit_file(WindowState& state);
// The diff shown of the selected commit, if a file of it is selected.
const FileDiff* selected_commit_diff(const WindowState& state);
// Starts reading the whole diff of the selected commit's file `path`, shown
// counted with digest `shown` (a large file).
void load_commit_file(WindowState& state, const std::string& path, std::uint64_t shown);

} // namespace git_client
