/*
 * Keeps the history list's selection and the changes of selected commits, read on Background
 * workers. follow_commit_changes, called every update, calls collect to move finished reads into
 * CommitView::recent or CommitView::failed. It then starts a read for the selected commit when
 * nothing is known about it. changes_of and changes_failure answer from those two fields. A large
 * file's full diff is read separately into CommitView::load and replaces the counted diff only
 * while listed_commit_file still shows that file with the same digest. Without a repository path,
 * changes are built synchronously from the sample diffs instead.
 */
#include "app/window/commit_view.h"

#include "app/window/window_state.h"

#include <algorithm>

namespace git_client {

namespace {

// The demonstration commits list their files; their diffs are the sample's.
CommitChanges demo_changes(const WindowState& state, const HistoryEntry& entry) {
    CommitChanges changes;
    changes.id = entry.id;
    changes.merge = entry.parents.size() > 1;
    for (const StatusEntry& file : entry.files) {
        // The staged diff of the path is preferred, then the unstaged one; a file with neither
        // gets a diff parsed from empty text.
        const FileDiff* diff = find_diff(state.diffs, file.path, true);
        if (!diff)
            diff = find_diff(state.diffs, file.path, false);
        changes.files.push_back(file);
        changes.diffs.push_back(diff ? *diff
                                     : parse_file_diff(file.path, language_key(file.path), ""));
    }
    return changes;
}

void remember(WindowState& state, CommitChanges changes) {
    auto& recent = state.commit_view.recent;
    // An older entry for the same id is removed first, so each id appears once and a re-read
    // commit moves to the newest end.
    std::erase_if(recent, [&](const auto& c) { return c->id == changes.id; });
    recent.push_back(std::make_shared<const CommitChanges>(std::move(changes)));
    // The list holds at most kRecent (8) entries: adding a ninth drops the front, the one
    // remembered longest ago.
    if (recent.size() > CommitView::kRecent)
        recent.erase(recent.begin());
}

void collect(WindowState& state) {
    CommitView& view = state.commit_view;
    if (!view.job.started())
        return;
    for (auto& result : view.job.take()) {
        if (result) {
            remember(state, std::move(*result));
        } else if (result.error().display() != "cancelled") {
            view.failed.emplace(view.reading, result.error().chain());
        }
    }
    // After a finished job has been taken from, the job is cancelled and `reading` cleared, so a
    // later selection of the same commit can start again.
    if (view.job.finished()) {
        // A job that ended without sending anything could not be started.
        if (!changes_of(state, view.reading) && !view.failed)
            view.failed.emplace(view.reading, "the changes could not be read");
        view.job.cancel();
        view.reading.clear();
    }
}

} // namespace

std::span<const HistoryEntry> shown_history(const WindowState& state) {
    // While a search is active, its results replace the window's history, and the lane functions
    // below switch in the same way.
    if (search_active(state))
        return state.search.results;
    return state.snapshot.history;
}

const LaneLayout& shown_lanes(const WindowState& state) {
    return search_active(state) ? state.search.lanes : state.lanes;
}

std::size_t shown_lane_count(const WindowState& state) {
    return search_active(state) ? state.search.lanes.lane_count : state.snapshot.lane_count;
}

const HistoryEntry* selected_commit(const WindowState& state) {
    auto history = shown_history(state);
    // An index past the end of the shown list, for example after a search shrinks it, yields null
    // rather than a row.
    return state.commit_selection < history.size() ? &history[state.commit_selection] : nullptr;
}

void select_commit_row(WindowState& state, std::size_t index) {
    // The open file is closed only when the row actually changes; both scroll positions go back to
    // the top either way.
    if (index != state.commit_selection)
        state.commit_view.file.reset();
    state.commit_selection = index;
    state.commit_scroll = 0;
    state.commit_view.diff_scroll = 0;
}

bool select_commit_id(WindowState& state, std::string_view id) {
    auto history = shown_history(state);
    for (std::size_t i = 0; i < history.size(); ++i) {
        if (history[i].id == id) {
            select_commit_row(state, i);
            return true;
        }
    }
    return false;
}

const CommitChanges* changes_of(const WindowState& state, std::string_view id) {
    for (const auto& changes : state.commit_view.recent)
        if (changes->id == id)
            return changes.get();
    return nullptr;
}

const std::string* changes_failure(const WindowState& state, std::string_view id) {
    const auto& failed = state.commit_view.failed;
    return failed && failed->first == id ? &failed->second : nullptr;
}

namespace {

// The selected commit's file shown as its changes hold it, and its entry.
std::pair<const StatusEntry*, const FileDiff*> listed_commit_file(const WindowState& state) {
    const HistoryEntry* entry = selected_commit(state);
    const CommitChanges* changes = entry ? changes_of(state, entry->id) : nullptr;
    // Both null when the selected commit's changes are not read yet or no file is open; the loop
    // also stops at the shorter of the two lists.
    if (!changes || !state.commit_view.file)
        return {nullptr, nullptr};
    const auto& files = shown_files(state, *changes);
    const auto& diffs = shown_diffs(state, *changes);
    for (std::size_t i = 0; i < files.size() && i < diffs.size(); ++i)
        if (files[i].path == *state.commit_view.file)
            return {&files[i], &diffs[i]};
    return {nullptr, nullptr};
}

// Whether `load` is of the file shown now, as it was counted when asked for.
bool load_is_shown(const WindowState& state, const CommitFileLoad& load) {
    const HistoryEntry* entry = selected_commit(state);
    const FileDiff* counted = listed_commit_file(state).second;
    // All of these must hold: the listed diff is large, and the commit, the path and the counted
    // digest still match the ones the load was asked for.
    return entry && counted && counted->large && entry->id == load.id &&
           counted->path == load.path && counted->digest == load.shown;
}

} // namespace

void follow_commit_changes(WindowState& state) {
    collect(state);
    // The whole diff of a large file, while its file is the one shown.
    if (auto& load = state.commit_view.load) {
        for (auto& result : load->job.take()) {
            if (result) {
                // It stands for the counted diff: the same counts and digest.
                load->diff = std::move(*result);
                // The large flag is copied from the diff now listed, if one is still listed.
                if (const FileDiff* counted = listed_commit_file(state).second)
                    load->diff->large = counted->large;
                load->diff->digest = load->shown;
            } else {
                state.error = "diff of " + load->path + ": " + result.error().display();
            }
        }
        if (load->job.started() && load->job.finished())
            load->job.cancel();
        // The load is dropped when its file is no longer the one shown, or when its job is not
        // started and no diff has arrived, as after an error.
        if (!load_is_shown(state, *load) || (!load->job.started() && !load->diff))
            load.reset();
    }
    const HistoryEntry* entry = selected_commit(state);
    CommitView& view = state.commit_view;
    // Only the history screen shows a commit's changes.
    if (!entry || state.screen != Screen::History || changes_of(state, entry->id) || changes_failure(state, entry->id) ||
        view.reading == entry->id)
        return;
    // With no repository the demonstration changes are made at once, so no job is started and
    // `reading` stays empty.
    if (!state.repository_path) {
        remember(state, demo_changes(state, *entry));
        return;
    }
    // Another commit was selected: the read under way is no longer wanted.
    view.failed.reset();
    view.reading = entry->id;
    // The worker receives the cancel flag, so read_commit_changes can stop early when the job is
    // cancelled.
    view.job = Background<Result<CommitChanges>>::start(
        "git-history", [path = *state.repository_path, id = entry->id](
                           const std::atomic<bool>& cancelled,
                           const Background<Result<CommitChanges>>::Emit& emit) {
            emit(read_commit_changes(path, id, &cancelled));
        });
}

bool commit_changes_pending(const WindowState& state) {
    // True while either the selected commit's changes or a large file's whole diff is still being
    // read.
    return state.commit_view.job.started() ||
           (state.commit_view.load && state.commit_view.load->job.started());
}

Result<const CommitChanges*> commit_changes_now(WindowState& state, const std::string& id) {
    // Results already sent by the worker are collected first, so a read that has finished is not
    // repeated on this thread.
    collect(state);
    if (const CommitChanges* known = changes_of(state, id))
        return known;
    if (!state.repository_path) {
        // Only a commit in the shown history can get demonstration changes; any other id fails.
        for (const HistoryEntry& entry : shown_history(state))
            if (entry.id == id)
                remember(state, demo_changes(state, entry));
        if (const CommitChanges* known = changes_of(state, id))
            return known;
        return fail("commit is not in the history");
    }
    // No cancel flag is passed here, so the read runs to the end on the calling thread.
    auto changes = read_commit_changes(*state.repository_path, id);
    if (!changes)
        return std::unexpected(std::move(changes).error());
    remember(state, std::move(*changes));
    // The pointer is looked up again in `recent`, because remember moved the changes into a shared
    // entry there.
    return changes_of(state, id);
}

const std::vector<StatusEntry>& shown_files(const WindowState& state,
                                           const CommitChanges& changes) {
    // The combined lists are used only for a merge; for a commit with one parent the choice has no
    // effect.
    return state.commit_view.combined && changes.merge ? changes.combined_files : changes.files;
}

const std::vector<FileDiff>& shown_diffs(const WindowState& state, const CommitChanges& changes) {
    return state.commit_view.combined && changes.merge ? changes.combined_diffs : changes.diffs;
}

void toggle_combined(WindowState& state) {
    state.commit_view.combined = !state.commit_view.combined;
    // The open file is closed because the file and diff lists change with the mode.
    close_commit_file(state);
}

bool select_commit_file(WindowState& state, std::string_view path) {
    const HistoryEntry* entry = selected_commit(state);
    const CommitChanges* changes = entry ? changes_of(state, entry->id) : nullptr;
    if (!changes)
        return false;
    for (const StatusEntry& file : shown_files(state, *changes)) {
        if (file.path == path) {
            // The path is taken from the listed entry, so it is compared against later in the same
            // form as the list holds it.
            state.commit_view.file = file.path;
            state.commit_view.diff_scroll = 0;
            return true;
        }
    }
    return false;
}

void close_commit_file(WindowState& state) {
    state.commit_view.file.reset();
    state.commit_view.diff_scroll = 0;
}


const FileDiff* selected_commit_diff(const WindowState& state) {
    const auto& load = state.commit_view.load;
    // The loaded whole diff is used only once it has arrived and still belongs to the file shown;
    // otherwise the counted diff is returned.
    if (load && load->diff && load_is_shown(state, *load))
        return &*load->diff;
    return listed_commit_file(state).second;
}

void load_commit_file(WindowState& state, const std::string& path, std::uint64_t shown) {
    const HistoryEntry* entry = selected_commit(state);
    const auto [file, counted] = listed_commit_file(state);
    // Nothing starts unless the listed file is that path, its diff is large, and its digest still
    // equals `shown`, so a stale request is ignored.
    if (!state.repository_path || !entry || !counted || counted->path != path ||
        counted->digest != shown || !counted->large)
        return;
    CommitFileLoad load;
    load.id = entry->id;
    load.path = path;
    load.shown = shown;
    load.job = Background<Result<FileDiff>>::start(
        "git-commit-file", [repo = *state.repository_path, id = entry->id, path,
                            old_path = file->old_path](const std::atomic<bool>&,
                                                       const auto& emit) {
            emit(read_commit_file_diff(repo, id, path, old_path));
        });
    // Any earlier load is replaced by this one.
    state.commit_view.load = std::move(load);
}

} // namespace git_client
