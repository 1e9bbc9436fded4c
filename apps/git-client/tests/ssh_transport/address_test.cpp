#include "ssh_transport/address.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace git_client {
namespace {

// Sets or unsets USER and USERNAME for one test, restoring them afterwards.
class UserEnvironment {
public:
    UserEnvironment(const char* user, const char* username) {
        save("USER", saved_user_);
        save("USERNAME", saved_username_);
        apply("USER", user);
        apply("USERNAME", username);
    }
    ~UserEnvironment() {
        apply("USER", saved_user_ ? saved_user_->c_str() : nullptr);
        apply("USERNAME", saved_username_ ? saved_username_->c_str() : nullptr);
    }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* v = std::getenv(name))
            slot = v;
    }
    static void apply(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> saved_user_, saved_username_;
};

struct Case {
    const char* text;
    // Expected target, or (error empty == false) the failure text.
    const char* host;
    int port;
    const char* user;
    const char* path;
    const char* error = nullptr;
};

TEST(SshAddress, Table) {
    UserEnvironment env("login", nullptr);
    const Case cases[] = {
        {"git@server:team/app.git", "server", 22, "git", "team/app.git"},
        {"a@b@server:repo", "server", 22, "a@b", "repo"},
        {"user@[2001:db8::1]:repo.git", "2001:db8::1", 22, "user", "repo.git"},
        {"[2001:db8::1]repo", nullptr, 0, nullptr, nullptr,
         "SSH remote must have host:path or ssh:// form"},
        {"ssh://git@server:2222/srv/repo.git", "server", 2222, "git", "/srv/repo.git"},
        {"ssh+git://server/~/repo.git", "server", 22, "login", "~/repo.git"},
        {"git+ssh://server/~user/repo.git", "server", 22, "login", "~user/repo.git"},
        {"ssh://git@[::1]:2200/r.git", "::1", 2200, "git", "/r.git"},
        {"ssh://me%40corp@server/it's%20repo.git", "server", 22, "me@corp", "/it's repo.git"},
        {"ssh://git:secret@server/repo.git", nullptr, 0, nullptr, nullptr,
         "unsupported SSH URL components"},
        {"https://server/repo.git", nullptr, 0, nullptr, nullptr, "unsupported SSH URL components"},
        {"ssh://server/repo?x=1", nullptr, 0, nullptr, nullptr, "unsupported SSH URL components"},
        {"ssh://server/repo#top", nullptr, 0, nullptr, nullptr, "unsupported SSH URL components"},
        {"ssh://server/r%2", nullptr, 0, nullptr, nullptr, "invalid percent escape in SSH URL"},
        {"ssh://server/r%ff", nullptr, 0, nullptr, nullptr, "SSH URL is not UTF-8"},
        {"ssh://server:99999/r", nullptr, 0, nullptr, nullptr, "invalid SSH URL"},
        {"ssh:///srv/repo.git", nullptr, 0, nullptr, nullptr, "SSH URL has no host"},
        {"server:-repo", nullptr, 0, nullptr, nullptr,
         "invalid SSH host, username, or repository path"},
        {"server:", nullptr, 0, nullptr, nullptr, "invalid SSH host, username, or repository path"},
        {":repo", nullptr, 0, nullptr, nullptr, "invalid SSH host, username, or repository path"},
        {"server:re\tpo", nullptr, 0, nullptr, nullptr,
         "invalid SSH host, username, or repository path"},
        {"server:re\xC2\x85po", nullptr, 0, nullptr, nullptr,
         "invalid SSH host, username, or repository path"},
        {"ssh://server/re%0Apo", nullptr, 0, nullptr, nullptr,
         "invalid SSH host, username, or repository path"},
        {"server:repo", "server", 22, "login", "repo"},
        {"noseparator", nullptr, 0, nullptr, nullptr,
         "SSH remote must have host:path or ssh:// form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto target = parse_ssh_target(c.text, std::nullopt);
        if (c.error) {
            ASSERT_FALSE(target) << target->host << " " << target->path;
            EXPECT_EQ(target.error().display(), c.error);
            continue;
        }
        ASSERT_TRUE(target) << target.error().display();
        EXPECT_EQ(target->host, c.host);
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->user, c.user);
        EXPECT_EQ(target->path, c.path);
    }
}

TEST(SshAddress, UserNameSources) {
    {
        UserEnvironment env("login", "other");
        EXPECT_EQ(parse_ssh_target("server:repo", std::nullopt)->user, "login");
        EXPECT_EQ(parse_ssh_target("server:repo", std::string("configured"))->user, "configured");
        EXPECT_EQ(parse_ssh_target("git@server:repo", std::string("configured"))->user, "git");
        auto empty = parse_ssh_target("server:repo", std::string());
        ASSERT_FALSE(empty) << "a configured but empty name is taken, then refused";
        EXPECT_EQ(empty.error().display(), "invalid SSH host, username, or repository path");
    }
    {
        UserEnvironment env(nullptr, "fallback");
        EXPECT_EQ(parse_ssh_target("server:repo", std::nullopt)->user, "fallback");
    }
    {
        UserEnvironment env("\xff", "fallback");
        EXPECT_EQ(parse_ssh_target("server:repo", std::nullopt)->user, "fallback")
            << "a variable that is not text counts as unset";
    }
    {
        UserEnvironment env(nullptr, nullptr);
        auto account = parse_ssh_target("server:repo", std::nullopt);
        ASSERT_TRUE(account) << account.error().display();
        const passwd* entry = getpwuid(getuid());
        ASSERT_TRUE(entry);
        EXPECT_EQ(account->user, entry->pw_name) << "the account database is the last source";
    }
}

TEST(SshAddress, WhatTheAddressItselfNames) {
    // Only what the address names wins over the SSH configuration.
    UserEnvironment env("login", nullptr);
    const struct {
        const char* text;
        bool port_given, user_given;
    } cases[] = {
        {"ssh://git@server:2222/r", true, true},
        {"ssh://server:22/r", true, false},
        {"ssh://server/r", false, false},
        {"git@server:r", false, true},
        {"server:r", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto target = parse_ssh_target(c.text, std::string("configured"));
        ASSERT_TRUE(target) << target.error().display();
        EXPECT_EQ(target->port_given, c.port_given);
        EXPECT_EQ(target->user_given, c.user_given);
    }
}

TEST(SshAddress, RemoteCommandQuotesThePath) {
    EXPECT_EQ(ssh_remote_command(GIT_SERVICE_UPLOADPACK_LS, "it's.git"),
              "git-upload-pack 'it'\\''s.git'");
    EXPECT_EQ(ssh_remote_command(GIT_SERVICE_RECEIVEPACK_LS, "/srv/a b/$x`y`.git"),
              "git-receive-pack '/srv/a b/$x`y`.git'");
}

} // namespace
} // namespace git_client
