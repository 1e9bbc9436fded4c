// Credential scopes and helper runs, compared with what Git itself does.

#include "remote_support.h"

#include "http_transport/credential_helpers.h"
#include "http_transport/credential_scope.h"
#include "repository/detail/git_handles.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace git_client::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sets an environment variable for the scope's lifetime.
class ScopedEnv {
public:
    // Saves any earlier value before overwriting it, so the destructor can put it back; a variable
    // that was unset before is unset again at the end.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            previous_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (previous_)
            setenv(name_, previous_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, not a copy of the text, so the name passed in must outlive the
    // object; every use here passes a string literal.
    const char* name_;
    std::optional<std::string> previous_;
};

// Opens the fixture repository with libgit2 and returns a read-only snapshot of its configuration.
// The repository handle is freed on return and the live config is freed here, so only the snapshot
// is handed on. Failures are recorded with EXPECT, not ASSERT, so the function still returns
// (possibly an empty pointer) and the test goes on.
ConfigPtr repository_config(const GitRepo& repo) {
    ensure_libgit2();
    git_repository* raw = nullptr;
    EXPECT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
    RepositoryPtr repository(raw);
    git_config* config = nullptr;
    EXPECT_EQ(git_repository_config(&config, repository.get()), 0);
    git_config* snapshot = nullptr;
    EXPECT_EQ(git_config_snapshot(&snapshot, config), 0);
    git_config_free(config);
    return ConfigPtr(snapshot);
}

// Keeps every non-empty line and ends each kept line with a newline, e.g. "a\n\nb" becomes
// "a\nb\n". The result can then be compared with Git's log, which has no blank line between
// requests.
std::string without_blank_lines(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line))
        if (!line.empty())
            out += line + "\n";
    return out;
}

// The scope has no path, so each request a helper receives holds only protocol and host, plus a
// username line when one is given, as the HelperOutcomes logs show.
CredentialScope scope_with(std::vector<std::string> helpers,
                           std::optional<std::string> username = std::nullopt) {
    CredentialScope scope;
    scope.url_text = "https://example.com/repo.git";
    scope.helpers = std::move(helpers);
    scope.username = std::move(username);
    scope.protocol = "https";
    scope.host = "example.com";
    return scope;
}

// The 60 s deadline is far off, so the helper budget from http_limits is what ends slow runs;
// BudgetIsShared expects that to happen after about five seconds.
Result<Credentials> obtain(const CredentialScope& scope) {
    return obtain_credentials(scope, Clock::now() + 60s, http_limits());
}

// Helpers of every form that log their arguments and input to $HELPER_LOG and
// supply nothing, so that every configured helper runs.
class HelperLogs : public ::testing::Test {
protected:
    // The same logging script is installed twice. Under bin it is git-credential-logger, so a
    // helper named just "logger" is found through PATH. As abs-helper it is reached by its full
    // path. Each run appends "== <script name> <arguments>" and then the request from its standard
    // input.
    void SetUp() override {
        const std::string logger = "echo \"== $(basename \"$0\") $*\" >> \"$HELPER_LOG\"\n"
                                   "cat >> \"$HELPER_LOG\"\n";
        write_script(dir_ / "bin" / "git-credential-logger", logger);
        write_script(dir_ / "abs-helper", logger);
        path_.emplace("PATH", (dir_ / "bin").string() + ":" + std::getenv("PATH"));
    }
    // A helper in the "!" shell form. It writes the given name instead of a script name, followed
    // by whatever arguments it receives.
    std::string snippet(const std::string& name) {
        return "!f() { echo \"== " + name + " $*\" >> \"$HELPER_LOG\"; cat >> \"$HELPER_LOG\"; }; f";
    }
    std::string abs_helper() { return (dir_ / "abs-helper").string(); }

    // dir_ holds the scripts and both logs for the whole test. path_ is optional so that PATH can
    // be changed in SetUp, after the directory exists, and restored when the fixture is destroyed.
    TempDir dir_;
    std::optional<ScopedEnv> path_;
};

