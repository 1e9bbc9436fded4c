#pragma once
// Branch operations: create, check out, delete.

#include "repository/error.h"

#include <cstddef>
#include <optional>
#include <string>

namespace git_client {

// Git's rules for a branch name (refs/heads/<name> must be a valid reference
// name); the failure says why it is refused.
Status check_branch_name(const std::string& name);

// Creates local branch `name` at `start` (any revision) or at HEAD, and
// checks it out when `checkout` is set; the branch stays created when the
// checkout fails. Names Git would refuse are refused before anything is
// created.
Status create_branch(const std::string& repo_path, const std::string& name,
                     const std::optional<std::string>& start, bool checkout);

// Checks out `name` without overwriting local changes. A local branch of that
// name comes first and becomes HEAD. A remote-tracking branch ("origin/topic")
// without a local branch of its name, or a name that only one remote-tracking
// branch has ("topic"), creates that local branch tracking it, as git checkout
// topic does. Any other revision that names a commit detaches HEAD there.
// Anything else (a tree, a blob) fails before the work tree is touched.
Status checkout_branch(const std::string& repo_path, const std::string& name);

// How many commits deleting local branch `name` would lose: those reachable
// from it and from no other branch, tag, remote-tracking branch or HEAD.
Result<std::size_t> commits_only_on_branch(const std::string& repo_path, const std::string& name);

// Renames local branch `name` to `new_name`, its upstream and reflog going
// with it (HEAD follows when it is the checked-out branch), as git branch -m
// does; an existing branch of the new name is not overwritten.
Status rename_branch(const std::string& repo_path, const std::string& name,
                     const std::string& new_name);

// Deletes a local branch other than the checked-out one.
Status delete_branch(const std::string& repo_path, const std::string& name);

// "1 commit" / "3 commits".
std::string commit_count_text(std::size_t count);

} // namespace git_client
