#pragma once
// One SSH connection carrying one remote Git command. Every network step runs
// on the session's own poll loop (a single-threaded executor over the
// non-blocking libssh session) with a deadline; the calling thread gets
// synchronous results. read, write and close lock the session for their whole
// duration. Through jump hosts, the session runs over a socket whose data the
// tunnel of each jump host copies on a thread of its own.

#include "repository/error.h"
#include "ssh_transport/address.h"
#include "ssh_transport/connection.h"
#include "ssh_transport/limits.h"
#include "ssh_transport/poll_loop.h"
#include "ssh_transport/ssh_handles.h"
#include "ssh_transport/tunnel.h"

#include <libssh/callbacks.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

class SshSession {
public:
    // Applies the OpenSSH client configuration for the target's host,
    // connects (through the jump hosts its ProxyJump names, each connected as
    // securely as the server), checks the host key against the user's and the
    // system's known-hosts files, authenticates with the SSH agent, then with
    // key files (asking the user for the passphrase of one that needs it,
    // when the thread has a sign-in prompt), and starts `command`, all within
    // limits.setup (the user's time not counted). The transfer then runs for
    // as long as `guard` lets it.
    static Result<std::shared_ptr<SshSession>> open(const SshTarget& target,
                                                    const std::string& command,
                                                    const SshLimits& limits,
                                                    std::shared_ptr<TransferGuard> guard);
    ~SshSession();
    SshSession(const SshSession&) = delete;
    SshSession& operator=(const SshSession&) = delete;

    // Bytes of the remote command's output; 0 at the end (or once closed).
    Result<std::size_t> read(char* buffer, std::size_t capacity);
    // Sends all of `data` as channel data.
    Status write(const char* data, std::size_t length);
    // Ends the channel and disconnects (best effort, within limits.close).
    void close();

private:
    SshSession(const SshLimits& limits, std::shared_ptr<TransferGuard> guard);
    Status setup(const SshTarget& target, const std::string& command);
    // Connects the route's jump hosts one through the other, each with a
    // tunnel to the next; the socket that reaches the last hop's next host.
    Result<vesk_posix::Fd> connect_jump_hosts(std::vector<SshConnection>& route,
                                              Clock::time_point& deadline);
    // The failure of a tunnel, when one failed: the reason the connection
    // through it broke.
    std::optional<Error> tunnel_failure() const;

    static void on_exit_status(ssh_session, ssh_channel, int status, void* self);
    static void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*,
                               void* self);

    std::mutex mutex_;
    SshLimits limits_;
    std::shared_ptr<TransferGuard> guard_;
    // The jump hosts' tunnels, in route order; they outlive the session
    // that runs through them.
    std::vector<std::unique_ptr<SshTunnel>> tunnels_;
    SshSessionHandle session_;
    SshChannelPtr channel_;
    ssh_channel_callbacks_struct callbacks_{};
    std::string pending_;
    std::size_t offset_ = 0;
    bool closed_ = false;
    bool exec_refused_ = false;
    bool exit_signal_ = false;
    std::optional<int> exit_status_;
};

} // namespace git_client
