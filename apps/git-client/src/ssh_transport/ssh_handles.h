#pragma once
// Owning handles for libssh objects.

#include "posix/fd.h"

#include <libssh/libssh.h>

#include <memory>
#include <utility>

namespace git_client {

struct SshSessionFree {
    void operator()(ssh_session s) const noexcept { ssh_free(s); }
};
struct SshChannelFree {
    void operator()(ssh_channel c) const noexcept { ssh_channel_free(c); }
};
struct SshKeyFree {
    void operator()(ssh_key k) const noexcept { ssh_key_free(k); }
};

using SshChannelPtr = std::unique_ptr<ssh_channel_struct, SshChannelFree>;
using SshKeyPtr = std::unique_ptr<ssh_key_struct, SshKeyFree>;

// A library session, with the socket it runs over when that was handed to it
// (SSH_OPTIONS_FD) instead of opened by the library. The library closes such
// a socket when it frees a session that was never disconnected, and leaves it
// open otherwise; so such a session is always disconnected before it is
// freed, and the socket is closed here, after the session is gone.
class SshSessionHandle {
public:
    SshSessionHandle() = default;
    explicit SshSessionHandle(ssh_session session) noexcept : session_(session) {}
    SshSessionHandle(SshSessionHandle&& other) noexcept = default;
    SshSessionHandle& operator=(SshSessionHandle&& other) noexcept {
        if (this != &other) {
            reset();
            session_ = std::move(other.session_);
            socket_ = std::move(other.socket_);
        }
        return *this;
    }
    ~SshSessionHandle() { reset(); }

    ssh_session get() const noexcept { return session_.get(); }
    explicit operator bool() const noexcept { return bool(session_); }

    // Makes the session run over `socket`; false when the library refuses it
    // (the socket is closed then).
    bool use_socket(vesk_posix::Fd socket) noexcept {
        socket_t fd = socket.get();
        if (!session_ || ssh_options_set(session_.get(), SSH_OPTIONS_FD, &fd) < 0)
            return false;
        socket_ = std::move(socket);
        return true;
    }

    void reset() noexcept {
        if (session_ && socket_.valid())
            ssh_disconnect(session_.get());
        session_.reset();
        socket_.reset();
    }

private:
    std::unique_ptr<ssh_session_struct, SshSessionFree> session_;
    vesk_posix::Fd socket_;
};

} // namespace git_client
