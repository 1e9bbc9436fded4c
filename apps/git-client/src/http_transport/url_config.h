#pragma once
// Settings that may be given per URL, as git reads them: "http.<url>.<key>"
// applies to the remotes its URL matches (same scheme, host with "*" standing
// for one name component, port, path at "/" boundaries, and user name when
// it gives one); the most specific match wins (the longer host, then the
// longer path, then a matching user name; among equals the last one), and
// "http.<key>" applies when none matches.

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

namespace git_client {

// The value of `key` (lower case, e.g. "proxy") for `remote_url`.
std::optional<std::string> http_setting(git_config* config, std::string_view remote_url,
                                        std::string_view key);

// Whether configuration URL `pattern` matches `remote_url`, and when it does
// how specifically (a greater match is more specific).
struct UrlMatch {
    std::size_t host = 0;
    std::size_t path = 0;
    bool user = false;
    auto operator<=>(const UrlMatch&) const = default;
};
std::optional<UrlMatch> match_config_url(std::string_view pattern, std::string_view remote_url);

} // namespace git_client
