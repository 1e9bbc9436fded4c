// The subtransport's URL rules and stream rules, driven directly.

#include "http_transport/http_subtransport.h"
#include "http_transport/tls_client.h"
#include "repository/detail/git_handles.h"

#include "local_server.h"

#include <gtest/gtest.h>

#include <thread>

#include <future>
#include <mutex>

namespace git_client {
namespace {

using vesk_net::testing::LocalServer;
using vesk_net::testing::Reply;
using vesk_net::testing::Request;
using vesk_net::testing::response_text;

// Answers like a smart-HTTP server with a `result_size`-byte result.
class FakeServer {
public:
    // Each request is recorded under the mutex before it is answered, because the handler runs on
    // the server's thread while seen() is read from the test thread. A GET gets the advertisement
    // content type with the body "advertisement"; every other method gets the result content type
    // with `result_size` 'r' bytes.
    explicit FakeServer(std::size_t result_size = 100)
        : server_([this, result_size](const Request& request, Reply& reply) {
              {
                  std::lock_guard lock(mutex_);
                  seen_.push_back(request);
              }
              // Only GET counts as a reference request here; POST and any other method fall to the
              // result branch.
              if (request.method == "GET")
                  reply.write(response_text(
                      200, "OK", {{"Content-Type", "application/x-git-upload-pack-advertisement"}},
                      "advertisement"));
              else
                  reply.write(response_text(
                      200, "OK", {{"Content-Type", "application/x-git-upload-pack-result"}},
                      std::string(result_size, 'r')));
          }) {}
    std::string url(const std::string& path) const { return server_.base_url() + path; }
    std::vector<Request> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // mutex_ and seen_ are declared before server_, so server_ is destroyed first and its handler
    // can no longer touch them while they are torn down.
    mutable std::mutex mutex_;
    std::vector<Request> seen_;
    LocalServer server_;
};

// Builds a subtransport from an empty libgit2 config. The first scope URL, or "" when there is
// none, goes to build_http_client, and each scope URL becomes a CredentialScope with only url_text
// set. The default guard has default limits and a fresh cancel flag.
std::unique_ptr<HttpSubtransport>
subtransport(const std::vector<std::string>& scope_urls, const HttpLimits& limits = {},
             std::shared_ptr<TransferGuard> guard =
                 std::make_shared<TransferGuard>(TransferLimits{}, CancelFlag())) {
    ensure_libgit2();
    git_config* raw = nullptr;
    EXPECT_EQ(git_config_new(&raw), 0);
    ConfigPtr config(raw);
    auto client = build_http_client(config.get(), limits, scope_urls.empty() ? "" : scope_urls.front());
    EXPECT_TRUE(client.has_value());
    std::vector<CredentialScope> scopes;
    for (const auto& url : scope_urls)
        scopes.push_back(CredentialScope{.url_text = url});
    return std::make_unique<HttpSubtransport>(std::move(*client), std::move(scopes), limits,
                                              std::move(guard));
}

// Reads in 7-byte pieces so that a body has to be put together from several reads; "advertisement"
// (13 bytes), for example, arrives as 7, then 6, then 0. A read error fails the test and returns
// what was gathered so far.
std::string read_all(SmartStream& stream) {
    std::string out;
    char buffer[7];
    while (true) {
        auto n = stream.read(buffer, sizeof buffer);
        EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().display());
        if (!n || *n == 0)
            return out;
        out.append(buffer, *n);
    }
}

// Every case must be refused before any request is sent, which the final check on server.seen()
// confirms.
TEST(HttpSubtransport, RefusesUrlsOutsideItsRules) {
    FakeServer server;
    const std::string good = server.url("/repo.git");
    struct Case {
        std::string url;
        std::string error;
    } cases[] = {
        {"http://[::1", "invalid Git HTTP URL"},
        {"ftp://127.0.0.1/repo.git", "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"},
        {"file:///srv/repo.git", "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"},
        {"http://alice:pw@127.0.0.1/repo.git", "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"},
        {"http://127.0.0.1/repo.git?x=1", "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"},
        {"http://127.0.0.1/repo.git#top", "Git HTTP requires an HTTP(S) URL without query, fragment, or embedded password"},
        {good + "/", "Git HTTP remote has no matching credential scope"},
    };
    for (const auto& c : cases) {
        // Most cases use the bad URL as their own scope, so the error comes from the URL rules and
        // not from scope matching. The last case scopes the URL without its trailing slash, so a
        // URL that is valid on its own matches no scope.
        auto sub = subtransport({c.url == good + "/" ? good : c.url});
        auto stream = sub->action(c.url, GIT_SERVICE_UPLOADPACK_LS);
        ASSERT_FALSE(stream.has_value()) << c.url;
        EXPECT_EQ(stream.error().display(), c.error) << c.url;
    }
    EXPECT_TRUE(server.seen().empty());
}

TEST(HttpSubtransport, OneRemotePerOperationAndNoUserNameOnTheWire) {
    FakeServer server;
    const std::string url = "http://alice@" + server.url("/repo.git").substr(7);
    auto sub = subtransport({url});
    auto advertisement = sub->action(url, GIT_SERVICE_UPLOADPACK_LS);
    ASSERT_TRUE(advertisement.has_value()) << advertisement.error().display();
    EXPECT_EQ(read_all(**advertisement), "advertisement");
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/repo.git/info/refs?service=git-upload-pack");
    // The user name in the URL is not turned into an Authorization header.
    EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);

