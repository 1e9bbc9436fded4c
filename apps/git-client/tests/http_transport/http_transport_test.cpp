// Fetch and push over HTTP(S) against "git http-backend" on 127.0.0.1.

#include "git_http_server.h"
#include "remote_support.h"

#include "http_transport/limits.h"
#include "repository/detail/transfer_guard.h"
#include "transport/remote_ops.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <random>
#include <thread>

namespace git_client::test {
namespace {

using namespace std::chrono_literals;
using vesk_net::testing::Request;
using vesk_net::testing::response_text;
using Clock = std::chrono::steady_clock;

// mt19937 with a fixed seed gives the same bytes on every run, and random content does not
// compress well, so a pack grows about as large as the data. Each generator output is cut down to
// a char.
std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(generator());
    return bytes;
}

// Drops the trailing newline (and any CR) from git's output so the object ids compare equal.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// A bare repository on the server side with two commits, and an empty local
// repository whose "origin" points at the server.
class HttpRemote : public ::testing::Test {
protected:
    void SetUp() override {
        source_.commit_file("README", "hello\n");
        source_.commit_file("src/main.c", "int main(void) { return 0; }\n");
        // The server serves srv/repo.git, a bare copy of the source as it stands after these two
        // commits.
        make_bare_copy(source_.path(), root_.path() / "srv", "repo.git");
    }

    // Assigning the unique_ptr destroys any earlier server only after the new one is running, so
    // both ports are open for a moment.
    void serve(GitHttpOptions options = {}) {
        server_ = std::make_unique<GitHttpServer>(root_.path() / "srv", std::move(options));
    }
    // A server that stands for a proxy: it notes each request's target and
    // answers 502.
    void serve_as_proxy() {
        // Answers every request itself, so the backend never runs. A proxy receives the full URL
        // as its target, which is what gets recorded.
        serve({.intercept = [this](const Request& request, int) -> std::optional<std::string> {
            std::lock_guard lock(proxied_mutex_);
            proxied_.push_back(request.target);
            return response_text(502, "Bad Gateway", {}, "");
        }});
    }
    // Returns a copy under the lock because the intercept appends from the server's thread.
    std::vector<std::string> proxied() {
        std::lock_guard lock(proxied_mutex_);
        return proxied_;
    }
    void set_origin(const std::string& url) { local_.git({"remote", "add", "origin", url}); }
    std::string origin_main() { return trimmed(local_.git({"rev-parse", "refs/remotes/origin/main"})); }
    std::string server_main() {
        return trimmed(GitRepo(root_.path() / "srv" / "repo.git").git({"rev-parse", "main"}));
    }
    // The fetch must fail and show `text` with the network class.
    void expect_fetch_error(const std::string& text) {
        // The whole chain must match, for example "git fetch origin: Git HTTP request failed;
        // class=Net (12)".
        auto fetched = fetch_remote(local_.path(), "origin");
        ASSERT_FALSE(fetched.has_value()) << "fetch succeeded; expected: " << text;
        EXPECT_EQ(fetched.error().chain(), "git fetch origin: " + text + "; class=Net (12)");
    }

