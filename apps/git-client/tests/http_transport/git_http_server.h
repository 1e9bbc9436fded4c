#pragma once
// "git http-backend" behind the local test server (HTTP or HTTPS), with hooks
// that let a test answer or alter single requests.

#include "local_server.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace git_client::test {

struct SeenRequest {
    std::string method;
    std::string target;
    std::optional<std::string> authorization;
    std::optional<std::string> accept;
    std::optional<std::string> content_type;
    std::optional<std::string> user_agent;
};

struct GitHttpOptions {
    std::optional<vesk_net::testing::TlsIdentity> tls;
    // Answers request number `index` (from 0) itself when it returns a
    // complete response text; otherwise the backend answers.
    std::function<std::optional<std::string>(const vesk_net::testing::Request&, int index)>
        intercept;
    // Rewrites the Content-Type of the backend's answers.
    std::function<std::string(const std::string&)> content_type;
    // Paces the backend's answers to POST requests: each piece of at most
    // `pace_bytes` is followed by a pause of `pace_delay` (a slow link, or
    // with a long pause a server that stops in the middle of the pack).
    std::size_t pace_bytes = 0;
    std::chrono::milliseconds pace_delay{0};
};

class GitHttpServer {
public:
    // Serves the repositories below `project_root`; receive-pack is allowed.
    explicit GitHttpServer(std::filesystem::path project_root, GitHttpOptions options = {});
    ~GitHttpServer();

    // base URL + `path`, e.g. url("/repo.git").
    std::string url(const std::string& path) const;
    std::uint16_t port() const;
    std::vector<SeenRequest> requests() const;

private:
    void handle(const vesk_net::testing::Request& request, vesk_net::testing::Reply& reply);

    std::filesystem::path root_;
    GitHttpOptions options_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    std::unique_ptr<vesk_net::testing::LocalServer> server_;
};

// The Basic Authorization header value for `user` and `password`.
std::string basic_authorization(const std::string& user, const std::string& password);

} // namespace git_client::test
