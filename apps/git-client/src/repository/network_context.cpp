/*
 * Each thread keeps the repository configuration and transfer guard of the network operation it is
 * running. NetworkScope installs them for its lifetime and puts back whatever an enclosing scope
 * had, so scopes nest. Network code reads them through current_network_config and
 * current_transfer_guard; outside any scope the first fails and the second gives a fresh guard.
 */
#include "repository/detail/network_context.h"

namespace git_client {

namespace {
thread_local ConfigPtr tls_config;
thread_local std::shared_ptr<TransferGuard> tls_guard;

std::shared_ptr<TransferGuard> fresh_guard() {
    return std::make_shared<TransferGuard>(transfer_limits(), CancelFlag());
}
} // namespace

NetworkScope::NetworkScope(ConfigPtr config, std::shared_ptr<TransferGuard> guard)
    : previous_(std::move(tls_config)), previous_guard_(std::move(tls_guard)) {
    tls_config = std::move(config);
    tls_guard = guard ? std::move(guard) : fresh_guard();
}

NetworkScope::~NetworkScope() {
    tls_config = std::move(previous_);
    tls_guard = std::move(previous_guard_);
}

std::shared_ptr<TransferGuard> current_transfer_guard() {
    return tls_guard ? tls_guard : fresh_guard();
}

Result<ConfigPtr> current_network_config() {
    if (!tls_config)
        return fail("network operation has no repository context");
    git_config* snapshot = nullptr;
    // A snapshot, so later configuration edits do not change an operation already running.
    if (int code = git_config_snapshot(&snapshot, tls_config.get()); code < 0)
        return std::unexpected(git_plain(code));
    return ConfigPtr(snapshot);
}

bool has_network_context() { return tls_config != nullptr; }

} // namespace git_client
