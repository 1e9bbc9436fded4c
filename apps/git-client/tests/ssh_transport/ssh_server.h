#pragma once
// A private sshd and ssh-agents on 127.0.0.1 for end-to-end tests, with
// throw-away keys in a temporary directory. Started and stopped by the tests.

#include "posix/child.h"
#include "support/fixture.h"

#include <optional>
#include <string>
#include <vector>

namespace git_client::test {

// A child process in a session of its own, writing to `log`; it and what it
// started are terminated when this object goes away, and it ends with the
// test program even when that one crashes.
class Daemon {
public:
    Daemon(const std::vector<std::string>& argv, const fs::path& log);
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;
    bool running();
    // The process id; -1 when it did not start.
    pid_t pid() const { return child_ ? child_->pid() : -1; }

private:
    std::optional<vesk_posix::Child> child_;
};

// An ssh-agent on its own socket, holding the given private keys.
class SshAgent {
public:
    SshAgent(const fs::path& dir, const std::string& name, const std::vector<fs::path>& keys);
    const std::string& socket() const { return socket_; }
    // Deletes the plain key of `key` from the agent; a certificate added with
    // it stays.
    void remove_plain_key(const fs::path& key);

private:
    std::string socket_;
    std::optional<Daemon> daemon_;
};

class SshServer {
public:
    enum class Port22 { No, Try };
    enum class HostKey { Ed25519, EcdsaP384 };
    // Starts sshd; `error` says why when it could not run (nullptr result).
    // Port22::Try also listens on 127.0.0.2:22 when that is free (root only);
    // one test process at a time should ask for it. The server has a host
    // key of the type asked for; an Ed25519 server also has an ECDSA P-256
    // key, which it shows to clients that prefer it.
    static std::unique_ptr<SshServer> start(std::string& error, Port22 port_22 = Port22::No,
                                            HostKey host_key = HostKey::Ed25519);
    ~SshServer();

    const fs::path& root() const { return root_.path(); }
    int port() const { return port_; }
    // A port whose sessions always serve a fixed repository and go silent
    // in the middle of the pack.
    int stall_port() const { return stall_port_; }
    // A port whose sessions end by a signal.
    int signal_port() const { return signal_port_; }
    // A port whose sessions misbehave as the repository path names:
    // "/drip.git" sends a byte every half second (the start of a long
    // packet), "/endless-refs.git" an
    // advertisement without end, "/endless-messages.git" a real advertisement
    // and then progress messages without end; "/slow-reader.git" is a real
    // receive-pack (of the push_repository()) that takes its input slowly.
    int hostile_port() const { return hostile_port_; }
    // A port that serves as the others do but forwards no TCP connections
    // (a jump host that refuses to be one).
    int no_forwarding_port() const { return no_forwarding_port_; }
    fs::path push_repository() const { return root() / "slow-push.git"; }
    // Whether the server also listens on 127.0.0.2:22 (for the scp-like form).
    bool has_port_22() const { return port_22_; }
    const std::string& user() const { return user_; }
    // "ssh-ed25519 AAAA..." (or "ecdsa-sha2-nistp384 AAAA...") of the host key.
    const std::string& host_key() const { return host_key_; }
    // "ecdsa-sha2-nistp256 AAAA..." of the second host key of an Ed25519 server.
    const std::string& second_host_key() const { return second_host_key_; }
    // The server's home directory for "~/" paths.
    fs::path home() const { return root() / "server-home"; }
    // Client keys: both authorised; the third one is not.
    fs::path ed25519_key() const { return root() / "client_ed25519"; }
    fs::path rsa_key() const { return root() / "client_rsa"; }
    fs::path rejected_key() const { return root() / "client_rejected"; }
    // A key that is not authorised itself but has a user certificate
    // (beside it, as ssh-add expects) from a CA that the server trusts.
    fs::path certified_key() const { return root() / "client_certified"; }
    fs::path stall_repository() const { return root() / "stall.git"; }
    std::string log() const;
    // Breaks every connection the server is serving, as a network failure
    // would: kills the processes sshd started for them (the server itself
    // stays and takes new connections).
    void drop_connections();

private:
    SshServer() = default;
    TempDir root_;
    int port_ = 0, stall_port_ = 0, signal_port_ = 0, hostile_port_ = 0, no_forwarding_port_ = 0;
    bool port_22_ = false;
    std::string user_, host_key_, second_host_key_;
    std::optional<Daemon> sshd_;
};

} // namespace git_client::test
