#pragma once
// SSH remote addresses: the scp-like form "user@host:path" and the URL forms
// "ssh://", "git+ssh://" and "ssh+git://", turned into an SSH target.

#include "repository/error.h"

#include <git2/sys/transport.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace git_client {

struct SshTarget {
    std::string host; // without enclosing brackets; may be a Host alias of the SSH configuration
    std::uint16_t port = 22;
    std::string user;
    std::string path; // as the remote Git program receives it
    // Whether the address itself names the port and the user: those win over
    // the SSH configuration, the others give way to it.
    bool port_given = false;
    bool user_given = false;
};

// Parses a remote address. The user name comes from the address, else
// `configured_user` ("credential.username"), else the USER or USERNAME
// environment variable, else the account database. Anything that cannot be
// carried faithfully into the session or the remote command is refused.
Result<SshTarget> parse_ssh_target(std::string_view text,
                                   const std::optional<std::string>& configured_user);

// The local user name SSH goes by when nothing names another: the USER or
// USERNAME environment variable, else the account database.
std::optional<std::string> default_ssh_user();

// The command the server runs for `service`: the Git program and the path in
// single quotes, each "'" of the path written as '\''.
std::string ssh_remote_command(git_smart_service_t service, std::string_view path);

} // namespace git_client
