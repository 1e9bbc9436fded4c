#include "ssh_transport/session.h"

#include "ssh_transport/route.h"

#include <algorithm>
#include <cstring>

namespace git_client {

namespace {

constexpr const char* kRejected = "remote rejected or terminated the Git command";
constexpr std::size_t kReadChunk = 256 * 1024;

} // namespace

SshSession::SshSession(const SshLimits& limits, std::shared_ptr<TransferGuard> guard)
    : limits_(limits), guard_(std::move(guard)) {}

SshSession::~SshSession() {
    // The channel belongs to the session; free it first. The session runs
    // through the tunnels, each through the one before it.
    channel_.reset();
    session_.reset();
    while (!tunnels_.empty())
        tunnels_.pop_back();
}

Result<std::shared_ptr<SshSession>>
SshSession::open(const SshTarget& target, const std::string& command, const SshLimits& limits,
                 std::shared_ptr<TransferGuard> guard) {
    std::shared_ptr<SshSession> session(new SshSession(limits, std::move(guard)));
    GC_TRY(session->setup(target, command));
    return session;
}

std::optional<Error> SshSession::tunnel_failure() const {
    for (const auto& tunnel : tunnels_)
        if (auto failure = tunnel->failure())
            return failure;
    return std::nullopt;
}

Result<vesk_posix::Fd> SshSession::connect_jump_hosts(std::vector<SshConnection>& route,
                                                      Clock::time_point& deadline) {
    vesk_posix::Fd socket;
    for (std::size_t i = 0; i + 1 < route.size(); ++i) {
        SshConnection& hop = route[i];
        if (auto connected = hop.establish(std::move(socket), deadline); !connected) {
            if (guard_->cancelled())
                return std::unexpected(hop.stopped());
            if (auto failure = tunnel_failure())
                return std::unexpected(*failure);
            return fail("jump host " + hop.name() + ": " + connected.error().display());
        }
        const SshConnection::Resolved& next = route[i + 1].resolved();
        auto tunnel = GC_TRY(SshTunnel::open(hop.release(), hop.name(), next.host, next.port,
                                             deadline, *guard_, limits_.close));
        socket = tunnel->take_socket();
        tunnels_.push_back(std::move(tunnel));
    }
    return socket;
}

Status SshSession::setup(const SshTarget& target, const std::string& command) {
    auto deadline = Clock::now() + limits_.setup;
    std::vector<SshConnection> route = GC_TRY(plan_ssh_route(target, guard_));
    vesk_posix::Fd socket = GC_TRY(connect_jump_hosts(route, deadline));
    SshConnection& server = route.back();
    if (auto connected = server.establish(std::move(socket), deadline); !connected) {
        // A broken jump host connection is the reason, not its effect here.
        if (auto failure = tunnel_failure(); failure && !guard_->cancelled())
            return std::unexpected(*failure);
        return connected;
    }
    session_ = server.release();
    ssh_session s = session_.get();

    channel_.reset(ssh_channel_new(s));
    if (!channel_)
        return std::unexpected(ssh_library_error(s, "cannot open SSH channel"));
    ssh_channel c = channel_.get();
    auto opened = drive(s, deadline, *guard_, [&] { return ssh_channel_open_session(c); });
    if (!opened)
        return std::unexpected(server.stopped());
    if (*opened != SSH_OK)
        return std::unexpected(ssh_library_error(s, "cannot open SSH channel"));

    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_exit_status_function = &SshSession::on_exit_status;
    callbacks_.channel_exit_signal_function = &SshSession::on_exit_signal;
    ssh_set_channel_callbacks(c, &callbacks_);

    auto exec = drive(s, deadline, *guard_, [&] { return ssh_channel_request_exec(c, command.c_str()); });
    if (!exec)
        return std::unexpected(server.stopped());
    // A refusal is reported by the first read, where the Git exchange starts.
    exec_refused_ = *exec != SSH_OK;
    return {};
}

void SshSession::on_exit_status(ssh_session, ssh_channel, int status, void* self) {
    static_cast<SshSession*>(self)->exit_status_ = status;
}

void SshSession::on_exit_signal(ssh_session, ssh_channel, const char*, int, const char*,
                                const char*, void* self) {
    static_cast<SshSession*>(self)->exit_signal_ = true;
}

Result<std::size_t> SshSession::read(char* buffer, std::size_t capacity) {
    if (capacity == 0)
        return 0;
    std::lock_guard lock(mutex_);
    auto hand_out = [&]() -> std::size_t {
        std::size_t n = std::min(capacity, pending_.size() - offset_);
        std::memcpy(buffer, pending_.data() + offset_, n);
        offset_ += n;
        return n;
    };
    if (offset_ < pending_.size())
        return hand_out();
    if (closed_ || !channel_)
        return 0;
    if (exec_refused_)
        return fail(kRejected);

    ssh_session s = session_.get();
    ssh_channel c = channel_.get();
    for (;;) {
        // Everything already received is taken in one go, so that
        // libgit2's small reads are served from memory.
        pending_.resize(kReadChunk);
        std::size_t got = 0;
        int rc = 0;
        while (got < pending_.size()) {
            rc = ssh_channel_read_nonblocking(c, pending_.data() + got,
                                              uint32_t(pending_.size() - got), 0);
            if (rc <= 0)
                break;
            got += std::size_t(rc);
        }
        pending_.resize(got);
        offset_ = 0;
        if (got > 0) {
            guard_->moved(got);
            return hand_out();
        }

        // The remote program's error output is drained and not shown.
        char discard[4096];
        int discarded = 0;
        while ((discarded = ssh_channel_read_nonblocking(c, discard, sizeof discard, 1)) > 0)
            guard_->moved(std::size_t(discarded));
        // After the end of its data the channel delivers no more data
        // packets; this call keeps the exit status and close arriving.
        if (ssh_channel_is_eof(c))
            ssh_channel_get_exit_status(c);

        if (exit_signal_)
            return fail(kRejected);
        if (exit_status_ && *exit_status_ != 0)
            return fail("remote Git command exited with status " + std::to_string(*exit_status_));
        if (rc == SSH_ERROR || ssh_channel_is_closed(c)) {
            if (auto failure = tunnel_failure())
                return std::unexpected(*failure);
            return 0; // channel closed, or no further messages
        }
        GC_TRY(guard_->check());
        wait_for_session(s, Clock::time_point::max(), Want::Read);
    }
}

Status SshSession::write(const char* data, std::size_t length) {
    if (length == 0)
        return {};
    std::lock_guard lock(mutex_);
    if (closed_ || !channel_)
        return fail("SSH session is closed");
    ssh_session s = session_.get();
    ssh_channel c = channel_.get();
    std::size_t done = 0;
    for (;;) {
        if (done < length) {
            std::size_t chunk = std::min<std::size_t>(length - done, 1u << 20);
            int rc = ssh_channel_write(c, data + done, uint32_t(chunk));
            if (rc == SSH_ERROR)
                return std::unexpected(
                    tunnel_failure().value_or(ssh_library_error(s, "SSH write failed")));
            done += std::size_t(rc);
            guard_->moved(std::size_t(rc));
        }
        // Whatever the socket did not take yet is sent before the write
        // returns.
        int flushed = ssh_blocking_flush(s, 0);
        if (flushed == SSH_ERROR)
            return std::unexpected(
                tunnel_failure().value_or(ssh_library_error(s, "SSH write failed")));
        if (flushed == SSH_OK && done == length)
            return {};
        GC_TRY(guard_->check());
        // With output still queued the socket is what we wait for; with
        // everything sent, only the server's window adjustment can let more
        // through, and it arrives as input (a writable socket would wake
        // this loop at once, over and over).
        wait_for_session(s, Clock::time_point::max(),
                         flushed == SSH_AGAIN ? Want::ReadWrite : Want::Read);
    }
}

void SshSession::close() {
    std::lock_guard lock(mutex_);
    if (closed_)
        return;
    closed_ = true;
    if (!session_ || !channel_)
        return;
    ssh_session s = session_.get();
    ssh_channel c = channel_.get();
    const auto deadline = Clock::now() + limits_.close;
    // Failures and expiry here are of no consequence: the operation is over.
    // A cancelled operation still says goodbye, within the same limit.
    TransferGuard closing(guard_->limits(), CancelFlag());
    if (ssh_channel_is_open(c)) {
        drive(s, deadline, closing, [&] { return ssh_channel_send_eof(c); });
        drive(s, deadline, closing, [&] { return ssh_channel_close(c); });
    }
    say_goodbye_on(s, channel_, deadline);
}

} // namespace git_client
