#pragma once
// The connections that reach a remote's server: the jump hosts its ProxyJump
// names, in the order they are connected, then the server itself, each
// configured and none connected yet. As with the OpenSSH client, the first
// jump host's own ProxyJump applies too (its hosts come before it), those of
// the later ones do not; a ProxyCommand of the server or of a first jump
// host is refused, since the transport runs no other program.

#include "repository/detail/transfer_guard.h"
#include "repository/error.h"
#include "ssh_transport/address.h"
#include "ssh_transport/connection.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace git_client {

// More jump hosts than this on one route are refused (a ProxyJump loop ends
// there too).
inline constexpr std::size_t kMostJumpHosts = 8;

Result<std::vector<SshConnection>> plan_ssh_route(const SshTarget& target,
                                                  std::shared_ptr<TransferGuard> guard);

} // namespace git_client
