#pragma once
// What the transport reads from the OpenSSH client configuration beside the
// SSH library's own parser (which applies HostName, Port, User and the
// rest): the key files and IdentitiesOnly, which the library does not hand
// out, the ProxyJump as written (the library turns it into a command), and
// whether the configuration would make the library's parser run a command
// ("Match exec"), which is refused before that parser sees it.
//
// Files are walked as the library walks them: blocks apply by its Host and
// Match rules (host names compared with the host as HostName set it, user
// names with the user as the address or User set it), "Include" is followed
// inside applying blocks only, and for each option the first applying value
// wins (every IdentityFile adds a file).

#include "repository/error.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

struct SshConfigFile {
    std::filesystem::path path;
    // Where relative Include names start: ~/.ssh for the user's file, the
    // system folder for the system-wide one.
    std::filesystem::path include_dir;
};

// A ProxyCommand or ProxyJump line. The two share one slot: the first that
// applies wins, and "none" holds the slot too.
struct SshProxySetting {
    enum class Kind { Command, Jump };
    Kind kind = Kind::Command;
    std::string value; // the ProxyJump value; for a command, its first word
};

struct SshConfigExtras {
    std::vector<std::string> identity_files; // as written, in order
    bool identities_only = false;
    std::optional<SshProxySetting> proxy;
};

// A file name from the configuration: a leading "~" and "%d" are the home
// directory, "%h" the host, "%r" the remote user, "%%" a percent sign.
std::filesystem::path expand_config_path(std::string_view text, const std::filesystem::path& home,
                                         std::string_view host, std::string_view user);

// Reads `files` in order (missing ones are skipped) for a connection to
// `host` (the name in the remote address) with the address's `user`, if it
// names one, by `local_user`. Fails when a "Match exec" condition would be
// evaluated.
Result<SshConfigExtras> read_ssh_config_extras(const std::string& host,
                                               const std::optional<std::string>& user,
                                               const std::string& local_user,
                                               const std::vector<SshConfigFile>& files);

} // namespace git_client
