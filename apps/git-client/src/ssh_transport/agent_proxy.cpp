/*
 * Relays the SSH library's agent traffic to the user's agent on a thread of its own. start()
 * creates a socket pair, makes the agent and relay ends non-blocking, and starts run(). run()
 * reads one framed request from the relay end, forwards it, reads the agent's answer and writes it
 * back, filtering identities answers through without_certificate_identities. Every read and write
 * shares one deadline enforced with poll. finish() sets stopping_, shuts both sockets down to wake
 * the thread, joins it, and returns any failure the thread recorded through stop_with().
 */
#include "ssh_transport/agent_proxy.h"

#include "ssh_transport/limits.h"
#include "ssh_transport/wire.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace git_client {

namespace {

constexpr unsigned char kRequestIdentities = 11;
constexpr unsigned char kIdentitiesAnswer = 12;
constexpr std::string_view kCertificateSuffix = "-cert-v01@openssh.com";
constexpr const char* kMalformed = "malformed answer from SSH agent";
constexpr const char* kTooLong = "SSH agent message too long";
constexpr const char* kLost = "lost connection to SSH agent";

using Clock = AgentProxy::Clock;

// Closed covers both end-of-file and any socket error that cannot be retried; TooLong comes only
// from read_message.
enum class Io { Done, Closed, Expired, TooLong };

// Waits until `fd` is ready for `events`; false once the deadline has passed.
// A hang-up or error counts as ready: the next read or send reports it.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto now = Clock::now();
        if (now >= deadline)
            return false;
        // Rounding up keeps a sub-millisecond remainder from becoming a zero timeout that would
        // spin: 0.3 ms left polls for 1 ms.
        int timeout_ms = int(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        pollfd p{fd, events, 0};
        int rc = ::poll(&p, 1, timeout_ms);
        if (rc > 0)
            return true;
        // EINTR loops, recomputing the time left from the same deadline.
        if (rc < 0 && errno != EINTR)
            return true;
    }
}

// The descriptors are non-blocking, so EAGAIN means wait for readiness until the deadline rather
// than block; partial reads accumulate in `done`.
Io read_exact(int fd, char* data, std::size_t size, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n == 0) {
            return Io::Closed;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_ready(fd, POLLIN, deadline))
                return Io::Expired;
        } else if (errno != EINTR) {
            return Io::Closed;
        }
    }
    return Io::Done;
}

Io send_all(int fd, std::string_view data, Clock::time_point deadline) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE, reported as Closed, instead
        // of raising SIGPIPE.
        ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n >= 0) {
            data.remove_prefix(std::size_t(n));
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_ready(fd, POLLOUT, deadline))
                return Io::Expired;
        } else if (errno != EINTR) {
            return Io::Closed;
        }
    }
    return Io::Done;
}

// One agent message: a uint32 length, then that many bytes.
Io read_message(int fd, std::string& message, Clock::time_point deadline) {
    std::string header(4, '\0');
    if (Io io = read_exact(fd, header.data(), header.size(), deadline); io != Io::Done)
        return io;
    std::size_t pos = 0;
    // The header always holds four bytes, so the read cannot fail.
    std::uint32_t length = *read_ssh_u32(header, pos);
    // Checked before resizing, so a length prefix cannot grow the buffer past the limit.
    if (length > kMaxAgentMessage)
        return Io::TooLong;
    message.resize(length);
    return read_exact(fd, message.data(), message.size(), deadline);
}

Io send_message(int fd, std::string_view message, Clock::time_point deadline) {
    std::string frame;
    // Framed as an SSH string, a uint32 length then the bytes, which is exactly what read_message
    // expects.
    append_ssh_string(frame, message);
    return send_all(fd, frame, deadline);
}

// Makes a descriptor non-blocking and close-on-exec.
bool prepare(int fd) {
    // File status flags and descriptor flags are separate sets; each is read and OR-ed so existing
    // flags are kept.
    int status = ::fcntl(fd, F_GETFL);
    int descriptor = ::fcntl(fd, F_GETFD);
    return status >= 0 && descriptor >= 0 && ::fcntl(fd, F_SETFL, status | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

} // namespace

Result<std::string> without_certificate_identities(std::string_view message,
                                                   const std::vector<std::string>* only) {
    if (message.empty() || static_cast<unsigned char>(message[0]) != kIdentitiesAnswer)
        return std::string(message);
    std::size_t pos = 1;
    // Example: a 21-byte answer leaves 16 bytes after the type and count, so a count above 2 is
    // refused before any identity is parsed.
    auto count = read_ssh_u32(message, pos);
    // Each identity takes at least two empty strings: eight bytes.
    if (!count || *count > (message.size() - pos) / 8)
        return fail(kMalformed);
    std::string kept;
    std::uint32_t kept_count = 0;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto blob = read_ssh_string(message, pos);
        auto comment = blob ? read_ssh_string(message, pos) : std::nullopt;
        if (!comment)
            return fail(kMalformed);
        std::size_t type_pos = 0;
        // The key type is the first SSH string inside the blob.
        auto type = read_ssh_string(*blob, type_pos);
        if (!type)
            return fail(kMalformed);
        if (type->ends_with(kCertificateSuffix))
            continue;
        // Blobs are compared byte for byte.
        if (only && std::find(only->begin(), only->end(), *blob) == only->end())
            continue;
        append_ssh_string(kept, *blob);
        append_ssh_string(kept, *comment);
        ++kept_count;
    }
    // Bytes left over after the counted identities also make the answer malformed.
    if (pos != message.size())
        return fail(kMalformed);
    // Rebuilt as type byte, new count, then the kept pairs; if every identity was dropped, this is
    // an answer with count 0.
    std::string answer(1, char(kIdentitiesAnswer));
    append_ssh_u32(answer, kept_count);
    return answer + kept;
}

