#pragma once
// A push to a repository on this machine, spoken by the application itself
// when git is on PATH: git receive-pack takes the reference update, as
// behind a server (its hooks and configuration apply), and git pack-objects
// makes the pack, reusing the deltas the repository already stores and
// leaving out what the remote has (a thin pack), as git push does. libgit2
// would compute every delta anew.

#include "repository/detail/transfer_guard.h"
#include "repository/error.h"
#include "transport/remote_messages.h"

#include <git2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace git_client {

struct LocalPush {
    git_repository* repository = nullptr;
    std::string remote_path; // the remote repository, as local_remote_path gives it
    // The one reference pushed (a fast-forward only) and where it goes.
    std::string local_ref;
    std::string remote_ref;
    // The fetch refspec that maps `remote_ref` to its remote-tracking branch.
    std::optional<std::string> tracking_spec;
    // Runs once the remote's references are known and before anything is
    // sent, with the update the push makes (the pre-push hook); a failure
    // stops the push with that failure.
    std::function<Status(const git_push_update&)> before_sending;
    // The pack's progress: objects sent, of how many, and bytes sent.
    std::function<void(std::uint64_t, std::uint64_t, std::uint64_t)> progress;
    RemoteMessages* messages = nullptr;
};

// Pushes, then moves the remote-tracking branch with the reflog message
// "update by push". A reference the remote refuses fails the push with the
// reason and what the server said; the failures of an update that is not a
// fast-forward are libgit2's texts.
Status push_to_local(const LocalPush& push, std::shared_ptr<TransferGuard> guard);

} // namespace git_client
