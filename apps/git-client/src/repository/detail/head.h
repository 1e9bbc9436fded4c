#pragma once
// HEAD and identity lookups shared by the operations.

#include "repository/detail/git_handles.h"
#include "repository/error.h"

#include <string>

namespace git_client {

// The commit HEAD resolves to, or null when HEAD does not resolve to a
// commit (no commits yet, or HEAD broken).
CommitPtr head_commit(git_repository* repo);

// The tree of HEAD's commit, or null when there is none.
TreePtr head_tree(git_repository* repo);

// The configured identity with the current time; `failure` is the outermost
// text when it is not configured.
Result<SignaturePtr> default_signature(git_repository* repo, const std::string& failure);

// The repository index.
Result<IndexPtr> repository_index(git_repository* repo);

} // namespace git_client
