#pragma once
// A connection to the next host through a jump host (ProxyJump): a
// direct-tcpip channel of the jump host's established session, offered to
// the next session as one end of a socket pair. A thread of its own copies
// between the channel and the other end, sleeping in poll() on both sockets
// and on a wake-up descriptor; it owns the jump host's session from the
// start on.
//
// The copying ends when the next session's end is closed (the channel is
// closed and the jump host's session disconnected, within the close limit),
// when the channel or the jump host's connection ends (the next session's end
// then reads the end of its data), or when this object goes away.

#include "posix/fd.h"
#include "repository/detail/transfer_guard.h"
#include "repository/error.h"
#include "ssh_transport/poll_loop.h"
#include "ssh_transport/ssh_handles.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace git_client {

class SshTunnel {
public:
    // Opens the channel to `host`:`port` over `session` (the jump host that
    // errors call `name`) within `deadline`, then starts copying.
    static Result<std::unique_ptr<SshTunnel>> open(SshSessionHandle session, std::string name,
                                                   const std::string& host, std::uint16_t port,
                                                   Clock::time_point deadline,
                                                   const TransferGuard& guard,
                                                   std::chrono::milliseconds close_limit);
    // Ends the copying (what the next session sent before it closed its end
    // is still delivered, within the close limit) and waits for the thread.
    ~SshTunnel();
    SshTunnel(const SshTunnel&) = delete;
    SshTunnel& operator=(const SshTunnel&) = delete;

    // The next session's end of the pair (non-blocking); an invalid Fd once
    // taken.
    vesk_posix::Fd take_socket() { return std::move(next_end_); }
    // Why the copying stopped early: the jump host's connection failed.
    std::optional<Error> failure() const;

private:
    SshTunnel(SshSessionHandle session, SshChannelPtr channel, std::string name,
              vesk_posix::Fd own_end, vesk_posix::Fd next_end, vesk_posix::Fd wake,
              std::chrono::milliseconds close_limit);
    void run();
    // Sends the channel's end and close and disconnects, within the close limit.
    void say_goodbye();

    SshSessionHandle session_;
    SshChannelPtr channel_;
    std::string name_;
    vesk_posix::Fd own_end_;  // the copying thread's end of the pair
    vesk_posix::Fd next_end_; // the next session's end, until taken
    vesk_posix::Fd wake_;     // an eventfd: set when this object goes away
    std::chrono::milliseconds close_limit_;
    mutable std::mutex failure_mutex_;
    std::optional<Error> failure_;
    std::thread thread_;
};

} // namespace git_client
