/*
 * Keeps process-wide SSH limits and system-file paths in two LimitsSlot holders. Readers get them
 * by value, and the testing setters replace them through exchange, discarding the old values.
 */
#include "ssh_transport/limits.h"

#include "repository/limits_slot.h"

namespace git_client {

namespace {
LimitsSlot<SshLimits> slot;
LimitsSlot<SshSystemFiles> files_slot;
} // namespace

SshLimits ssh_limits() {
    return slot.get();
}

SshSystemFiles ssh_system_files() {
    return files_slot.get();
}

void testing::set_ssh_system_files(const SshSystemFiles& files) {
    (void)files_slot.exchange(files);
}

void testing::set_ssh_limits(const SshLimits& limits) {
    (void)slot.exchange(limits);
}

} // namespace git_client
