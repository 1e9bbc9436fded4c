#pragma once
// Time limits of setting up and ending an SSH session, and the system-wide
// files it reads. Once the remote command runs, the transfer is bounded by
// its progress instead (see TransferGuard). The shipped values are fixed;
// tests may replace them through the test-only setters, so that time-outs
// fire quickly and the machine's own files stay out of the way.

#include <chrono>
#include <filesystem>

namespace git_client {

struct SshLimits {
    std::chrono::milliseconds setup{30'000}; // connect, key exchange, trust, auth, exec
    std::chrono::milliseconds close{2'000};  // ending the channel and disconnecting
};

// The failure text when the setup limit runs out.
inline constexpr const char* kSshSetupTimedOut = "SSH connection or authentication timed out";

// The limits new sessions use.
SshLimits ssh_limits();

// The system-wide OpenSSH client files the transport reads (never writes).
struct SshSystemFiles {
    std::filesystem::path config{"/etc/ssh/ssh_config"};
    std::filesystem::path known_hosts{"/etc/ssh/ssh_known_hosts"};
};

// The files new sessions read.
SshSystemFiles ssh_system_files();

namespace testing {
// Test-only: replaces the limits of sessions opened from now on.
void set_ssh_limits(const SshLimits& limits);
// Test-only: other system-wide files for sessions opened from now on.
void set_ssh_system_files(const SshSystemFiles& files);
} // namespace testing

} // namespace git_client
