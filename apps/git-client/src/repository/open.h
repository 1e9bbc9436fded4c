#pragma once
// Finding and opening the repository an operation works on. Every operation
// opens its own handle and releases it when it ends.

#include "repository/error.h"
#include "repository/git_handles.h"

#include <optional>
#include <string>
#include <vector>

namespace git_client {

// Discovers the repository at or above `path` and opens it. Fails with
// "no git repository at or above " + path, libgit2's error as the cause.
Result<RepositoryPtr> open_for_operation(const std::string& path);

// Whether git finds a repository at or above `path` (whether or not it can
// be opened).
bool repository_at_or_above(const std::string& path);

// The working directory (without a trailing "/") of the repository
// discovered at or above `path`; nothing when there is no repository or it
// is bare.
std::optional<std::string> workdir_of(const std::string& path);

// The repository's own folders (its git directory and, for a linked work
// tree, the common one) for the repository discovered at or above `path`.
std::vector<std::string> git_directories_of(const std::string& path);

// The working directory of an open repository without its trailing "/";
// nothing for a bare repository.
std::optional<std::string> workdir_path(git_repository* repo);

} // namespace git_client
