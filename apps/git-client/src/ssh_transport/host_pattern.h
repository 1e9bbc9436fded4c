#pragma once
// OpenSSH host patterns, as known-hosts lines and the client configuration's
// Host and Match lines use them: "*" matches any run of characters, "?" any
// one, and a leading "!" negates a pattern.

#include <string>
#include <string_view>

namespace git_client {

// `s` with A-Z turned into a-z.
std::string lower_ascii(std::string_view s);

// Matches lower-case `name` against a comma-separated pattern list (compared
// without regard to case): 1 when a positive pattern matches and no negated
// one does, -1 when a negated pattern matches, 0 when nothing matches.
int match_pattern_list(std::string_view name, std::string_view list);

} // namespace git_client
