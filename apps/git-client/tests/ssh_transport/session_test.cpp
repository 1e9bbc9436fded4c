// End-to-end: libgit2 fetches and pushes through our SSH transport against a
// private sshd, authenticating with private ssh-agents.

#include "repository/detail/git_handles.h"
#include "repository/detail/network_context.h"
#include "repository/sign_in.h"
#include "ssh_server.h"
#include "ssh_transport/limits.h"
#include "ssh_transport/subtransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace git_client {
namespace {

using test::GitRepo;
using test::SshAgent;
using test::SshServer;
using test::TempDir;
namespace fs = std::filesystem;

// The registry proper belongs to the application's transport folder; here
// the factory is registered for the test process alone.
void register_ssh_transport() {
    // The once-flag makes every later call a no-op, so fetch and push_main can both call this
    // before each operation and the three schemes are still registered only once per process.
    // libgit2 is initialised before its transport registry is touched. An ASSERT inside the lambda
    // returns only from the lambda, so a failed registration is recorded as a failure, but the
    // flag still counts as done.
    static std::once_flag once;
    std::call_once(once, [] {
        ensure_libgit2();
        for (const char* scheme : {"ssh", "git+ssh", "ssh+git"})
            ASSERT_EQ(git_transport_register(scheme, ssh_transport_factory, nullptr), 0);
    });
}

// Returns "" when libgit2 has no error recorded or its message is null, so callers can always
// build a string from it. The "SSH: ..." texts that the transport reports are read back through
// this.
std::string last_git_message() {
    const git_error* e = git_error_last();
    return e && e->message ? e->message : "";
}

// Yes runs the libgit2 call inside with_network_context. No runs it bare, which only the
// no-context case uses, to show that the transport refuses to work without a context.
enum class Context { Yes, No };

// Fetches `url` into `repo` as refs/remotes/origin/*; "" on success, else
// libgit2's message.
std::string fetch(const GitRepo& repo, const std::string& url, Context context = Context::Yes,
                  std::shared_ptr<TransferGuard> guard = nullptr) {
    // Registration must come before the remote is created, or libgit2 would not know these URL
    // schemes.
    register_ssh_transport();
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, repo.path().c_str()) < 0)
        return "open: " + last_git_message();
    // From here the handle is owned, so each early return below frees the repository.
    RepositoryPtr repository(raw);
    git_remote* raw_remote = nullptr;
    // An anonymous remote uses the URL as given, with no remote section in the repository's
    // configuration; the refspecs are passed to each fetch instead.
    if (git_remote_create_anonymous(&raw_remote, repository.get(), url.c_str()) < 0)
        return "remote: " + last_git_message();
    RemotePtr remote(raw_remote);
    // A writable char array, because git_strarray holds non-const char pointers. The leading "+"
    // lets the remote-tracking refs be force-updated.
    char refspec[] = "+refs/heads/*:refs/remotes/origin/*";
    char* refspecs[] = {refspec};
    git_strarray specs{refspecs, 1};
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    // Captures by reference so that the same call runs either inside the network context or
    // outside it.
    auto run = [&] { return git_remote_fetch(remote.get(), &specs, &options, nullptr); };
    int code;
    if (context == Context::Yes) {
        git_config* config = nullptr;
        // The repository's own configuration goes to the context. This is how a core.sshCommand
        // set in the local repository reaches the transport.
        if (git_repository_config(&config, repository.get()) < 0)
            return "config: " + last_git_message();
        // The guard may be null; the cancel case passes one that carries its own CancelFlag.
        code = with_network_context(ConfigPtr(config), std::move(guard), run);
    } else {
        code = run();
    }
    // A negative libgit2 code becomes its last message, which is what every case compares against;
    // success is "".
    return code < 0 ? last_git_message() : "";
}

// Like fetch, but always inside a network context and without a guard. The refspec has no "+", so
// the server's main must fast-forward to the local main.
std::string push_main(const GitRepo& repo, const std::string& url) {
    register_ssh_transport();
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, repo.path().c_str()) < 0)
        return "open: " + last_git_message();
    RepositoryPtr repository(raw);
    git_remote* raw_remote = nullptr;
    if (git_remote_create_anonymous(&raw_remote, repository.get(), url.c_str()) < 0)
        return "remote: " + last_git_message();
    RemotePtr remote(raw_remote);
    char refspec[] = "refs/heads/main:refs/heads/main";
    char* refspecs[] = {refspec};
    git_strarray specs{refspecs, 1};
    git_push_options options = GIT_PUSH_OPTIONS_INIT;
    git_config* config = nullptr;
    if (git_repository_config(&config, repository.get()) < 0)
        return "config: " + last_git_message();
    int code = with_network_context(
        ConfigPtr(config), [&] { return git_remote_push(remote.get(), &specs, &options); });
    return code < 0 ? last_git_message() : "";
}

// One sshd and five agents are shared by all tests of a suite. They are held in static raw
// pointers because gtest's suite hooks are static. Derived suites hide SetUpTestSuite to call
// start with other options and reuse the same statics, which TearDownTestSuite deletes and resets.
class SshSession : public ::testing::Test {
protected:
    // The default suite never tries port 22; only the scp-form suite asks for it.
    static void SetUpTestSuite() { start(SshServer::Port22::No); }
    static void start(SshServer::Port22 port_22,
                      SshServer::HostKey host_key = SshServer::HostKey::Ed25519) {
        // release() hands the server to the static pointer, so TearDownTestSuite must delete it.
        // On failure it is null, why_not_ says why, no agents are made, and SetUp skips every
        // test.
        server_ = SshServer::start(why_not_, port_22, host_key).release();
        if (!server_)
            return;
        // Each agent is a separate socket with its own keys. agent_ has the accepted Ed25519 key,
        // rsa_agent_ an RSA key, and rejected_agent_ a key the server refuses.
        agent_ = new SshAgent(server_->root(), "agent", {server_->ed25519_key()});
        rsa_agent_ = new SshAgent(server_->root(), "rsa-agent", {server_->rsa_key()});
        rejected_agent_ =
            new SshAgent(server_->root(), "rejected-agent", {server_->rejected_key()});
        // The certificate alone; then the certificate ahead of an authorised plain key.
        certificate_agent_ =
            new SshAgent(server_->root(), "certificate-agent", {server_->certified_key()});
        // remove_plain_key leaves only the certificate in this agent. mixed_agent_ then lists the
        // certificate first and the accepted plain key after it, so the plain key is found only if
        // the certificate is passed over.
        certificate_agent_->remove_plain_key(server_->certified_key());
        mixed_agent_ = new SshAgent(server_->root(), "mixed-agent",
                                    {server_->certified_key(), server_->ed25519_key()});
        mixed_agent_->remove_plain_key(server_->certified_key());
    }
    // The pointers are reset after deletion, so the next suite's start fills them afresh and a
    // suite whose server never started deletes only null pointers.
    static void TearDownTestSuite() {
        delete agent_;
        delete rsa_agent_;
        delete rejected_agent_;
        delete certificate_agent_;
        delete mixed_agent_;
        delete server_;
        agent_ = rsa_agent_ = rejected_agent_ = certificate_agent_ = mixed_agent_ = nullptr;
        server_ = nullptr;
    }
    // Each test skips, rather than fails, where no sshd can run, and why_not_ says why.
    void SetUp() override {
        if (!server_)
            GTEST_SKIP() << "sshd cannot run here: " << why_not_;
        // The accepted-key agent is each test's default; tests that need another agent or none
        // override or unset it.
        setenv("SSH_AUTH_SOCK", agent_->socket().c_str(), 1);
        // Each test starts from an empty ~/.ssh, and the machine's own
        // system-wide files stay out of the way.
        fs::remove_all(ssh_dir());
        // These paths under the server's root are named "no-..." and serve as the system
        // ssh_config and ssh_known_hosts. TearDown restores the defaults with an empty
        // SshSystemFiles.
        testing::set_ssh_system_files(
            {server_->root() / "no-ssh_config", server_->root() / "no-ssh_known_hosts"});
        std::string lines = "127.0.0.2 " + server_->host_key() + "\n";
        for (int port : {server_->port(), server_->stall_port(), server_->signal_port(),
                         server_->hostile_port(), server_->no_forwarding_port()})
            lines += "[127.0.0.1]:" + std::to_string(port) + " " + server_->host_key() + "\n";
        trust(lines);
    }
    // Undoes every process-wide setting a test may have changed (environment, SSH limits, system
    // files), so no test's setting reaches the next test.
    void TearDown() override {
        unsetenv("SSH_AUTH_SOCK");
        unsetenv("GIT_SSH");
        testing::set_ssh_limits(SshLimits{});
        testing::set_ssh_system_files(SshSystemFiles{});
    }

