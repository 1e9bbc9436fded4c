#pragma once
// Writing to a child that may have stopped reading: SIGPIPE blocked for the
// calling thread, so that such a write fails with EPIPE instead of ending
// the program.

#include <signal.h>

namespace vesk_posix {

// Blocks SIGPIPE for the calling thread while it lives; a SIGPIPE raised
// meanwhile is consumed.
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
