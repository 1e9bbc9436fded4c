/*
 * Chooses how a file's diff is produced for display. Tracked or staged files go straight to
 * current_file_diff. An untracked work-tree file above kLargeFileLimit gets a placeholder diff
 * instead of being read.
 */
#include "repository/detail/shown_diff.h"

#include "repository/detail/diff_extract.h"
#include "repository/detail/large_diff.h"
#include "repository/detail/open.h"
#include "repository/detail/status.h"
#include "repository/open.h"
#include "repository/status.h"

namespace git_client {

namespace {

// The size of a regular work-tree file over the limit, if it is one.
std::optional<std::uint64_t> oversized(git_repository* repo, const std::string& path) {
    auto size = worktree_file_size(repo, path);
    // A file exactly at the limit is not oversized, nor is one with no size.
    if (!size || *size <= kLargeFileLimit)
        return std::nullopt;
    return size;
}

} // namespace

Result<FileDiff> shown_file_diff(git_repository* repo, const std::string& path, bool staged) {
    const bool untracked = !staged && is_untracked(repo, path);
    if (!untracked)
        return current_file_diff(repo, path, staged, false);
    if (auto size = oversized(repo, path)) {
        FileDiff diff = oversized_file_diff(path, *size);
        // Marked new because an untracked file has no earlier version.
        diff.is_new = true;
        return diff;
    }
    return current_file_diff(repo, path, false, true);
}

Result<FileDiff> untracked_file_diff(const std::string& repo_path, const std::string& path) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    return shown_file_diff(repo.get(), path, false);
}

Result<FileDiff> full_file_diff(const std::string& repo_path, const std::string& path,
                                bool staged) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    // Differs from the shown diff by the extra final true argument, and it skips the untracked and
    // size checks.
    return current_file_diff(repo.get(), path, staged, false, true);
}

} // namespace git_client
