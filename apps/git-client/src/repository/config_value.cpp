/*
 * Thin wrappers over libgit2's configuration calls that turn a failed read into null, nothing or a
 * caller's default instead of an error code.
 */
#include "repository/detail/config_value.h"

#include "repository/detail/git_handles.h"

namespace git_client {

ConfigPtr config_snapshot(git_repository* repo) {
    git_config* raw = nullptr;
    int rc = git_repository_config_snapshot(&raw, repo);
    ConfigPtr config(raw);
    if (rc < 0)
        return nullptr;
    return config;
}

std::optional<std::string> config_value(git_config* config, const std::string& key) {
    Buf value;
    // Any failure, not only an unset key, gives nothing.
    if (git_config_get_string_buf(&value.value, config, key.c_str()) < 0)
        return std::nullopt;
    return std::string(value.value.ptr, value.value.size);
}

bool config_flag(git_config* config, const std::string& key, bool otherwise) {
    int value = 0;
    if (git_config_get_bool(&value, config, key.c_str()) < 0)
        return otherwise;
    return value != 0;
}

} // namespace git_client
