#pragma once
// Ending a merge that git left waiting for its commit without committing it,
// and what a conflicted file still holds.

#include "repository/error.h"

#include <string>

namespace git_client {

// Puts the index and the files the merge touched back as they were before
// it, and ends the merge, as `git merge --abort` does: work-tree changes
// that were there before the merge stay. Refused, changing nothing, when a
// file the merge touched (other than a conflicted one) has changes since
// the merge that are not staged, or one it deleted is back.
Status abort_merge(const std::string& repo_path);

// Whether the work-tree file at `path` still holds a conflict marker line
// ("<<<<<<< ", "=======", ">>>>>>> " at the start of a line); false when it
// cannot be read.
bool has_conflict_markers(const std::string& repo_path, const std::string& path);

} // namespace git_client
