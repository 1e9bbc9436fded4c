#include "ssh_transport/tunnel.h"

#include "ssh_transport/connection.h"
#include "ssh_transport/limits.h"
#include "ssh_transport/proxy_jump.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace git_client {

namespace {

// What is copied in one step each way.
constexpr std::size_t kChunk = 64 * 1024;

// Whether the jump host's connection itself failed (rather than the channel
// ending, as it does when the next host closes its connection).
bool broken(ssh_session s) {
    return !ssh_is_connected(s) || (ssh_get_status(s) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0;
}

} // namespace

SshTunnel::SshTunnel(SshSessionHandle session, SshChannelPtr channel, std::string name,
                     vesk_posix::Fd own_end, vesk_posix::Fd next_end, vesk_posix::Fd wake,
                     std::chrono::milliseconds close_limit)
    : session_(std::move(session)), channel_(std::move(channel)), name_(std::move(name)),
      own_end_(std::move(own_end)), next_end_(std::move(next_end)), wake_(std::move(wake)),
      close_limit_(close_limit) {}

Result<std::unique_ptr<SshTunnel>> SshTunnel::open(SshSessionHandle session, std::string name,
                                                   const std::string& host, std::uint16_t port,
                                                   Clock::time_point deadline,
                                                   const TransferGuard& guard,
                                                   std::chrono::milliseconds close_limit) {
    ssh_session s = session.get();
    const std::string through = " through jump host " + name + ": ";
    SshChannelPtr channel(ssh_channel_new(s));
    if (!channel)
        return fail("cannot open SSH channel" + through +
                    ssh_library_error(s, "no channel").display());
    ssh_channel c = channel.get();
    // The originator is what OpenSSH's client names for a forward of its own.
    auto opened = drive(s, deadline, guard, [&] {
        return ssh_channel_open_forward(c, host.c_str(), port, "127.0.0.1", 65535);
    });
    if (!opened)
        return fail(guard.cancelled() ? kTransferCancelled : kSshSetupTimedOut);
    if (*opened != SSH_OK)
        return fail("cannot reach " + hop_name(host, port) + through +
                    ssh_library_error(s, "channel refused").display());

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return fail("cannot make a socket pair for the jump host");
    vesk_posix::Fd own_end(pair[0]), next_end(pair[1]);
    vesk_posix::Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake.valid() || vesk_posix::set_nonblocking(own_end) ||
        vesk_posix::set_nonblocking(next_end))
        return fail("cannot make a socket pair for the jump host");
    std::unique_ptr<SshTunnel> tunnel(
        new SshTunnel(std::move(session), std::move(channel), std::move(name), std::move(own_end),
                      std::move(next_end), std::move(wake), close_limit));
    tunnel->thread_ = std::thread([t = tunnel.get()] {
        pthread_setname_np(pthread_self(), "ssh-jump");
        t->run();
    });
    return tunnel;
}

SshTunnel::~SshTunnel() {
    if (thread_.joinable()) {
        std::uint64_t one = 1;
        (void)!::write(wake_.get(), &one, sizeof one);
        thread_.join();
    }
    channel_.reset();
    session_.reset();
}

std::optional<Error> SshTunnel::failure() const {
    std::lock_guard lock(failure_mutex_);
    return failure_;
}

void SshTunnel::run() {
    ssh_session s = session_.get();
    ssh_channel c = channel_.get();
    const int pair = own_end_.get();
    std::string down, up; // channel to pair, pair to channel
    std::array<char, kChunk> buffer;
    bool next_done = false;    // the next session's end is closed, or going to be
    bool channel_done = false; // the far end sent all it will
    bool finishing = false;    // this object is going away, by `finish_by`
    bool flushed = true;       // the library holds no unsent output
    Clock::time_point finish_by = Clock::time_point::max();
    auto failed = [&](const char* fallback) {
        std::lock_guard lock(failure_mutex_);
        failure_ = Error("connection through jump host " + name_ +
                         " failed: " + ssh_library_error(s, fallback).display());
    };

    for (;;) {
        // From the channel to the next session.
        if (down.empty() && !channel_done) {
            int got = ssh_channel_read_nonblocking(c, buffer.data(), buffer.size(), 0);
            if (got == SSH_ERROR && broken(s)) {
                failed("channel read failed");
                break;
            }
            if (got > 0) {
                down.assign(buffer.data(), std::size_t(got));
            } else if (got == SSH_ERROR || ssh_channel_is_eof(c) || ssh_channel_is_closed(c)) {
                channel_done = true;
                ::shutdown(pair, SHUT_WR); // the next session reads the end
            }
        }
        if (!down.empty()) {
            ssize_t sent = ::send(pair, down.data(), down.size(), MSG_NOSIGNAL);
            if (sent > 0)
                down.erase(0, std::size_t(sent));
            else if (sent < 0 && errno != EAGAIN && errno != EINTR)
                next_done = true, down.clear();
        }

        // From the next session to the channel.
        if (up.empty() && !next_done) {
            ssize_t got = ::recv(pair, buffer.data(), buffer.size(), 0);
            if (got > 0)
                up.assign(buffer.data(), std::size_t(got));
            else if (got == 0 || (errno != EAGAIN && errno != EINTR) || finishing)
                next_done = true; // going away: what was sent is all there is
        }
        if (!up.empty() && flushed && !ssh_channel_is_closed(c)) {
            int written = ssh_channel_write(c, up.data(), std::uint32_t(up.size()));
            if (written == SSH_ERROR) {
                if (broken(s))
                    failed("channel write failed");
                break;
            }
            up.erase(0, std::size_t(written));
        }
        const int flush = ssh_blocking_flush(s, 0);
        if (flush == SSH_ERROR) {
            failed("write failed");
            break;
        }
        flushed = flush == SSH_OK;

        if ((next_done && up.empty()) ||
            (channel_done && down.empty() && ssh_channel_is_closed(c)) || Clock::now() >= finish_by)
            break;

        // Sleep until one of the waits above can move on. The library's
        // socket is read only while its data has somewhere to go.
        pollfd fds[3] = {{pair, 0, 0}, {ssh_get_fd(s), 0, 0}, {wake_.get(), POLLIN, 0}};
        if (up.empty() && !next_done)
            fds[0].events |= POLLIN;
        if (!down.empty())
            fds[0].events |= POLLOUT;
        if ((down.empty() && !channel_done) || !up.empty())
            fds[1].events |= POLLIN;
        if (!flushed)
            fds[1].events |= POLLOUT;
        auto wait = std::chrono::milliseconds(1000);
        if (finishing)
            wait = std::min(wait,
                            std::chrono::ceil<std::chrono::milliseconds>(finish_by - Clock::now()));
        ::poll(fds, 3, int(std::max<std::int64_t>(wait.count(), 0)));
        if (fds[2].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wake_.get(), &count, sizeof count);
            finishing = true;
            finish_by = Clock::now() + close_limit_;
        }
    }
    own_end_.reset(); // the next session reads the end of its data
    say_goodbye();
}

void SshTunnel::say_goodbye() {
    ssh_session s = session_.get();
    ssh_channel c = channel_.get();
    const auto deadline = Clock::now() + close_limit_;
    if (ssh_channel_is_open(c)) {
        ssh_channel_send_eof(c);
        ssh_channel_close(c);
    }
    say_goodbye_on(s, channel_, deadline);
}

} // namespace git_client
