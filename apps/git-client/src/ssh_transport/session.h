#pragma once
// One SSH connection carrying one remote Git command. Every network step runs
// on the session's own poll loop (a single-threaded executor over the
// non-blocking libssh session) with a deadline; the calling thread gets
// synchronous results. read, write and close lock the session for their whole
// duration.

#include "repository/error.h"
#include "repository/sign_in.h"
#include "ssh_transport/address.h"
#include "ssh_transport/key_files.h"
#include "ssh_transport/limits.h"
#include "ssh_transport/poll_loop.h"
#include "ssh_transport/ssh_handles.h"

#include <libssh/callbacks.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

class SshSession {
public:
    // Applies the OpenSSH client configuration for the target's host,
    // connects, checks the host key against the user's and the system's
    // known-hosts files, authenticates with the SSH agent, then with key
    // files (asking the user for the passphrase of one that needs it, when
    // the thread has a sign-in prompt), and starts `command`, all within
    // limits.setup (the user's time not counted). The transfer then runs for as long as `guard`
    // lets it.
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
    // The failure of a setup step that did not finish: cancelled or too slow.
    Error setup_stopped() const;
    Status setup(const SshTarget& target, const std::string& command);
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
    // Creates the library session and applies the address and the client
    // configuration to it; refuses configurations that would run programs.
    Result<Resolved> configure(const SshTarget& target);
    // Public-key authentication with the SSH agent's plain keys (with
    // IdentitiesOnly, those of the key files only), then with the key files;
    // one that needs a passphrase is opened with the user's, when the thread
    // has someone to ask. The time the user takes moves `deadline` on.
    Status authenticate(const Resolved& target, Clock::time_point& deadline);
    static std::string ssh_address_text(const Resolved& target);
    // Asks the user through `prompt`, off the transfer's stall clock; the time
    // the user takes moves `deadline` on. Fails when the operation was
    // cancelled meanwhile.
    Result<std::optional<Credentials>> ask_user(const SignInPrompt& prompt,
                                                const SignInRequest& request,
                                                Clock::time_point& deadline);
    // Asks the user whether to trust the server's `key` that no known_hosts
    // file lists; trusted, adds it to the user's file. Without anyone to ask
    // the key stays unknown.
    Status trust_with_user(const Resolved& target, ssh_key key, const std::string& base64,
                           std::string_view blob, Clock::time_point& deadline);
    // Asks the user for the passphrase of `file` (a few tries).
    Result<SshKeyPtr> unlock_with_user(const Resolved& target, const std::filesystem::path& file,
                                       const SignInPrompt& prompt, Clock::time_point& deadline);

    static void on_exit_status(ssh_session, ssh_channel, int status, void* self);
    static void on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*, const char*,
                               void* self);

    std::mutex mutex_;
    SshLimits limits_;
    std::shared_ptr<TransferGuard> guard_;
    SshSessionPtr session_;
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