    // Cases that need a clean state remove this whole folder and then call trust or install_key
    // again, which recreate it.
    static fs::path ssh_dir() { return test::test_home() / ".ssh"; }
    // Copies a private key into ~/.ssh as `name`, with its ".pub" unless
    // `with_public` is false; returns the copy.
    static fs::path install_key(const fs::path& key, const std::string& name,
                                bool with_public = true) {
        // The folder may have been removed by SetUp or by a case, so it is created first.
        fs::create_directories(ssh_dir());
        const fs::path copy = ssh_dir() / name;
        fs::copy_file(key, copy, fs::copy_options::overwrite_existing);
        // The key copy is readable and writable by the owner alone, as OpenSSH expects of private
        // key files.
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
        // With with_public false, a ".pub" left behind by an earlier install of the same name is
        // removed, so only the private file remains.
        if (with_public)
            fs::copy_file(key.string() + ".pub", copy.string() + ".pub",
                          fs::copy_options::overwrite_existing);
        else
            fs::remove(copy.string() + ".pub");
        return copy;
    }
    // The main sshd port as text, used to build known_hosts names and configuration lines.
    static std::string port() { return std::to_string(server_->port()); }
    // A host name that the SSH configuration sends to the server's `target`
    // port through its main port as a jump host.
    static std::string jumped_host(int target) {
        test::write_file(ssh_dir() / "config",
                         "Host jumped\n  HostName 127.0.0.1\n  Port " + std::to_string(target) +
                             "\n  ProxyJump " + via(server_->port()) + "\n");
        // Only the alias is returned; the caller puts it in the URL in place of an address.
        return "jumped";
    }
    // "user@127.0.0.1:port": the server's port `p` as a jump host.
    static std::string via(int p) {
        // The user is the server's, so each hop authenticates with the default agent's key just as
        // the server does.
        return server_->user() + "@127.0.0.1:" + std::to_string(p);
    }

    static fs::path known_hosts() { return ssh_dir() / "known_hosts"; }
    // Replaces the whole known_hosts file; a case that needs several lines passes them all at
    // once.
    static void trust(const std::string& content) {
        fs::create_directories(known_hosts().parent_path());
        test::write_file(known_hosts(), content);
    }
    static std::string url(const fs::path& path) {
        return "ssh://" + server_->user() + "@127.0.0.1:" + std::to_string(server_->port()) +
               path.string();
    }
    // A bare repository on the server with one commit; returns its head.
    static std::string make_bare(const fs::path& path) {
        // The source repository is temporary; only the bare clone at `path` stays. The head
        // returned is compared with rev-parse output plus "\n".
        GitRepo source;
        std::string head = source.commit_file("README", "hello\n", "first");
        test::run({"git", "clone", "-q", "--bare", source.path().string(), path.string()});
        return head;
    }

    // Inline statics are defined once and shared by SshSession and every suite derived from it;
    // start overwrites them per suite.
    static inline std::string why_not_;
    static inline SshServer* server_ = nullptr;
    static inline SshAgent* agent_ = nullptr;
    static inline SshAgent* rsa_agent_ = nullptr;
    static inline SshAgent* rejected_agent_ = nullptr;
    static inline SshAgent* certificate_agent_ = nullptr;
    static inline SshAgent* mixed_agent_ = nullptr;
};

