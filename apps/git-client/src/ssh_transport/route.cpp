/*
 * Builds the configured connections of a route backwards, from the server toward the first jump
 * host. plan_ssh_route configures the server and reads its proxy setting through jump_hosts_of. It
 * configures each named jump host from last to first, then reads the proxy setting of the host
 * that now stands first, and stops when a setting names no jump host. Reversing the vector at the
 * end puts the hosts in the order they are connected. jump_target turns a parsed hop into a
 * target.
 */
#include "ssh_transport/route.h"

#include "ssh_transport/host_pattern.h"
#include "ssh_transport/proxy_jump.h"

#include <algorithm>

namespace git_client {

namespace {

// The jump hosts the connection's configuration names before it; refuses a
// ProxyCommand.
Result<std::vector<JumpHost>> jump_hosts_of(const SshConnection& connection,
                                            const std::string& host) {
    const auto& proxy = connection.proxy();
    // A missing setting and "none", in any case, both mean a direct connection.
    if (!proxy || lower_ascii(proxy->value) == "none")
        return std::vector<JumpHost>{};
    if (proxy->kind == SshProxySetting::Kind::Command)
        return fail("SSH configuration names a ProxyCommand for " + host +
                    "; the built-in SSH transport does not run other programs");
    auto hops = parse_proxy_jump(proxy->value);
    if (!hops)
        return fail(hops.error().display() + " for " + host);
    return hops;
}

Result<SshTarget> jump_target(const JumpHost& hop) {
    SshTarget target;
    target.host = hop.host;
    // The given flags record whether the hop named its port or user, since the port defaults to 22
    // here.
    target.port = hop.port.value_or(22);
    target.port_given = hop.port.has_value();
    target.user_given = hop.user.has_value();
    if (hop.user) {
        target.user = *hop.user;
    } else if (auto user = default_ssh_user()) {
        target.user = *user;
    } else {
        return fail("jump host " + hop.host + " needs a username");
    }
    return target;
}

} // namespace

Result<std::vector<SshConnection>> plan_ssh_route(const SshTarget& target,
                                                  std::shared_ptr<TransferGuard> guard) {
    // Built from the server backwards, then turned around.
    std::vector<SshConnection> route;
    route.push_back(GC_TRY(SshConnection::configure(target, guard)));
    std::vector<JumpHost> before = GC_TRY(jump_hosts_of(route.back(), target.host));
    while (!before.empty()) {
        // route.size() - 1 counts the jump hosts already planned, since route[0] is the server.
        // With 6 planned and 3 more named, 9 > 8 is refused, which also ends a ProxyJump loop.
        if (route.size() - 1 + before.size() > kMostJumpHosts)
            return fail("SSH configuration names more than " + std::to_string(kMostJumpHosts) +
                        " jump hosts on the way to " + target.host);
        // Hosts are pushed last to first. For "a,b", b is pushed before a, and after the reversal
        // a is connected first.
        for (std::size_t i = before.size(); i-- > 0;) {
            auto target_of_hop = jump_target(before[i]);
            if (!target_of_hop)
                return std::unexpected(target_of_hop.error());
            auto hop = SshConnection::configure(*target_of_hop, guard);
            if (!hop)
                return fail("jump host " + before[i].host + ": " + hop.error().display());
            route.push_back(std::move(*hop));
        }
        // route.back() now holds before[0], so only the first hop's own ProxyJump is followed; the
        // later hops' settings are never read.
        before = GC_TRY(jump_hosts_of(route.back(), before.front().host));
    }
    std::reverse(route.begin(), route.end());
    return route;
}

} // namespace git_client
