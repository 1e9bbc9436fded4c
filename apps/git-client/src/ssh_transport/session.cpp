#include "ssh_transport/session.h"

#include "ssh_transport/agent_proxy.h"
#include "ssh_transport/account.h"
#include "ssh_transport/agent_socket.h"
#include "ssh_transport/known_hosts.h"
#include "ssh_transport/poll_loop.h"
#include "ssh_transport/ssh_config.h"

#include <algorithm>
#include <cstring>

namespace git_client {

namespace {

constexpr const char* kRejected = "remote rejected or terminated the Git command";
constexpr std::size_t kReadChunk = 256 * 1024;

Error library_error(ssh_session session, const char* fallback) {
    const char* text = ssh_get_error(session);
    return Error(text && *text ? text : fallback);
}

// A string option as the library holds it; nullopt when unset.
std::optional<std::string> option_text(ssh_session session, ssh_options_e option) {
    char* value = nullptr;
    if (ssh_options_get(session, option, &value) != SSH_OK || !value)
        return std::nullopt;
    std::string text = value;
    ssh_string_free_char(value);
    return text;
}

} // namespace

SshSession::SshSession(const SshLimits& limits, std::shared_ptr<TransferGuard> guard)
    : limits_(limits), guard_(std::move(guard)) {}

Error SshSession::setup_stopped() const {
    return Error(guard_->cancelled() ? kTransferCancelled : kSshSetupTimedOut);
}

SshSession::~SshSession() {
    // The channel belongs to the session; free it first.
    channel_.reset();
    session_.reset();
}

Result<std::shared_ptr<SshSession>>
SshSession::open(const SshTarget& target, const std::string& command, const SshLimits& limits,
                 std::shared_ptr<TransferGuard> guard) {
    std::shared_ptr<SshSession> session(new SshSession(limits, std::move(guard)));
    GC_TRY(session->setup(target, command));
    return session;
}

Result<SshSession::Resolved> SshSession::configure(const SshTarget& target) {
    auto home = home_directory();
    if (!home)
        return fail("no home directory for SSH host trust");
    const auto ssh_dir = *home / ".ssh";
    const SshSystemFiles system = ssh_system_files();

    // Refused before the library's parser sees the files, which would run
    // the command of a "Match exec".
    auto extras = read_ssh_config_extras(
        target.host, target.user_given ? std::optional<std::string>(target.user) : std::nullopt,
        account_name().value_or(""),
        {{ssh_dir / "config", ssh_dir}, {system.config, system.config.parent_path()}});
    if (!extras)
        return std::unexpected(extras.error());

    session_.reset(ssh_new());
    if (!session_)
        return fail("cannot create SSH session");
    ssh_session s = session_.get();
    int no = 0;
    // The user's and the system's client configuration for the host name of
    // the address, read by the library. The address's own user is set first
    // (the configuration's User does not replace it), its port after.
    if (ssh_options_set(s, SSH_OPTIONS_HOST, target.host.c_str()) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_SSH_DIR, ssh_dir.c_str()) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) < 0 ||
        (target.user_given && ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str()) < 0))
        return std::unexpected(library_error(s, "invalid SSH options"));
    for (const auto& file : {ssh_dir / "config", system.config}) {
        if (ssh_options_parse_config(s, file.c_str()) < 0)
            return fail("cannot use the SSH configuration " + file.string() + ": " +
                        library_error(s, "invalid").display());
    }
    int quiet = SSH_LOG_NOLOG;
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    if (auto proxy = option_text(s, SSH_OPTIONS_PROXYCOMMAND); proxy && *proxy != "none")
        return fail("SSH configuration names a ProxyCommand or ProxyJump for " + target.host +
                    "; the built-in SSH transport does not run other programs");
    unsigned int port = target.port;
    if (target.port_given && ssh_options_set(s, SSH_OPTIONS_PORT, &port) < 0)
        return std::unexpected(library_error(s, "invalid SSH options"));
    auto user = option_text(s, SSH_OPTIONS_USER);
    if (!user) {
        if (ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str()) < 0)
            return std::unexpected(library_error(s, "invalid SSH options"));
        user = target.user;
    }
    const std::string host = option_text(s, SSH_OPTIONS_HOST).value_or(target.host);
    if (ssh_options_get_port(s, &port) < 0 || port == 0 || port > 65535)
        return fail("invalid SSH port");

    std::filesystem::path known_hosts = ssh_dir / "known_hosts";
    if (auto configured = option_text(s, SSH_OPTIONS_KNOWNHOSTS))
        known_hosts = expand_config_path(*configured, *home, host, *user);
    // Host-key algorithms for which the known-hosts files hold a key of this
    // host go first, so that the server shows that key.
    std::vector<std::string> known_types;
    for (const auto& file : {known_hosts, system.known_hosts}) {
        if (auto text = read_known_hosts(file))
            for (auto& type : known_host_key_types(*text, host, std::uint16_t(port)))
                known_types.push_back(std::move(type));
    }
    if (!known_types.empty() &&
        ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, host_key_algorithms(known_types).c_str()) < 0)
        return std::unexpected(library_error(s, "invalid SSH options"));
    return Resolved{host,
                    std::uint16_t(port),
                    *user,
                    *home,
                    known_hosts,
                    system.known_hosts,
                    ssh_key_files(*extras, *home, ssh_dir, host, *user),
                    extras->identities_only};
}

