#pragma once
// Remote names, remote URLs, what a transfer reads of a remote, and branch
// upstreams, read from the repository configuration.
//
// libgit2 1.5 finds these through regular-expression scans of the whole
// configuration and leaks the match buffers of every entry a scan skips
// (hundreds of kilobytes per remote and per tracking branch, about 20 KB per
// entry on every fetch and push). The snapshot is reloaded after every
// operation and transfers can run every few minutes, so they are read here
// with plain lookups and iteration instead, with git's rules.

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

// What a fetch or push reads of remote `name`, as git reads it.
struct RemoteSettings {
    // The fetch URL after "url.<base>.insteadOf" rewriting; empty when the
    // remote has only a push URL.
    std::string url;
    // Where pushes go: "remote.<name>.pushurl" after insteadOf rewriting,
    // else the URL after "url.<base>.pushInsteadOf" rewriting; nothing when
    // pushes go to `url`.
    std::optional<std::string> push_url;
    // "remote.<name>.fetch" values in file order.
    std::vector<std::string> fetch_refspecs;
    // "remote.<name>.tagopt": "--no-tags" or "--tags"; otherwise tags
    // pointing into what is fetched follow.
    git_remote_autotag_option_t tags = GIT_REMOTE_DOWNLOAD_TAGS_AUTO;
    // "remote.<name>.prune", else "fetch.prune".
    bool prune = false;
};

// The settings of remote `name`; nothing when there is no such remote.
std::optional<RemoteSettings> remote_settings(git_config* config, const std::string& name);

// The full reference name of the upstream of local branch `branch`
// ("refs/remotes/origin/main"), from "branch.<name>.remote" and
// "branch.<name>.merge" mapped through the remote's fetch refspecs; nothing
// when it has none. The reference itself may not exist.
std::optional<std::string> upstream_name(git_config* config, const std::string& branch);

} // namespace git_client
