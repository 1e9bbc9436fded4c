/*
 * Serves Git repositories over HTTP for tests by running `git http-backend` as a CGI program for
 * each request. Each request is first recorded under a mutex, so requests() can return a
 * consistent copy while the server runs. A configured intercept can answer a request with raw
 * bytes instead of the backend. Otherwise the backend's CGI header is turned into an HTTP/1.1
 * status line and headers, and its output is streamed on, optionally paced for POST requests.
 * basic_authorization builds Authorization header values for the same tests.
 */
#include "git_http_server.h"

#include "posix/child.h"
#include "posix/fd.h"

#include <openssl/evp.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <map>
#include <optional>

namespace git_client::test {

namespace {

using vesk_net::testing::Reply;
using vesk_net::testing::Request;

// Decodes %XX escapes and leaves everything else as it is, e.g. "a%20b" becomes "a b". A "%"
// without two hex digits after it, such as a trailing "%4", is copied unchanged.
std::string percent_decode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isxdigit(text[i + 1]) &&
            isxdigit(text[i + 2])) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Runs the CGI program and streams its answer to `reply`.
void run_backend(const std::filesystem::path& root, const Request& request, Reply& reply,
                 const std::function<std::string(const std::string&)>& rewrite) {
    // CGI environment for the backend. GIT_HTTP_EXPORT_ALL serves every repository under the root.
    // REMOTE_USER marks the request as authenticated, which `git http-backend` needs before it
    // accepts pushes.
    std::map<std::string, std::optional<std::string>> env = {
        {"GIT_PROJECT_ROOT", root.string()},
        {"GIT_HTTP_EXPORT_ALL", "1"},
        {"REQUEST_METHOD", request.method},
        {"PATH_INFO", percent_decode(request.path)},
        {"QUERY_STRING", request.query},
        {"CONTENT_TYPE", request.header("Content-Type").value_or("")},
        {"CONTENT_LENGTH", std::to_string(request.body.size())},
        {"REMOTE_USER", "tester"},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"SERVER_PROTOCOL", "HTTP/1.1"},
    };
    // Compressed request bodies and the Git-Protocol header reach the backend only through these
    // CGI variables.
    if (auto encoding = request.header("Content-Encoding"))
        env["HTTP_CONTENT_ENCODING"] = *encoding;
    if (auto protocol = request.header("Git-Protocol"))
        env["GIT_PROTOCOL"] = *protocol;

