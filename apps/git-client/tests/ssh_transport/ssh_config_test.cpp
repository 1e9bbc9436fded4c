// The transport's own reading of the OpenSSH client configuration: which
// blocks apply, Include, and the refusal of "Match exec" where the library's
// parser would run it.

#include "ssh_transport/ssh_config.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

namespace fs = std::filesystem;

TEST(SshConfigExtras, BlocksIncludesAndMatchExec) {
    test::TempDir dir;
    const fs::path user_dir = dir / "user";
    const fs::path system_dir = dir / "system";
    test::write_file(user_dir / "conf.d" / "a.conf", "Host alias\n  IdentityFile ~/included\n");
    test::write_file(user_dir / "exec.conf", "Match exec \"true\"\n");
    test::write_file(system_dir / "ssh_config",
                     "Host *\n  IdentitiesOnly yes\n  IdentityFile ~/system_key\n");
    constexpr const char* kExec = "SSH configuration uses \"Match exec\"; the built-in SSH "
                                  "transport does not run other programs";
    struct Case {
        std::string config;
        std::string expect; // the key files, then "+" when IdentitiesOnly; or the error
    };
    const Case cases[] = {
        // Blocks of other hosts are left out; the system file comes after
        // the user's, whose first IdentitiesOnly wins.
        {"Host other\n  IdentityFile ~/other\nHost ALIAS al*,!x\n  IdentityFile=~/mine\n"
         "  IdentitiesOnly no\n",
         "~/mine ~/system_key"},
        {"Host *\n  IdentityFile ~/all\nHost !alias *\n  IdentityFile ~/negated\n",
         "~/all ~/system_key +"},
        // Later blocks match the name HostName gave.
        {"Host alias\n  HostName real.example\nHost real.example\n  IdentityFile ~/real\n",
         "~/real ~/system_key +"},
        {"Include conf.d/*.conf\n", "~/included ~/system_key +"},
        {"Host other\n  Include exec.conf\n", "~/system_key +"},
        {"Include exec.conf\n", kExec},
        {"Match host alias exec \"true\"\n", kExec},
        {"Match host other.example exec \"true\"\n  IdentityFile ~/never\n", "~/system_key +"},
        // The address names no user, so no user matches and the negation holds.
        {"Match !user git exec \"true\"\n", kExec},
        {"Match all\n  IdentityFile ~/matched\nMatch !host alias\n  IdentityFile ~/never\n",
         "~/matched ~/system_key +"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        test::write_file(user_dir / "config", c.config);
        auto extras = read_ssh_config_extras(
            "alias", std::nullopt, "me",
            {{user_dir / "config", user_dir}, {system_dir / "ssh_config", system_dir}});
        if (!extras) {
            EXPECT_EQ(extras.error().display(), c.expect);
            continue;
        }
        std::string got;
        for (const auto& file : extras->identity_files)
            got += (got.empty() ? "" : " ") + file;
        if (extras->identities_only)
            got += " +";
        EXPECT_EQ(got, c.expect);
    }
}

// ProxyCommand and ProxyJump share one setting: the first line that applies
// wins, "none" included.
TEST(SshConfigExtras, FirstProxyLineWins) {
    test::TempDir dir;
    const struct {
        std::string config;
        std::string expect;
    } cases[] = {
        {"Host alias\n  ProxyJump a,b\n  ProxyCommand nc %h %p\n", "jump a,b"},
        {"Host other\n  ProxyJump x\nHost alias\n  ProxyJump=y\n  ProxyJump z\n", "jump y"},
        {"Host *\n  ProxyCommand none\nHost alias\n  ProxyJump a\n", "command none"},
        {"Host alias\n  HostName 127.0.0.1\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        test::write_file(dir / "config", c.config);
        auto extras = read_ssh_config_extras("alias", std::nullopt, "me",
                                             {SshConfigFile{dir / "config", dir.path()}});
        ASSERT_TRUE(extras) << extras.error().display();
        std::string got;
        if (extras->proxy)
            got = (extras->proxy->kind == SshProxySetting::Kind::Jump ? "jump " : "command ") +
                  extras->proxy->value;
        EXPECT_EQ(got, c.expect);
    }
}

TEST(SshConfigExtras, PathExpansion) {
    EXPECT_EQ(expand_config_path("~/.ssh/id_%h_%r", "/home/me", "host", "git"),
              fs::path("/home/me/.ssh/id_host_git"));
    EXPECT_EQ(expand_config_path("%d/k%%1%x", "/home/me", "h", "u"), fs::path("/home/me/k%1%x"));
    EXPECT_EQ(expand_config_path("keys/~k", "/home/me", "h", "u"), fs::path("keys/~k"));
}

} // namespace
} // namespace git_client