Status SshSession::setup(const SshTarget& target, const std::string& command) {
    auto deadline = Clock::now() + limits_.setup;
    const Resolved r = GC_TRY(configure(target));
    ssh_session s = session_.get();
    ssh_set_blocking(s, 0);

    auto connected = drive(s, deadline, *guard_, [&] { return ssh_connect(s); });
    if (!connected)
        return std::unexpected(setup_stopped());
    if (*connected != SSH_OK)
        return std::unexpected(library_error(s, "SSH connection failed"));

    ssh_key raw_key = nullptr;
    if (ssh_get_server_publickey(s, &raw_key) != SSH_OK)
        return std::unexpected(library_error(s, "no SSH server key"));
    SshKeyPtr server_key(raw_key);
    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(server_key.get(), &base64) != SSH_OK)
        return std::unexpected(library_error(s, "cannot encode SSH server key"));
    const std::string key_text = base64;
    ssh_string_free_char(base64);
    auto blob = decode_public_key(key_text);
    if (!blob)
        return std::unexpected(blob.error());
    std::string_view blob_bytes = *blob;
    if (!GC_TRY(server_key_known(r.host, r.port, blob_bytes, r.known_hosts,
                                 r.global_known_hosts)))
        GC_TRY(trust_with_user(r, server_key.get(), key_text, blob_bytes, deadline));
    if (Clock::now() >= deadline || guard_->cancelled())
        return std::unexpected(setup_stopped());

    GC_TRY(authenticate(r, deadline));

    channel_.reset(ssh_channel_new(s));
    if (!channel_)
        return std::unexpected(library_error(s, "cannot open SSH channel"));
    ssh_channel c = channel_.get();
    auto opened = drive(s, deadline, *guard_, [&] { return ssh_channel_open_session(c); });
    if (!opened)
        return std::unexpected(setup_stopped());
    if (*opened != SSH_OK)
        return std::unexpected(library_error(s, "cannot open SSH channel"));

    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_exit_status_function = &SshSession::on_exit_status;
    callbacks_.channel_exit_signal_function = &SshSession::on_exit_signal;
    ssh_set_channel_callbacks(c, &callbacks_);

    auto exec = drive(s, deadline, *guard_, [&] { return ssh_channel_request_exec(c, command.c_str()); });
    if (!exec)
        return std::unexpected(setup_stopped());
    // A refusal is reported by the first read, where the Git exchange starts.
    exec_refused_ = *exec != SSH_OK;
    return {};
}

// What the user is told the connection goes to: "ssh://host[:port]".
std::string SshSession::ssh_address_text(const Resolved& target) {
    return "ssh://" + target.host + (target.port == 22 ? "" : ":" + std::to_string(target.port));
}

Result<std::optional<Credentials>> SshSession::ask_user(const SignInPrompt& prompt,
                                                        const SignInRequest& request,
                                                        Clock::time_point& deadline) {
    const auto waiting_since = Clock::now();
    std::optional<Credentials> answer;
    {
        TransferGuard::OffNetwork user(*guard_);
        answer = prompt(request);
    }
    deadline += Clock::now() - waiting_since;
    if (guard_->cancelled())
        return std::unexpected(setup_stopped());
    return answer;
}

Status SshSession::trust_with_user(const Resolved& target, ssh_key key,
                                   const std::string& base64, std::string_view blob,
                                   Clock::time_point& deadline) {
    auto prompt = current_sign_in_prompt();
    // Nobody to ask: the key stays unknown, with the text that says so.
    if (!prompt)
        return check_server_key(target.host, target.port, blob, target.known_hosts,
                                target.global_known_hosts);
    unsigned char* hash = nullptr;
    std::size_t length = 0;
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0)
        return fail("cannot hash the SSH server key");
    char* fingerprint = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    if (!fingerprint)
        return fail("cannot hash the SSH server key");
    SignInRequest request;
    request.host = ssh_address_text(target);
    const char* type = ssh_key_type_to_char(ssh_key_type(key));
    request.host_key = SignInRequest::HostKey{type ? type : "unknown", fingerprint};
    ssh_string_free_char(fingerprint);
    const std::optional<Credentials> answer = GC_TRY(ask_user(*prompt, request, deadline));
    if (!answer)
        return fail("unknown SSH host key of " + request.host + " not trusted");
    return add_known_host(target.known_hosts, target.host, target.port, request.host_key->type,
                          base64);
}

