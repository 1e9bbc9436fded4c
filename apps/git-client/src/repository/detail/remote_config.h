#pragma once
// Remote names, remote URLs and branch upstreams read from the repository
// configuration.
//
// libgit2 1.5 finds these through regular-expression scans of the whole
// configuration and leaks the match buffers of every entry a scan skips
// (hundreds of kilobytes per remote and per tracking branch). The snapshot is
// reloaded after every operation, so it reads them here with plain lookups
// and iteration instead, with libgit2's rules.

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

namespace git_client {

// Names of the configured remotes (those with a URL or push URL), sorted and
// without duplicates, as libgit2 lists them.
std::vector<std::string> remote_names(git_config* config);

// The fetch URL of remote `name` after "url.<base>.insteadOf" rewriting; an
// empty string when the remote has only a push URL; nothing when there is no
// such remote.
std::optional<std::string> remote_url(git_config* config, const std::string& name);

// The full reference name of the upstream of local branch `branch`
// ("refs/remotes/origin/main"), from "branch.<name>.remote" and
// "branch.<name>.merge" mapped through the remote's fetch refspecs; nothing
// when it has none. The reference itself may not exist.
std::optional<std::string> upstream_name(git_config* config, const std::string& branch);

} // namespace git_client
