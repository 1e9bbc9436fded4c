#pragma once
// Single values read from a Git configuration.

#include "repository/detail/git_handles.h"

#include <git2.h>

#include <optional>
#include <string>

namespace git_client {

// A snapshot of the repository's configuration; null when it cannot be read.
ConfigPtr config_snapshot(git_repository* repo);

// The value of `key` as text; nothing when it is not set.
std::optional<std::string> config_value(git_config* config, const std::string& key);

// The value of `key` as Git reads a boolean; `otherwise` when it is not set
// or is no boolean.
bool config_flag(git_config* config, const std::string& key, bool otherwise);

} // namespace git_client
