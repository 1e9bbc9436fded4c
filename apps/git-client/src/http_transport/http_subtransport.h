#pragma once
// Git's smart HTTP protocol for libgit2: one GET for the reference
// advertisement and one POST per negotiation step, for as long as the
// operation's transfer guard sees progress, with an upload limit, exact content
// types, and Basic authentication fed by the credential helpers and, where
// they have nothing or the server refuses it, by the user (a few tries).

#include "http_transport/credential_helpers.h"
#include "http_transport/credential_scope.h"
#include "http_transport/limits.h"
#include "repository/detail/smart_subtransport.h"
#include "repository/detail/transfer_guard.h"
#include "repository/sign_in.h"

#include "url/url.h"
#include "vesk_net/http.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

// One remote operation's state, made by the first `action`.
struct HttpOperationState {
    std::string remote_url;
    url::Url base; // the remote URL without its user name
    CredentialScope scope;
    std::optional<Credentials> credentials; // sent on every request once known
    bool helpers_asked = false;
    int prompts = 0;                   // how often the user was asked
    bool credentials_approved = false; // the helpers were told they work
    bool first_request = true;         // only its redirects are followed, as git does
    // The remote was redirected to another origin: credentials for the
    // remote's own host are never sent there.
    bool foreign_origin = false;
};

// What the subtransport shares with its streams.
struct HttpSession {
    HttpSession(vesk_net::http::Client c, std::vector<CredentialScope> s, const HttpLimits& l,
                std::shared_ptr<TransferGuard> g, std::shared_ptr<const SignInPrompt> p)
        : client(std::move(c)), scopes(std::move(s)), limits(l), guard(std::move(g)),
          prompt(std::move(p)) {}

    vesk_net::http::Client client;
    std::vector<CredentialScope> scopes;
    HttpLimits limits;
    std::shared_ptr<TransferGuard> guard;
    std::shared_ptr<const SignInPrompt> prompt; // null: nobody to ask
    std::mutex mutex; // held during an exchange and while the state is made
    std::shared_ptr<HttpOperationState> state;
};

class HttpSubtransport final : public SmartSubtransport {
public:
    HttpSubtransport(vesk_net::http::Client client, std::vector<CredentialScope> scopes,
                     const HttpLimits& limits, std::shared_ptr<TransferGuard> guard,
                     std::shared_ptr<const SignInPrompt> prompt = nullptr);

    Result<std::unique_ptr<SmartStream>> action(const std::string& url,
                                                git_smart_service_t service) override;
    Status close() override { return {}; }

private:
    std::shared_ptr<HttpSession> session_;
};

class HttpStream final : public SmartStream {
public:
    HttpStream(std::shared_ptr<HttpSession> session, std::shared_ptr<HttpOperationState> state,
               std::string program, bool advertisement,
               std::optional<vesk_net::http::Response> response);

    Result<std::size_t> read(char* buffer, std::size_t capacity) override;
    Status write(const char* data, std::size_t length) override;

private:
    std::shared_ptr<HttpSession> session_;
    std::shared_ptr<HttpOperationState> state_;
    std::string program_; // "git-upload-pack" or "git-receive-pack"
    bool advertisement_;
    std::string upload_;
    std::optional<vesk_net::http::Response> response_;
};

} // namespace git_client
