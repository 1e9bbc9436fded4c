#include "ssh_transport/proxy_jump.h"

#include "ssh_transport/host_pattern.h"

#include <charconv>

namespace git_client {

namespace {

// Not empty, and no blank, control character or `also`.
bool acceptable(std::string_view s, char also) {
    if (s.empty())
        return false;
    // Bytes are compared unsigned, so blanks, control characters and DEL are refused, while bytes
    // above 0x7F pass.
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F || c == also)
            return false;
    return true;
}

std::optional<std::uint16_t> port_number(std::string_view text) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text, so "22x" fails. Zero and values above 65535 are refused
    // too, so "65536" gives nullopt.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535)
        return std::nullopt;
    return std::uint16_t(value);
}

std::optional<JumpHost> parse_one(std::string_view text) {
    bool uri = false;
    if (lower_ascii(text.substr(0, 6)) == "ssh://") {
        uri = true;
        text.remove_prefix(6);
        if (text.ends_with('/'))
            text.remove_suffix(1);
    }
    JumpHost hop;
    // rfind keeps every "@" but the last in the user, so "a@b@host" gives user "a@b".
    if (std::size_t at = text.rfind('@'); at != std::string_view::npos) {
        if (!acceptable(text.substr(0, at), ','))
            return std::nullopt;
        hop.user = std::string(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    std::string_view host = text;
    std::optional<std::string_view> port;
    // For "[::1]:2222" the host is "::1" and the port is "2222". Any text after "]" must be empty
    // or begin with ":".
    if (text.starts_with('[')) {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = text.substr(1, close - 1);
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':'))
                return std::nullopt;
            port = rest.substr(1);
        }
    } else if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // In the URI form a "/" would be a path, so it is refused.
    if (!acceptable(host, '@') || (uri && host.find('/') != std::string_view::npos))
        return std::nullopt;
    hop.host = std::string(host);
    if (port) {
        hop.port = port_number(*port);
        if (!hop.port)
            return std::nullopt;
    }
    return hop;
}

} // namespace

Result<std::vector<JumpHost>> parse_proxy_jump(std::string_view value) {
    std::vector<JumpHost> hops;
    if (lower_ascii(value) == "none")
        return hops;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = value.find(',', start);
        // When comma is npos, substr takes the rest of the value. Empty items, as in "a,,b" or a
        // trailing comma, fail in acceptable.
        std::string_view item = value.substr(start, comma - start);
        auto hop = parse_one(item);
        if (!hop)
            return fail("invalid jump host \"" + std::string(item) + "\" in ProxyJump");
        hops.push_back(std::move(*hop));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return hops;
}

std::string hop_name(std::string_view host, std::uint16_t port) {
    // A colon marks an IPv6 address: "::1" with port 22 gives "[::1]:22", and "example" gives
    // "example:22".
    const bool brackets = host.find(':') != std::string_view::npos;
    return (brackets ? "[" + std::string(host) + "]" : std::string(host)) + ":" +
           std::to_string(port);
}

} // namespace git_client