// Each case runs `git credential fill` and this code's credential_scope and obtain against the
// same configuration. The two helper logs must match, and the order of the "==" lines must give
// the expected helper names. No helper answers, so every configured helper runs.
TEST_F(HelperLogs, SameHelpersAndRequestsAsGitCredentialFill) {
    const std::string url = "https://example.com:8443/team/repo.git";
    const std::string origin = "credential.https://example.com:8443";
    const std::string full = "credential." + url;
    using Entries = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Entries config;
        std::string url;
        std::string ran; // the helpers Git ran, in order
    } cases[] = {
        {"every prefix and form",
         {{"credential.helper", snippet("A")},
          {"credential.helper", "logger --opt 'two words'"},
          {origin + ".helper", abs_helper() + " --tag C"},
          {full + ".helper", snippet("D")}},
         url, "A git-credential-logger abs-helper D "},
        {"empty value resets less specific helpers",
         {{"credential.helper", snippet("A")},
          {origin + ".helper", ""},
          {origin + ".helper", snippet("B")}},
         url, "B "},
        {"empty value last", {{"credential.helper", snippet("A")}, {"credential.helper", ""}}, url, ""},
        {"user name and path",
         {{"credential.helper", snippet("A")},
          {"credential.username", "carol"},
          {full + ".username", "dave"},
          {origin + ".useHttpPath", "true"}},
         url, "A "},
        {"user name in the URL",
         {{"credential.helper", snippet("A")}, {"credential.username", "carol"}},
         "https://erin@example.com:8443/team/repo.git", "A "},
        // Without a path the URL is its origin: each helper still runs once.
        {"URL without a path",
         {{"credential.helper", snippet("A")},
          {"credential.https://example.com.helper", snippet("B")}},
         "https://example.com", "A B "},
        {"URL without a path, with a port",
         {{"credential.http://example.com:8080.helper", snippet("B")}},
         "http://example.com:8080", "B "},
    };
    // Each case gets a fresh repository; `config --add` lets one key take several values, in the
    // order listed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        for (const auto& [key, value] : c.config)
            repo.git({"config", "--add", key, value});

        auto git_log = dir_ / "git.log";
        RunOptions options;
        options.cwd = repo.path();
        // With no terminal prompt and no askpass program, Git fails once the helpers give nothing,
        // instead of asking for a password interactively.
        options.env = {{"HELPER_LOG", git_log.string()}, {"GIT_TERMINAL_PROMPT", "0"}};
        options.unset_env = {"GIT_ASKPASS", "SSH_ASKPASS"};
        // One url field, then the blank line that ends a credential request.
        options.input = "url=" + c.url + "\n\n";
        write_file(git_log, "");
        // Git's exit status is ignored; only the helper log it produced is compared.
        run({"git", "credential", "fill"}, options);

        auto our_log = dir_ / "ours.log";
        write_file(our_log, "");
        // This code's helpers write to a separate log. The variable is restored at the end of each
        // iteration.
        ScopedEnv log_env("HELPER_LOG", our_log.string());
        ConfigPtr config = repository_config(repo);
        auto scope = credential_scope(config.get(), c.url);
        // Two levels must both hold: the lookup succeeded, and it found a scope for the URL.
        ASSERT_TRUE(scope.has_value() && *scope);
        auto credentials = obtain(**scope);
        ASSERT_FALSE(credentials.has_value());
        EXPECT_EQ(credentials.error().display(),
                  "authentication failed: configure a Git credential helper");

        // Git ends its request at the last field; ours adds the empty line.
        EXPECT_EQ(without_blank_lines(read_file(our_log)), read_file(git_log));
        // Takes the word after "== " on each header line, e.g. "== git-credential-logger --opt two
        // words" adds "git-credential-logger ". Request lines are skipped because they do not
        // start with "== ".
        std::istringstream lines(read_file(git_log));
        std::string line, ran;
        while (std::getline(lines, line))
            if (line.starts_with("== "))
                ran += line.substr(3, line.find(' ', 3) - 3) + " ";
        EXPECT_EQ(ran, c.ran);
    }
}

