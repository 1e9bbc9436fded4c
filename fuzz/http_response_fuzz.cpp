// libFuzzer harness: an HTTP server's answer to the smart-HTTP transport, as
// bytes on the wire: status line, header fields (content type, WWW-Authenticate
// challenges, lengths, chunked transfer coding) and body. A server on
// 127.0.0.1 sends the input in answer to the next request and closes the
// connection. The first byte picks the request: even, the reference
// advertisement (GET); odd, one negotiation step (POST).

#include "http_transport/http_subtransport.h"
#include "http_transport/tls_client.h"
#include "posix/fd.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/transfer_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

using namespace git_client;

class Server {
public:
    Server() {
        listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int listener = listener_.get();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        std::thread([this] { serve(); }).detach();
    }

    std::uint16_t port() const { return port_; }
    void answer_with(std::string_view bytes) {
        std::lock_guard lock(mutex_);
        answer_.assign(bytes);
    }

private:
    // Reads the request head and as many body bytes as it announces.
    static bool read_request(int fd) {
        std::string request;
        char buffer[4096];
        std::size_t head_end = std::string::npos;
        std::size_t body = 0;
        while (head_end == std::string::npos || request.size() < head_end + 4 + body) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            request.append(buffer, static_cast<std::size_t>(n));
            if (head_end == std::string::npos &&
                (head_end = request.find("\r\n\r\n")) != std::string::npos) {
                const auto field = request.find("Content-Length: ");
                if (field != std::string::npos && field < head_end)
                    body = std::strtoul(request.c_str() + field + 16, nullptr, 10);
            }
        }
        return true;
    }

    void serve() {
        for (;;) {
            vesk_posix::Fd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            const int fd = connection.get();
            if (fd < 0)
                continue;
            if (read_request(fd)) {
                std::string answer;
                {
                    std::lock_guard lock(mutex_);
                    answer = answer_;
                }
                std::string_view rest = answer;
                while (!rest.empty()) {
                    const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
                    if (n <= 0)
                        break;
                    rest.remove_prefix(static_cast<std::size_t>(n));
                }
            }
        }
    }

    vesk_posix::Fd listener_;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::string answer_;
};

struct Setup {
    Server server;
    std::string url;
    HttpLimits limits;
    ConfigPtr config;
};

Setup& setup() {
    static Setup* made = [] {
        ensure_libgit2();
        git_config* config = nullptr;
        if (git_config_new(&config) < 0)
            std::abort();
        HttpLimits limits;
        limits.connect_limit = std::chrono::seconds(2);
        auto* s = new Setup{Server(), {}, limits, ConfigPtr(config)};
        s->url = "http://127.0.0.1:" + std::to_string(s->server.port()) + "/repo.git";
        return s;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    Setup& s = setup();
    s.server.answer_with(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    CredentialScope scope;
    scope.url_text = s.url;
    scope.protocol = "http";
    scope.host = "127.0.0.1";
    // A client per input, as the program builds one per remote operation: no
    // connection outlives the answer it carried.
    auto client = build_http_client(s.config.get(), s.limits, s.url);
    if (!client)
        std::abort();
    // A server that stops answering is given up on after three seconds.
    TransferLimits transfer;
    transfer.stall = std::chrono::seconds(3);
    HttpSubtransport transport(std::move(*client), {scope}, s.limits,
                               std::make_shared<TransferGuard>(transfer, CancelFlag()));
    const bool advertisement = (data[0] & 1) == 0;
    auto stream = transport.action(s.url, advertisement ? GIT_SERVICE_UPLOADPACK_LS
                                                        : GIT_SERVICE_UPLOADPACK);
    if (!stream)
        return 0;
    if (!advertisement) {
        const std::string_view request = "0032want 0123456789012345678901234567890123456789\n"
                                         "00000009done\n";
        if (!(*stream)->write(request.data(), request.size()))
            std::abort();
    }
    char buffer[1024];
    std::size_t total = 0;
    for (;;) {
        auto n = (*stream)->read(buffer, sizeof buffer);
        if (!n || *n == 0)
            break;
        total += *n;
        if (total > size)
            std::abort(); // more body than the server sent
    }
    return 0;
}
