#pragma once
// Reading and ending what git has left in progress, and the conflicts it
// left in the index.

#include "repository/error.h"
#include "repository/merge_state.h"

#include <git2.h>

#include <string>
#include <vector>

namespace git_client {

OperationState read_operation_state(git_repository* repo);

// Paths with conflict entries in the repository's index, in index order.
Result<std::vector<std::string>> conflicted_paths(git_repository* repo);

// Refuses a hunk operation or a discard on an unmerged path: its conflict is
// resolved in the file and the file staged whole.
Status refuse_unmerged(git_repository* repo, const std::string& path);

// The commits a merge in progress brings in (MERGE_HEAD, in order).
Result<std::vector<git_oid>> merge_heads(git_repository* repo);

// Ends a merge once its commit exists: the files git removes when it
// commits a merge are gone afterwards.
Status finish_merge(git_repository* repo);

} // namespace git_client