// origin's fetch URL has a percent-encoded user name, a port and a doubled slash. Its push URL
// uses SSH. useHttpPath is enabled only for the https origin with port 8443.
TEST(CredentialScope, FieldsAndKeys) {
    GitRepo repo;
    repo.git({"config", "credential.https://example.com:8443.useHttpPath", "true"});
    repo.git({"remote", "add", "origin", "https://me%40corp@example.com:8443//team/repo.git"});
    repo.git({"remote", "set-url", "--push", "origin", "ssh://git@example.com/team/repo.git"});
    repo.git({"remote", "add", "both", "http://example.com/a"});
    repo.git({"remote", "set-url", "--push", "both", "https://example.com/b"});
    ConfigPtr config = repository_config(repo);

    // The configuration snapshot was taken above; the repository is opened again here only to look
    // up its remotes.
    ensure_libgit2();
    git_repository* raw = nullptr;
    ASSERT_EQ(git_repository_open(&raw, repo.path().c_str()), 0);
    RepositoryPtr repository(raw);
    git_remote* origin_raw = nullptr;
    ASSERT_EQ(git_remote_lookup(&origin_raw, repository.get(), "origin"), 0);
    RemotePtr origin(origin_raw);
    auto scopes = credential_scopes(config.get(), origin.get());
    ASSERT_TRUE(scopes.has_value());
    ASSERT_EQ(scopes->size(), 1u); // the SSH push URL has none
    const auto& scope = scopes->front();
    EXPECT_EQ(scope.url_text, "https://me%40corp@example.com:8443//team/repo.git");
    EXPECT_EQ(scope.protocol, "https");
    EXPECT_EQ(scope.host, "example.com:8443");
    EXPECT_EQ(scope.path, "team/repo.git");
    EXPECT_EQ(scope.username, "me@corp");
    // Fields go out as protocol, host, path and username, ending with a blank line.
    EXPECT_EQ(credential_request_text(scope, scope.username),
              "protocol=https\nhost=example.com:8443\npath=team/repo.git\nusername=me@corp\n\n");

    git_remote* both_raw = nullptr;
    ASSERT_EQ(git_remote_lookup(&both_raw, repository.get(), "both"), 0);
    RemotePtr both(both_raw);
    // A remote whose fetch and push URLs are both HTTP gives one scope for each, fetch first. No
    // useHttpPath setting matches them, so the path stays unset.
    auto two = credential_scopes(config.get(), both.get());
    ASSERT_TRUE(two.has_value());
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].url_text, "http://example.com/a");
    EXPECT_EQ((*two)[0].host, "example.com");
    EXPECT_EQ((*two)[0].path, std::nullopt);
    EXPECT_EQ((*two)[1].url_text, "https://example.com/b");
}

// The invalid byte is written straight into the config file, then the lookup must fail before any
// helper runs.
TEST(CredentialScope, HelperValuesMustBeText) {
    GitRepo repo;
    write_file(repo.path() / ".git" / "config",
               read_file(repo.path() / ".git" / "config") + "[credential]\n\thelper = bad\xff\n");
    ConfigPtr config = repository_config(repo);
    auto scope = credential_scope(config.get(), "https://example.com/x");
    ASSERT_FALSE(scope.has_value());
    EXPECT_EQ(scope.error().display(), "Git credential helper is not valid text");
}

// Every helper appends its request to one shared log, prints its output and exits with the given
// status. The expected log is compared only when a case gives one.
TEST(CredentialHelpers, HelperOutcomes) {
    TempDir dir;
    auto log = dir / "log";
    // The output goes into a printf format, so "\\n" in the source reaches printf as backslash-n
    // and becomes a newline, and "\\377" becomes byte 0xff.
    auto logging = [&](const std::string& output, int status = 0) {
        return "!f() { cat >> '" + log.string() + "'; printf '" + output + "'; exit " +
               std::to_string(status) + "; }; f";
    };
    struct Case {
        const char* name;
        std::vector<std::string> helpers;
        std::optional<std::string> username;
        std::string result; // "user:password" or the error text
        std::string log;    // what the helpers were sent
    } cases[] = {
        {"first complete answer wins",
         {logging("username=u1\\npassword=p1\\n"), logging("username=u2\\npassword=p2\\n")},
         std::nullopt, "u1:p1", "protocol=https\nhost=example.com\n\n"},
        {"password without user name goes on, keeping it",
         {logging("password=p1\\n"), logging("username=u2\\npassword=p2\\n")}, std::nullopt,
         "u2:p1", "protocol=https\nhost=example.com\n\nprotocol=https\nhost=example.com\n\n"},
        {"learned user name is sent to the next helper",
         {logging("username=u1\\n"), logging("password=p2\\r\\nusername=ignored\\n")},
         std::nullopt, "u1:p2",
         "protocol=https\nhost=example.com\n\nprotocol=https\nhost=example.com\nusername=u1\n\n"},
        {"failing helper is skipped",
         {logging("username=no\\npassword=no\\n", 1), logging("password=p\\n")}, "known",
         "known:p",
         "protocol=https\nhost=example.com\nusername=known\n\n"
         "protocol=https\nhost=example.com\nusername=known\n\n"},
        {"empty password counts", {logging("password=\\n")}, "u", "u:", ""},
        {"nothing supplied", {logging("other=1\\n"), logging("")}, std::nullopt,
         "authentication failed: configure a Git credential helper", ""},
        {"no helpers", {}, std::nullopt,
         "authentication failed: configure a Git credential helper", ""},
        {"invalid output", {logging("username=\\377\\n")}, std::nullopt,
         "Git credential helper returned invalid text", ""},
        {"line break in user name", {logging("")}, "a\rb", "invalid credential username", ""},
        {"learned user name with NUL", {logging("username=a\\000b\\n"), logging("")}, std::nullopt,
         "invalid credential username", ""},
        {"output over the limit", {"!head -c 70000 /dev/zero"}, "u",
         "Git credential helper failed or timed out", ""},
        {"bad definition", {"store 'open"}, "u", "invalid quoting in Git credential helper", ""},
    };
    // The log is emptied before each case, because the helpers only append to it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(log, "");
        auto credentials = obtain(scope_with(c.helpers, c.username));
        // Success and failure are folded into one string, "user:password" or the error text, so
        // each case compares a single value.
        std::string shown = credentials ? credentials->username() + ":" + credentials->password()
                                        : credentials.error().display();
        EXPECT_EQ(shown, c.result);
        if (!c.log.empty()) {
            EXPECT_EQ(read_file(log), c.log);
        }
    }
}

