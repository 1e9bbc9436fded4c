#include "ssh_transport/limits.h"

#include "repository/limits_slot.h"

namespace git_client {

namespace {
LimitsSlot<SshLimits> slot;
} // namespace

SshLimits ssh_limits() {
    return slot.get();
}

void testing::set_ssh_limits(const SshLimits& limits) {
    (void)slot.exchange(limits);
}

} // namespace git_client
