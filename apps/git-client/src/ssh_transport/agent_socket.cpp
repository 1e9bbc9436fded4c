/*
 * Connects a close-on-exec Unix stream socket to the agent socket named by a path or an abstract
 * name. connect_agent_from_environment takes the name from SSH_AUTH_SOCK. An unset variable, an
 * empty or overlong name, and a socket or connect failure all give the same error.
 */
#include "ssh_transport/agent_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace git_client {

Result<vesk_posix::Fd> connect_agent_socket(std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Empty is refused first, so name.front() below is valid; a name filling sun_path is refused
    // because it leaves no room for the NUL.
    if (name.empty() || name.size() >= sizeof(address.sun_path))
        return fail("cannot connect to SSH agent");
    std::memcpy(address.sun_path, name.data(), name.size());
    // Abstract names are counted by length; file names end at their NUL.
    socklen_t length =
        socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (name.front() == '\0' ? 0 : 1));
    vesk_posix::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0)
        return fail("cannot connect to SSH agent");
    return fd;
}

Result<vesk_posix::Fd> connect_agent_from_environment() {
    const char* name = std::getenv("SSH_AUTH_SOCK");
    if (!name)
        return fail("cannot connect to SSH agent");
    return connect_agent_socket(name);
}

} // namespace git_client
