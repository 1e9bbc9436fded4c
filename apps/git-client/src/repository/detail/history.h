#pragma once
// Reading the history window from an open repository.

#include "repository/history.h"

#include <git2.h>

#include <vector>

namespace git_client {

// Reads the history window of an open repository, newest first, topological
// and time order; failures only shrink it.
std::vector<HistoryEntry> read_history(git_repository* repo);

} // namespace git_client
