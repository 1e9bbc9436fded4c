#pragma once
// The network operation context: while one fetch or push runs on a thread,
// that thread's slot holds the repository configuration, so that transports
// (which libgit2 creates from a bare remote) can read the repository's keys.

#include "repository/detail/git_handles.h"
#include "repository/error.h"

#include <utility>

namespace git_client {

// Installs `config` as the calling thread's context for the scope's lifetime;
// the previous value is put back when the scope ends, also on failure paths.
class [[nodiscard]] NetworkScope {
public:
    explicit NetworkScope(ConfigPtr config);
    ~NetworkScope();
    NetworkScope(const NetworkScope&) = delete;
    NetworkScope& operator=(const NetworkScope&) = delete;

private:
    ConfigPtr previous_;
};

// Runs `operation` inside a network context holding `config`.
template <class F> auto with_network_context(ConfigPtr config, F&& operation) {
    NetworkScope scope(std::move(config));
    return std::forward<F>(operation)();
}

// A stable snapshot of the current thread's context configuration; fails with
// "network operation has no repository context" outside any operation.
Result<ConfigPtr> current_network_config();

// Whether the calling thread currently has a context (for tests and checks).
bool has_network_context();

} // namespace git_client
