#pragma once
// HEAD and identity lookups shared by the operations.

#include "repository/detail/git_handles.h"
#include "repository/error.h"

#include <optional>
#include <string>

namespace git_client {

// The commit HEAD resolves to; nothing when the current branch has no
// commits yet. A HEAD that cannot be read or does not lead to a commit is an
// error, never taken for an empty history.
Result<std::optional<CommitPtr>> head_commit(git_repository* repo);

// The tree of HEAD's commit; nothing when the current branch has no commits
// yet, an error as for head_commit.
Result<std::optional<TreePtr>> head_tree(git_repository* repo);

// The configured identity with the current time; `failure` is the outermost
// text when it is not configured.
Result<SignaturePtr> default_signature(git_repository* repo, const std::string& failure);

// The repository index.
Result<IndexPtr> repository_index(git_repository* repo);

} // namespace git_client
