#pragma once
// Reading the history window from an open repository.

#include "repository/detail/parent_overrides.h"
#include "repository/history.h"

#include <git2.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace git_client {

// Reads the history window of an open repository, newest first, topological
// and time order; failures only shrink it. The window is walked through the
// commit-graph where the repository has one that matches it; a graph found
// not to match is set aside for the rest of the handle's life, so nothing
// read through the handle trusts it.
std::vector<HistoryEntry> read_history(git_repository* repo, size_t limit = kHistoryWindow);

// The labels of every reference with a direct target, by target id, HEAD
// first.
using LabelMap = std::unordered_map<std::string, std::vector<RefLabel>>;
LabelMap read_labels(git_repository* repo);

// The commits the history starts from: HEAD (or every local branch when HEAD
// names no commit) and every branch, tags peeled.
std::vector<git_oid> history_starts(git_repository* repo);

// The entry of one commit, with the parents git reads; no labels, lane 0.
HistoryEntry history_entry(const git_commit* commit, const git_oid& id,
                           const ParentOverrides& overrides);

} // namespace git_client
