#pragma once
// One authenticated SSH connection, to the server of a remote or to a jump
// host on the way: the OpenSSH client configuration applied to a library
// session, then connected (directly, or over a socket that reaches the host
// through a jump host), the host key checked against the user's and the
// system's known-hosts files (an unknown one trusted only when the user says
// so), and the user authenticated with the SSH agent, then with key files
// (asking for the passphrase of one that needs it, when the thread has a
// sign-in prompt). Every network step runs on the session's poll loop within
// the setup deadline; the time the user takes moves the deadline on.

#include "posix/fd.h"
#include "repository/detail/transfer_guard.h"
#include "repository/error.h"
#include "repository/sign_in.h"
#include "ssh_transport/address.h"
#include "ssh_transport/key_files.h"
#include "ssh_transport/poll_loop.h"
#include "ssh_transport/ssh_config.h"
#include "ssh_transport/ssh_handles.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

class SshConnection {
public:
    // The connection's settings once the SSH configuration applied.
    struct Resolved {
        std::string host; // as the known-hosts files name it
        std::uint16_t port = 22;
        std::string user;
        std::filesystem::path home;
        std::filesystem::path known_hosts, global_known_hosts;
        std::vector<SshKeyFile> key_files;
        bool identities_only = false;
    };

    // Creates the library session for `target` (whose host may be an alias)
    // and applies the address and the client configuration to it, without
    // touching the network. A ProxyCommand or ProxyJump is not acted on: it
    // is handed out by proxy(), and the session itself never runs one.
    static Result<SshConnection> configure(const SshTarget& target,
                                           std::shared_ptr<TransferGuard> guard);

    const Resolved& resolved() const { return resolved_; }
    const std::optional<SshProxySetting>& proxy() const { return proxy_; }
    // "host:port": the connection as errors name it.
    std::string name() const;

    // Connects (over `socket` when it is valid),
    // checks the server's key and authenticates.
    Status establish(vesk_posix::Fd socket, Clock::time_point& deadline);

    ssh_session session() const { return session_.get(); }
    SshSessionHandle release() { return std::move(session_); }

    // The failure of a step that did not finish: cancelled or too slow.
    Error stopped() const;

private:
    SshConnection(SshSessionHandle session, Resolved resolved, std::optional<SshProxySetting> proxy,
                  std::shared_ptr<TransferGuard> guard);
    Status check_host_key(Clock::time_point& deadline);
    // Public-key authentication with the SSH agent's plain keys (with
    // IdentitiesOnly, those of the key files only), then with the key files.
    Status authenticate(Clock::time_point& deadline);
    // What the user is told the connection goes to: "ssh://host[:port]".
    std::string address_text() const;
    // Asks the user through `prompt`, off the transfer's stall clock. Fails
    // when the operation was cancelled meanwhile.
    Result<std::optional<Credentials>>
    ask_user(const SignInPrompt& prompt, const SignInRequest& request, Clock::time_point& deadline);
    // Asks the user whether to trust the server's `key` that no known_hosts
    // file lists; trusted, adds it to the user's file. Without anyone to ask
    // the key stays unknown.
    Status trust_with_user(ssh_key key, const std::string& base64, std::string_view blob,
                           Clock::time_point& deadline);
    // Asks the user for the passphrase of `file` (a few tries).
    Result<SshKeyPtr> unlock_with_user(const std::filesystem::path& file,
                                       const SignInPrompt& prompt, Clock::time_point& deadline);

    SshSessionHandle session_;
    Resolved resolved_;
    std::optional<SshProxySetting> proxy_;
    std::shared_ptr<TransferGuard> guard_;
};

// The library's last error of `session`, else `fallback`.
Error ssh_library_error(ssh_session session, const char* fallback);

} // namespace git_client