    TempDir root_;
    GitRepo source_;
    GitRepo local_;
    std::mutex proxied_mutex_;
    std::vector<std::string> proxied_;
    // Declared last so it is destroyed first, before proxied_ and proxied_mutex_, which its
    // intercept uses.
    std::unique_ptr<GitHttpServer> server_;
};

TEST_F(HttpRemote, FetchPushAndFetchAgain) {
    serve();
    // Even with the trailing slash, the requests below carry no double slash.
    set_origin(server_->url("/repo.git/")); // trailing slash
    ASSERT_TRUE(fetch_remote(local_.path(), "origin").has_value());
    EXPECT_EQ(origin_main(), source_.head_id());

    auto requests = server_->requests();
    ASSERT_GE(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/repo.git/info/refs?service=git-upload-pack");
    EXPECT_EQ(requests[0].accept, "application/x-git-upload-pack-advertisement");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/repo.git/git-upload-pack");
    EXPECT_EQ(requests[1].accept, "application/x-git-upload-pack-result");
    EXPECT_EQ(requests[1].content_type, "application/x-git-upload-pack-request");
    for (const auto& request : requests) {
        EXPECT_EQ(request.user_agent, "git/vesk");
        EXPECT_EQ(request.authorization, std::nullopt);
    }

    // Push a new commit on main.
    local_.git({"checkout", "-q", "-b", "main", "origin/main"});
    // 100,000 random bytes make the push send a pack of real size.
    local_.commit_file("pushed.txt", random_bytes(100'000, 1));
    ASSERT_TRUE(push_branch(local_.path(), "origin", "main").has_value());
    EXPECT_EQ(server_main(), local_.head_id());
    auto pushed = server_->requests();
    // The first request after the fetch's requests must be the receive-pack advertisement.
    EXPECT_EQ(pushed[requests.size()].target, "/repo.git/info/refs?service=git-receive-pack");
    EXPECT_EQ(pushed.back().target, "/repo.git/git-receive-pack");
    EXPECT_EQ(pushed.back().content_type, "application/x-git-receive-pack-request");

    // Someone else pushes; our fetch brings the branch forward.
    GitRepo other(root_.path() / "other");
    // The other clone pushes straight into the bare repository without going through the HTTP
    // server.
    run({"git", "clone", "-q", (root_.path() / "srv" / "repo.git").string(), other.path().string()});
    other.git({"config", "user.name", "Other"});
    other.git({"config", "user.email", "other@example.com"});
    other.commit_file("later.txt", "later\n");
    other.git({"push", "-q", "origin", "main"});
    ASSERT_TRUE(fetch_remote(local_.path(), "origin").has_value());
    EXPECT_EQ(origin_main(), other.head_id());
    local_.git({"merge", "-q", "--ff-only", "origin/main"});
    EXPECT_EQ(local_.head_id(), other.head_id());
}

TEST_F(HttpRemote, BasicAuthenticationFromAHelper) {
    const std::string expected = basic_authorization("alice", "s3cr:et");
    // Only requests that carry exactly the expected header reach the backend; every other request
    // gets a Basic challenge.
    serve({.intercept = [&](const Request& request, int) -> std::optional<std::string> {
        if (request.header("Authorization") == expected)
            return std::nullopt;
        return response_text(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"git\""}}, "");
    }});
    auto log = root_.path() / "helper.log";
    auto helper = root_.path() / "helper.sh";
    // The helper logs its arguments and its stdin, then answers. The colon in the password checks
    // that it travels unsplit.
    write_script(helper, "echo \"run $*\" >> '" + log.string() + "'\ncat >> '" + log.string() +
                             "'\nprintf 'username=alice\\npassword=s3cr:et\\n'\n");
    local_.git({"config", "credential.helper", helper.string()});
    set_origin(server_->url("/repo.git"));

    ASSERT_TRUE(fetch_remote(local_.path(), "origin").has_value());
    EXPECT_EQ(origin_main(), source_.head_id());
    // Asked, and told afterwards that the server took it, exactly as git does.
    const std::string host = "protocol=http\nhost=127.0.0.1:" + std::to_string(server_->port());
    // One operation is a "get" with protocol and host ended by a blank line, then a "store" that
    // also carries the accepted username and password.
    const std::string one_run = "run get\n" + host + "\n\nrun store\n" + host +
                                "\nusername=alice\npassword=s3cr:et\n";
    EXPECT_EQ(read_file(log), one_run);
    auto requests = server_->requests();
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests[0].authorization, std::nullopt);
    // Only the first request goes out without credentials; each later one carries them.
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].authorization, expected) << i;

    // Nothing was kept: the next operation asks the helper again.
    local_.git({"checkout", "-q", "-b", "main", "origin/main"});
    local_.commit_file("new.txt", "new\n");
    ASSERT_TRUE(push_branch(local_.path(), "origin", "main").has_value());
    EXPECT_EQ(server_main(), local_.head_id());
    EXPECT_EQ(read_file(log), one_run + one_run);

    // What git itself tells the helper once the server took the credentials
    // (git ends its requests without the blank line).
    std::filesystem::remove(log);
    GitRepo cli;
    cli.git({"config", "credential.helper", helper.string()});
    cli.git({"fetch", "-q", server_->url("/repo.git"), "main"});
    const std::string by_git = read_file(log);
    // Only the "store" part is compared with git's, since git's own "get" input may differ.
    const std::string ours = one_run.substr(one_run.find("run store"));
    ASSERT_NE(by_git.find("run store"), std::string::npos) << by_git;
    EXPECT_EQ(by_git.substr(by_git.find("run store")), ours);
}

