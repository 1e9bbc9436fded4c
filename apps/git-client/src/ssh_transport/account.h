#pragma once
// The process's user in the account database.

#include <filesystem>
#include <optional>
#include <string>

namespace git_client {

// The home directory: HOME when set and non-empty, else the account database.
std::optional<std::filesystem::path> home_directory();

// The login name in the account database.
std::optional<std::string> account_name();

} // namespace git_client
