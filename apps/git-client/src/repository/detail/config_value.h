#pragma once
// Single values read from a Git configuration.

#include <git2.h>

#include <optional>
#include <string>

namespace git_client {

// The value of `key` as text; nothing when it is not set.
std::optional<std::string> config_value(git_config* config, const std::string& key);

// The value of `key` as Git reads a boolean; `otherwise` when it is not set
// or is no boolean.
bool config_flag(git_config* config, const std::string& key, bool otherwise);

} // namespace git_client
