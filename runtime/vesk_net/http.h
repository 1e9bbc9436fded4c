#pragma once
// A blocking HTTP(S) client. Requests run on the calling thread; a response's
// body is pulled from the network as the caller reads it, never buffered whole.
// A client and its responses belong to one thread at a time.
//
// Nothing here logs, and no error text carries a user name or password.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

typedef struct x509_st X509;

namespace vesk_net::http {

enum class ErrorKind {
    Build,           // the client could not be set up
    InvalidInput,    // bad certificate data, URL or request settings
    TlsVerification, // the server's certificate was not accepted
    Timeout,         // a connection or request time limit passed
    Stopped,         // the request's watch ended it
    Transport,       // any other failure while talking to the server
};

struct Error {
    ErrorKind kind = ErrorKind::Transport;
    std::string message;

    bool is_tls_verification() const { return kind == ErrorKind::TlsVerification; }
    bool is_timeout() const { return kind == ErrorKind::Timeout; }
};

template <class T> using Result = std::expected<T, Error>;

// An X.509 certificate.
class Certificate {
public:
    // Every certificate of a PEM bundle, in order; an empty list when the
    // bytes hold no certificate block; an error when a block is malformed.
    static Result<std::vector<Certificate>> from_pem_bundle(std::span<const char> pem);

    Certificate(const Certificate& other);
    Certificate& operator=(const Certificate& other);
    Certificate(Certificate&&) noexcept = default;
    Certificate& operator=(Certificate&&) noexcept = default;
    ~Certificate();

    X509* native() const { return cert_.get(); }

private:
    struct Free {
        void operator()(X509* cert) const noexcept;
    };
    explicit Certificate(X509* cert) : cert_(cert) {}
    std::unique_ptr<X509, Free> cert_;
};

enum class Method { Get, Post, Put, Delete };

enum class RedirectPolicy {
    None,   // a redirect is returned as the response
    Follow, // up to 10 redirects are followed
};

enum class TlsBackend {
    Default, // whatever the HTTP library was built with
    OpenSsl, // the built-in OpenSSL implementation, required explicitly
};

struct Header {
    std::string name;  // as sent by the server
    std::string value; // raw bytes, surrounding blanks removed
};

class Client;
class RequestBuilder;

class ClientBuilder {
public:
    ClientBuilder& tls_backend(TlsBackend backend);
    ClientBuilder& connect_timeout(std::chrono::milliseconds limit);
    // The default limit of a whole request (connecting, sending, reading the body).
    ClientBuilder& timeout(std::chrono::milliseconds limit);
    ClientBuilder& redirect_policy(RedirectPolicy policy);
    ClientBuilder& user_agent(std::string agent);
    // The proxy every request goes through ("[scheme://][user[:password]@]host[:port]");
    // an empty one means none, whatever the environment says. Without this,
    // the http_proxy, https_proxy and no_proxy variables apply.
    ClientBuilder& proxy(std::string address);
    // Trusted in addition to the system's root certificates.
    ClientBuilder& add_root_certificate(Certificate certificate);

    Result<Client> build() const;

private:
    friend ClientBuilder blocking_client();
    ClientBuilder() = default;

    TlsBackend backend_ = TlsBackend::Default;
    std::chrono::milliseconds connect_timeout_{30'000};
    std::chrono::milliseconds timeout_{300'000};
    RedirectPolicy redirects_ = RedirectPolicy::Follow;
    std::optional<std::string> user_agent_;
    std::optional<std::string> proxy_;
    std::vector<Certificate> roots_;
};

// The runtime's base builder: system roots, verification on, 30 s to connect,
// 300 s per request, redirects followed, no user agent.
ClientBuilder blocking_client();

struct ClientState;
struct Transfer;

class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    int status() const { return status_; }
    const std::vector<Header>& headers() const { return headers_; }
    // The values of every header called `name` (ASCII case ignored), in order.
    std::vector<std::string_view> header_values(std::string_view name) const;

    // Up to `capacity` body bytes; 0 once the body has ended. Errors keep
    // their kind (a time-out while reading is a Timeout).
    Result<std::size_t> read(char* buffer, std::size_t capacity);

private:
    friend class RequestBuilder;
    explicit Response(std::unique_ptr<Transfer> transfer);
    std::unique_ptr<Transfer> transfer_;
    int status_ = 0;
    std::vector<Header> headers_;
};

class RequestBuilder {
public:
    RequestBuilder(RequestBuilder&&) noexcept;
    RequestBuilder& operator=(RequestBuilder&&) noexcept;
    ~RequestBuilder();

    RequestBuilder& header(std::string name, std::string value);
    RequestBuilder& basic_auth(std::string_view user, std::string_view password);
    RequestBuilder& body(std::string bytes);
    // A body shared with the caller (for example to send it again), not copied.
    RequestBuilder& body(std::shared_ptr<const std::string> bytes);
    RequestBuilder& timeout(std::chrono::milliseconds limit);
    // No time limit for the request once connected (the caller bounds it,
    // for example through a watch).
    RequestBuilder& no_time_limit();
    // Called while the request and its response wait for the network, at
    // least every 100 ms, with the body bytes sent and received so far;
    // returning false ends the transfer with a Stopped error.
    RequestBuilder& watch(std::function<bool(std::uint64_t sent, std::uint64_t received)> watch);

    // Sends the request and returns once the response headers have arrived.
    Result<Response> send();

private:
    friend class Client;
    RequestBuilder(std::shared_ptr<ClientState> client, Method method, std::string url);
    std::unique_ptr<Transfer> transfer_;
};

class Client {
public:
    RequestBuilder request(Method method, std::string url) const;

private:
    friend class ClientBuilder;
    explicit Client(std::shared_ptr<ClientState> state) : state_(std::move(state)) {}
    std::shared_ptr<ClientState> state_;
};

} // namespace vesk_net::http
