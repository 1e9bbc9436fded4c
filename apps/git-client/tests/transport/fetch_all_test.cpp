// Fetching every remote and pruning, compared with git fetch --all and
// git fetch --prune on twin repositories: one served over HTTP on 127.0.0.1,
// one a repository on disk.

#include "transport/remote_ops.h"
#include "transport/remote_worker.h"

#include "git_http_server.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

using test::GitRepo;
using test::TempDir;

// Two server repositories ("web" over HTTP, "disk" by path) with a few
// branches each, and two empty repositories, "ours" and "theirs", with the
// same remotes: ours is fetched by the application, theirs by git.
class FetchAllFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"web", "disk"}) {
            GitRepo seed;
            seed.commit_file("a.txt", std::string(name) + "\n", "first");
            seed.git({"branch", "topic"});
            seed.git({"branch", "old"});
            seed.commit_file("b.txt", "more\n", "second");
            seed.git({"clone", "-q", "--bare", seed.path().string(), server(name).string()});
        }
        server_ = std::make_unique<test::GitHttpServer>(dir_ / "srv");
        for (GitRepo* repo : {&ours_, &theirs_}) {
            repo->git({"remote", "add", "web", server_->url("/web.git")});
            repo->git({"remote", "add", "disk", server("disk").string()});
        }
    }

    std::filesystem::path server(const std::string& name) const {
        return dir_ / "srv" / (name + ".git");
    }
    std::string ours() const { return ours_.path().string(); }
    static std::string remote_refs(const GitRepo& repo) {
        return repo.git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/remotes"});
    }
    // A change on both servers: a branch deleted, one moved, one added.
    void change_servers() {
        for (const char* name : {"web", "disk"}) {
            GitRepo bare(server(name));
            bare.git({"branch", "-D", "old"});
            bare.git({"update-ref", "refs/heads/topic", "refs/heads/main"});
            bare.git({"branch", "new", "main~1"});
        }
    }

    TempDir dir_;
    std::unique_ptr<test::GitHttpServer> server_;
    GitRepo ours_;
    GitRepo theirs_;
};

TEST_F(FetchAllFixture, EveryRemoteIsFetchedAsGitFetchAllDoes) {
    auto fetched = fetch_all(ours());
    ASSERT_TRUE(fetched) << fetched.error().chain();
    theirs_.git({"fetch", "-q", "--all"});
    EXPECT_EQ(remote_refs(ours_), remote_refs(theirs_));
    EXPECT_NE(remote_refs(ours_).find("refs/remotes/web/topic"), std::string::npos);
    EXPECT_NE(remote_refs(ours_).find("refs/remotes/disk/old"), std::string::npos);
    ASSERT_EQ(fetched->size(), 2u);
    EXPECT_EQ(fetch_all_report(*fetched), "fetched disk, web");

    // Without pruning a branch deleted on the servers stays, as with git.
    change_servers();
    ASSERT_TRUE(fetch_all(ours()));
    theirs_.git({"fetch", "-q", "--all"});
    EXPECT_EQ(remote_refs(ours_), remote_refs(theirs_));
    EXPECT_NE(remote_refs(ours_).find("refs/remotes/web/old"), std::string::npos);

    // A remote that asks to be skipped is left out, as by git.
    for (GitRepo* repo : {&ours_, &theirs_})
        repo->git({"config", "remote.disk.skipFetchAll", "true"});
    GitRepo(server("disk")).git({"branch", "skipped", "main"});
    ASSERT_TRUE(fetch_all(ours()));
    theirs_.git({"fetch", "-q", "--all"});
    EXPECT_EQ(remote_refs(ours_), remote_refs(theirs_));
    EXPECT_EQ(remote_refs(ours_).find("refs/remotes/disk/skipped"), std::string::npos);
}

TEST_F(FetchAllFixture, PruningRemovesWhatTheRemotesDeletedAsGitFetchPruneDoes) {
    ASSERT_TRUE(fetch_all(ours()));
    theirs_.git({"fetch", "-q", "--all"});
    change_servers();

    // One remote alone, then all of them.
    auto one = fetch(ours(), "web", {}, {}, FetchPrune::Yes);
    ASSERT_TRUE(one) << one.error().chain();
    theirs_.git({"fetch", "-q", "--prune", "web"});
    EXPECT_EQ(remote_refs(ours_), remote_refs(theirs_));
    EXPECT_EQ(remote_refs(ours_).find("refs/remotes/web/old"), std::string::npos);
    EXPECT_NE(remote_refs(ours_).find("refs/remotes/disk/old"), std::string::npos);

    ASSERT_TRUE(fetch_all(ours(), {}, {}, FetchPrune::Yes));
    theirs_.git({"fetch", "-q", "--all", "--prune"});
    EXPECT_EQ(remote_refs(ours_), remote_refs(theirs_));
    EXPECT_EQ(remote_refs(ours_).find("refs/remotes/disk/old"), std::string::npos);

    // Without the setting, the repository's own fetch.prune still decides.
    for (const char* name : {"web", "disk"})
        GitRepo(server(name)).git({"branch", "-D", "new"});
    for (GitRepo* repo : {&ours_, &theirs_})
        repo->git({"config", "fetch.prune", "true"});
    ASSERT_TRUE(fetch_all(ours()));
    theirs_.git({"fetch", "-q", "--all"});
    EXPECT_EQ(remote_refs(ours_), remote_refs(theirs_));
    EXPECT_EQ(remote_refs(ours_).find("/new "), std::string::npos);
}

TEST_F(FetchAllFixture, OneRemoteFailingDoesNotStopTheOthersAndIsReported) {
    ours_.git({"remote", "add", "gone", (dir_ / "srv" / "missing.git").string()});
    // On the worker, as the window runs it: a failure that names the remote,
    // with the remotes that were fetched.
    RemoteResult result = run_remote_operation(RemoteKind::FetchAll, ours(), std::nullopt, {});
    EXPECT_EQ(result.kind, RemoteResult::Kind::Failure);
    EXPECT_EQ(result.message.rfind("git fetch gone: ", 0), 0u) << result.message;
    EXPECT_NE(result.message.find("(fetched disk, web)"), std::string::npos) << result.message;
    theirs_.git({"fetch", "-q", "--all"});
    EXPECT_EQ(remote_refs(ours_), remote_refs(theirs_));

    ours_.git({"remote", "remove", "gone"});
    result = run_remote_operation(RemoteKind::FetchAll, ours(), std::nullopt, {});
    EXPECT_EQ(result.kind, RemoteResult::Kind::Success);
    EXPECT_EQ(result.message, "fetched disk, web");

    GitRepo none;
    auto nothing = fetch_all(none.path().string());
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().chain(), "no remotes configured");
}

} // namespace
} // namespace git_client
