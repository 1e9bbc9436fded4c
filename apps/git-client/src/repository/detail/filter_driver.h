#pragma once
// Filter drivers: the clean and smudge commands, or the long-running process
// (preferred when set), a repository configures for the paths whose "filter"
// attribute names a driver (filter.<driver>.clean, .smudge, .process,
// .required). Once registered, libgit2 runs them wherever content
// moves between the work tree and the object database — staging, work-tree
// diffs and status, checkouts and discards — as git runs them.

#include <git2.h>

#include <string>

namespace git_client {

// Registers the driver filter with libgit2; called once, right after
// libgit2 is initialised and before anything uses it.
int register_filter_driver();

// Whether a configured driver command takes part in storing `path`: its
// clean form then differs from the work-tree bytes in ways a patch on the
// work-tree file cannot follow.
bool has_driver_filter(git_repository* repo, const std::string& path);

} // namespace git_client
