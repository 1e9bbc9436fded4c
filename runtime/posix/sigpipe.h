#pragma once
// Writing to a child's pipe without SIGPIPE: the write fails with EPIPE
// instead when the child has stopped reading.

#include <signal.h>

namespace vesk_posix {

// Blocks SIGPIPE for the calling thread for its lifetime; a SIGPIPE raised
// meanwhile is consumed, so the thread's signal state is as it was before.
class [[nodiscard]] SigpipeGuard {
public:
    SigpipeGuard();
    ~SigpipeGuard();
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t set_{};
    sigset_t previous_{};
    bool was_pending_ = false;
};

} // namespace vesk_posix
