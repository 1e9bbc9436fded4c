#include "ssh_transport/connection.h"

#include "ssh_transport/account.h"
#include "ssh_transport/agent_proxy.h"
#include "ssh_transport/agent_socket.h"
#include "ssh_transport/known_hosts.h"
#include "ssh_transport/limits.h"
#include "ssh_transport/proxy_jump.h"

namespace git_client {

namespace {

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

Error ssh_library_error(ssh_session session, const char* fallback) {
    const char* text = ssh_get_error(session);
    return Error(text && *text ? text : fallback);
}

SshConnection::SshConnection(SshSessionHandle session, Resolved resolved,
                             std::optional<SshProxySetting> proxy,
                             std::shared_ptr<TransferGuard> guard)
    : session_(std::move(session)), resolved_(std::move(resolved)), proxy_(std::move(proxy)),
      guard_(std::move(guard)) {}

Error SshConnection::stopped() const {
    return Error(guard_->cancelled() ? kTransferCancelled : kSshSetupTimedOut);
}

std::string SshConnection::name() const {
    return hop_name(resolved_.host, resolved_.port);
}

Result<SshConnection> SshConnection::configure(const SshTarget& target,
                                               std::shared_ptr<TransferGuard> guard) {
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

    SshSessionHandle session(ssh_new());
    if (!session)
        return fail("cannot create SSH session");
    ssh_session s = session.get();
    int no = 0;
    // The user's and the system's client configuration for the host name of
    // the address, read by the library. The address's own user is set first
    // (the configuration's User does not replace it), its port after.
    if (ssh_options_set(s, SSH_OPTIONS_HOST, target.host.c_str()) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_SSH_DIR, ssh_dir.c_str()) < 0 ||
        ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) < 0 ||
        (target.user_given && ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str()) < 0))
        return std::unexpected(ssh_library_error(s, "invalid SSH options"));
    for (const auto& file : {ssh_dir / "config", system.config}) {
        if (ssh_options_parse_config(s, file.c_str()) < 0)
            return fail("cannot use the SSH configuration " + file.string() + ": " +
                        ssh_library_error(s, "invalid").display());
    }
    int quiet = SSH_LOG_NOLOG;
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    // The library turns a ProxyJump into a command line of its own; the
    // caller acts on the configuration's value instead, and the library never
    // runs a command. One our reading of the files did not see is refused.
    if (auto command = option_text(s, SSH_OPTIONS_PROXYCOMMAND); command && !extras->proxy)
        return fail("SSH configuration names a ProxyCommand or ProxyJump for " + target.host +
                    "; the built-in SSH transport does not run other programs");
    if (ssh_options_set(s, SSH_OPTIONS_PROXYCOMMAND, "none") < 0)
        return std::unexpected(ssh_library_error(s, "invalid SSH options"));
    unsigned int port = target.port;
    if (target.port_given && ssh_options_set(s, SSH_OPTIONS_PORT, &port) < 0)
        return std::unexpected(ssh_library_error(s, "invalid SSH options"));
    auto user = option_text(s, SSH_OPTIONS_USER);
    if (!user) {
        if (ssh_options_set(s, SSH_OPTIONS_USER, target.user.c_str()) < 0)
            return std::unexpected(ssh_library_error(s, "invalid SSH options"));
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
        return std::unexpected(ssh_library_error(s, "invalid SSH options"));
    Resolved resolved{host,
                      std::uint16_t(port),
                      *user,
                      *home,
                      known_hosts,
                      system.known_hosts,
                      ssh_key_files(*extras, *home, ssh_dir, host, *user),
                      extras->identities_only};
    return SshConnection(std::move(session), std::move(resolved), std::move(extras->proxy),
                         std::move(guard));
}

Status SshConnection::establish(vesk_posix::Fd socket, Clock::time_point& deadline) {
    ssh_session s = session_.get();
    if (socket.valid() && !session_.use_socket(std::move(socket)))
        return std::unexpected(ssh_library_error(s, "invalid SSH options"));
    ssh_set_blocking(s, 0);
    auto connected = drive(s, deadline, *guard_, [&] { return ssh_connect(s); });
    if (!connected)
        return std::unexpected(stopped());
    if (*connected != SSH_OK)
        return std::unexpected(ssh_library_error(s, "SSH connection failed"));
    GC_TRY(check_host_key(deadline));
    if (Clock::now() >= deadline || guard_->cancelled())
        return std::unexpected(stopped());
    return authenticate(deadline);
}

