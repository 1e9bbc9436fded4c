#include "ssh_transport/poll_loop.h"

#include <poll.h>

#include <algorithm>

namespace git_client {

bool wait_for_session(ssh_session session, Clock::time_point deadline, Want want) {
    auto now = Clock::now();
    if (now >= deadline)
        return false;
    // libssh may hold state our poll set cannot see (a socket still
    // connecting, packets already buffered); the cap keeps such a wait short.
    constexpr auto kSafetyInterval = std::chrono::milliseconds(50);
    auto wait = std::min<Clock::duration>(deadline - now, kSafetyInterval);
    int timeout_ms = int(std::chrono::ceil<std::chrono::milliseconds>(wait).count());
    socket_t fd = ssh_get_fd(session);
    if (fd == SSH_INVALID_SOCKET) {
        ::poll(nullptr, 0, timeout_ms);
        return true;
    }
    pollfd p{fd, POLLIN, 0};
    if (want == Want::ReadWrite)
        p.events |= POLLOUT;
    ::poll(&p, 1, timeout_ms);
    return true;
}

void say_goodbye_on(ssh_session session, SshChannelPtr& channel, Clock::time_point deadline) {
    while (ssh_blocking_flush(session, 0) == SSH_AGAIN &&
           wait_for_session(session, deadline, Want::ReadWrite)) {
    }
    channel.reset();
    if (Clock::now() < deadline) {
        ssh_session_set_disconnect_message(session, "Git operation finished");
        ssh_disconnect(session);
    }
}

} // namespace git_client
