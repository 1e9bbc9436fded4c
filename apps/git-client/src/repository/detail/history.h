#pragma once
// Reading the history window from an open repository.

#include "repository/history.h"

#include <git2.h>

#include <vector>

namespace git_client {

// Reads the history window of an open repository, newest first, topological
// and time order; failures only shrink it. The window is walked through the
// commit-graph where the repository has one that matches it; a graph found
// not to match is set aside for the rest of the handle's life, so nothing
// read through the handle trusts it.
std::vector<HistoryEntry> read_history(git_repository* repo);

} // namespace git_client
