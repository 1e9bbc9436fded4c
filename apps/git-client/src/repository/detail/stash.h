#pragma once
// Reading the stash list and the index's conflicts from an open repository.

#include "repository/error.h"
#include "repository/stash.h"

#include <git2.h>

#include <string>
#include <vector>

namespace git_client {

// The stash list, newest first.
std::vector<StashEntry> read_stashes(git_repository* repo);


} // namespace git_client
