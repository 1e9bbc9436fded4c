#pragma once
// Reusing the diff of a file that has not changed since the last load: a
// diff is remembered with what it was made from (both sides' blob ids, or the
// index side's id and the work-tree file's stat data), and taken over while
// those and the files that steer diffing (attributes, configuration) are as
// they were. A work-tree file changed in the moments before that load is
// diffed again, since its stat data may not show a change made in the same
// instant.

#include "repository/diff.h"
#include "repository/snapshot.h"

#include <git2.h>

#include <cstdint>
#include <string>

namespace git_client {

// The attributes and configuration files that steer diffing, as they stand:
// their paths with their stat data.
std::string diff_environment(git_repository* repo);

// The wall clock in nanoseconds.
std::int64_t wall_clock_ns();

// What the diff of `delta` is made from; empty when it must not be reused (a
// work-tree file changed shortly before `load_started_ns`, when the load that
// diffs it began).
std::string diff_source(git_repository* repo, const git_diff_delta& delta, bool staged,
                        std::int64_t load_started_ns);

} // namespace git_client