    auto to_backend = vesk_posix::make_pipe();
    auto from_backend = vesk_posix::make_pipe();
    if (!to_backend || !from_backend)
        return;
    auto backend = vesk_posix::spawn({.program = "git",
                                      .arguments = {"http-backend"},
                                      .environment = std::move(env),
                                      .input = vesk_posix::Stream::to(to_backend->read),
                                      .output = vesk_posix::Stream::to(from_backend->write)});
    // The parent closes its copies of the child's pipe ends. Otherwise the read below would never
    // see end of file, because the parent would still hold a write end of the output pipe.
    to_backend->read.reset();
    from_backend->write.reset();
    if (!backend)
        return;
    vesk_posix::Fd& in = to_backend->write;
    vesk_posix::Fd& out = from_backend->read;
    (void)vesk_posix::set_nonblocking(in);
    // With no body, input is closed at once so the backend sees end of file immediately.
    if (request.body.empty())
        in.reset();
    std::size_t written = 0;
    std::string head;
    bool head_sent = false, client_gone = false;
    char buffer[65536];
    while (true) {
        pollfd fds[2] = {{out.get(), POLLIN, 0}, {in.get(), POLLOUT, 0}};
        ::poll(fds, in.valid() ? 2 : 1, 30000);
        if (in.valid() && fds[1].revents) {
            ssize_t n =
                ::write(in.get(), request.body.data() + written, request.body.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            // A write error or a fully written body closes the input, which tells the backend the
            // body has ended.
            if (n < 0 || written == request.body.size())
                in.reset();
        }
        if (!fds[0].revents)
            continue;
        // End of file or a read error means the backend has finished its output.
        ssize_t n = ::read(out.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        // After the client stops accepting data, output is still read and thrown away until end of
        // file, so the backend is not left blocked on a full pipe.
        if (client_gone)
            continue;
        if (head_sent) {
            client_gone = !reply.write(std::string_view(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        // Output is collected until the blank line that ends the CGI header. Both CRLF and bare LF
        // endings are accepted, and skip holds the length of the separator.
        head.append(buffer, static_cast<std::size_t>(n));
        std::size_t end = head.find("\r\n\r\n"), skip = 4;
        if (end == std::string::npos) {
            end = head.find("\n\n");
            skip = 2;
        }
        if (end == std::string::npos)
            continue;
        // A Status header becomes the status line, with 200 OK when none is given. Lines without a
        // colon are dropped. For example, "Status: 404 Not Found" plus "Content-Type: text/plain"
        // becomes "HTTP/1.1 404 Not Found", the Content-Type line, and then Connection: close.
        std::string status = "200 OK", headers;
        std::size_t start = 0;
        while (start < end) {
            std::size_t stop = head.find('\n', start);
            if (stop == std::string::npos || stop > end)
                stop = end;
            std::string line = head.substr(start, stop - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            start = stop + 1;
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (strcasecmp(name.c_str(), "Status") == 0)
                status = value;
            else if (strcasecmp(name.c_str(), "Content-Type") == 0 && rewrite)
                headers += name + ": " + rewrite(value) + "\r\n";
            else
                headers += name + ": " + value + "\r\n";
        }
        // Body bytes that arrived in the same reads as the header are sent right after it.
        client_gone = !reply.write("HTTP/1.1 " + status + "\r\n" + headers +
                                   "Connection: close\r\n\r\n" + head.substr(end + skip));
        head_sent = true;
    }
    // Both pipes are closed before waiting, so the backend is not blocked on either one when the
    // wait begins.
    in.reset();
    out.reset();
    backend->wait();
}

// Hands the answer on in pieces with a pause after each (keep pauses short:
// the server's shutdown waits for them).
class PacedReply final : public Reply {
public:
    PacedReply(Reply& inner, std::size_t piece, std::chrono::milliseconds delay)
        : inner_(inner), piece_(piece), delay_(delay) {}
    // Splits the bytes into pieces of at most piece_ bytes and pauses after every piece, including
    // the last. For example, 10 bytes with pieces of 4 go out as 4, 4 and 2. The first failed
    // inner write ends the call with false.
    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            std::size_t n = std::min(piece_, bytes.size());
            if (!inner_.write(bytes.substr(0, n)))
                return false;
            bytes.remove_prefix(n);
            std::this_thread::sleep_for(delay_);
        }
        return true;
    }

private:
    Reply& inner_;
    std::size_t piece_;
    std::chrono::milliseconds delay_;
};

} // namespace

// The handler captures this, and root_ and options_ are set before the server exists, so a request
// can never see them unset.
GitHttpServer::GitHttpServer(std::filesystem::path project_root, GitHttpOptions options)
    : root_(std::move(project_root)), options_(std::move(options)) {
    server_ = std::make_unique<vesk_net::testing::LocalServer>(
        [this](const Request& request, Reply& reply) { handle(request, reply); }, options_.tls);
}

// The server is stopped first, before the mutex and the request list it uses are destroyed.
GitHttpServer::~GitHttpServer() { server_.reset(); }

std::string GitHttpServer::url(const std::string& path) const { return server_->base_url() + path; }

std::uint16_t GitHttpServer::port() const { return server_->port(); }

std::vector<SeenRequest> GitHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

// The index is the request's zero-based position among all requests, including intercepted ones,
// since recording happens before the intercept is asked.
void GitHttpServer::handle(const Request& request, Reply& reply) {
    int index;
    {
        std::lock_guard lock(mutex_);
        index = static_cast<int>(seen_.size());
        seen_.push_back({request.method, request.target, request.header("Authorization"),
                         request.header("Accept"), request.header("Content-Type"),
                         request.header("User-Agent")});
    }
    if (options_.intercept) {
        // An intercepted answer is written as it is, so it must carry its own status line and
        // headers.
        if (auto answer = options_.intercept(request, index)) {
            reply.write(*answer);
            return;
        }
    }
    if (options_.pace_bytes > 0 && request.method == "POST") {
        PacedReply paced(reply, options_.pace_bytes, options_.pace_delay);
        run_backend(root_, request, paced, options_.content_type);
        return;
    }
    run_backend(root_, request, reply, options_.content_type);
}

// Base64 of "user:password". The buffer holds 4 characters for each started group of 3 bytes, plus
// the NUL that EVP_EncodeBlock appends. The returned length excludes that NUL, so the resize drops
// it. For example, "u:p" (3 bytes) uses a 5-byte buffer and gives "Basic dTpw".
std::string basic_authorization(const std::string& user, const std::string& password) {
    std::string plain = user + ":" + password;
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                            reinterpret_cast<const unsigned char*>(plain.data()),
                            static_cast<int>(plain.size()));
    encoded.resize(static_cast<std::size_t>(n));
    return "Basic " + encoded;
}

} // namespace git_client::test
