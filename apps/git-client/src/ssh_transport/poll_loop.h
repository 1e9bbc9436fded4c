#pragma once
// The per-session executor: drives a non-blocking libssh session until a
// step completes or its deadline passes, sleeping in poll() on the session's
// socket in between.

#include "repository/detail/transfer_guard.h"
#include "ssh_transport/ssh_handles.h"

#include <libssh/libssh.h>

#include <chrono>
#include <optional>

namespace git_client {

using Clock = std::chrono::steady_clock;

// What the caller waits for: incoming data, or also room to send (only while
// libssh holds unsent output; otherwise a writable socket would wake at once).
enum class Want { Read, ReadWrite };

// Waits until the session's socket is ready, the deadline passes, or a short
// safety interval elapses. Returns false once the deadline has passed.
bool wait_for_session(ssh_session session, Clock::time_point deadline, Want want);

// The end of a session once its channel is closed: what is queued is sent
// and the session disconnected, within `deadline`. Disconnecting frees the
// session's channels, so `channel` lets go first.
void say_goodbye_on(ssh_session session, SshChannelPtr& channel, Clock::time_point deadline);

// Runs `step` (returning SSH_AGAIN while it needs more I/O) until it returns
// anything else; nullopt when the deadline passed first or the operation was
// cancelled.
template <class Step>
std::optional<int> drive(ssh_session session, Clock::time_point deadline,
                         const TransferGuard& guard, Step&& step) {
    for (;;) {
        int rc = step();
        if (rc != SSH_AGAIN)
            return rc;
        if (guard.cancelled() || !wait_for_session(session, deadline, Want::Read))
            return std::nullopt;
    }
}

} // namespace git_client