TEST_F(HttpRemote, ChallengedPostIsSentAgainWithCredentials) {
    const std::string expected = basic_authorization("u", "p");
    serve({.intercept = [&](const Request& request, int) -> std::optional<std::string> {
        // GET passes without credentials and only POST is challenged, so exactly three requests
        // are expected: GET, POST without credentials, then the same POST with them.
        if (request.method != "POST" || request.header("Authorization") == expected)
            return std::nullopt;
        return response_text(401, "Unauthorized", {{"WWW-Authenticate", "basic"}}, "");
    }});
    local_.git({"config", "credential.helper", "!echo username=u; echo password=p; true"});
    set_origin(server_->url("/repo.git"));
    auto fetched = fetch_remote(local_.path(), "origin");
    ASSERT_TRUE(fetched.has_value()) << fetched.error().chain();
    EXPECT_EQ(origin_main(), source_.head_id());
    auto requests = server_->requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].authorization, std::nullopt);
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].authorization, expected);
}

TEST_F(HttpRemote, RejectedCredentialsAreErasedAndEndTheOperation) {
    const auto challenge =
        response_text(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"git\""}}, "");
    struct Case {
        const char* name;
        std::function<std::optional<std::string>(const Request&, int)> intercept;
        const char* helper_runs;
    } cases[] = {
        // The credentials pass the advertisement (and are stored) but the
        // next request is refused (and they are erased).
        {"second request",
         [&](const Request& request, int index) -> std::optional<std::string> {
             // Index 0 is the first GET; it and every POST are challenged. The GET sent again with
             // credentials passes (store), and the POST with credentials is refused (erase).
             if (index == 0 || request.method == "POST")
                 return challenge;
             return std::nullopt;
         },
         "run get\nrun store\nrun erase\n"},
        {"always", [&](const Request&, int) -> std::optional<std::string> { return challenge; },
         "run get\nrun erase\n"},
    };
    auto log = root_.path() / "helper.log";
    auto helper = root_.path() / "helper.sh";
    // This helper does not read stdin, so the log holds only the "run" lines.
    write_script(helper, "echo \"run $*\" >> '" + log.string() +
                             "'\necho username=bob\necho password=pw\n");
    local_.git({"config", "credential.helper", helper.string()});
    // Only a placeholder; each case points origin at its own server with set-url.
    set_origin("http://127.0.0.1:1/unused");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve({.intercept = c.intercept});
        local_.git({"remote", "set-url", "origin", server_->url("/repo.git")});
        // Each case's log then holds only that case's runs.
        std::filesystem::remove(log);
        expect_fetch_error("authentication failed: Git server rejected the supplied credentials");
        // Asked once; what the server refused is erased from the helpers.
        EXPECT_EQ(read_file(log), c.helper_runs);
    }
}

TEST_F(HttpRemote, ResponsesAreCheckedStrictly) {
    // Wraps one fixed response into an intercept that answers every request with it.
    auto answer = [](std::string text) {
        return [text](const Request&, int) -> std::optional<std::string> { return text; };
    };
    struct Case {
        const char* name;
        GitHttpOptions options;
        std::string error; // empty: the fetch works
    } cases[] = {
        {"redirect after the first request (nothing fetched yet)",
         {.intercept = [](const Request& request, int) -> std::optional<std::string> {
             if (request.method != "POST")
                 return std::nullopt;
             // The GET has already succeeded, so this redirect comes on a later request.
             return response_text(302, "Found", {{"Location", "/repo.git/git-upload-pack"}}, "");
         }},
         "Git HTTP server returned status 302"},
        {"plain text", {.content_type = [](const std::string&) { return "text/plain"; }},
         "Git server did not return the expected smart HTTP content type"},
        {"charset parameter",
         {.content_type = [](const std::string& type) { return type + "; charset=utf-8"; }},
         ""},
        {"blank before parameter",
         {.content_type = [](const std::string& type) { return type + " ; charset=utf-8"; }},
         "Git server did not return the expected smart HTTP content type"},
        {"server error", {.intercept = answer(response_text(500, "Oops", {}, "boom"))},
         "Git HTTP server returned status 500"},
        {"challenge without Basic",
         {.intercept = answer(response_text(
              401, "Unauthorized",
              {{"WWW-Authenticate", "Bearer realm=\"basic\""}, {"WWW-Authenticate", "Basic=x"}},
              ""))},
         "Git server did not offer supported HTTP Basic authentication"},
    };
    set_origin("http://127.0.0.1:1/unused");
    // Not const, because each case's options are moved into serve.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        serve(std::move(c.options));
        local_.git({"remote", "set-url", "origin", server_->url("/repo.git")});
        if (c.error.empty()) {
            auto fetched = fetch_remote(local_.path(), "origin");
            ASSERT_TRUE(fetched.has_value()) << fetched.error().chain();
            EXPECT_EQ(origin_main(), source_.head_id());
        } else {
            expect_fetch_error(c.error);
        }
    }
}