Status SshConnection::check_host_key(Clock::time_point& deadline) {
    ssh_session s = session_.get();
    ssh_key raw_key = nullptr;
    if (ssh_get_server_publickey(s, &raw_key) != SSH_OK)
        return std::unexpected(ssh_library_error(s, "no SSH server key"));
    SshKeyPtr server_key(raw_key);
    char* base64 = nullptr;
    if (ssh_pki_export_pubkey_base64(server_key.get(), &base64) != SSH_OK)
        return std::unexpected(ssh_library_error(s, "cannot encode SSH server key"));
    const std::string key_text = base64;
    ssh_string_free_char(base64);
    auto blob = decode_public_key(key_text);
    if (!blob)
        return std::unexpected(blob.error());
    std::string_view blob_bytes = *blob;
    const Resolved& r = resolved_;
    if (!GC_TRY(server_key_known(r.host, r.port, blob_bytes, r.known_hosts, r.global_known_hosts)))
        GC_TRY(trust_with_user(server_key.get(), key_text, blob_bytes, deadline));
    return {};
}

std::string SshConnection::address_text() const {
    return "ssh://" + resolved_.host +
           (resolved_.port == 22 ? "" : ":" + std::to_string(resolved_.port));
}

Result<std::optional<Credentials>> SshConnection::ask_user(const SignInPrompt& prompt,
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
        return std::unexpected(stopped());
    return answer;
}

Status SshConnection::trust_with_user(ssh_key key, const std::string& base64, std::string_view blob,
                                      Clock::time_point& deadline) {
    const Resolved& target = resolved_;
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
    request.host = address_text();
    const char* type = ssh_key_type_to_char(ssh_key_type(key));
    request.host_key = SignInRequest::HostKey{type ? type : "unknown", fingerprint};
    ssh_string_free_char(fingerprint);
    const std::optional<Credentials> answer = GC_TRY(ask_user(*prompt, request, deadline));
    if (!answer)
        return fail("unknown SSH host key of " + request.host + " not trusted");
    return add_known_host(target.known_hosts, target.host, target.port, request.host_key->type,
                          base64);
}

Result<SshKeyPtr> SshConnection::unlock_with_user(const std::filesystem::path& file,
                                                  const SignInPrompt& prompt,
                                                  Clock::time_point& deadline) {
    const Resolved& target = resolved_;
    const std::string name = key_file_name(file, target.home);
    SignInRequest request;
    request.host = address_text();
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

Status SshConnection::authenticate(Clock::time_point& deadline) {
    const Resolved& target = resolved_;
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
            return std::unexpected(stopped());
        if (*auth == SSH_AUTH_SUCCESS)
            return {};
        // A relay that failed made libssh's agent exchange fail or come up
        // empty; its own reason is the one to report.
        if (!relayed)
            reasons.push_back(relayed.error().display());
        else if (*auth == SSH_AUTH_ERROR)
            reasons.push_back(ssh_library_error(s, "SSH authentication failed").display());
        else
            reasons.push_back("SSH agent has no accepted public-key identity");
        if (Clock::now() >= deadline || guard_->cancelled())
            return std::unexpected(stopped());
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
            key = GC_TRY(unlock_with_user(file.path, *prompt, deadline));
        if (!key) {
            reasons.push_back(key.error().display());
            continue;
        }
        auto auth = drive(s, deadline, *guard_, [&] {
            int rc = ssh_userauth_publickey(s, user.c_str(), key->get());
            return rc == SSH_AUTH_AGAIN ? SSH_AGAIN : rc;
        });
        if (!auth)
            return std::unexpected(stopped());
        if (*auth == SSH_AUTH_SUCCESS)
            return {};
        if (*auth == SSH_AUTH_ERROR) {
            // The session itself failed: no other key can help.
            reasons.push_back(ssh_library_error(s, "SSH authentication failed").display());
            break;
        }
        reasons.push_back(key_file_name(file.path, home) + " was not accepted");
    }
    std::string text;
    for (const auto& reason : reasons)
        text += (text.empty() ? "" : "; ") + reason;
    return fail(text);
}

} // namespace git_client
