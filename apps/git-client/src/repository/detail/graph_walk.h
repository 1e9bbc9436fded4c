#pragma once
// The history window from the commit-graph's generation numbers: an
// incremental topological walk whose cost follows the window, not the
// repository. Only commits that can still be listed are read.

#include "repository/detail/commit_graph.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/parent_overrides.h"
#include "repository/error.h"

#include <git2.h>

#include <cstddef>
#include <span>
#include <vector>

namespace git_client {

struct GraphWindow {
    std::vector<CommitPtr> commits; // the window, newest first
    size_t commits_read = 0;        // commits whose parents the walk looked at
};

// At most `limit` commits reachable from `tips` (commit ids), each after all
// of its children and, among the commits whose children are all listed, the
// newest by commit time first (ties in the order they became listable).
// Commits missing from the graph are read through libgit2. Every commit
// whose graph record the walk relied on is checked against its object: any
// disagreement fails, and the caller then walks without the graph.
Result<GraphWindow> graph_window(git_repository* repo, const CommitGraph& graph,
                                 std::span<const git_oid> tips, size_t limit);

// The same order without a graph: every commit reachable from `tips` is read
// from its object, with the parents git reads in a shallow or grafted
// repository. Its cost follows the repository, as git's does there.
Result<GraphWindow> object_window(git_repository* repo, const ParentOverrides& overrides,
                                  std::span<const git_oid> tips, size_t limit);

} // namespace git_client
