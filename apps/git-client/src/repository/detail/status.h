#pragma once
// Reading the status lists from an open repository.

#include "repository/detail/git_handles.h"
#include "repository/detail/pathspec.h"
#include "repository/error.h"
#include "repository/status.h"

#include <git2.h>

#include <optional>
#include <string>

namespace git_client {

// The three lists of the repository's status, in libgit2's order. A status
// that cannot be read gives three empty lists.
StatusLists read_status(git_repository* repo);

// True when libgit2 reports `path` as new in the working tree and not new in
// the index; false also when the status cannot be read.
bool is_untracked(git_repository* repo, const std::string& path);

// Refuses a hunk operation or a discard on a submodule: its change is the
// commit checked out inside it, which only work in the submodule changes.
Status refuse_submodule(git_repository* repo, const std::string& path);

// HEAD (nothing on an unborn branch) against the index with renames found
// as git status finds them; with `only`, limited to those paths.
Result<DiffPtr> staged_diff_with_renames(git_repository* repo, git_tree* head,
                                         const ExactPathList* only = nullptr);

// The old name when `path` is staged as the new name of a rename; nothing
// when it is not.
Result<std::optional<std::string>> staged_rename_source(git_repository* repo,
                                                        const std::string& path);

// Refuses unstaging part of a staged rename: only the whole rename (both
// names) can be unstaged.
Status refuse_staged_rename(git_repository* repo, const std::string& path);

} // namespace git_client
