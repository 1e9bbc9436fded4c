#pragma once
// Remotes at "git://" addresses: a plain TCP connection to the Git daemon
// (port 9418 unless the URL gives one) carrying the request line it expects
// and then the Git exchange, through the smart-transport adapter and bounded
// by the operation's transfer guard like every other transport.

#include <git2.h>

namespace git_client {

// A libgit2 transport factory for the "git" scheme.
int daemon_transport_factory(git_transport** out, git_remote* owner, void* param);

} // namespace git_client
