#include "repository/detail/network_context.h"

namespace git_client {

namespace {
thread_local ConfigPtr tls_config;
}

NetworkScope::NetworkScope(ConfigPtr config) : previous_(std::move(tls_config)) {
    tls_config = std::move(config);
}

NetworkScope::~NetworkScope() { tls_config = std::move(previous_); }

Result<ConfigPtr> current_network_config() {
    if (!tls_config)
        return fail("network operation has no repository context");
    git_config* snapshot = nullptr;
    if (int code = git_config_snapshot(&snapshot, tls_config.get()); code < 0)
        return std::unexpected(git_plain(code));
    return ConfigPtr(snapshot);
}

bool has_network_context() { return tls_config != nullptr; }

} // namespace git_client
