#pragma once
// Opening the repository an operation works on. Every operation opens its own
// handle and releases it when it ends.

#include "repository/detail/git_handles.h"
#include "repository/error.h"
#include "repository/open.h"

#include <optional>
#include <string>

namespace git_client {

// Discovers the repository at or above `path` and opens it. Fails with
// "no git repository at or above " + path, libgit2's error as the cause.
// The handle keeps the long-running filter processes its files start until
// it is freed.
Result<RepositoryPtr> open_for_operation(const std::string& path);

// The working directory of an open repository without its trailing "/";
// nothing for a bare repository.
std::optional<std::string> workdir_path(git_repository* repo);

} // namespace git_client
