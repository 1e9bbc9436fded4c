#pragma once
// A relay between the SSH library's agent client and the user's SSH agent
// that hides the agent's certificate identities, so that authentication
// offers plain public keys only. Every other message passes unchanged.
//
// The library talks to its agent with blocking reads and writes, so the relay
// runs on a short-lived thread of its own for the authentication step only.
// It never waits past the setup deadline: on expiry it stops answering and the
// library's pending agent read ends.

#include "posix/fd.h"
#include "repository/error.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace git_client {

// Agent messages larger than this are refused, in either direction.
inline constexpr std::size_t kMaxAgentMessage = 256 * 1024;

// An agent message (type byte and body, without the length prefix). An
// identities answer comes back re-encoded without the identities whose key
// type names a certificate ("...-cert-v01@openssh.com"), in the agent's
// order; any other message comes back unchanged. With `only`, the identities
// whose key blob is not in it are left out too. Fails with "malformed answer
// from SSH agent" when lengths or the count do not fit the message.
Result<std::string> without_certificate_identities(std::string_view message,
                                                   const std::vector<std::string>* only = nullptr);

class AgentProxy {
public:
    using Clock = std::chrono::steady_clock;

    // Takes over the connection to the agent and starts relaying between it
    // and a new socket whose other end is library_fd(). With `only`, the
    // agent's identities are limited to those key blobs.
    static Result<std::unique_ptr<AgentProxy>>
    start(vesk_posix::Fd agent, Clock::time_point deadline,
          std::optional<std::vector<std::string>> only = std::nullopt);
    // finish(), then closes whatever this object still owns.
    ~AgentProxy();
    AgentProxy(const AgentProxy&) = delete;
    AgentProxy& operator=(const AgentProxy&) = delete;

    // The socket end for the SSH library's agent client. Owned by this object
    // until release_library_fd().
    int library_fd() const { return library_fd_.get(); }
    // Hands library_fd() over to the caller (the SSH library closes it).
    int release_library_fd() { return library_fd_.release(); }

    // Stops relaying, joins the thread and closes the relay's sockets. Returns
    // the failure that ended the relay early, if any: "SSH connection or
    // authentication timed out", a malformed or oversized agent message, or a
    // lost agent connection.
    Status finish();

private:
    AgentProxy(vesk_posix::Fd agent, vesk_posix::Fd relay, vesk_posix::Fd library,
               Clock::time_point deadline, std::optional<std::vector<std::string>> only);
    void run();
    void stop_with(Error error);

    vesk_posix::Fd agent_fd_;   // the user's agent
    vesk_posix::Fd relay_fd_;   // our end of the pair
    vesk_posix::Fd library_fd_; // the library's end of the pair
    Clock::time_point deadline_;
    std::optional<std::vector<std::string>> only_;
    std::atomic<bool> stopping_{false};
    std::optional<Error> failure_; // written by the relay thread, read after join
    std::thread thread_;
};

} // namespace git_client
