#pragma once
// The network operation context: while one fetch or push runs on a thread,
// that thread's slot holds the repository configuration, so that transports
// (which libgit2 creates from a bare remote) can read the repository's keys.

#include "repository/detail/git_handles.h"
#include "repository/detail/transfer_guard.h"
#include "repository/error.h"

#include <memory>
#include <utility>

namespace git_client {

// Installs `config` and the operation's transfer guard (a fresh one with the
// current limits when none is given) as the calling thread's context for the
// scope's lifetime; the previous values are put back when the scope ends, also
// on failure paths.
class [[nodiscard]] NetworkScope {
public:
    explicit NetworkScope(ConfigPtr config, std::shared_ptr<TransferGuard> guard = nullptr);
    ~NetworkScope();
    NetworkScope(const NetworkScope&) = delete;
    NetworkScope& operator=(const NetworkScope&) = delete;

private:
    ConfigPtr previous_;
    std::shared_ptr<TransferGuard> previous_guard_;
};

// Runs `operation` inside a network context holding `config` and a fresh guard.
template <class F> auto with_network_context(ConfigPtr config, F&& operation) {
    NetworkScope scope(std::move(config));
    return std::forward<F>(operation)();
}

// Runs `operation` inside a network context holding `config` and `guard`.
template <class F>
auto with_network_context(ConfigPtr config, std::shared_ptr<TransferGuard> guard, F&& operation) {
    NetworkScope scope(std::move(config), std::move(guard));
    return std::forward<F>(operation)();
}

// A stable snapshot of the current thread's context configuration; fails with
// "network operation has no repository context" outside any operation.
Result<ConfigPtr> current_network_config();

// The transfer guard of the current operation; a fresh one outside any.
std::shared_ptr<TransferGuard> current_transfer_guard();

// Whether the calling thread currently has a context (for tests and checks).
bool has_network_context();

} // namespace git_client
