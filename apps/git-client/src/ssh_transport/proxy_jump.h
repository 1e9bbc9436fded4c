#pragma once
// The jump hosts of a ProxyJump setting, read as the OpenSSH client reads
// them.

#include "repository/error.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

struct JumpHost {
    std::string host; // without brackets
    std::optional<std::uint16_t> port;
    std::optional<std::string> user;
};

// A ProxyJump value: "none" (no jump host, in any case), or a comma-separated
// list of jump hosts in the order they are connected, each
// "[user@]host[:port]" (an IPv6 address in brackets, the user up to the last
// "@") or "ssh://[user@]host[:port]".
Result<std::vector<JumpHost>> parse_proxy_jump(std::string_view value);

// "host:port" ("[host]:port" for an IPv6 address): a hop as errors name it.
std::string hop_name(std::string_view host, std::uint16_t port);

} // namespace git_client
