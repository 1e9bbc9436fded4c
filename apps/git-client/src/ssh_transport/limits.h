#pragma once
// Time limits of setting up and ending an SSH session. Once the remote
// command runs, the transfer is bounded by its progress instead (see
// TransferGuard). The shipped values are fixed; tests may shorten them
// through the test-only setter so that time-outs fire quickly.

#include <chrono>

namespace git_client {

struct SshLimits {
    std::chrono::milliseconds setup{30'000}; // connect, key exchange, trust, auth, exec
    std::chrono::milliseconds close{2'000};  // ending the channel and disconnecting
};

// The failure text when the setup limit runs out.
inline constexpr const char* kSshSetupTimedOut = "SSH connection or authentication timed out";

// The limits new sessions use.
SshLimits ssh_limits();

namespace testing {
// Test-only: replaces the limits of sessions opened from now on.
void set_ssh_limits(const SshLimits& limits);
} // namespace testing

} // namespace git_client