Result<SshKeyPtr> SshSession::unlock_with_user(const Resolved& target,
                                               const std::filesystem::path& file,
                                               const SignInPrompt& prompt,
                                               Clock::time_point& deadline) {
    const std::string name = key_file_name(file, target.home);
    SignInRequest request;
    request.host = ssh_address_text(target);
    request.username = target.user;
    request.key = name.substr(name.find(' ') + 1); // without the leading "key "
    for (int asked = 0; asked < kMostSignInPrompts; ++asked) {
        request.refused = asked > 0;
        const std::optional<Credentials> answer = GC_TRY(ask_user(prompt, request, deadline));
        if (!answer)
            return fail(kSignInCancelled);
        if (SshKeyPtr key = unlock_private_key(file, answer->password()))
            return key;
    }
    return fail(name + " was not unlocked by the passphrase given");
}

Status SshSession::authenticate(const Resolved& target, Clock::time_point& deadline) {
    ssh_session s = session_.get();
    const std::string& user = target.user;
    const std::vector<SshKeyFile>& files = target.key_files;
    const std::filesystem::path& home = target.home;
    // Why each way in failed, for the final error.
    std::vector<std::string> reasons;

    // The agent first. The library's agent client talks to a relay that
    // leaves out the agent's certificates, so that only plain public keys
    // are offered; with IdentitiesOnly, only the keys of the key files.
    std::optional<std::vector<std::string>> only;
    if (target.identities_only) {
        only.emplace();
        for (const auto& file : files)
            if (auto blob = public_key_blob(file.path))
                only->push_back(std::move(*blob));
    }
    if (auto agent = connect_agent_from_environment(); !agent) {
        reasons.push_back(agent.error().display());
    } else {
        auto proxy = GC_TRY(AgentProxy::start(std::move(*agent), deadline, std::move(only)));
        if (ssh_set_agent_socket(s, proxy->library_fd()) != SSH_OK)
            return fail("cannot connect to SSH agent");
        (void)proxy->release_library_fd(); // the library closes it
        // libssh walks the identities in order, moves on after each rejection
        // and picks the RSA signature hash from server-sig-algs.
        auto auth = drive(s, deadline, *guard_, [&] {
            int rc = ssh_userauth_agent(s, user.c_str());
            return rc == SSH_AUTH_AGAIN ? SSH_AGAIN : rc;
        });
        // The relay ends here, whatever the outcome; libssh keeps a dead socket.
        Status relayed = proxy->finish();
        if (!auth)
            return std::unexpected(setup_stopped());
        if (*auth == SSH_AUTH_SUCCESS)
            return {};
        // A relay that failed made libssh's agent exchange fail or come up
        // empty; its own reason is the one to report.
        if (!relayed)
            reasons.push_back(relayed.error().display());
        else if (*auth == SSH_AUTH_ERROR)
            reasons.push_back(library_error(s, "SSH authentication failed").display());
        else
            reasons.push_back("SSH agent has no accepted public-key identity");
        if (Clock::now() >= deadline || guard_->cancelled())
            return std::unexpected(setup_stopped());
    }

    // Then the key files that can be read without a passphrase.
    for (const auto& file : files) {
        std::error_code ec;
        if (!std::filesystem::exists(file.path, ec)) {
            if (file.configured)
                reasons.push_back(key_file_name(file.path, home) + " does not exist");
            continue;
        }
        auto key = load_private_key(file.path, home);
        if (auto prompt = current_sign_in_prompt();
            !key && prompt && key_needs_passphrase(file.path))
            key = GC_TRY(unlock_with_user(target, file.path, *prompt, deadline));
        if (!key) {
            reasons.push_back(key.error().display());
            continue;
        }
        auto auth = drive(s, deadline, *guard_, [&] {
            int rc = ssh_userauth_publickey(s, user.c_str(), key->get());
            return rc == SSH_AUTH_AGAIN ? SSH_AGAIN : rc;
        });
        if (!auth)
            return std::unexpected(setup_stopped());
        if (*auth == SSH_AUTH_SUCCESS)
            return {};
        if (*auth == SSH_AUTH_ERROR) {
            // The session itself failed: no other key can help.
            reasons.push_back(library_error(s, "SSH authentication failed").display());
            break;
        }
        reasons.push_back(key_file_name(file.path, home) + " was not accepted");
    }
    std::string text;
    for (const auto& reason : reasons)
        text += (text.empty() ? "" : "; ") + reason;
    return fail(text);
}