    // The same subtransport is given the URL without the user name; once the first action has
    // fixed the remote, a different URL is refused.
    auto changed = sub->action(server.url("/repo.git"), GIT_SERVICE_UPLOADPACK);
    ASSERT_FALSE(changed.has_value());
    EXPECT_EQ(changed.error().display(), "Git HTTP remote changed during an operation");
}

TEST(HttpSubtransport, StreamsCollectThenSendThenRead) {
    FakeServer server(1000);
    const std::string url = server.url("/repo.git");
    HttpLimits limits;
    // Ten bytes fit (6 + 4); one more must be refused.
    limits.upload_limit = 10;
    auto sub = subtransport({url}, limits);

    auto advertisement = sub->action(url, GIT_SERVICE_UPLOADPACK_LS);
    ASSERT_TRUE(advertisement.has_value());
    auto late = (*advertisement)->write("x", 1);
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().display(), "Git HTTP request already sent");

    auto post = sub->action(url, GIT_SERVICE_UPLOADPACK);
    ASSERT_TRUE(post.has_value());
    EXPECT_TRUE((*post)->write("012345", 6).has_value());
    EXPECT_TRUE((*post)->write("6789", 4).has_value()); // exactly the limit
    auto over = (*post)->write("!", 1);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().display(), "Git HTTP upload exceeds 256 MiB");
    // A zero-length read returns 0, and the whole body is still sent later by read_all.
    auto empty = (*post)->read(nullptr, 0); // sends nothing yet
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, 0u);
    EXPECT_EQ(read_all(**post), std::string(1000, 'r'));
    auto after = (*post)->write("x", 1);
    ASSERT_FALSE(after.has_value());
    EXPECT_EQ(after.error().display(), "Git HTTP request already sent");

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].target, "/repo.git/git-upload-pack");
    // The refused "!" never entered the body.
    EXPECT_EQ(seen[1].body, "0123456789");

}

TEST(HttpSubtransport, TransportFailuresKeepTheirMeaning) {
    std::string closed_url;
    {
        FakeServer gone;
        closed_url = gone.url("/repo.git");
    }
    // The server went away at the end of the block above, so nothing listens on its port and the
    // connection fails.
    auto refused = subtransport({closed_url})->action(closed_url, GIT_SERVICE_UPLOADPACK_LS);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().display(), "Git HTTP request failed");

    // Headers arrive, then the body stalls past the stall limit, or the
    // operation is cancelled meanwhile.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Sends headers that promise 100 body bytes but only 7, then waits up to 20 s, so the client
    // sees a stalled body.
    LocalServer stalling([released](const Request&, Reply& reply) {
        reply.write("HTTP/1.1 200 OK\r\nContent-Type: application/x-git-upload-pack-advertisement\r\n"
                    "Content-Length: 100\r\n\r\npartial");
        released.wait_for(std::chrono::seconds(20));
    });
    const std::string url = stalling.base_url() + "/repo.git";
    for (bool cancel : {false, true}) {
        TransferLimits limits;
        // Without cancelling, the 500 ms stall limit must end the read. With cancelling, the 60 s
        // limit is too long to matter, so only the cancel at 300 ms can end it.
        limits.stall = std::chrono::milliseconds(cancel ? 60'000 : 500);
        CancelFlag flag;
        auto guard = std::make_shared<TransferGuard>(limits, flag);
        TransferGuard::OnNetwork on_network(*guard);
        auto stream = subtransport({url}, {}, guard)->action(url, GIT_SERVICE_UPLOADPACK_LS);
        ASSERT_TRUE(stream.has_value()) << stream.error().display();
        std::thread canceller([&] {
            if (cancel) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                flag.cancel();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        char buffer[64];
        Result<std::size_t> n = 0;
        // Reads until an error or the end of the body; each round must end with an error.
        while ((n = (*stream)->read(buffer, sizeof buffer)) && *n > 0) {
        }
        canceller.join();
        ASSERT_FALSE(n.has_value());
        EXPECT_EQ(n.error().display(), cancel ? "remote operation cancelled"
                                              : "Git transfer timed out: no progress for 1 second");
        // Both endings must come well before the server's 20 s wait runs out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    }
    // Lets the waiting handler return, so the server is not held up for 20 s when `stalling` is
    // destroyed.
    release.set_value();
}

} // namespace
} // namespace git_client
