// Staging, unstaging and discarding single hunks through libgit2's apply.

#include "repository/staging.h"

#include "repository/detail/filter_driver.h"
#include "repository/detail/head.h"
#include "repository/detail/open.h"
#include "repository/detail/pathspec.h"
#include "repository/detail/shown_diff.h"
#include "repository/detail/status.h"
#include "repository/detail/merge_state.h"
#include "repository/open.h"
#include "repository/status.h"
#include "repository/text.h"

#include <optional>
#include <vector>

namespace git_client {

namespace {

bool names_path(const git_diff_delta* delta, const std::string& path) {
    return view_of(delta->new_file.path) == path || view_of(delta->old_file.path) == path;
}

// Which delta of the diff holds the requested hunk, counting the hunks of the
// deltas that name the path in diff order.
struct HunkTarget {
    size_t ordinal = 0;    // among the deltas naming the path
    size_t first_hunk = 0; // number of the delta's first hunk
};

std::optional<HunkTarget> find_hunk(git_diff* diff, const std::string& path, size_t hunk) {
    std::vector<size_t> matching;
    const size_t deltas = git_diff_num_deltas(diff);
    for (size_t i = 0; i < deltas; ++i)
        if (names_path(git_diff_get_delta(diff, i), path))
            matching.push_back(i);
    // The common case, one changed file with the same mode: the hunk callback
    // alone finds the hunk, and when there is none libgit2 writes back what
    // was there. Counting hunks first would print the file's diff twice.
    if (matching.size() == 1) {
        const git_diff_delta* delta = git_diff_get_delta(diff, matching[0]);
        if (delta->status != GIT_DELTA_DELETED && delta->old_file.mode == delta->new_file.mode)
            return HunkTarget{0, 0};
    }
    size_t first = 0;
    for (size_t ordinal = 0; ordinal < matching.size(); ++ordinal) {
        git_patch* raw = nullptr;
        int rc = git_patch_from_diff(&raw, diff, matching[ordinal]);
        PatchPtr patch(raw);
        const size_t count = rc == 0 && patch ? git_patch_num_hunks(patch.get()) : 0;
        if (hunk >= first && hunk < first + count)
            return HunkTarget{ordinal, first};
        first += count;
    }
    return std::nullopt;
}

struct Selection {
    const std::string& path;
    size_t hunk;
    HunkTarget target;
    size_t ordinal = 0;
    size_t counter = 0;
    bool found = false;
};

// Only the delta holding the hunk is applied. libgit2 applies a deletion
// without offering its hunk, so a deletion counts as found when accepted.
int select_delta(const git_diff_delta* delta, void* payload) {
    auto* s = static_cast<Selection*>(payload);
    if (!names_path(delta, s->path))
        return 1;
    if (s->ordinal++ != s->target.ordinal)
        return 1;
    s->counter = s->target.first_hunk;
    if (delta->status == GIT_DELTA_DELETED)
        s->found = true;
    return 0;
}

int select_hunk(const git_diff_hunk*, void* payload) {
    auto* s = static_cast<Selection*>(payload);
    const bool take = s->counter++ == s->hunk;
    s->found = s->found || take;
    return take ? 0 : 1;
}

Error not_found(const std::string& path, size_t hunk) {
    return Error("hunk " + std::to_string(hunk) + " not found for " + path);
}

// Applies hunk `hunk` of `diff` (already limited to `path`) at `location`.
// Nothing is applied when the diff has no such hunk: libgit2 would still
// remove a deleted file from the index even when its delta is refused.
Status apply_hunk(git_repository* repo, git_diff* diff, git_apply_location_t location,
                  const std::string& path, size_t hunk, const std::string& failure) {
    auto target = find_hunk(diff, path, hunk);
    if (!target)
        return std::unexpected(not_found(path, hunk));
    Selection selection{path, hunk, *target};
    git_apply_options options = GIT_APPLY_OPTIONS_INIT;
    options.delta_cb = select_delta;
    options.hunk_cb = select_hunk;
    options.payload = &selection;
    if (int rc = git_apply(repo, diff, location, &options); rc < 0)
        return std::unexpected(git_failure(rc, failure));
    if (!selection.found)
        return std::unexpected(not_found(path, hunk));
    return {};
}

Result<size_t> find_shown_hunk(git_repository* repo, const std::string& path, bool staged,
                               size_t hunk, std::optional<Shown> shown) {
    if (!shown)
        return hunk;
    FileDiff now = GC_TRY(shown_file_diff(repo, path, staged));
    return shown_hunk_index(now, path, hunk, *shown);
}

git_diff_options path_diff_options(const ExactPathspec& only, unsigned flags) {
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.context_lines = 3;
    // Literal path: a file named "*.c" selects only itself.
    options.flags = flags | GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = only.array();
    return options;
}

} // namespace

Result<size_t> shown_hunk_index(const FileDiff& now, const std::string& path, size_t hunk,
                                Shown shown) {
    if (hunk < now.hunks.size() && now.hunks[hunk].digest == shown.digest)
        return hunk;
    for (size_t i = 0; i < now.hunks.size(); ++i)
        if (now.hunks[i].digest == shown.digest)
            return i;
    return std::unexpected(Error::changed_since_shown(path));
}

Status stage_hunk(const std::string& repo_path, const std::string& path, size_t hunk,
                  bool unstage, std::optional<Shown> shown) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    GC_TRY(refuse_unmerged(repo.get(), path));
    GC_TRY(refuse_submodule(repo.get(), path));
    if (unstage)
        GC_TRY(refuse_staged_rename(repo.get(), path));
    hunk = GC_TRY(find_shown_hunk(repo.get(), path, unstage, hunk, shown));
    if (!unstage && is_untracked(repo.get(), path)) {
        IndexPtr index = GC_TRY(repository_index(repo.get()));
        if (int rc = git_index_add_bypath(index.get(), path.c_str()); rc < 0)
            return std::unexpected(git_failure(rc, "git add " + path));
        if (int rc = git_index_write(index.get()); rc < 0)
            return std::unexpected(git_plain(rc));
        return {};
    }
    ExactPathspec only(path);
    git_diff* raw = nullptr;
    int rc;
    if (unstage) {
        git_diff_options options = path_diff_options(only, GIT_DIFF_REVERSE);
        auto tree = head_tree(repo.get());
        if (!tree)
            return std::unexpected(std::move(tree).error().context("diff HEAD..index for unstage"));
        git_tree* base = *tree ? tree->value().get() : nullptr;
        rc = git_diff_tree_to_index(&raw, repo.get(), base, nullptr, &options);
    } else {
        git_diff_options options =
            path_diff_options(only, GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS);
        rc = git_diff_index_to_workdir(&raw, repo.get(), nullptr, &options);
    }
    DiffPtr diff(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, unstage ? "diff HEAD..index for unstage"
                                                       : "diff index..workdir for stage"));
    const std::string mode = unstage ? "(reverse)" : "";
    return apply_hunk(repo.get(), diff.get(), GIT_APPLY_LOCATION_INDEX, path, hunk,
                      "git apply " + mode + " hunk " + std::to_string(hunk) + " of " + path);
}