void SshSession::on_exit_status(ssh_session, ssh_channel, int status, void* self) {
    static_cast<SshSession*>(self)->exit_status_ = status;
}

void SshSession::on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*,
                                const char*, void* self) {
    static_cast<SshSession*>(self)->exit_signal_ = true;
}

Result<std::size_t> SshSession::read(char* buffer, std::size_t capacity) {
    if (capacity == 0)
        return 0;
    std::lock_guard lock(mutex_);
    auto hand_out = [&]() -> std::size_t {
        std::size_t n = std::min(capacity, pending_.size() - offset_);
        std::memcpy(buffer, pending_.data() + offset_, n);
        offset_ += n;
        return n;
    };
    if (offset_ < pending_.size())
        return hand_out();
    if (closed_ || !channel_)
        return 0;
    if (exec_refused_)
        return fail(kRejected);

    ssh_session s = session_.get();
    ssh_channel c = channel_.get();
    for (;;) {
        // Everything already received is taken in one go, so that
        // libgit2's small reads are served from memory.
        pending_.resize(kReadChunk);
        std::size_t got = 0;
        int rc = 0;
        while (got < pending_.size()) {
            rc = ssh_channel_read_nonblocking(c, pending_.data() + got,
                                              uint32_t(pending_.size() - got), 0);
            if (rc <= 0)
                break;
            got += std::size_t(rc);
        }
        pending_.resize(got);
        offset_ = 0;
        if (got > 0) {
            guard_->moved(got);
            return hand_out();
        }

        // The remote program's error output is drained and not shown.
        char discard[4096];
        int discarded = 0;
        while ((discarded = ssh_channel_read_nonblocking(c, discard, sizeof discard, 1)) > 0)
            guard_->moved(std::size_t(discarded));
        // After the end of its data the channel delivers no more data
        // packets; this call keeps the exit status and close arriving.
        if (ssh_channel_is_eof(c))
            ssh_channel_get_exit_status(c);

        if (exit_signal_)
            return fail(kRejected);
        if (exit_status_ && *exit_status_ != 0)
            return fail("remote Git command exited with status " + std::to_string(*exit_status_));
        if (rc == SSH_ERROR || ssh_channel_is_closed(c))
            return 0; // channel closed, or no further messages
        GC_TRY(guard_->check());
        wait_for_session(s, Clock::time_point::max(), Want::Read);
    }
}

Status SshSession::write(const char* data, std::size_t length) {
    if (length == 0)
        return {};
    std::lock_guard lock(mutex_);
    if (closed_ || !channel_)
        return fail("SSH session is closed");
    ssh_session s = session_.get();
    ssh_channel c = channel_.get();
    std::size_t done = 0;
    for (;;) {
        if (done < length) {
            std::size_t chunk = std::min<std::size_t>(length - done, 1u << 20);
            int rc = ssh_channel_write(c, data + done, uint32_t(chunk));
            if (rc == SSH_ERROR)
                return std::unexpected(library_error(s, "SSH write failed"));
            done += std::size_t(rc);
            guard_->moved(std::size_t(rc));
        }
        // Whatever the socket did not take yet is sent before the write
        // returns.
        int flushed = ssh_blocking_flush(s, 0);
        if (flushed == SSH_ERROR)
            return std::unexpected(library_error(s, "SSH write failed"));
        if (flushed == SSH_OK && done == length)
            return {};
        GC_TRY(guard_->check());
        // With output still queued the socket is what we wait for; with
        // everything sent, only the server's window adjustment can let more
        // through, and it arrives as input (a writable socket would wake
        // this loop at once, over and over).
        wait_for_session(s, Clock::time_point::max(),
                         flushed == SSH_AGAIN ? Want::ReadWrite : Want::Read);
    }
}

void SshSession::close() {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    closed_ = true;
    if (!session_ || !channel_)
        return;
    ssh_session s = session_.get();
    ssh_channel c = channel_.get();
    const auto deadline = Clock::now() + limits_.close;
    // Failures and expiry here are of no consequence: the operation is over.
    // A cancelled operation still says goodbye, within the same limit.
    TransferGuard closing(guard_->limits(), CancelFlag());
    if (ssh_channel_is_open(c)) {
        drive(s, deadline, closing, [&] { return ssh_channel_send_eof(c); });
        drive(s, deadline, closing, [&] { return ssh_channel_close(c); });
    }
    while (ssh_blocking_flush(s, 0) == SSH_AGAIN &&
           wait_for_session(s, deadline, Want::ReadWrite)) {
    }
    // Disconnecting frees the session's channels, so ours lets go first.
    channel_.reset();
    if (Clock::now() < deadline) {
        ssh_session_set_disconnect_message(s, "Git operation finished");
        ssh_disconnect(s);
    }
}

} // namespace git_client
