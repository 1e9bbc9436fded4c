#pragma once
// What one commit changed: its files with their line counts, and each file's
// diff, against its first parent (a root commit against the empty tree).
// Renames are found as git finds them by default.

#include "repository/diff.h"
#include "repository/error.h"
#include "repository/status.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

struct CommitChanges {
    std::string id;                // the commit's full hex id
    std::vector<StatusEntry> files; // in git's order; area is unused
    std::vector<FileDiff> diffs;    // one per file, in the same order
    bool merge = false;            // diffed against the first of several parents
    // A merge's combined diff, as git show gives it: the files that differ
    // from every parent and the hunks where the result is neither side as
    // it was. Empty for other commits.
    std::vector<StatusEntry> combined_files;
    std::vector<FileDiff> combined_diffs;

    bool operator==(const CommitChanges&) const = default;
};

// Reads the changes of commit `id` (a full hex id) in the repository at or
// above `repo_path`. The parents are those git reads (a shallow boundary is a
// root). Setting `cancel` makes it give up between files with the error
// "cancelled".
Result<CommitChanges> read_commit_changes(const std::string& repo_path, const std::string& id,
                                          const std::atomic<bool>* cancel = nullptr);

// The whole diff of file `path` (once `old_path`, for a rename) in commit
// `id`, against its first parent, however large: a large file's changes
// list it counted, not diffed.
Result<FileDiff> read_commit_file_diff(const std::string& repo_path, const std::string& id,
                                       const std::string& path,
                                       const std::optional<std::string>& old_path);

} // namespace git_client
