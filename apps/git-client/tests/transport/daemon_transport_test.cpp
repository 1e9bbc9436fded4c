// git:// remotes through the program's own transport: fetch and push against
// a real git daemon on 127.0.0.1 (compared with git's), and a daemon that
// accepts and then says nothing, given up on at the stall limit.

#include "transport/remote_ops.h"

#include "repository/detail/transfer_guard.h"
#include "support/fixture.h"

#include "posix/child.h"
#include "posix/fd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

namespace git_client {
namespace {

using namespace std::chrono_literals;
using test::GitRepo;
using test::TempDir;

// A listening socket on 127.0.0.1 and a port the system chose.
struct Listener {
    // The socket is bound with a zeroed port, so the system picks a free port on loopback, and
    // getsockname at the end reads that port back. The Fd closes the socket when the Listener goes
    // away.
    vesk_posix::Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    std::uint16_t port = 0;
    Listener() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // The backlog of 4 lets the kernel complete incoming connections even though nothing ever
        // calls accept, which the silent-daemon test relies on.
        EXPECT_EQ(::listen(fd.get(), 4), 0);
        EXPECT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
    }
};

// Reports whether anything is listening on the loopback port by trying one connect. The probe
// socket is closed again when the function returns.
bool accepts(std::uint16_t port) {
    vesk_posix::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

// Every reference with its object id, one per line, so two repositories can be compared as plain
// strings.
std::string refs(const GitRepo& repo) {
    return repo.git({"for-each-ref", "--format=%(refname) %(objectname)"});
}

TEST(DaemonTransport, FetchAndPushAsGitDoes) {
    TempDir root;
    GitRepo source;
    source.commit_file("a.txt", "a\n", "first");
    source.git({"tag", "-a", "-m", "v1", "v1"});
    source.commit_file("b.txt", std::string(200000, 'b'), "second");
    source.git({"clone", "-q", "--bare", source.path().string(), (root / "repo.git").string()});
    GitRepo bare(root / "repo.git");
    // Without this setting git daemon serves only fetches, and the push below would be refused.
    bare.git({"config", "daemon.receivepack", "true"});

    // A port that was free a moment ago.
    std::uint16_t port = Listener().port;
    // The temporary Listener is destroyed at the end of the statement above, which frees its port
    // for the daemon. Another process could still take the port in between.
    auto daemon = vesk_posix::spawn(vesk_posix::Spawn{
        .program = "git",
        .arguments = {"daemon", "--export-all", "--reuseaddr", "--listen=127.0.0.1",
                      "--port=" + std::to_string(port), "--base-path=" + root.path().string(),
                      root.path().string()},
        .output = vesk_posix::Stream::null(),
        .error_output = vesk_posix::Stream::null(),
        // git starts git-daemon as a child: the group ends with the test.
        .group = vesk_posix::ProcessGroup::Own});
    ASSERT_TRUE(daemon.has_value());
    // Polls for up to 100 × 50ms = 5s until the daemon answers. The loop itself never fails; if
    // the daemon never came up, the fetch below fails instead.
    for (int i = 0; i < 100 && !accepts(port); ++i)
        std::this_thread::sleep_for(50ms);
    const std::string url = "git://127.0.0.1:" + std::to_string(port) + "/repo.git";

    GitRepo ours, theirs;
    for (GitRepo* repo : {&ours, &theirs})
        repo->git({"remote", "add", "origin", url});
    // The application's fetch fills "ours" and git's own fetch fills "theirs" from the same URL,
    // so equal refs mean both transports brought the same result.
    auto fetched = fetch(ours.path().string(), "origin");
    ASSERT_TRUE(fetched.has_value()) << fetched.error().chain();
    theirs.git({"fetch", "-q", "origin"});
    EXPECT_EQ(refs(ours), refs(theirs));
    EXPECT_EQ(ours.git_result({"fsck", "--connectivity-only"}).status, 0);

    ours.git({"checkout", "-q", "-b", "main", "origin/main"});
    ours.commit_file("c.txt", "c\n", "third");
    auto pushed = push(ours.path().string(), "origin");
    ASSERT_TRUE(pushed.has_value()) << pushed.error().chain();
    // The push moved the server's main to the new local commit.
    EXPECT_EQ(bare.git({"rev-parse", "main"}), ours.git({"rev-parse", "HEAD"}));

    // A repository the daemon does not serve: its own words.
    ours.git({"remote", "add", "missing", "git://127.0.0.1:" + std::to_string(port) + "/no.git"});
    // The daemon exports only repositories under the base path, so no.git is refused. The error
    // chain must carry the daemon's own refusal text.
    auto refused = fetch(ours.path().string(), "missing");
    ASSERT_FALSE(refused.has_value());
    EXPECT_NE(refused.error().chain().find("access denied or repository not exported"),
              std::string::npos)
        << refused.error().chain();
}

TEST(DaemonTransport, ASilentDaemonIsGivenUpOnAtTheStallLimit) {
    // The silent listener only completes connections; the request is sent but no byte ever comes
    // back.
    Listener silent; // accepts (the kernel does) and never answers
    GitRepo repo;
    repo.git({"remote", "add", "origin", "git://127.0.0.1:" + std::to_string(silent.port) + "/r"});
    TransferLimits limits;
    limits.stall = 1s;
    // The 1s stall limit holds only while this guard lives.
    ScopedTransferLimits scoped(limits);
    const auto start = std::chrono::steady_clock::now();
    auto fetched = fetch(repo.path().string(), "origin");
    ASSERT_FALSE(fetched.has_value());
    EXPECT_NE(fetched.error().chain().find("timed out"), std::string::npos)
        << fetched.error().chain();
    // The 10s bound is far above the 1s stall limit, so passing shows the fetch ended by the stall
    // rule and not by some longer timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

} // namespace
} // namespace git_client
