#pragma once
// Finding the repository at or above a path: its working directory and its
// own folders.

#include <optional>
#include <string>
#include <vector>

namespace git_client {

// The working directory (without a trailing "/") of the repository
// discovered at or above `path`; nothing when there is no repository or it
// is bare.
std::optional<std::string> workdir_of(const std::string& path);

// The repository's own folders (its git directory and, for a linked work
// tree, the common one) for the repository discovered at or above `path`.
std::vector<std::string> git_directories_of(const std::string& path);

// Whether git finds a repository at or above `path` (whether or not it can
// be opened).
bool repository_at_or_above(const std::string& path);

} // namespace git_client