// A deadline already in the past fails before any helper answers. Then the first helper sleeps
// past the whole budget, and the second, which would answer, never completes.
TEST(CredentialHelpers, BudgetIsShared) {
    auto spent = obtain_credentials(scope_with({"!echo"}), Clock::now() - 1s, http_limits());
    ASSERT_FALSE(spent.has_value());
    EXPECT_EQ(spent.error().display(), "Git credential helper timed out");

    // The shipped five seconds, shared by all helpers.
    auto start = Clock::now();
    auto slow = obtain(scope_with({"!sleep 30; echo", "!echo username=u; echo password=p"}));
    auto elapsed = Clock::now() - start;
    ASSERT_FALSE(slow.has_value());
    EXPECT_EQ(slow.error().display(), "Git credential helper failed or timed out");
    EXPECT_GE(elapsed, 4500ms);
    EXPECT_LT(elapsed, 7500ms); // the budget plus room for a busy machine
}

// PATH holds only a script named git that logs its arguments and answers u/p. A helper given as a
// plain name is run as "git credential-<name> ... get". A helper given as an absolute path is run
// directly. A "~" path or the "!" form needs a shell, and there is none on PATH.
TEST(CredentialHelpers, WithoutAShell) {
    TempDir dir;
    auto log = dir / "log";
    // The only program on PATH is a stand-in for git.
    write_script(dir / "bin" / "git", "echo \"$*\" >> '" + log.string() +
                                          "'\necho username=u\necho password=p\n");
    write_script(dir / "direct", "echo username=d\necho password=q\n");
    ScopedEnv path("PATH", (dir / "bin").string());
    struct Case {
        std::string helper;
        std::string result;
    } cases[] = {
        {"cache", "u:p"},
        {"cache --timeout 10", "u:p"},
        {(dir / "direct").string(), "d:q"},
        {"store --file ~/.creds",
         "configured Git credential helper requires an installed shell for expansion"},
        {"!echo username=x", "Git credential helper failed or timed out"},
    };
    for (const auto& c : cases) {
        auto credentials = obtain(scope_with({c.helper}, std::nullopt));
        std::string shown = credentials ? credentials->username() + ":" + credentials->password()
                                        : credentials.error().display();
        EXPECT_EQ(shown, c.result) << c.helper;
    }
    // Only the two name-form helpers reached the git script, each with its arguments kept and
    // "get" added at the end.
    EXPECT_EQ(read_file(log), "credential-cache get\ncredential-cache --timeout 10 get\n");
}

TEST(CredentialHelpers, ChooserAsksTheConfiguredHelpers) {
    GitRepo repo;
    TempDir dir;
    auto log = dir / "log";
    repo.git({"config", "credential.https://example.com.helper",
              "!f() { cat > '" + log.string() + "'; echo password=pw; }; f"});
    ConfigPtr config = repository_config(repo);
    auto credentials = credentials_from_helpers(config.get(), "https://example.com/x.git", "zoe");
    ASSERT_TRUE(credentials.has_value()) << credentials.error().display();
    EXPECT_EQ(credentials->username(), "zoe");
    EXPECT_EQ(credentials->password(), "pw");
    EXPECT_EQ(read_file(log), "protocol=https\nhost=example.com\nusername=zoe\n\n");

    auto other = credentials_from_helpers(config.get(), "https://other.example/x.git", std::nullopt);
    ASSERT_FALSE(other.has_value());
    EXPECT_EQ(other.error().display(), "authentication failed: configure a Git credential helper");
}

} // namespace
} // namespace git_client::test
