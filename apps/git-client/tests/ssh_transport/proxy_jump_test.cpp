// ProxyJump values as the OpenSSH client reads them.

#include "ssh_transport/proxy_jump.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

// "user@host:port" for each hop ("-" where the value leaves it out), joined
// by " > ", or the error.
std::string hops_of(std::string_view value) {
    auto hops = parse_proxy_jump(value);
    if (!hops)
        return hops.error().display();
    std::string text;
    for (const auto& hop : *hops) {
        text += (text.empty() ? "" : " > ") + hop.user.value_or("-") + "@" + hop.host + ":" +
                (hop.port ? std::to_string(*hop.port) : "-");
    }
    return text;
}

TEST(ProxyJump, HostsInConnectionOrder) {
    const struct {
        std::string_view value;
        std::string expect;
    } cases[] = {
        {"jump.example", "-@jump.example:-"},
        {"git@jump.example:2222", "git@jump.example:2222"},
        {"a,b@b.example:1,c", "-@a:- > b@b.example:1 > -@c:-"},
        // The user runs up to the last "@".
        {"me@work@jump:22", "me@work@jump:22"},
        {"[::1]:2222,u@[fe80::1]", "-@::1:2222 > u@fe80::1:-"},
        {"ssh://git@jump.example:2222/", "git@jump.example:2222"},
        {"NONE", ""},
        {"a,", "invalid jump host \"\" in ProxyJump"},
        {"@host", "invalid jump host \"@host\" in ProxyJump"},
        {"host:0", "invalid jump host \"host:0\" in ProxyJump"},
        {"host:65536", "invalid jump host \"host:65536\" in ProxyJump"},
        {"host:22x", "invalid jump host \"host:22x\" in ProxyJump"},
        {"[::1", "invalid jump host \"[::1\" in ProxyJump"},
        {"ssh://host/path", "invalid jump host \"ssh://host/path\" in ProxyJump"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(hops_of(c.value), c.expect);
    }
}

} // namespace
} // namespace git_client
