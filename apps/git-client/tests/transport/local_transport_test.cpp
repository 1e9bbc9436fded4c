// Remotes on disk, by path and by file URL: served by git upload-pack /
// receive-pack over pipes when git is on PATH (compared with git fetch / git
// push on twin repositories), bounded and cancellable like every transport,
// and served by libgit2 itself when git is missing.

#include "transport/local_transport.h"
#include "transport/remote_ops.h"

#include "repository/detail/transfer_guard.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace git_client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::GitRepo;
using test::TempDir;
namespace fs = std::filesystem;

TEST(LocalRemotePath, TakesWhatLibgit2TakesAsLocal) {
    TempDir dir;
    fs::create_directories(dir / "repo dir");
    fs::create_directories(dir / "odd:name");
    test::write_file(dir / "file", "");
    const std::string base = dir.path().string();
    const struct {
        std::string url;
        std::optional<std::string> path;
    } cases[] = {
        {base + "/repo dir", base + "/repo dir"},
        {"file://" + base + "/repo%20dir", base + "/repo dir"},
        {"file://localhost" + base, base},
        {"file:///no/such/dir", "/no/such/dir"}, // a file URL need not exist
        {"file://host" + base, std::nullopt},
        {"file:///", std::nullopt},
        {"file:////x", std::nullopt},
        {"FILE://" + base, std::nullopt},
        {base + "/odd:name", std::nullopt}, // a colon makes it an SSH address
        {base + "/file", std::nullopt},
        {base + "/missing", std::nullopt},
        {"ssh://example.com" + base, std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(local_remote_path(c.url), c.path) << c.url;
}

std::string refs(const GitRepo& repo) {
    return repo.git({"for-each-ref", "--format=%(refname) %(objectname)"});
}

// PATH replaced for the scope (fixture git commands need the real one).
class ScopedPath {
public:
    explicit ScopedPath(const std::string& value) : saved_(std::getenv("PATH")) {
        setenv("PATH", value.c_str(), 1);
    }
    ~ScopedPath() { setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

// A bare server with two branches and clones of it: "ours" (fetched and
// pushed by the application), "theirs" (by git) and "pusher" (a colleague).
// The server is named by path, or by file URL.
class LocalRemote : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { lay_out(dir_.path()); }

    // The server and its clones, made afresh under `root`.
    void lay_out(const fs::path& root) {
        root_ = root;
        fs::create_directories(root_);
        GitRepo seed;
        seed.commit_file("a.txt", "one\n", "first");
        seed.git({"branch", "topic"});
        seed.git({"clone", "-q", "--bare", seed.path().string(), server().string()});
        clone(ours_, "ours");
        clone(theirs_, "theirs");
        clone(pusher_, "pusher");
    }

    void clone(std::optional<GitRepo>& repo, const std::string& name) {
        GitRepo(root_).git({"clone", "-q", url(server()), (root_ / name).string()});
        repo.emplace(root_ / name);
        repo->git({"config", "user.name", "Test User"});
        repo->git({"config", "user.email", "test@example.com"});
    }

    fs::path server() const { return root_ / "server.git"; }
    std::string url(const fs::path& repository) const {
        return GetParam() ? "file://" + repository.string() : repository.string();
    }
    std::string ours() const { return ours_->path().string(); }

    void hook(const fs::path& repository, const std::string& name, const std::string& script) {
        test::write_file(repository / "hooks" / name, "#!/bin/sh\n" + script);
        fs::permissions(repository / "hooks" / name, fs::perms::owner_all);
    }

    TempDir dir_;
    fs::path root_;
    std::optional<GitRepo> ours_, theirs_, pusher_;
};

TEST_P(LocalRemote, FetchGivesWhatGitFetchGives) {
    pusher_->commit_file("b.txt", "two\n", "second");
    pusher_->git({"tag", "-a", "-m", "release", "v1"});
    pusher_->git({"checkout", "-q", "topic"});
    pusher_->commit_file("c.txt", std::string(200000, 'c'), "third");
    pusher_->git({"push", "-q", "origin", "main", "topic", "v1", "main:hidden"});
    // The server's configuration applies, as it does for git fetch.
    GitRepo(server()).git({"config", "uploadpack.hideRefs", "refs/heads/hidden"});

    auto fetched = fetch(ours(), std::nullopt);
    ASSERT_TRUE(fetched) << fetched.error().chain();
    theirs_->git({"fetch", "-q", "origin"});
    EXPECT_EQ(refs(*ours_), refs(*theirs_));
    ours_->git({"fsck", "--connectivity-only"});
}

// The server's hooks run as under git push, with the same input; the
// progress counts the objects sent.
TEST_P(LocalRemote, PushGivesWhatGitPushGives) {
    const fs::path twin_server = dir_ / "twin.git";
    fs::copy(server(), twin_server, fs::copy_options::recursive);
    for (const fs::path& repository : {server(), twin_server})
        hook(repository, "post-receive", "cat >>received.log\n");
    ours_->commit_file("b.txt", "mine\n", "mine");
    ours_->commit_file("c.txt", std::string(200000, 'c'), "more");
    fs::copy(ours_->path(), dir_ / "twin", fs::copy_options::recursive);
    GitRepo twin(dir_ / "twin");
    twin.git({"remote", "set-url", "origin", url(twin_server)});

    const auto objects =
        test::lines_of(ours_->git({"rev-list", "--objects", "main", "^origin/main"})).size();

    TransferProgress last;
    auto pushed = push(ours(), std::nullopt, [&](const TransferProgress& p) { last = p; });
    ASSERT_TRUE(pushed) << pushed.error().chain();
    twin.git({"push", "-q", "origin", "main"});
    EXPECT_EQ(last.push_total, objects);
    EXPECT_EQ(last.pushed_objects, objects);
    EXPECT_GT(last.pushed_bytes, 0u);
    EXPECT_EQ(refs(GitRepo(server())), refs(GitRepo(twin_server)));
    EXPECT_EQ(refs(*ours_), refs(twin));
    EXPECT_EQ(test::read_file(server() / "received.log"),
              test::read_file(twin_server / "received.log"));
    GitRepo(server()).git({"fsck", "--connectivity-only"});
}

// The remote-tracking branch's reflog without who and when: each entry's old
// and new ids and its message.
std::vector<std::string> tracking_log(const GitRepo& repo, const std::string& ref) {
    std::vector<std::string> entries;
    for (const std::string& line : test::lines_of(test::read_file(repo / ".git/logs" / ref))) {
        const auto tab = line.find('\t');
        entries.push_back(line.substr(0, 82) + (tab == std::string::npos ? "" : line.substr(tab)));
    }
    return entries;
}

// Every kind of outcome of a push, next to git push from a twin of the same
// repository to a twin of the same server: the server's references and
// objects, our references and the remote-tracking reflog end up the same,
// and a push that git refuses fails with the reason.
TEST_P(LocalRemote, PushOutcomesMatchGitPush) {
    const struct Case {
        const char* name;
        std::function<void()> setup;
        std::string error; // empty: the push succeeds
    } cases[] = {
        {"fast-forward",
         [this] {
             ours_->commit_file("big.txt", std::string(300000, 'x'), "big");
             ours_->commit_file("big.txt", std::string(300000, 'x') + "y", "bigger");
         },
         ""},
        {"new branch",
         [this] {
             ours_->git({"checkout", "-q", "-b", "feature"});
             ours_->commit_file("f.txt", "feature\n", "feature");
         },
         ""},
        // Nothing is sent, so the remote's hooks do not run.
        {"up to date", [this] { hook(server(), "pre-receive", "exit 1\n"); }, ""},
        {"non-fast-forward, the remote's commits unknown here",
         [this] {
             pusher_->commit_file("p.txt", "theirs\n", "theirs");
             pusher_->git({"push", "-q", "origin", "main"});
             ours_->commit_file("o.txt", "ours\n", "ours");
         },
         "cannot push because a reference that you are trying to update on the remote contains "
         "commits that are not present locally.; class=Reference (4); code=NotFastForward (-11)"},
        {"non-fast-forward, the remote's commits fetched",
         [this] {
             pusher_->commit_file("p.txt", "theirs\n", "theirs");
             pusher_->git({"push", "-q", "origin", "main"});
             ours_->git({"fetch", "-q"});
             ours_->commit_file("o.txt", "ours\n", "ours");
         },
         "cannot push non-fastforwardable reference; class=Reference (4); code=NotFastForward "
         "(-11)"},
        {"refused by the pre-receive hook",
         [this] {
             hook(server(), "pre-receive", "echo 'not on' >&2\necho 'a Sunday' >&2\nexit 1\n");
             ours_->commit_file("o.txt", "ours\n", "ours");
         },
         "remote rejected refs/heads/main: pre-receive hook declined; remote: not on; remote: a "
         "Sunday"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lay_out(dir_ / std::to_string(++n));
        c.setup();
        const fs::path twin_server = root_ / "twin.git";
        fs::copy(server(), twin_server, fs::copy_options::recursive);
        fs::copy(ours_->path(), root_ / "twin", fs::copy_options::recursive);
        GitRepo twin(root_ / "twin");
        twin.git({"remote", "set-url", "origin", url(twin_server)});
        const std::string branch = test::lines_of(ours_->git({"branch", "--show-current"}))[0];

        auto pushed = push(ours(), std::nullopt);
        const auto by_git = twin.git_result({"push", "-q", "origin", branch});
        EXPECT_EQ(pushed ? "" : pushed.error().chain(),
                  c.error.empty() ? "" : "git push origin " + branch + ": " + c.error);
        EXPECT_EQ(by_git.status != 0, !c.error.empty()) << by_git.err;
        EXPECT_EQ(refs(GitRepo(server())), refs(GitRepo(twin_server)));
        EXPECT_EQ(refs(*ours_), refs(twin));
        const std::string tracking = "refs/remotes/origin/" + branch;
        EXPECT_EQ(tracking_log(*ours_, tracking), tracking_log(twin, tracking));
        GitRepo(server()).git({"fsck", "--strict"});
    }
}

// From a linked worktree the pack is made from the repository it shares.
TEST_P(LocalRemote, PushFromALinkedWorktree) {
    const fs::path worktree = root_ / "linked";
    ours_->git({"worktree", "add", "-q", "-b", "side", worktree.string()});
    GitRepo linked(worktree);
    const std::string mine = linked.commit_file("s.txt", "side\n", "side");

    auto pushed = push(worktree.string(), std::nullopt);
    ASSERT_TRUE(pushed) << pushed.error().chain();
    EXPECT_EQ(GitRepo(server()).git({"rev-parse", "side"}), mine + "\n");
    EXPECT_EQ(ours_->git({"rev-parse", "origin/side"}), mine + "\n");
    GitRepo(server()).git({"fsck", "--strict"});
}

// Without git, libgit2's own transport serves the remote: it works, but
// runs none of the server's hooks.
TEST_P(LocalRemote, WithoutGitOnPathLibgit2ServesIt) {
    std::string theirs = pusher_->commit_file("b.txt", "two\n", "second");
    pusher_->git({"push", "-q", "origin", "main:topic"});
    std::string mine = ours_->commit_file("c.txt", "mine\n", "mine");
    hook(server(), "pre-receive", "exit 1\n");
    TempDir empty;
    {
        ScopedPath no_git(empty.path().string());
        auto fetched = fetch(ours(), std::nullopt);
        ASSERT_TRUE(fetched) << fetched.error().chain();
        auto pushed = push(ours(), std::nullopt);
        ASSERT_TRUE(pushed) << pushed.error().chain();
    }
    EXPECT_EQ(ours_->git({"rev-parse", "origin/topic"}), theirs + "\n");
    EXPECT_EQ(GitRepo(server()).git({"rev-parse", "main"}), mine + "\n");
}

INSTANTIATE_TEST_SUITE_P(ByPathAndFileUrl, LocalRemote, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FileUrl" : "Path"; });

TEST(LocalRemoteFailure, ANonRepositoryFailsWithGitsMessage) {
    TempDir plain;
    GitRepo repo;
    repo.git({"remote", "add", "plain", plain.path().string()});
    auto fetched = fetch(repo.path().string(), "plain");
    ASSERT_FALSE(fetched);
    const std::string said = repo.git_result({"fetch", "plain"}).err;
    const std::string first_line = said.substr(0, said.find('\n'));
    EXPECT_EQ(first_line,
              "fatal: '" + plain.path().string() + "' does not appear to be a git repository");
    EXPECT_EQ(fetched.error().chain(),
              "git fetch plain: " + first_line +
                  ": git upload-pack exited with status 128; class=Net (12)");
}

// Whether a process has ended (gone, or a zombie nobody reaps).
bool ended(pid_t pid) {
    const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && stat.substr(close + 2, 1) == "Z");
}

// A server whose pre-receive hook hangs: the push ends when the user cancels
// or when nothing moves for the stall limit, and the hook is killed with the
// server program.
TEST(LocalRemoteStop, StallOrCancelEndsThePushAndTheServer) {
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "stall");
        TempDir dir;
        GitRepo seed;
        seed.commit_file("a.txt", "one\n", "first");
        const fs::path server = dir / "server.git";
        seed.git({"clone", "-q", "--bare", seed.path().string(), server.string()});
        const fs::path pid_file = dir / "hook.pid";
        test::write_file(server / "hooks/pre-receive",
                         "#!/bin/sh\necho $$ >" + pid_file.string() + "\nexec sleep 60\n");
        fs::permissions(server / "hooks/pre-receive", fs::perms::owner_all);
        GitRepo(dir.path()).git({"clone", "-q", server.string(), (dir / "local").string()});
        GitRepo local(dir / "local");
        local.git({"config", "user.name", "Test User"});
        local.git({"config", "user.email", "test@example.com"});
        local.commit_file("b.txt", "mine\n", "mine");
        const std::string before = GitRepo(server).git({"rev-parse", "main"});

        TransferLimits limits;
        limits.stall = cancel ? 60s : 1s;
        ScopedTransferLimits scoped(limits);
        CancelFlag flag;
        std::thread canceller([&] {
            for (int i = 0; cancel && i < 2000 && !fs::exists(pid_file); ++i)
                std::this_thread::sleep_for(10ms);
            if (cancel)
                flag.cancel();
        });
        const auto started = Clock::now();
        auto pushed = push(local.path().string(), std::nullopt, {}, flag);
        const auto took = Clock::now() - started;
        canceller.join();

        ASSERT_FALSE(pushed);
        EXPECT_NE(pushed.error().chain().find(cancel ? kTransferCancelled
                                                     : "Git transfer timed out: no progress "
                                                       "for 1 second"),
                  std::string::npos)
            << pushed.error().chain();
        EXPECT_LT(took, 20s);
        ASSERT_TRUE(fs::exists(pid_file)) << "the hook ran";
        const pid_t hook = std::stoi(test::read_file(pid_file));
        for (int i = 0; i < 200 && !ended(hook); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(ended(hook));
        EXPECT_EQ(GitRepo(server).git({"rev-parse", "main"}), before);
    }
}

// A cancel while the pack is on its way stops the push at once: the
// server's references stay as they were.
TEST(LocalRemoteStop, CancelWhileThePackIsSentLeavesTheServerAsItWas) {
    TempDir dir;
    GitRepo seed;
    seed.commit_file("a.txt", "one\n", "first");
    const fs::path server = dir / "server.git";
    seed.git({"clone", "-q", "--bare", seed.path().string(), server.string()});
    GitRepo(dir.path()).git({"clone", "-q", server.string(), (dir / "local").string()});
    GitRepo local(dir / "local");
    local.git({"config", "user.name", "Test User"});
    local.git({"config", "user.email", "test@example.com"});
    std::string noise(1 << 20, '\0');
    std::uint32_t state = 7;
    for (char& c : noise)
        c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
    local.commit_file("noise.bin", noise, "noise");
    const std::string before = GitRepo(server).git({"rev-parse", "main"});

    CancelFlag flag;
    std::uint64_t bytes_when_cancelled = 0;
    auto pushed = push(local.path().string(), std::nullopt,
                       [&](const TransferProgress& p) {
                           if (p.pushed_bytes > 0 && !flag.cancelled()) {
                               bytes_when_cancelled = p.pushed_bytes;
                               flag.cancel();
                           }
                       },
                       flag);
    ASSERT_FALSE(pushed);
    EXPECT_NE(pushed.error().chain().find(kTransferCancelled), std::string::npos)
        << pushed.error().chain();
    EXPECT_LT(bytes_when_cancelled, noise.size()) << "cancelled before the pack was all sent";
    EXPECT_EQ(GitRepo(server).git({"rev-parse", "main"}), before);
    EXPECT_EQ(local.git({"rev-parse", "origin/main"}), before);
}

} // namespace
} // namespace git_client