// The first request's redirects are followed as git follows them by default,
// and the remote's base moves with them; later ones are not (see above).
TEST_F(HttpRemote, RedirectsOfTheFirstRequestAreFollowed) {
    auto moved = [](std::string location) {
        return [location](const Request& request, int) -> std::optional<std::string> {
            // request.path has no query, and only paths under /old.git/ are redirected.
            if (!request.path.starts_with("/old.git/"))
                return std::nullopt;
            return response_text(301, "Moved", {{"Location", location}}, "");
        };
    };
    set_origin("http://127.0.0.1:1/unused");

    // Relative, within the server: the fetch and the push go to the new base.
    serve({.intercept = moved("/repo.git/info/refs?service=git-upload-pack")});
    local_.git({"remote", "set-url", "origin", server_->url("/old.git")});
    auto fetched = fetch_remote(local_.path(), "origin");
    ASSERT_TRUE(fetched.has_value()) << fetched.error().chain();
    EXPECT_EQ(origin_main(), source_.head_id());
    auto requests = server_->requests();
    // Three requests: the redirected GET, the GET at the new place, then the POST at the new base.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].target, "/repo.git/info/refs?service=git-upload-pack");
    EXPECT_EQ(requests[2].target, "/repo.git/git-upload-pack");
    // git follows the same redirect.
    GitRepo cli;
    EXPECT_EQ(cli.git_result({"ls-remote", server_->url("/old.git"), "main"}).status, 0);

    // Somewhere that does not answer as a repository: refused as git refuses it.
    serve({.intercept = moved("/repo.git/info/refs?service=git-upload-pack&x=1")});
    local_.git({"remote", "set-url", "origin", server_->url("/old.git")});
    // The same redirect with "&x=1" added is no longer a plain reference-list URL and is refused.
    expect_fetch_error("Git HTTP server redirected to " +
                       server_->url("/repo.git/info/refs?service=git-upload-pack&x=1") +
                       ", which is not a Git repository's reference list");

    // Another host that asks to sign in: the helper is not asked, nothing is
    // sent there.
    auto log = root_.path() / "helper.log";
    auto helper = root_.path() / "helper.sh";
    write_script(helper, "echo run >> '" + log.string() + "'\necho username=u\necho password=p\n");
    local_.git({"config", "credential.helper", helper.string()});
    GitHttpServer elsewhere(root_.path() / "srv",
                            {.intercept = [](const Request&, int) -> std::optional<std::string> {
                                 return response_text(401, "Unauthorized",
                                                      {{"WWW-Authenticate", "Basic realm=\"x\""}},
                                                      "");
                             }});
    const std::string other_origin = "http://localhost:" + std::to_string(elsewhere.port());
    serve({.intercept = moved(other_origin + "/repo.git/info/refs?service=git-upload-pack")});
    local_.git({"remote", "set-url", "origin", server_->url("/old.git")});
    expect_fetch_error("the Git HTTP server redirected to " + other_origin +
                       ", which asks to sign in; use that address as the remote's URL");
    // The helper never ran, so its log was never created.
    EXPECT_FALSE(std::filesystem::exists(log));
    for (const SeenRequest& request : elsewhere.requests())
        EXPECT_EQ(request.authorization, std::nullopt);
}