Status unstage_hunk(const std::string& repo_path, const std::string& path, size_t hunk,
                    std::optional<Shown> shown) {
    return stage_hunk(repo_path, path, hunk, true, shown);
}

Status discard_hunk(const std::string& repo_path, const std::string& path, size_t hunk,
                    std::optional<Shown> shown) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    GC_TRY(refuse_unmerged(repo.get(), path));
    GC_TRY(refuse_submodule(repo.get(), path));
    hunk = GC_TRY(find_shown_hunk(repo.get(), path, false, hunk, shown));
    const std::string failure = "git discard hunk " + std::to_string(hunk) + " of " + path;
    // libgit2 writes the result through a checkout that cannot name a path
    // containing a backslash: it would report success and change nothing.
    if (path.find('\\') != std::string::npos)
        return std::unexpected(
            Error(failure, {"a path containing a backslash cannot be changed hunk by hunk"}));
    // The diff shows the file as its filter driver stores it; writing a hunk
    // back would put the stored form into the work tree.
    if (has_driver_filter(repo.get(), path))
        return fail(display_path(path) +
                    " goes through a filter driver: its hunks cannot be discarded exactly; "
                    "discard the whole file instead");
    ExactPathspec only(path);
    git_diff_options options = path_diff_options(only, GIT_DIFF_REVERSE);
    git_diff* raw = nullptr;
    int rc = git_diff_index_to_workdir(&raw, repo.get(), nullptr, &options);
    DiffPtr diff(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "diff index..workdir for discard"));
    return apply_hunk(repo.get(), diff.get(), GIT_APPLY_LOCATION_WORKDIR, path, hunk, failure);
}

} // namespace git_client