// The repository's name holds both a quote and a space.
TEST_F(SshSession, FetchAndPushAPathWithAQuoteAndASpace) {
    const fs::path bare = server_->root() / "it's a repo.git";
    // Both the fetch and the push go to this repository on the server.
    const std::string head = make_bare(bare);
    // A snapshot of known_hosts from SetUp; the last check compares against it to show that
    // neither fetch nor push wrote the file.
    const std::string trusted = test::read_file(known_hosts());
    GitRepo local;
    // The URL form percent-encodes the space; the path reaches the server
    // decoded and single-quoted.
    ASSERT_EQ(fetch(local, url(bare)), "");
    // The fetched branch must carry the server's only commit.
    EXPECT_EQ(local.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");
    // The network context lasts only for the fetch call that set it up.
    EXPECT_FALSE(has_network_context());

    // The local main is reset to the fetched commit, so the new commit on top of it makes a
    // fast-forward push.
    local.git({"reset", "-q", "--hard", "refs/remotes/origin/main"});
    const std::string pushed = local.commit_file("second.txt", "more\n", "second");
    ASSERT_EQ(push_main(local, url(bare)), "");
    // Opens the bare repository on the server's side to read the ref that the push must have
    // moved.
    GitRepo server_side(bare);
    EXPECT_EQ(server_side.git({"rev-parse", "refs/heads/main"}), pushed + "\n");
    EXPECT_EQ(test::read_file(known_hosts()), trusted) << "known_hosts is never written";
}

// Runs with an agent that holds only the RSA key.
TEST_F(SshSession, RsaAgentKeyAndHomeRelativePath) {
    // The server refuses SHA-1 RSA signatures, so success means rsa-sha2.
    setenv("SSH_AUTH_SOCK", rsa_agent_->socket().c_str(), 1);
    // The repository is made under the server user's home, and "/~/home-repo.git" must be resolved
    // against that home on the server.
    const std::string head = make_bare(server_->home() / "home-repo.git");
    GitRepo local;
    // Uses the "ssh+git" scheme, which must also reach this transport.
    ASSERT_EQ(fetch(local, "ssh+git://" + server_->user() + "@127.0.0.1:" +
                               std::to_string(server_->port()) + "/~/home-repo.git"),
              "");
    // The fetched branch must carry the commit made in the home repository.
    EXPECT_EQ(local.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");
}

// The scp-like form always means port 22; only this suite listens there.
class SshScpForm : public SshSession {
protected:
    // Port22::Try may fail to get port 22; the suite still runs, and its test then skips.
    static void SetUpTestSuite() { start(SshServer::Port22::Try); }
};

TEST_F(SshScpForm, FetchesFromPort22) {
    // has_port_22 reports whether start managed to listen on port 22 of 127.0.0.2.
    if (!server_->has_port_22())
        GTEST_SKIP() << "port 22 on 127.0.0.2 is not available to this test";
    const fs::path bare = server_->root() / "scp.git";
    const std::string head = make_bare(bare);
    GitRepo local;
    ASSERT_EQ(fetch(local, server_->user() + "@127.0.0.2:" + bare.string()), "");
    EXPECT_EQ(local.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");
}

// No sign-in prompt is installed here, so an unknown key is refused at once and never added.
TEST_F(SshSession, HostKeyTrust) {
    const fs::path bare = server_->root() / "trust.git";
    make_bare(bare);
    // The server's own key, used for the lines that match it.
    const std::string key = server_->host_key();
    const std::string name = "[127.0.0.1]:" + std::to_string(server_->port());
    // Another key of the same type as the server's.
    const std::string other =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMuiZj0yDoAvYjzvt2+Fl2t50eGULDkjfZR2w1m+MDqF";
    // Each case has the whole content of known_hosts and the error the fetch must return.
    struct Case {
        std::string content;
        std::string expect;
    };
    const Case cases[] = {
        {"", "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
        {"127.0.0.1 " + key + "\n",
         "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
        {"# old\n" + name + " " + other + "\n", "SSH: Key changed, line 2"},
        {name + " " + key + "\n@revoked elsewhere.example " + key + "\n",
         "SSH: SSH host key is explicitly revoked"},
        {name + " " + key + "\n@revoked elsewhere.example ssh-ed25519\n",
         "SSH: malformed revoked SSH host key"},
    };
    // Each case rewrites known_hosts and uses a fresh local repository, so no fetch depends on an
    // earlier one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        trust(c.content);
        GitRepo local;
        EXPECT_EQ(fetch(local, url(bare)), c.expect);
        // After every outcome, even failure, the file must still be exactly what the case wrote.
        EXPECT_EQ(test::read_file(known_hosts()), c.content);
    }
    // With no ~/.ssh at all the error differs from the unknown-key one: there is no file to read.
    fs::remove_all(known_hosts().parent_path());
    GitRepo local;
    EXPECT_EQ(fetch(local, url(bare)),
              "SSH: cannot read ~/.ssh/known_hosts; trust the server explicitly first");
}

// A server with an ECDSA host key on the nistp384 curve.
class SshEcdsaHost : public SshSession {
protected:
    // The same fixture, but the sshd presents a P-384 ECDSA host key, so SetUp's trusted lines
    // carry that key.
    static void SetUpTestSuite() { start(SshServer::Port22::No, SshServer::HostKey::EcdsaP384); }
};

// First shows that the P-384 key trusted in SetUp is accepted, then how keys of other types under
// the same name are treated.
TEST_F(SshEcdsaHost, TrustedKeyFetchesAndAKeyOnAnotherCurveIsAChangedKey) {
    // Guards the premise; a server that fell back to another key type would make the rest
    // meaningless.
    ASSERT_TRUE(server_->host_key().starts_with("ecdsa-sha2-nistp384 ")) << server_->host_key();
    const fs::path bare = server_->root() / "ecdsa.git";
    const std::string head = make_bare(bare);
    GitRepo trusted;
    // Succeeds because SetUp trusted host_key(), which here is the P-384 key.
    ASSERT_EQ(fetch(trusted, url(bare)), "");
    EXPECT_EQ(trusted.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");

    // The same bracketed name the server is reached by.
    const std::string name = "[127.0.0.1]:" + std::to_string(server_->port());
    const std::string p256 =
        "ecdsa-sha2-nistp256 "
        "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBDs37LKG8JgYZu1agGXa"
        "kgZjsYaU7yUrPYkLqyGxaMMkNRdR7AjaltyMtZI8C3WNgvl7X7GJOdi2myaA+1EBg3k=";
    // An Ed25519 key, a type unrelated to the server's ECDSA key.
    const std::string ed25519 =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMuiZj0yDoAvYjzvt2+Fl2t50eGULDkjfZR2w1m+MDqF";
    // Each case has the whole content of known_hosts and the error the fetch must return.
    struct Case {
        std::string content;
        std::string expect;
    };
    const Case cases[] = {
        {"# before the new key\n" + name + " " + p256 + "\n", "SSH: Key changed, line 2"},
        {name + " " + ed25519 + "\n",
         "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    };
    // Each case rewrites known_hosts and fetches into a fresh repository.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        trust(c.content);
        GitRepo local;
        EXPECT_EQ(fetch(local, url(bare)), c.expect);
    }
}

// Sets an environment variable (or unsets it, for nullptr) for one scope.
class ScopedEnv {
public:
    // The old value is copied into a std::string before setenv can overwrite it. name_ keeps only
    // the pointer, so the name must outlive the object; callers pass string literals.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        // A null value unsets the variable for the scope instead of setting it.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // Restores the saved value, or unsets the variable if it was absent before.
    ~ScopedEnv() { saved_ ? setenv(name_, saved_->c_str(), 1) : unsetenv(name_); }

private:
    // Pointer to the caller's name, used again by the destructor.
    const char* name_;
    // Empty when the variable did not exist, so that the destructor unsets it rather than setting
    // it to "".
    std::optional<std::string> saved_;
};

// Each case replaces ~/.ssh/config and fetches by a host alias.
TEST_F(SshSession, ClientConfigurationForAHostAlias) {
    const fs::path bare = server_->root() / "alias.git";
    const std::string head = make_bare(bare);
    // The key is not under a default name, so only the IdentityFile setting can lead to it.
    install_key(server_->ed25519_key(), "work_key");
    // An empty second known-hosts file, where the server is unknown.
    test::write_file(ssh_dir() / "empty_known_hosts", "");
    // Any ProxyCommand or Match exec that ran would create this file; its absence is checked at
    // the end.
    const fs::path marker = server_->root() / "command-ran";
    // No agent, and a local user name the server does not know.
    unsetenv("SSH_AUTH_SOCK");
    ScopedEnv user("USER", "no-such-user");
    const std::string alias = "Host myalias\n  HostName 127.0.0.1\n";
    const std::string reach = "  Port " + port() + "\n  User " + server_->user() +
                              "\n  IdentityFile ~/.ssh/work_key\n";
    // The suffix shared by every refusal to run a configured program.
    constexpr const char* kNoPrograms = "; the built-in SSH transport does not run other programs";
    // Each case has a configuration, the address to fetch and the expected error, where "" means
    // success.
    struct Case {
        std::string config;
        std::string address;
        std::string expect;
    };
    // The "/r.git" cases must fail before any repository is looked for, since no such repository
    // exists.
    const Case cases[] = {
        {alias + reach, "myalias:" + bare.string(), ""},
        // The address's port and user win over the configuration's.
        {alias + "  Port 1\n  User no-such-user\n  IdentityFile ~/.ssh/work_key\n",
         "ssh://" + server_->user() + "@myalias:" + port() + bare.string(), ""},
        // Another known-hosts file, where the server is unknown; the
        // configuration cannot switch the check off.
        {alias + reach + "  UserKnownHostsFile ~/.ssh/empty_known_hosts\n"
                         "  StrictHostKeyChecking no\n",
         "myalias:" + bare.string(),
         "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
        {alias + reach + "  ProxyCommand touch " + marker.string() + "\n", "myalias:/r.git",
         std::string("SSH: SSH configuration names a ProxyCommand for myalias") + kNoPrograms},
        // The first of ProxyCommand and ProxyJump wins, "none" included.
        {alias + reach + "  ProxyJump none\n  ProxyCommand touch " + marker.string() + "\n",
         "myalias:" + bare.string(), ""},
        {"Match exec \"touch " + marker.string() + "\"\n  Port 1\n" + alias + reach,
         "myalias:/r.git",
         std::string("SSH: SSH configuration uses \"Match exec\"") + kNoPrograms},
        // A "Match exec" whose earlier condition fails is never evaluated.
        {"Match host other.example exec \"touch " + marker.string() + "\"\n  Port 1\n" + alias +
             reach,
         "myalias:" + bare.string(), ""},
    };
    // Each case writes its configuration and fetches into a fresh repository.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        test::write_file(ssh_dir() / "config", c.config);
        GitRepo local;
        EXPECT_EQ(fetch(local, c.address), c.expect);
        // Only successful cases check the fetched ref.
        if (c.expect.empty()) {
            EXPECT_EQ(local.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");
        }
    }
    // Checked once after all cases: even the refused cases ran no command.
    EXPECT_FALSE(fs::exists(marker)) << "no configured command ran";
}

// The descriptors and threads the process has open.
std::size_t entries_of(const char* folder) {
    // Counts the entries of a /proc folder; this is Linux-only.
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++n;
    return n;
}

// A remote reached through jump hosts (ProxyJump): the hops are connected in
// the order written, each one's forward reaching the next, and only the first
// one's own ProxyJump applies. The server's port that refuses to forward
// shows which hop forwarded where.
TEST_F(SshSession, ThroughJumpHosts) {
    // Every case fetches from this repository through the alias "target".
    const fs::path bare = server_->root() / "jump.git";
    const std::string head = make_bare(bare);
    // A ProxyCommand that ran would create this file; its absence is checked at the end.
    const fs::path marker = server_->root() / "jump-command-ran";
    // The main port, the port that refuses to forward, and the signal port, as text for messages.
    const std::string p = port();
    const std::string refusing = std::to_string(server_->no_forwarding_port());
    const std::string other = std::to_string(server_->signal_port());
    // The final server is always the main port; only the route to it changes between cases.
    const std::string target = "Host target\n  HostName 127.0.0.1\n  Port " + p + "\n";
    // Builds a Host block for a hop named `name` on `hop_port`, with optional extra lines such as
    // the hop's own ProxyJump.
    auto hop = [](const std::string& name, int hop_port, const std::string& extra = "") {
        return "Host " + name + "\n  HostName 127.0.0.1\n  Port " + std::to_string(hop_port) +
               "\n" + extra;
    };
    // The library's text goes on with its own channel number.
    constexpr std::string_view kRefusedByHost = ": Channel opening failure: ";
    // refused(to, jump): the jump host on port `jump` declined to open a channel to port `to`. The
    // message names both ends, so it shows which hop refused which forward.
    auto refused = [&](const std::string& to, const std::string& jump) {
        return "SSH: cannot reach 127.0.0.1:" + to + " through jump host 127.0.0.1:" + jump +
               std::string(kRefusedByHost);
    };
    struct Case {
        std::string config;
        std::string expect;
    };
    // Traces: refusing first then signal yields refused(other, refusing), since the first hop
    // forwards to the second. Signal first then refusing yields refused(p, refusing). When "hop"
    // (the main port) has its own ProxyJump to the refusing port, that port comes first and
    // refuses to reach hop's port, also p. A later hop's own ProxyJump is ignored. hop and target
    // naming each other stop at the 8-hop limit.
    const Case cases[] = {
        {target + "  ProxyJump " + via(server_->port()) + "\n", ""},
        {target + "  ProxyJump " + via(server_->no_forwarding_port()) + "\n", refused(p, refusing)},
        // Without a user or a port: the configuration's, else the local user
        // and port 22, as for the server.
        {target + "  ProxyJump hop\n" + hop("hop", server_->port()), ""},
        {target + "  ProxyJump " + via(server_->port()) + "," + via(server_->signal_port()) + "\n",
         ""},
        {target + "  ProxyJump " + via(server_->no_forwarding_port()) + "," +
             via(server_->signal_port()) + "\n",
         refused(other, refusing)},
        {target + "  ProxyJump " + via(server_->signal_port()) + "," +
             via(server_->no_forwarding_port()) + "\n",
         refused(p, refusing)},
        // The first jump host's own ProxyJump comes before it; a later one's
        // does not apply.
        {target + "  ProxyJump hop\n" +
             hop("hop", server_->port(),
                 "  ProxyJump " + via(server_->no_forwarding_port()) + "\n"),
         refused(p, refusing)},
        {target + "  ProxyJump " + via(server_->port()) + ",hop\n" +
             hop("hop", server_->signal_port(),
                 "  ProxyJump " + via(server_->no_forwarding_port()) + "\n"),
         ""},
        {target + "  ProxyJump hop\n" + hop("hop", server_->port(), "  ProxyJump target\n"),
         "SSH: SSH configuration names more than 8 jump hosts on the way to target"},
        {target + "  ProxyJump hop\n" +
             hop("hop", server_->port(), "  ProxyCommand touch " + marker.string() + "\n"),
         "SSH: SSH configuration names a ProxyCommand for hop; the built-in SSH transport does "
         "not run other programs"},
        // The library's parser looks at the first jump host only.
        {target + "  ProxyJump " + via(server_->port()) + ",other:99999\n",
         "SSH: invalid jump host \"other:99999\" in ProxyJump for target"},
    };
    // Descriptors and threads are counted before any case, so the checks at the end cover every
    // case, failures included.
    const std::size_t descriptors = entries_of("/proc/self/fd");
    const std::size_t threads = entries_of("/proc/self/task");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        test::write_file(ssh_dir() / "config", c.config);
        GitRepo local;
        const std::string got = fetch(local, "target:" + bare.string());
        // Refusals are matched by prefix because the channel number varies; every other outcome
        // must match exactly.
        if (c.expect.ends_with(kRefusedByHost)) {
            EXPECT_TRUE(got.starts_with(c.expect)) << got;
        } else {
            EXPECT_EQ(got, c.expect);
        }
        // Only successful cases check the fetched ref.
        if (c.expect.empty()) {
            EXPECT_EQ(local.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");
        }
    }
    EXPECT_FALSE(fs::exists(marker)) << "no configured command ran";
    // Equal counts after all cases show that each hop's socket was closed and each tunnel thread
    // ended, even on error paths.
    EXPECT_EQ(entries_of("/proc/self/fd"), descriptors) << "every socket is closed";
    EXPECT_EQ(entries_of("/proc/self/task"), threads) << "every tunnel thread has ended";
}

// A jump host's key is checked as a direct server's is, under its own name,
// and the server's under the server's name, through the jump host.
TEST_F(SshSession, JumpHostKeyTrust) {
    // The repository is the same for all cases; only the trusted keys change.
    const fs::path bare = server_->root() / "jump-trust.git";
    make_bare(bare);
    // The jump host is the server's own signal port, so it shows the same host key under another
    // name.
    const std::string jump = std::to_string(server_->signal_port());
    test::write_file(ssh_dir() / "config", "Host target\n  HostName 127.0.0.1\n  Port " + port() +
                                               "\n  ProxyJump " + via(server_->signal_port()) +
                                               "\n");
    // Trusts the final server alone, by its bracketed name on the main port.
    const std::string server_line = "[127.0.0.1]:" + port() + " " + server_->host_key() + "\n";
    const std::string jump_name = "[127.0.0.1]:" + jump;
    // A key of the same type that the jump host does not hold.
    const std::string other =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMuiZj0yDoAvYjzvt2+Fl2t50eGULDkjfZR2w1m+MDqF";
    constexpr const char* kUnknown = "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";
    // Each case has the whole content of known_hosts and the error the fetch must return.
    struct Case {
        std::string content;
        std::string expect;
    };
    const Case cases[] = {
        {server_line, "SSH: jump host 127.0.0.1:" + jump + ": " + kUnknown},
        {jump_name + " " + server_->host_key() + "\n", std::string("SSH: ") + kUnknown},
        {server_line + jump_name + " " + other + "\n",
         "SSH: jump host 127.0.0.1:" + jump + ": Key changed, line 2"},
    };
    // Each case rewrites known_hosts and fetches into a fresh repository.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        trust(c.content);
        GitRepo local;
        EXPECT_EQ(fetch(local, "target:" + bare.string()), c.expect);
    }

    // With someone to ask, the jump host is asked about by its address.
    std::vector<SignInRequest> asked;
    // The prompt declines while this is false, and accepts when it is set.
    bool yes = false;
    // The scope installs the prompt for this thread's operations. Returning nullopt declines; any
    // Credentials is taken as a yes.
    SignInScope scope(std::make_shared<const SignInPrompt>(
        [&](const SignInRequest& request) -> std::optional<Credentials> {
            asked.push_back(request);
            if (!yes)
                return std::nullopt;
            return Credentials("", "");
        }));
    // Only the server is trusted, so the one question is about the jump host.
    trust(server_line);
    GitRepo declined;
    // Declining names both the jump host and the address it was asked under.
    EXPECT_EQ(fetch(declined, "target:" + bare.string()),
              "SSH: jump host 127.0.0.1:" + jump + ": unknown SSH host key of ssh://127.0.0.1:" +
                  jump + " not trusted");
    // From here the prompt says yes.
    yes = true;
    GitRepo trusted;
    EXPECT_EQ(fetch(trusted, "target:" + bare.string()), "");
    // One question from the declined fetch and one from this one; the trusted server is never
    // asked about.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].host, "ssh://127.0.0.1:" + jump);
    // The yes appends the jump host's line after the existing one, in the bracketed form.
    EXPECT_EQ(test::read_file(known_hosts()), server_line + jump_name + " " + server_->host_key() + "\n");
}

// Each hop signs in on its own: without an agent, the passphrase of the key
// file is asked for the jump host, then for the server, each by its address.
TEST_F(SshSession, AJumpHostAsksForAPassphraseLikeAServer) {
    // The fetch goes through the jump host on the signal port.
    const fs::path bare = server_->root() / "jump-passphrase.git";
    const std::string head = make_bare(bare);
    // With no agent, the key file is the only way in for both hops.
    unsetenv("SSH_AUTH_SOCK");
    // Installed under the default name, so no IdentityFile is needed to find it.
    const fs::path key = install_key(server_->ed25519_key(), "id_ed25519");
    // -P "" -N secret changes the key's empty passphrase to "secret".
    auto r = test::run({"ssh-keygen", "-q", "-p", "-P", "", "-N", "secret", "-f", key.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // The signal port's number, as it appears in the jump host's address.
    const std::string jump = std::to_string(server_->signal_port());
    test::write_file(ssh_dir() / "config", "Host target\n  HostName 127.0.0.1\n  Port " + port() +
                                               "\n  ProxyJump " + via(server_->signal_port()) +
                                               "\n");
    // Each question is recorded as "<host> <key>", so the order and the target of each question
    // can be checked in one comparison.
    std::vector<std::string> asked;
    SignInScope scope(std::make_shared<const SignInPrompt>(
        [&](const SignInRequest& request) -> std::optional<Credentials> {
            asked.push_back(request.host + " " + request.key.value_or(""));
            // Always answers "secret", so each hop unlocks the key at its first question.
            return Credentials("", "secret");
        }));
    GitRepo local;
    ASSERT_EQ(fetch(local, "target:" + bare.string()), "");
    EXPECT_EQ(local.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");
    // Two questions, jump host first, each naming the key by its home-relative path: the key is
    // unlocked separately for each hop.
    EXPECT_EQ(asked, (std::vector<std::string>{"ssh://127.0.0.1:" + jump + " ~/.ssh/id_ed25519",
                                               "ssh://127.0.0.1:" + port() + " ~/.ssh/id_ed25519"}));
}

TEST_F(SshSession, KeyFilesByTheirDefaultNames) {
    // The same repository serves every case.
    const fs::path bare = server_->root() / "key-files.git";
    make_bare(bare);
    // No agent: only a key file under its default name can sign in.
    unsetenv("SSH_AUTH_SOCK");
    // Each case names the key to install, its default name, whether to encrypt it, and the
    // expected error.
    struct Case {
        fs::path key;
        std::string name;
        bool encrypt;
        std::string expect;
    };
    // The last case puts a refused key under the id_ecdsa name. Errors start with the agent
    // failure, because the key file is tried after the agent.
    const Case cases[] = {
        {server_->ed25519_key(), "id_ed25519", false, ""},
        // The server refuses SHA-1 RSA signatures.
        {server_->rsa_key(), "id_rsa", false, ""},
        {server_->ed25519_key(), "id_ed25519", true,
         "SSH: cannot connect to SSH agent; key ~/.ssh/id_ed25519 needs a passphrase"},
        {server_->rejected_key(), "id_ecdsa", false,
         "SSH: cannot connect to SSH agent; key ~/.ssh/id_ecdsa was not accepted"},
    };
    // Each case starts from an empty ~/.ssh holding only the trust line and its one key.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (c.encrypt ? " encrypted" : ""));
        fs::remove_all(ssh_dir());
        trust("[127.0.0.1]:" + port() + " " + server_->host_key() + "\n");
        const fs::path key = install_key(c.key, c.name);
        // With no prompt installed here, an encrypted key cannot be unlocked at all.
        if (c.encrypt) {
            auto r = test::run({"ssh-keygen", "-q", "-p", "-P", "", "-N", "secret", "-f",
                                key.string()});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        GitRepo local;
        EXPECT_EQ(fetch(local, url(bare)), c.expect);
    }
}

// A key file that needs a passphrase is opened with the one the user gives,
// when the operation's thread has someone to ask: a wrong one is asked for
// again (three tries), declining ends the operation.
TEST_F(SshSession, APassphraseIsAskedOfTheUser) {
    // The same repository serves every case.
    const fs::path bare = server_->root() / "passphrase.git";
    make_bare(bare);
    // No agent: the encrypted key file is the only way in.
    unsetenv("SSH_AUTH_SOCK");
    // Starts from an empty ~/.ssh, then adds the trust line and the key under its default name.
    fs::remove_all(ssh_dir());
    trust("[127.0.0.1]:" + port() + " " + server_->host_key() + "\n");
    const fs::path key = install_key(server_->ed25519_key(), "id_ed25519");
    // Encrypts the key with "secret", as in the jump-host passphrase case.
    auto r = test::run({"ssh-keygen", "-q", "-p", "-P", "", "-N", "secret", "-f", key.string()});
    ASSERT_EQ(r.status, 0) << r.err;

    // Each case lists the answers to give in turn, where nullopt declines, and the error expected.
    struct Case {
        std::vector<std::optional<std::string>> answers;
        std::string expect;
    };
    // Cases: "wrong" then "secret" succeeds on the second question. A decline ends at once. Three
    // wrong answers use up the three tries.
    const Case cases[] = {
        {{"wrong", "secret"}, ""},
        {{std::nullopt}, "SSH: sign-in cancelled"},
        {{"a", "b", "c"}, "SSH: key ~/.ssh/id_ed25519 was not unlocked by the passphrase given"},
    };
    // Each case gets its own prompt, scope and record of questions.
    for (const auto& c : cases) {
        std::vector<SignInRequest> asked;
        auto prompt = std::make_shared<const SignInPrompt>(
            [&](const SignInRequest& request) -> std::optional<Credentials> {
                asked.push_back(request);
                // The answer is chosen by how many questions came before. at() throws on a
                // question beyond the case's list, instead of reading past it.
                const auto& answer = c.answers.at(asked.size() - 1);
                if (!answer)
                    return std::nullopt;
                return Credentials("", *answer);
            });
        SignInScope scope(prompt);
        GitRepo local;
        EXPECT_EQ(fetch(local, url(bare)), c.expect);
        // The transport must ask exactly as many times as the case has answers.
        ASSERT_EQ(asked.size(), c.answers.size());
        for (std::size_t i = 0; i < asked.size(); ++i) {
            EXPECT_EQ(asked[i].key, "~/.ssh/id_ed25519");
            EXPECT_EQ(asked[i].host, "ssh://127.0.0.1:" + port());
            // Only a repeated question is marked refused, so the user can be told that the
            // previous passphrase failed.
            EXPECT_EQ(asked[i].refused, i > 0);
        }
    }
}

// An unknown host is trusted only when the user says so: the key's type and
// SHA256 fingerprint are shown (as ssh-keygen prints them), and only a yes
// adds the line OpenSSH itself then finds. A changed key is never asked about.
TEST_F(SshSession, AnUnknownHostIsTrustedOnlyWhenTheUserSaysSo) {
    // The server is known only through the prompt's yes; no case here trusts it in SetUp's way.
    const fs::path bare = server_->root() / "unknown.git";
    make_bare(bare);
    const fs::path public_key = server_->root() / "server_key.pub";
    test::write_file(public_key, server_->host_key() + "\n");
    // ssh-keygen prints a line such as "256 SHA256:abc user@host (ED25519)". The substr keeps the
    // text from "SHA256:" to the next space, "SHA256:abc", as the prompt must show it.
    auto listed = test::run({"ssh-keygen", "-l", "-E", "sha256", "-f", public_key.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string fingerprint = listed.out.substr(listed.out.find("SHA256:"),
                                                      listed.out.find(' ', listed.out.find("SHA256:")) -
                                                          listed.out.find("SHA256:"));
    // The bracketed name under which the trusted line must be written.
    const std::string name = "[127.0.0.1]:" + port();
    std::vector<SignInRequest> asked;
    // The prompt declines while this is false, and accepts once it is set.
    bool yes = false;
    SignInScope scope(std::make_shared<const SignInPrompt>(
        [&](const SignInRequest& request) -> std::optional<Credentials> {
            asked.push_back(request);
            if (!yes)
                return std::nullopt;
            return Credentials("", "");
        }));

    // A file that exists but has no line for this host, so the host is unknown and the prompt is
    // asked.
    trust("# nothing for this host\n");
    GitRepo declined;
    EXPECT_EQ(fetch(declined, url(bare)),
              "SSH: unknown SSH host key of ssh://127.0.0.1:" + port() + " not trusted");
    // Declining asks exactly once.
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_TRUE(asked[0].host_key.has_value());
    EXPECT_EQ(asked[0].host_key->type, "ssh-ed25519");
    EXPECT_EQ(asked[0].host_key->fingerprint, fingerprint);
    EXPECT_EQ(asked[0].host, "ssh://127.0.0.1:" + port());
    // Declining leaves the file exactly as it was.
    EXPECT_EQ(test::read_file(known_hosts()), "# nothing for this host\n");

    // Trusted from a home without ~/.ssh: the folder and file are made for
    // the user alone, and ssh-keygen finds the line.
    fs::remove_all(ssh_dir());
    yes = true;
    GitRepo trusted;
    EXPECT_EQ(fetch(trusted, url(bare)), "");
    EXPECT_EQ(test::read_file(known_hosts()), name + " " + server_->host_key() + "\n");
    // The folder must be created owner-only (rwx) and the file owner read/write, as OpenSSH wants
    // them.
    EXPECT_EQ(fs::status(ssh_dir()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(known_hosts()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // ssh-keygen -F exits 0 only if it finds the name in the file, so OpenSSH can read the line
    // that was written.
    auto found = test::run({"ssh-keygen", "-F", name, "-f", known_hosts().string()});
    EXPECT_EQ(found.status, 0) << found.out << found.err;
    // The now-known host is fetched from again without a second question.
    GitRepo again;
    EXPECT_EQ(fetch(again, url(bare)), "");
    EXPECT_EQ(asked.size(), 2u) << "a known host is not asked about";

    // A changed key is refused without a question.
    const std::string other =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMuiZj0yDoAvYjzvt2+Fl2t50eGULDkjfZR2w1m+MDqF";
    // Replaces the file with a different key for the same name.
    trust(name + " " + other + "\n");
    GitRepo changed;
    // A changed key fails at once, without calling the prompt, so the count stays at 2.
    EXPECT_EQ(fetch(changed, url(bare)), "SSH: Key changed, line 1");
    EXPECT_EQ(asked.size(), 2u);
}

// Each case replaces ~/.ssh/config; the default agent from SetUp holds the accepted key.
TEST_F(SshSession, IdentitiesOnlyLimitsTheAgent) {
    // The agent holds the accepted key.
    const fs::path bare = server_->root() / "identities-only.git";
    make_bare(bare);
    // A key file that the server refuses.
    install_key(server_->rejected_key(), "other");
    // The agent's key as a public key alone, as users often keep it.
    install_key(server_->ed25519_key(), "agent_key");
    // Only agent_key.pub remains, so this entry can select the agent's key but cannot sign by
    // itself.
    fs::remove(ssh_dir() / "agent_key");
    // Each case has a configuration and the error expected, where "" means success.
    struct Case {
        std::string config;
        std::string expect;
    };
    // Cases: IdentitiesOnly with the refused file keeps the agent's key out, so sign-in fails.
    // IdentitiesOnly naming the agent key's public file lets the agent sign with that key. Without
    // IdentitiesOnly the agent's key is still tried after the refused file.
    const Case cases[] = {
        {"Host 127.0.0.1\n  IdentitiesOnly yes\n  IdentityFile ~/.ssh/other\n",
         "SSH: SSH agent has no accepted public-key identity; key ~/.ssh/other was not accepted"},
        {"Host 127.0.0.1\n  IdentitiesOnly yes\n  IdentityFile ~/.ssh/agent_key\n", ""},
        {"Host 127.0.0.1\n  IdentityFile ~/.ssh/other\n", ""},
    };
    // Each case writes its configuration and fetches into a fresh repository.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        test::write_file(ssh_dir() / "config", c.config);
        GitRepo local;
        EXPECT_EQ(fetch(local, url(bare)), c.expect);
    }
}

// With neither USER nor USERNAME set and no user in the URL, the user name must come from
// elsewhere, and the fetch must still sign in.
TEST_F(SshSession, UserNameFromTheAccountDatabase) {
    // The fetch must succeed and bring the server's commit.
    const fs::path bare = server_->root() / "account.git";
    const std::string head = make_bare(bare);
    // Both variables are unset for the scope; ScopedEnv puts them back afterwards.
    ScopedEnv user("USER", nullptr);
    ScopedEnv username("USERNAME", nullptr);
    GitRepo local;
    // The URL names no user.
    ASSERT_EQ(fetch(local, "ssh://127.0.0.1:" + port() + bare.string()), "");
    EXPECT_EQ(local.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");
}

// Each case sets both the user's known_hosts and the system one.
TEST_F(SshSession, UserAndSystemKnownHosts) {
    const fs::path bare = server_->root() / "known-hosts.git";
    make_bare(bare);
    // The bracketed name with its trailing space, ready to be followed by a key.
    const std::string name = "[127.0.0.1]:" + port() + " ";
    // This file stands in as the system-wide known-hosts file for this test.
    const fs::path global = server_->root() / "ssh_known_hosts";
    const std::string other =
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIMuiZj0yDoAvYjzvt2+Fl2t50eGULDkjfZR2w1m+MDqF";
    // Each case has the user file's content, the system file's content and the error expected.
    struct Case {
        std::string user;
        std::string system;
        std::string expect;
    };
    // Error lines found in the system file name that file's path; the user file's errors give only
    // a line number. A revocation in the system file overrides trust in the user file. With both
    // files empty the key is unknown.
    const Case cases[] = {
        // Only the ECDSA key is known: the server, which would show its
        // Ed25519 key first, is asked for that one (the library orders by
        // the user's file itself, but knows nothing of the system file here).
        {name + server_->second_host_key() + "\n", "", ""},
        {"", name + server_->second_host_key() + "\n", ""},
        {name + server_->host_key() + "\n", "@revoked * " + server_->host_key() + "\n",
         "SSH: SSH host key is explicitly revoked"},
        {"", "# old\n" + name + other + "\n", "SSH: Key changed, line 2 of " + global.string()},
        {"", "", "SSH: unknown SSH host key; verify and add it to ~/.ssh/known_hosts first"},
    };
    // Set once for all cases; TearDown restores the default system files.
    testing::set_ssh_system_files({server_->root() / "no-ssh_config", global});
    // Each case writes both files and fetches into a fresh repository.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.user + " | " + c.system);
        trust(c.user);
        test::write_file(global, c.system);
        GitRepo local;
        EXPECT_EQ(fetch(local, url(bare)), c.expect);
    }
}

// No key files exist, since SetUp emptied ~/.ssh apart from known_hosts, so the agent is the only
// way in.
TEST_F(SshSession, AgentAuthentication) {
    const fs::path bare = server_->root() / "auth.git";
    make_bare(bare);
    GitRepo local;
    // No socket variable and a path with no socket behind it give the same error.
    unsetenv("SSH_AUTH_SOCK");
    EXPECT_EQ(fetch(local, url(bare)), "SSH: cannot connect to SSH agent");
    setenv("SSH_AUTH_SOCK", (server_->root() / "no-agent.sock").c_str(), 1);
    EXPECT_EQ(fetch(local, url(bare)), "SSH: cannot connect to SSH agent");
    setenv("SSH_AUTH_SOCK", rejected_agent_->socket().c_str(), 1);
    // Reaching an agent whose only key is refused gives a different error.
    EXPECT_EQ(fetch(local, url(bare)), "SSH: SSH agent has no accepted public-key identity");
}

// The certificate-only agent is refused by the transport, but the mixed agent works through its
// plain key.
TEST_F(SshSession, AgentCertificatesAreNotOffered) {
    const fs::path bare = server_->root() / "certificate.git";
    const std::string head = make_bare(bare);
    // The server does accept the certificate: the OpenSSH client gets in with it.
    test::RunOptions ssh;
    ssh.env["SSH_AUTH_SOCK"] = certificate_agent_->socket();
    ssh.timeout_seconds = 30;
    auto login =
        test::run({"ssh", "-F", "/dev/null", "-o", "BatchMode=yes", "-o",
                   "UserKnownHostsFile=" + known_hosts().string(), "-p",
                   std::to_string(server_->port()), server_->user() + "@127.0.0.1", "true"},
                  ssh);
    // Without this login the transport's refusal below would show nothing about certificates.
    ASSERT_EQ(login.status, 0) << login.err;

    GitRepo local;
    // The same certificate, offered by our transport, yields no accepted identity.
    setenv("SSH_AUTH_SOCK", certificate_agent_->socket().c_str(), 1);
    EXPECT_EQ(fetch(local, url(bare)), "SSH: SSH agent has no accepted public-key identity");
    // The plain key listed after the certificate is still found and used.
    setenv("SSH_AUTH_SOCK", mixed_agent_->socket().c_str(), 1);
    // The mixed agent lists the certificate first and the plain key second, and the fetch must
    // still succeed.
    ASSERT_EQ(fetch(local, url(bare)), "");
    EXPECT_EQ(local.git({"rev-parse", "refs/remotes/origin/main"}), head + "\n");
}

// The server runs the Git command, which exits with status 128 for the missing repository.
TEST_F(SshSession, RemoteCommandFailureIsReported) {
    GitRepo local;
    EXPECT_EQ(fetch(local, url(server_->root() / "missing.git")),
              "remote Git command exited with status 128");
    // The context is gone after a failed fetch too.
    EXPECT_FALSE(has_network_context());
}

// The signal port's command is killed, and the fetch reports that as a rejection or termination.
TEST_F(SshSession, RemoteCommandKilledBySignal) {
    GitRepo local;
    EXPECT_EQ(fetch(local, "ssh://" + server_->user() +
                               "@127.0.0.1:" + std::to_string(server_->signal_port()) + "/any.git"),
              "remote rejected or terminated the Git command");
}

// The subtransport and its stream, driven directly as libgit2 would.
TEST_F(SshSession, SessionSlotAndClose) {
    // A real repository, so the session's first read returns data.
    const fs::path bare = server_->root() / "slot.git";
    make_bare(bare);
    // A default-limit guard with a fresh cancel flag, since no network context sets one up here.
    SshSubtransport sub(std::nullopt, std::make_shared<TransferGuard>(TransferLimits{}, CancelFlag()));
    auto stream = sub.action(url(bare), GIT_SERVICE_UPLOADPACK_LS);
    ASSERT_TRUE(stream) << stream.error().display();
    auto second = sub.action(url(bare), GIT_SERVICE_UPLOADPACK_LS);
    // One subtransport holds at most one open session.
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().display(), "SSH: SSH session is already open");

    char buffer[4];
    // Four bytes arrive first; in Git's pkt-line format they are a length prefix.
    auto first = (*stream)->read(buffer, sizeof buffer);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, 4u) << "the advertisement starts arriving";
    // A second close must also report success.
    EXPECT_TRUE(sub.close());
    EXPECT_TRUE(sub.close()) << "closing again succeeds";
    // Data already received is still handed out; then the stream is at its end.
    std::string rest;
    // Reads until 0 is returned; each read must succeed even after close.
    for (;;) {
        auto n = (*stream)->read(buffer, sizeof buffer);
        ASSERT_TRUE(n);
        if (*n == 0)
            break;
        rest.append(buffer, *n);
    }
    // Writing after close is an error, not a silent drop.
    auto write = (*stream)->write("0000", 4);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().display(), "SSH session is closed");
}

// The setup limit cuts short a connection that never sends an SSH banner.
TEST_F(SshSession, SetupTimeLimit) {
    // A listener that never answers: the connection never gets its banner.
    vesk_posix::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    // Listening without ever accepting: the kernel still completes connections into the backlog,
    // so TCP succeeds but no SSH banner ever comes.
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    // Reads back the port the kernel chose.
    getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    SshLimits limits;
    // One second, so the timeout comes quickly.
    limits.setup = std::chrono::seconds(1);
    testing::set_ssh_limits(limits);
    GitRepo local;
    EXPECT_EQ(
        fetch(local, "ssh://git@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/r.git"),
        "SSH: SSH connection or authentication timed out");
}

// Servers behind a jump host that refuse, never answer or hang up: the
// failure is the server's, named as such, within the setup limit.
TEST_F(SshSession, UnansweringServersBehindAJumpHost) {
    // The setup limit is one second, so each case ends well within the four seconds allowed.
    SshLimits limits;
    limits.setup = std::chrono::seconds(1);
    testing::set_ssh_limits(limits);
    // Each case says whether the port listens, after how long it is shut down, and what error is
    // expected.
    struct Case {
        const char* what;
        std::chrono::milliseconds hang_up_after; // 0: the listener stays
        bool listening;
        std::string expect;
    };
    // Cases: a port bound but not listening refuses, and the jump host reports a channel opening
    // failure. A listening port that never speaks runs into the setup limit. Shutting the listener
    // after 300 ms gives a disconnect, not a jump-host failure.
    const Case cases[] = {
        // Refused to the jump host, which says so (the library's text goes
        // on with its channel number).
        {"no listener", {}, false, "through jump host 127.0.0.1:" + port() + ": Channel opening failure: "},
        {"silent", {}, true, "SSH: SSH connection or authentication timed out"},
        // The end of the forwarded connection is not a failure of the jump host.
        {"hangs up", std::chrono::milliseconds(300), true, "SSH: Socket error: disconnected"},
    };
    // Each case makes its own listener and its own jumped_host configuration.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh socket per case; each case gets its own kernel-chosen port.
        vesk_posix::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
        // Without listen the port refuses connections, which is the first case.
        if (c.listening) {
            ASSERT_EQ(::listen(listener.get(), 4), 0);
        }
        // The target port as an int, for jumped_host and the URL.
        const int target = ntohs(address.sin_port);
        std::thread hang_up;
        // The thread captures c and listener by reference. Both live until the join at the end of
        // this iteration.
        if (c.hang_up_after.count() > 0)
            hang_up = std::thread([&] {
                std::this_thread::sleep_for(c.hang_up_after);
                ::shutdown(listener.get(), SHUT_RDWR);
                // Closing the listener also closes the connections still waiting in its backlog.
                listener.reset();
            });
        // Rewrites ~/.ssh/config so that "jumped" reaches this target through the main port.
        const std::string host = jumped_host(target);
        GitRepo local;
        const auto start = std::chrono::steady_clock::now();
        const std::string got =
            fetch(local, "ssh://git@" + host + ":" + std::to_string(target) + "/r.git");
        if (c.listening) {
            EXPECT_EQ(got, c.expect);
        } else {
            // The prefix names the target and then the jump host; the channel number after it
            // varies.
            EXPECT_TRUE(got.starts_with("SSH: cannot reach 127.0.0.1:" + std::to_string(target) +
                                        " " + c.expect))
                << got;
        }
        // Four seconds allows for the one-second setup limit and the 300 ms hang-up.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
        // Joined before the next case, so the lambda's references never outlive listener and c.
        if (hang_up.joinable())
            hang_up.join();
    }
}

// A jump host whose connection breaks in the middle of a transfer: the
// transfer fails at once, naming the jump host, and not at the stall limit.
TEST_F(SshSession, ABrokenJumpHostConnectionIsNamed) {
    // A second, separate sshd is the jump host, so its connections can be dropped without touching
    // the main server.
    std::string why_not;
    auto jump = SshServer::start(why_not);
    ASSERT_TRUE(jump) << why_not;
    // Authorising the accepted key lets the default agent sign in to the jump host too.
    test::write_file(jump->root() / "authorized_keys",
                     test::read_file(server_->ed25519_key().string() + ".pub"));
    const std::string jump_port = std::to_string(jump->port());
    // Appends the jump host's key to SetUp's lines rather than replacing them.
    trust(test::read_file(known_hosts()) + "[127.0.0.1]:" + jump_port + " " + jump->host_key() +
          "\n");
    // "stalled" reaches the stall port through the separate jump host.
    test::write_file(ssh_dir() / "config", "Host stalled\n  HostName 127.0.0.1\n  Port " +
                                               std::to_string(server_->stall_port()) +
                                               "\n  ProxyJump " + server_->user() +
                                               "@127.0.0.1:" + jump_port + "\n");
    // Dropping after 700 ms breaks the tunnel while the transfer is waiting on the stalling
    // server.
    std::thread dropper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        jump->drop_connections();
    });
    GitRepo local;
    const auto start = std::chrono::steady_clock::now();
    // The URL has no port; the port comes from the "stalled" configuration.
    const std::string got = fetch(local, "ssh://" + server_->user() + "@stalled/any.git");
    // Joined before the checks, so the dropper has finished.
    dropper.join();
    // The error names the jump host's connection and has no "SSH: " prefix.
    EXPECT_TRUE(got.starts_with("connection through jump host 127.0.0.1:" + jump_port + " failed: "))
        << got;
    // Under four seconds: the failure comes from the broken tunnel, not from a later limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// The setup limit also bounds a wait for an agent that never answers.
TEST_F(SshSession, AgentThatNeverAnswersTimesOut) {
    // The agent's socket takes the connection and the requests but never
    // answers, while the library waits for the agent without a limit of its own.
    const fs::path name = server_->root() / "silent-agent.sock";
    // A Unix socket that listens but never accepts or reads, so the agent never answers.
    vesk_posix::Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field; the zeroed address keeps the terminating null.
    std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    // The transport is pointed at the silent agent.
    setenv("SSH_AUTH_SOCK", name.c_str(), 1);
    SshLimits limits;
    // One second, so the timeout comes quickly.
    limits.setup = std::chrono::seconds(1);
    testing::set_ssh_limits(limits);
    GitRepo local;
    auto start = std::chrono::steady_clock::now();
    // The repository does not exist; sign-in times out before any Git command could run.
    EXPECT_EQ(fetch(local, url(server_->root() / "any.git")),
              "SSH: SSH connection or authentication timed out");
    // Well within the limit plus connection time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// The stall limit ends a transfer that stops mid-pack.
TEST_F(SshSession, ServerThatStopsMidPackTimesOut) {
    // A two-second stall limit, so the fetch ends well within eight seconds.
    TransferLimits limits;
    limits.stall = std::chrono::seconds(2);
    // Applies these limits for this scope only; the fetch passes no guard, so the limits come from
    // here.
    ScopedTransferLimits scoped(limits);
    GitRepo local;
    auto start = std::chrono::steady_clock::now();
    // The stall port stops sending data part-way through the pack.
    EXPECT_EQ(fetch(local, "ssh://" + server_->user() +
                               "@127.0.0.1:" + std::to_string(server_->stall_port()) + "/any.git"),
              "Git transfer timed out: no progress for 2 seconds");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
    // The context is empty again after a failed fetch.
    EXPECT_FALSE(has_network_context()) << "the context is empty again after a failed fetch";
}

// Each case must end within its time and memory limits.
TEST_F(SshSession, HostileServersEndWithinTheirLimits) {
    TransferLimits limits;
    limits.stall = std::chrono::seconds(2);
    // 1 << 20 is 1048576 bytes, the "1 MiB" that both budget messages print.
    limits.advertisement_budget = 1 << 20;
    limits.message_budget = 1 << 20;
    ScopedTransferLimits scoped(limits);
    // Each case has a path on the hostile port and the error it must produce.
    const struct {
        const char* path;
        const char* error;
    } cases[] = {
        // A byte every half second keeps every single read busy, but is no
        // progress.
        {"/drip.git", "Git transfer timed out: no progress for 2 seconds"},
        {"/endless-refs.git", "Git reference advertisement exceeds 1 MiB"},
        {"/endless-messages.git", "Git server messages exceed 1 MiB"},
    };
    // Each case fetches into a fresh repository.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        GitRepo local;
        // The peak is reset per case, so each is measured on its own.
        test::reset_peak_memory();
        const auto before = test::peak_memory();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(fetch(local, "ssh://" + server_->user() + "@127.0.0.1:" +
                                   std::to_string(server_->hostile_port()) + c.path),
                  c.error);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // 64u << 20 is 64 MiB: a bounded budget must keep memory bounded too.
        EXPECT_LT(test::peak_memory(), before + (64u << 20)) << "peak resident memory";
    }
}

// Directly, and through a jump host.
TEST_F(SshSession, CancelStopsTheTransferWithinASecond) {
    // jumped_host runs once, when the list is built, before any fetch; it writes the configuration
    // for "jumped", and both entries then use the stall port.
    for (const std::string& host : {std::string("127.0.0.1"), jumped_host(server_->stall_port())}) {
        SCOPED_TRACE(host);
        CancelFlag cancel;
        // The guard carries this cancel flag into the network context through fetch.
        auto guard = std::make_shared<TransferGuard>(TransferLimits{}, cancel);
        // Set by the canceller thread just before it cancels; read only after the join.
        std::chrono::steady_clock::time_point asked;
        // Cancels after 700 ms, while the fetch waits on the stalling server.
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            asked = std::chrono::steady_clock::now();
            cancel.cancel();
        });
        GitRepo local;
        EXPECT_EQ(fetch(local,
                        "ssh://" + server_->user() + "@" + host + ":" +
                            std::to_string(server_->stall_port()) + "/any.git",
                        Context::Yes, guard),
                  "remote operation cancelled");
        // Measured before the join, so the thread's exit is not counted.
        const auto ended = std::chrono::steady_clock::now();
        canceller.join();
        // Under one second from the cancel request to the end of the fetch.
        EXPECT_LT(ended - asked, std::chrono::seconds(1));
    }
}

// Directly, and through a jump host (whose tunnel waits on the same window).
TEST_F(SshSession, PushToASlowReaderWaitsWithoutSpinning) {
    // The server takes the pack slowly, so the channel's window stays full
    // for most of the push; waiting for it must not use the processor.
    GitRepo local;
    // A fixed seed makes the noise the same on each run.
    std::mt19937 random(5);
    // jumped_host runs once before the loop. The second entry reaches the hostile port through the
    // main port.
    for (const std::string& host : {std::string("127.0.0.1"), jumped_host(server_->hostile_port())}) {
        SCOPED_TRACE(host);
        // 6 << 20 is 6291456 random bytes, which compress poorly, so the pack stays large enough
        // to fill the channel window.
        std::string noise(6 << 20, '\0');
        for (auto& c : noise)
            c = char(random());
        // Each entry commits new noise to the same local repository, so each push has new data.
        const std::string head = local.commit_file("noise.bin", noise, "noise");
        // User and system CPU time are read before and after the push.
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(push_main(local, "ssh://" + server_->user() + "@" + host + ":" +
                                       std::to_string(server_->hostile_port()) +
                                       "/slow-reader.git"),
                  "");
        const auto wall = std::chrono::steady_clock::now() - start;
        getrusage(RUSAGE_SELF, &after);
        // Converts a timeval to seconds, e.g. 2 s and 500000 µs give 2.5.
        auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) +
                           seconds(after.ru_stime) - seconds(before.ru_stime);
        // The hostile port keeps the pushed repository at push_repository(), where main must now
        // be the new commit.
        EXPECT_EQ(GitRepo(server_->push_repository()).git({"rev-parse", "main"}), head + "\n");
        // Under a second, the CPU ratio would say little about waiting.
        EXPECT_GT(wall, std::chrono::seconds(1)) << "the server did read slowly";
        // Polling for a writable socket while the window is full took about 40 %
        // of the wall time here; waiting for the window takes under 5 %.
        EXPECT_LT(cpu, 0.2 * std::chrono::duration<double>(wall).count())
            << "cpu " << cpu << " s over " << std::chrono::duration<double>(wall).count() << " s";
    }
}

// Custom SSH commands must be refused from each place Git takes them.
TEST_F(SshSession, CustomSshCommandsAreRefused) {
    const fs::path bare = server_->root() / "custom.git";
    make_bare(bare);
    // Each place must give this same refusal.
    constexpr const char* kRefused =
        "custom SSH commands are unsupported by the built-in SSH transport";
    GitRepo local;
    // Even an empty value counts as a custom command.
    setenv("GIT_SSH", "", 1);
    EXPECT_EQ(fetch(local, url(bare)), kRefused);
    // Unset at once, so the next check sees only GIT_SSH_COMMAND.
    unsetenv("GIT_SSH");
    // The environment variable checked second.
    setenv("GIT_SSH_COMMAND", "", 1);
    EXPECT_EQ(fetch(local, url(bare)), kRefused);
    // Unset, so only the configuration is left for the last check.
    unsetenv("GIT_SSH_COMMAND");
    // The setting is stored in the local repository's configuration, which fetch passes to
    // with_network_context.
    local.git({"config", "core.sshCommand", ""});
    EXPECT_EQ(fetch(local, url(bare)), kRefused);
}

// Context::No runs the fetch outside with_network_context.
TEST_F(SshSession, TransportOutsideAnOperationHasNoContext) {
    GitRepo local;
    // The transport must refuse to work without a repository context.
    EXPECT_EQ(fetch(local, url(server_->root() / "x.git"), Context::No),
              "network operation has no repository context");
}

} // namespace
} // namespace git_client