// http.proxy and its per-URL form carry the requests through a proxy (here
// a server that answers every request itself and notes what was asked).
TEST_F(HttpRemote, RequestsGoThroughTheConfiguredProxy) {
    serve_as_proxy();
    // Names under .invalid never resolve, so only a proxy can make any server see a request.
    set_origin("http://example.invalid/repo.git");
    local_.git({"config", "http.proxy", "http://127.0.0.1:" + std::to_string(server_->port())});
    expect_fetch_error("Git HTTP server returned status 502");
    ASSERT_EQ(proxied().size(), 1u);
    // The proxy receives the absolute URL as the request target.
    EXPECT_EQ(proxied()[0], "http://example.invalid/repo.git/info/refs?service=git-upload-pack");

    // A more specific entry without a proxy wins over it.
    local_.git({"config", "http.http://example.invalid/repo.git.proxy", ""});
    expect_fetch_error("Git HTTP request failed");
    EXPECT_EQ(proxied().size(), 1u);
}

// A push goes to the push URL with that URL's settings (its proxy here),
// not those of the fetch URL.
TEST_F(HttpRemote, APushTakesThePushUrlsSettings) {
    serve_as_proxy();
    set_origin("http://fetch.invalid/repo.git");
    local_.git({"config", "remote.origin.pushurl", "http://push.invalid/repo.git"});
    // The proxy is set only for push.invalid. If the push used the fetch URL's settings, no
    // request would reach the proxy.
    local_.git({"config", "http.http://push.invalid.proxy",
                "http://127.0.0.1:" + std::to_string(server_->port())});
    local_.commit_file("a.txt", "a\n");
    auto pushed = push(local_.path().string(), std::string("origin"));
    ASSERT_FALSE(pushed.has_value());
    EXPECT_NE(pushed.error().chain().find("Git HTTP server returned status 502"), std::string::npos)
        << pushed.error().chain();
    ASSERT_EQ(proxied().size(), 1u);
    // Only the push URL's advertisement request reached the proxy.
    EXPECT_EQ(proxied()[0], "http://push.invalid/repo.git/info/refs?service=git-receive-pack");
}

TEST_F(HttpRemote, SizeLimits) {
    set_origin("http://127.0.0.1:1/unused");
    serve();
    local_.git({"remote", "set-url", "origin", server_->url("/repo.git")});
    // repo.git was copied before this commit and stays small; big.git gets the 64 KiB random blob,
    // so its pack exceeds 16 KiB.
    source_.commit_file("blob.bin", random_bytes(64 * 1024, 2));
    make_bare_copy(source_.path(), root_.path() / "srv", "big.git");
    {
        TransferLimits limits;
        limits.pack_budget = 16 * 1024;
        // These limits apply only inside this block, so the later fetch of repo.git runs without
        // them.
        ScopedTransferLimits scoped(limits);
        local_.git({"remote", "set-url", "origin", server_->url("/big.git")});
        expect_fetch_error("Git pack exceeds 16384 bytes");
    }
    local_.git({"remote", "set-url", "origin", server_->url("/repo.git")});
    ASSERT_TRUE(fetch_remote(local_.path(), "origin").has_value());
    local_.git({"checkout", "-q", "-b", "main", "origin/main"});
    // 64 KiB of random data gives a pack well over the 16 KiB upload limit.
    local_.commit_file("upload.bin", random_bytes(64 * 1024, 3));
    HttpLimits limits;
    limits.upload_limit = 16 * 1024;
    ScopedHttpLimits scoped(limits);
    auto pushed = push_branch(local_.path(), "origin", "main");
    ASSERT_FALSE(pushed.has_value());
    EXPECT_NE(pushed.error().chain().find("Git HTTP upload exceeds 256 MiB"), std::string::npos)
        << pushed.error().chain();
}

TEST_F(HttpRemote, ServerThatNeverAnswersTimesOut) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    serve({.intercept = [released](const Request&, int) -> std::optional<std::string> {
        // Holds every request for up to 20 s without sending anything.
        released.wait_for(20s); // a server that never answers
        return std::nullopt;
    }});
    set_origin(server_->url("/repo.git"));
    TransferLimits limits;
    limits.stall = 1000ms;
    ScopedTransferLimits scoped(limits);
    auto start = Clock::now();
    expect_fetch_error("Git transfer timed out: no progress for 1 second");
    // The stall limit, not the server's 20 s wait, must end the fetch.
    EXPECT_LT(Clock::now() - start, 5s);
    // Lets the held handlers return, so destroying the server does not wait out the 20 s.
    release.set_value();
}

