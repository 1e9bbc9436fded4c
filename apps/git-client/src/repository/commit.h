#pragma once
// Committing the staged changes.

#include "repository/error.h"

#include <optional>
#include <string>
#include <string_view>

namespace git_client {

struct RepositorySnapshot;

// Commits the index on HEAD with the configured identity as author and
// committer, the message stored exactly as given; returns the new commit's
// short id. During a merge the commit also has every merged commit as a
// parent, a blank message stands for the merge's prepared one, and the merge
// ends with the commit. Refused with unmerged paths, and while a rebase,
// cherry-pick, revert or git am is in progress. The repository's
// pre-commit, prepare-commit-msg and commit-msg hooks run first, as git runs
// them (a failing one stops the commit with its output as the error; an edit
// of the message is kept), and post-commit runs after.
Result<std::string> create_commit(const std::string& repo_path, const std::string& message);

// Replaces HEAD's commit by one of the staged tree with `message`, the same
// parents and the same author (name, address and date), as git commit
// --amend does; the committer is the configured identity, now. The hooks run
// as for a commit. Refused on a branch without commits and while a merge,
// rebase, cherry-pick, revert or git am is in progress. Returns the new
// commit's short id.
Result<std::string> amend_commit(const std::string& repo_path, const std::string& message);

// The upstream of the checked-out branch ("origin/main") when it already
// has HEAD's commit; nothing on a detached HEAD, without an upstream, or when
// the commit is not on it yet.
Result<std::optional<std::string>> upstream_holding_head(const std::string& repo_path);

// The message of HEAD's commit, as stored.
Result<std::string> head_message(const std::string& repo_path);

// Refuses a message git cannot store as given: one holding a NUL character.
Status check_message_text(std::string_view message);

// Whether the window's commit box may commit: something is staged and the
// message is not blank, or a merge is in progress and has a message.
bool commit_allowed(const RepositorySnapshot& snapshot, std::string_view message);

} // namespace git_client
