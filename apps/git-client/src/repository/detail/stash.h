#pragma once
// Reading the stash list from an open repository.

#include "repository/stash.h"

#include <git2.h>

#include <vector>

namespace git_client {

// The stash list, newest first.
std::vector<StashEntry> read_stashes(git_repository* repo);

} // namespace git_client