AgentProxy::AgentProxy(vesk_posix::Fd agent, vesk_posix::Fd relay, vesk_posix::Fd library,
                       Clock::time_point deadline, std::optional<std::vector<std::string>> only)
    : agent_fd_(std::move(agent)), relay_fd_(std::move(relay)), library_fd_(std::move(library)),
      deadline_(deadline), only_(std::move(only)) {}

Result<std::unique_ptr<AgentProxy>>
AgentProxy::start(vesk_posix::Fd agent, Clock::time_point deadline,
                  std::optional<std::vector<std::string>> only) {
    // pair[0] becomes the relay end and pair[1] the library's end; only the agent and relay ends
    // are made non-blocking below.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail("cannot connect to SSH agent");
    std::unique_ptr<AgentProxy> proxy(new AgentProxy(std::move(agent), vesk_posix::Fd(pair[0]),
                                                     vesk_posix::Fd(pair[1]), deadline,
                                                     std::move(only)));
    // On these early returns the proxy is destroyed before any thread exists, so finish() only
    // closes descriptors.
    if (!prepare(proxy->agent_fd_.get()) || !prepare(proxy->relay_fd_.get()))
        return fail("cannot connect to SSH agent");
    try {
        // The thread holds a raw pointer; the destructor's finish() joins it before the object
        // goes away.
        proxy->thread_ = std::thread([p = proxy.get()] { p->run(); });
    } catch (const std::system_error&) {
        return fail("cannot connect to SSH agent");
    }
    return proxy;
}

AgentProxy::~AgentProxy() {
    (void)finish();
}

Status AgentProxy::finish() {
    if (thread_.joinable()) {
        // Set before the shutdowns so that the errors they cause in the thread are not recorded as
        // failures by stop_with().
        stopping_ = true;
        // Wakes the relay wherever it waits: its reads now end.
        ::shutdown(relay_fd_.get(), SHUT_RDWR);
        ::shutdown(agent_fd_.get(), SHUT_RDWR);
        thread_.join();
    }
    // A second finish() skips the join and returns the same failure_ again.
    relay_fd_.reset();
    agent_fd_.reset();
    if (failure_)
        return std::unexpected(*failure_);
    return {};
}

void AgentProxy::stop_with(Error error) {
    if (stopping_)
        return; // the end was asked for; what follows from it is no failure
    failure_ = std::move(error);
    // The library's pending agent read ends; what it still sends is
    // buffered and never answered, so it cannot block or fault on a write.
    ::shutdown(relay_fd_.get(), SHUT_WR);
}

void AgentProxy::run() {
    pthread_setname_np(pthread_self(), "git-ssh-agent");
    // Every outcome other than Expired or TooLong is reported as a lost agent connection.
    auto failed = [&](Io io) {
        stop_with(Error(io == Io::Expired   ? kSshSetupTimedOut
                        : io == Io::TooLong ? kTooLong
                                            : kLost));
    };
    std::string request, answer;
    for (;;) {
        Io io = read_message(relay_fd_.get(), request, deadline_);
        // End-of-file before a request is the normal end, including after finish() shut the socket
        // down.
        if (io == Io::Closed)
            return; // the library let go of its agent
        if (io != Io::Done)
            return failed(io);
        // Strictly one answer per request, in order; the relay never reads the next request before
        // the answer is sent.
        if ((io = send_message(agent_fd_.get(), request, deadline_)) != Io::Done ||
            (io = read_message(agent_fd_.get(), answer, deadline_)) != Io::Done)
            return failed(io);
        // Only answers to identity requests are filtered; any other answer is passed back as it
        // came.
        if (!request.empty() && static_cast<unsigned char>(request[0]) == kRequestIdentities) {
            auto filtered = without_certificate_identities(answer, only_ ? &*only_ : nullptr);
            if (!filtered)
                return stop_with(std::move(filtered).error());
            answer = std::move(*filtered);
        }
        // A library that closed its end while an answer was pending ends the relay without a
        // failure.
        if ((io = send_message(relay_fd_.get(), answer, deadline_)) == Io::Closed)
            return;
        if (io != Io::Done)
            return failed(io);
    }
}

} // namespace git_client
