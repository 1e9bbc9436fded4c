#pragma once
// OpenSSH host patterns, as known-hosts lines and the client configuration's
// Host and Match lines use them: "*" matches any run of characters, "?" any
// one, and a leading "!" negates a pattern.

#include <string>
#include <string_view>

namespace git_client {

// `s` with A-Z turned into a-z.
std::string lower_ascii(std::string_view s);

// Matches `name` against a comma-separated pattern list: 1 when a positive
// pattern matches and no negated one does, -1 when a negated pattern
// matches, 0 when nothing matches. With `lower_patterns` the patterns are
// compared in lower case (and `name` should be lower case already).
int match_pattern_list(std::string_view name, std::string_view list, bool lower_patterns = true);

} // namespace git_client
