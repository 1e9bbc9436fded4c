#pragma once
// Remotes on this machine, given as a path or a "file://" URL: git's own
// upload-pack and receive-pack run as child processes and are spoken to over
// pipes through the smart-transport adapter (a push speaks to receive-pack
// itself: local_push.h), so that the remote repository's hooks and
// configuration apply exactly as behind a server. Without git on
// PATH, libgit2's built-in local transport serves these remotes instead.

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>

namespace git_client {

// The repository path of a remote URL that libgit2 takes as local: a
// "file:///path" or "file://localhost/path" URL (percent-decoded), or a URL
// without any ":" that names an existing directory. Nothing for every other
// URL, malformed file URLs included (libgit2 reports those itself).
std::optional<std::string> local_remote_path(std::string_view url);

// The repository path of a local remote URL when git is on PATH to serve it:
// the remotes that git's own programs serve.
std::optional<std::string> git_served_path(std::string_view url);

// A repository path as git's programs take it: a relative path that looks
// like an option stays a path.
std::string repository_argument(const std::string& path);

// For git_remote_callbacks.transport: a transport over git upload-pack /
// receive-pack when the remote's URL for `direction` is local and git is on
// PATH. Otherwise returns 0 and leaves `*out` empty, so that libgit2 picks
// its transport by the URL as usual.
int local_transport(git_transport** out, git_remote* owner, git_direction direction);

} // namespace git_client