TEST_F(HttpRemote, ProgressNotTimeBoundsTheTransfer) {
    source_.commit_file("blob.bin", random_bytes(512 * 1024, 4));
    make_bare_copy(source_.path(), root_.path() / "srv", "big.git");
    TransferLimits limits;
    limits.stall = 1000ms;
    ScopedTransferLimits scoped(limits);
    {
        // A server that stops in the middle of the pack.
        serve({.pace_bytes = 8 * 1024, .pace_delay = 3000ms});
        set_origin(server_->url("/big.git"));
        const auto start = Clock::now();
        expect_fetch_error("Git transfer timed out: no progress for 1 second");
        EXPECT_LT(Clock::now() - start, 2500ms);
    }
    {
        // A slow link: the whole pack takes longer than the stall limit.
        serve({.pace_bytes = 32 * 1024, .pace_delay = 100ms});
        local_.git({"remote", "set-url", "origin", server_->url("/big.git")});
        const auto start = Clock::now();
        auto fetched = fetch_remote(local_.path(), "origin");
        ASSERT_TRUE(fetched.has_value()) << fetched.error().chain();
        EXPECT_GT(Clock::now() - start, 1200ms);
        EXPECT_EQ(origin_main(), source_.head_id());
    }
}

// A pkt-line: four hexadecimal digits of length, then the payload.
std::string pkt(const std::string& payload) {
    char head[5];
    // The length counts its own four digits: "NAK\n" gives 8 and so "0008NAK\n". The buffer of 5
    // holds four digits plus the terminating NUL.
    std::snprintf(head, sizeof head, "%04zx", payload.size() + 4);
    return head + payload;
}

TEST_F(HttpRemote, EndlessAnswersStopAtTheirBudget) {
    // A 40-character object id that names no real object.
    const std::string id(40, '1');
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/x-git-upload-pack-";
    // Sends `start`, then `repeated` (if any) until the client goes away.
    auto endless = [](std::string start, std::string repeated) {
        // Repeats `repeated` into a block of at least 64 KiB so that each write is large. With an
        // empty `repeated` the block stays empty and only `start` is sent.
        std::string block;
        while (!repeated.empty() && block.size() < 64 * 1024)
            block += repeated;
        return [start, block](vesk_net::testing::Reply& reply) {
            // A failed write means the client has gone, which ends the answer.
            if (!reply.write(start))
                return;
            while (!block.empty() && reply.write(block)) {
            }
        };
    };
    // The service line, a flush packet, then HEAD with its capabilities after a NUL.
    const std::string refs_start =
        pkt("# service=git-upload-pack\n") + "0000" +
        pkt(id + " HEAD" + std::string(1, '\0') + "side-band-64k ofs-delta\n");
    auto endless_refs = endless(head + "advertisement\r\n\r\n" + refs_start,
                                pkt(id + " refs/heads/endless\n"));
    // A finite advertisement that ends with "main" and a flush packet.
    auto real_refs = endless(head + "advertisement\r\n\r\n" + refs_start +
                                 pkt(id + " refs/heads/main\n") + "0000",
                             "");
    // After NAK come side-band channel 2 (progress) packets without end.
    auto endless_messages = endless(head + "result\r\n\r\n" + pkt("NAK\n"), pkt("\x02progress\n"));

    TransferLimits limits;
    // 1 << 20 is 1 MiB, the size named in both expected errors.
    limits.advertisement_budget = 1 << 20;
    limits.message_budget = 1 << 20;
    ScopedTransferLimits scoped(limits);
    const struct {
        const char* name;
        std::function<void(vesk_net::testing::Reply&)> get, post;
        const char* error;
    } cases[] = {
        {"advertisement", endless_refs, nullptr, "Git reference advertisement exceeds 1 MiB"},
        {"messages", real_refs, endless_messages, "Git server messages exceed 1 MiB"},
    };
    set_origin("http://127.0.0.1:1/unused");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vesk_net::testing::LocalServer server(
            [&](const Request& request, vesk_net::testing::Reply& reply) {
                // Picks the GET or POST answer; an empty function (the first case's POST) sends
                // nothing.
                if (const auto& answer = request.method == "GET" ? c.get : c.post)
                    answer(reply);
            });
        local_.git({"remote", "set-url", "origin", server.base_url() + "/repo.git"});
        reset_peak_memory();
        const auto before = peak_memory();
        expect_fetch_error(c.error);
        // Memory may grow by less than 64 MiB (64u << 20), so the endless answer cannot have been
        // buffered whole.
        EXPECT_LT(peak_memory(), before + (64u << 20)) << "peak resident memory";
    }
}

