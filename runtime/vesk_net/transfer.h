#pragma once
// Internal: the libcurl state behind a client and each of its requests.

#include "vesk_net/http.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstring>

#include <memory>
#include <string>

namespace vesk_net::http {

struct EasyFree {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct MultiFree {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
// Request headers may carry credentials: their bytes are wiped before the
// list is freed.
struct SlistFree {
    void operator()(curl_slist* list) const noexcept {
        for (curl_slist* node = list; node; node = node->next)
            if (node->data)
                OPENSSL_cleanse(node->data, std::strlen(node->data));
        curl_slist_free_all(list);
    }
};
using EasyPtr = std::unique_ptr<CURL, EasyFree>;
using MultiPtr = std::unique_ptr<CURLM, MultiFree>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

struct ClientState {
    MultiPtr multi;
    std::chrono::milliseconds connect_timeout{0};
    std::chrono::milliseconds timeout{0};
    RedirectPolicy redirects = RedirectPolicy::Follow;
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy;
    std::vector<Certificate> roots;
    // The library's compiled-in trust locations, dropped when they do not
    // exist (otherwise every TLS connection would fail on the missing file).
    bool drop_default_ca_file = false;
    bool drop_default_ca_path = false;
};

// One request and, once sent, its response. Lives at a fixed address: the
// curl callbacks hold a pointer to it.
struct Transfer {
    std::shared_ptr<ClientState> client;
    EasyPtr easy;
    SlistPtr request_headers;
    std::string body;
    std::shared_ptr<const std::string> shared_body; // sent instead of `body` when set
    bool has_body = false;
    std::chrono::milliseconds timeout{0};
    bool time_limited = true;
    std::function<bool(std::uint64_t, std::uint64_t)> watch;
    char error_text[CURL_ERROR_SIZE] = {};
    bool in_multi = false;

    int status = 0;
    std::vector<Header> headers;
    bool headers_done = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
    std::string pending; // body bytes taken from curl, not yet read
    std::size_t pending_offset = 0;
    bool paused = false;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer();
};

// Initialises libcurl once for the process (OpenSSL chosen as TLS backend
// where the library offers a choice).
void ensure_curl();

Error make_error(ErrorKind kind, std::string message);
// The error of a finished or failed transfer, classified by its code.
Error transfer_error(CURLcode code, const char* detail);

// Asks the transfer's watch whether to go on; an error once it says no.
Result<void> ask_watch(Transfer& transfer);

// Waits up to `wait_ms` for network activity when `wait_ms` > 0 (curl's own
// timers cut the wait short), then lets curl work on every transfer of the
// client once.
Result<void> pump(ClientState& client, int wait_ms);

} // namespace vesk_net::http
