#pragma once
// Connection to the user's SSH agent, named by SSH_AUTH_SOCK.

#include "posix/fd.h"
#include "repository/error.h"

#include <string_view>

namespace git_client {

// A connected Unix-domain socket. A name that begins with a NUL byte is an
// abstract socket. Fails with "cannot
// connect to SSH agent".
Result<vesk_posix::Fd> connect_agent_socket(std::string_view name);

// connect_agent_socket for the SSH_AUTH_SOCK variable; unset fails too.
Result<vesk_posix::Fd> connect_agent_from_environment();

} // namespace git_client
