// Remote and upstream lookups against libgit2's own answers on the same
// configuration.

#include "repository/detail/git_handles.h"
#include "repository/detail/open.h"
#include "repository/detail/remote_config.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

using test::GitRepo;

// Builds remotes, insteadOf rewrites and branch tracking of several kinds, then checks
// remote_names, remote_url and upstream_name against libgit2 reading the same configuration.
TEST(RemoteConfig, AgreesWithLibgit2) {
    GitRepo repo;
    repo.commit_file("f", "x\n");
    // Cases: a capitalised remote, two insteadOf prefixes that both match "gh:owner", a remote
    // with only a push URL, a name with a space, a remote without a fetch refspec, a second fetch
    // refspec for origin, and branches tracking origin, the local repository, a missing remote and
    // a remote with no refspec.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"remote", "add", "origin", "https://example.invalid/a.git"},
             {"remote", "add", "Upper", "gh:owner/b.git"},
             {"config", "url.ssh://git@example.invalid/.insteadOf", "gh:"},
             {"config", "url.ssh://short/.insteadOf", "g"},
             {"config", "remote.pushonly.pushurl", "https://example.invalid/p.git"},
             {"config", "remote.bad name.url", "https://example.invalid/bad.git"},
             {"config", "remote.norefspec.url", "https://example.invalid/n.git"},
             {"config", "--add", "remote.origin.fetch", "+refs/heads/dev:refs/remotes/o2/dev"},
             {"update-ref", "refs/remotes/origin/main", "HEAD"},
             {"update-ref", "refs/remotes/o2/dev", "HEAD"},
             {"branch", "--track", "tracking", "origin/main"},
             {"branch", "dev"},
             {"config", "branch.dev.remote", "origin"},
             {"config", "branch.dev.merge", "refs/heads/dev"},
             {"branch", "local"},
             {"config", "branch.local.remote", "."},
             {"config", "branch.local.merge", "refs/heads/main"},
             {"branch", "ghost"},
             {"config", "branch.ghost.remote", "missing"},
             {"config", "branch.ghost.merge", "refs/heads/main"},
             {"branch", "unmatched"},
             {"config", "branch.unmatched.remote", "norefspec"},
             {"config", "branch.unmatched.merge", "refs/heads/main"},
         })
        repo.git(args);

    auto opened = open_for_operation(repo.path().string());
    ASSERT_TRUE(opened);
    git_repository* r = opened->get();
    git_config* raw = nullptr;
    ASSERT_EQ(git_repository_config_snapshot(&raw, r), 0);
    ConfigPtr config(raw);

    StrArray names;
    ASSERT_EQ(git_remote_list(&names.value, r), 0);
    // libgit2's list gives both the expected names and their order.
    std::vector<std::string> expected(names.value.strings, names.value.strings + names.value.count);
    EXPECT_EQ(remote_names(config.get()), expected);
    for (const auto& name : expected) {
        git_remote* raw_remote = nullptr;
        // A remote libgit2 cannot look up is expected to have no URL; a found remote with a null
        // URL is expected as an empty string.
        int rc = git_remote_lookup(&raw_remote, r, name.c_str());
        RemotePtr remote(raw_remote);
        std::optional<std::string> want;
        if (rc == 0)
            want = git_remote_url(remote.get()) ? git_remote_url(remote.get()) : "";
        EXPECT_EQ(remote_url(config.get(), name), want) << name;
    }
    // "gh:" is the longer matching prefix and wins over "g".
    EXPECT_EQ(remote_url(config.get(), "Upper"), "ssh://git@example.invalid/owner/b.git");

    for (const std::string branch : {"main", "tracking", "dev", "local", "ghost", "unmatched"}) {
        Buf buf;
        std::optional<std::string> want;
        // A nonzero result means no upstream, so want stays empty.
        if (git_branch_upstream_name(&buf.value, r, ("refs/heads/" + branch).c_str()) == 0)
            want = std::string(buf.value.ptr, buf.value.size);
        EXPECT_EQ(upstream_name(config.get(), branch), want) << branch;
    }
    EXPECT_EQ(upstream_name(config.get(), "dev"),
              "refs/remotes/origin/dev"); // first matching refspec
    // With remote "." the merge ref itself is the upstream, with no remote-tracking rewrite.
    EXPECT_EQ(upstream_name(config.get(), "local"), "refs/heads/main");
}

} // namespace
} // namespace git_client
