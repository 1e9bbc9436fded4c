#pragma once
// Reading branches, tags and remotes from an open repository.

#include "repository/refs.h"

#include <git2.h>

#include <functional>
#include <string>
#include <vector>

namespace git_client {

// The snapshot's branch field: the current branch's short name, or
// "(no commits yet)", "detached @ <short id>", "HEAD".
std::string current_branch_text(git_repository* repo);

// Calls `visit` with every branch of the kinds `which` selects, in libgit2's
// iteration order; branches that cannot be read are skipped.
void for_each_branch(git_repository* repo, git_branch_t which,
                     const std::function<void(git_reference*, git_branch_t)>& visit);

// Local and remote-tracking branches in libgit2's order. `current` is the
// snapshot's branch field.
std::vector<BranchEntry> read_branches(git_repository* repo, const std::string& current);

std::vector<TagEntry> read_tags(git_repository* repo);

std::vector<RemoteEntry> read_remotes(git_repository* repo);

} // namespace git_client
