#include "repository/snapshot.h"

#include "repository/detail/diff_extract.h"
#include "repository/detail/diff_reuse.h"
#include "repository/detail/head.h"
#include "repository/detail/history.h"
#include "repository/detail/history_key.h"
#include "repository/detail/merge_state.h"
#include "repository/detail/open.h"
#include "repository/detail/pathspec.h"
#include "repository/detail/refs.h"
#include "repository/detail/stash.h"
#include "repository/detail/status.h"
#include "repository/detail/text.h"
#include "repository/text.h"

namespace git_client {

namespace {

std::string config_string(git_config* config, const char* key) {
    Buf value;
    if (git_config_get_string_buf(&value.value, config, key) < 0)
        return {};
    return lossy_utf8(std::string_view(value.value.ptr, value.value.size));
}

void read_identity(git_repository* repo, RepositorySnapshot& snapshot) {
    git_config* raw = nullptr;
    int rc = git_repository_config(&raw, repo);
    ConfigPtr config(raw);
    if (rc < 0)
        return;
    snapshot.user_name = config_string(config.get(), "user.name");
    snapshot.user_email = config_string(config.get(), "user.email");
}

void read_workdir(git_repository* repo, RepositorySnapshot& snapshot) {
    auto workdir = workdir_path(repo);
    if (!workdir)
        return;
    snapshot.path = lossy_utf8(*workdir);
    std::string_view path = snapshot.path;
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    snapshot.name = last.empty() ? "repository" : std::string(last);
}

void extract_workdir_diff(git_repository* repo, Loaded& loaded, const DiffReuse& reuse) {
    // The status has just compared every tracked file with the work tree:
    // the diff looks again only at the paths it found changed, rather than
    // walk the work tree a second time. Untracked files are read only when
    // shown.
    std::vector<std::string> changed;
    changed.reserve(loaded.snapshot.unstaged.size());
    for (const StatusEntry& entry : loaded.snapshot.unstaged)
        changed.push_back(entry.path);
    if (!changed.empty()) {
        ExactPathList only(std::move(changed));
        git_diff_options options = snapshot_diff_options(false);
        options.flags &=
            ~std::uint32_t(GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS);
        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
        options.pathspec = only.array();
        git_diff* raw = nullptr;
        int rc = git_diff_index_to_workdir(&raw, repo, nullptr, &options);
        DiffPtr diff(raw);
        if (rc == 0)
            extract_diffs(repo, diff.get(), loaded.snapshot, loaded.diffs, false, false, &reuse);
    }
    extract_conflict_diffs(repo, loaded.snapshot, loaded.diffs);
}

void extract_staged_diff(git_repository* repo, Loaded& loaded, const DiffReuse& reuse) {
    // A bare repository has no index of its own: diffing HEAD against it
    // would list every file as deleted.
    if (git_repository_is_bare(repo))
        return;
    // A HEAD that cannot be read leaves the staged diffs out: diffing against
    // an empty tree would show every file as added.
    auto tree = head_tree(repo);
    if (!tree)
        return;
    // Only the paths the status found staged (both names of a rename) or
    // conflicted are compared, so unchanged folders of HEAD are not read.
    std::vector<std::string> staged;
    for (const StatusEntry& entry : loaded.snapshot.staged) {
        staged.push_back(entry.path);
        if (entry.old_path)
            staged.push_back(*entry.old_path);
    }
    for (const StatusEntry& entry : loaded.snapshot.unstaged)
        if (entry.kind == ChangeKind::Conflicted)
            staged.push_back(entry.path);
    if (staged.empty())
        return;
    ExactPathList only(std::move(staged));
    // Renames are found as the status list finds them, so a staged rename's
    // diff is filed under its new name with the old one beside it.
    auto diff = staged_diff_with_renames(repo, *tree ? tree->value().get() : nullptr, &only);
    if (diff)
        extract_diffs(repo, diff->get(), loaded.snapshot, loaded.diffs, true, false, &reuse);
}

} // namespace

Result<Loaded> load_snapshot(const std::string& path, const RepositorySnapshot* previous,
                             size_t history_limit, const PreviousDiffs* previous_diffs) {
    const std::int64_t started = wall_clock_ns();
    RepositoryPtr repo = GC_TRY(open_for_operation(path));
    git_repository* r = repo.get();
    // An index that cannot be read would show a repository without changes;
    // it is refused, saying why, instead.
    if (!git_repository_is_bare(r)) {
        git_index* raw = nullptr;
        int rc = git_repository_index(&raw, r);
        IndexPtr index(raw);
        if (rc == 0)
            rc = git_index_read(index.get(), false);
        if (rc < 0)
            return std::unexpected(
                Error("no usable git repository at or above " + path,
                      {"its index cannot be read: " + git_error_text(rc) +
                       " (if git wrote it with a split index, git update-index "
                       "--no-split-index writes it plainly)"}));
    }
    Loaded loaded;
    RepositorySnapshot& snapshot = loaded.snapshot;
    read_workdir(r, snapshot);
    read_identity(r, snapshot);
    snapshot.branch = current_branch_text(r);
    snapshot.operation = read_operation_state(r);
    StatusLists status = read_status(r);
    snapshot.staged = std::move(status.staged);
    snapshot.unstaged = std::move(status.unstaged);
    snapshot.untracked = std::move(status.untracked);
    // Diffs of files unchanged since the previous load are taken over, while
    // nothing that steers diffing changed either.
    loaded.sources.environment = diff_environment(r);
    const bool same_environment =
        previous_diffs && previous_diffs->diffs && previous_diffs->sources &&
        previous_diffs->sources->environment == loaded.sources.environment;
    const DiffReuse reuse{&loaded.sources, same_environment ? previous_diffs : nullptr, started};
    extract_workdir_diff(r, loaded, reuse);
    extract_staged_diff(r, loaded, reuse);
    snapshot.history_key = history_key(r);
    if (previous && !snapshot.history_key.empty() &&
        previous->history_key == snapshot.history_key) {
        snapshot.history = previous->history;
        snapshot.lane_count = previous->lane_count;
        // Tag objects never change, so the same references name the same tags.
        snapshot.tags = previous->tags;
    } else {
        snapshot.history = read_history(r, history_limit);
        refresh_lanes(snapshot);
        snapshot.tags = read_tags(r);
    }
    snapshot.branches = read_branches(r, snapshot.branch);
    snapshot.stashes = read_stashes(r);
    snapshot.remotes = read_remotes(r);
    return loaded;
}

Result<HistoryWindow> load_history(const std::string& path, size_t limit) {
    RepositoryPtr repo = GC_TRY(open_for_operation(path));
    HistoryWindow window;
    window.history_key = history_key(repo.get());
    window.history = read_history(repo.get(), limit);
    return window;
}

Result<std::string> resolve_commit(const std::string& path, const std::string& revision) {
    RepositoryPtr repo = GC_TRY(open_for_operation(path));
    const std::string context = "no commit named " + revision;
    if (revision.empty() || revision.find('\0') != std::string::npos)
        return fail(context);
    git_object* raw = nullptr;
    if (int rc = git_revparse_single(&raw, repo.get(), revision.c_str()); rc < 0)
        return std::unexpected(git_failure(rc, context));
    ObjectPtr object(raw);
    git_object* raw_commit = nullptr;
    if (int rc = git_object_peel(&raw_commit, object.get(), GIT_OBJECT_COMMIT); rc < 0)
        return std::unexpected(git_failure(rc, context));
    ObjectPtr commit(raw_commit);
    return hex_id(*git_object_id(commit.get()));
}

LaneLayout refresh_lanes(RepositorySnapshot& snapshot) {
    LaneLayout layout = assign_lanes(snapshot.history);
    snapshot.lane_count = layout.lane_count;
    return layout;
}

} // namespace git_client