// HTTPS with a throw-away CA.
class HttpsRemote : public HttpRemote {
protected:
    void SetUp() override {
        HttpRemote::SetUp();
        // A CA and a server identity are generated under pki and serve only this test.
        certificates_ = vesk_net::testing::make_test_certificates(root_.path() / "pki");
        serve({.tls = certificates_.identity()});
        set_origin(server_->url("/repo.git"));
    }
    vesk_net::testing::TestCertificates certificates_;
};

TEST_F(HttpsRemote, TrustComesFromTheConfiguredCa) {
    // With no CA configured, the test CA is not trusted.
    expect_fetch_error("Git HTTPS certificate verification failed");

    local_.git({"config", "http.sslCAInfo", certificates_.ca_certificate.string()});
    ASSERT_TRUE(fetch_remote(local_.path(), "origin").has_value());
    EXPECT_EQ(origin_main(), source_.head_id());

    local_.git({"config", "http.sslVerify", "true"});
    EXPECT_TRUE(fetch_remote(local_.path(), "origin").has_value());
    local_.git({"config", "http.sslVerify", "false"});
    const auto before = server_->requests().size();
    expect_fetch_error("disabling Git HTTPS certificate verification is not supported");
    // The refusal comes before any request, so the server's count stays unchanged.
    EXPECT_EQ(server_->requests().size(), before); // refused before any request
}

TEST_F(HttpsRemote, CaBundleFileRules) {
    const std::string ca = read_file(certificates_.ca_certificate);
    // Builds a bundle of exactly `size` bytes from lines of up to 63 '#' plus a newline, placed
    // before the CA. Each line is capped at the bytes still needed, so with 10 bytes left the last
    // line is 9 '#' and a newline.
    auto padded = [&](std::size_t size) {
        // Text before the first certificate block is ignored by the PEM reader.
        std::string bundle;
        while (bundle.size() + ca.size() < size)
            bundle += std::string(std::min<std::size_t>(63, size - ca.size() - bundle.size() - 1), '#') + "\n";
        return bundle + ca;
    };
    auto dir = root_.path() / "bundles";
    std::filesystem::create_directories(dir / "a-directory");
    // 4,194,304 bytes is exactly 4 MiB and must be accepted; one byte more must be refused.
    write_file(dir / "exact", padded(4'194'304));
    write_file(dir / "over", padded(4'194'305));
    write_file(dir / "empty", "");
    std::string broken = ca;
    // Puts '!' characters, which are not base64, into the first line of the certificate body so
    // that it cannot be decoded.
    broken.replace(broken.find('\n') + 10, 6, "!!!!!!");
    write_file(dir / "broken", broken);
    std::filesystem::create_symlink(certificates_.ca_certificate, dir / "link");
    // Opening a pipe that nobody writes to must not wait for a writer.
    ASSERT_EQ(::mkfifo((dir / "a-fifo").c_str(), 0600), 0);
    ASSERT_EQ(std::filesystem::file_size(dir / "exact"), 4'194'304u);
    ASSERT_EQ(std::filesystem::file_size(dir / "over"), 4'194'305u);

    struct Case {
        std::string file;
        std::string error; // empty: the fetch works
    } cases[] = {
        {"exact", ""},
        {"link", ""},
        {"over", "Git HTTPS CA bundle exceeds 4 MiB"},
        {"a-directory", "Git HTTPS CA bundle must be a regular file"},
        {"a-fifo", "Git HTTPS CA bundle must be a regular file"},
        {"empty", "Git HTTPS CA bundle contains no certificates"},
        {"missing", "could not open Git HTTPS CA bundle"},
        {"broken", "invalid Git HTTPS CA bundle"},
    };
    // The CA file named "missing" is never created.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        local_.git({"config", "http.sslCAInfo", (dir / c.file).string()});
        if (c.error.empty()) {
            auto fetched = fetch_remote(local_.path(), "origin");
            EXPECT_TRUE(fetched.has_value()) << fetched.error().chain();
        } else {
            expect_fetch_error(c.error);
        }
    }
}

} // namespace
} // namespace git_client::test
