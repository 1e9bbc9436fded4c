#pragma once
// Fetch, fast-forward pull and push of the current branch. Each opens its own
// repository handle from the path; failures are error chains whose outermost
// text is the operation's context.

#include "repository/cancellation.h"
#include "repository/error.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

// Transfer figures reported while an operation runs (libgit2's progress
// callbacks, on the operation's thread).
struct TransferProgress {
    std::uint64_t received_objects = 0;
    std::uint64_t total_objects = 0;
    std::uint64_t indexed_objects = 0;
    std::uint64_t received_bytes = 0;
    std::uint64_t pushed_objects = 0;
    std::uint64_t push_total = 0;
    std::uint64_t pushed_bytes = 0;
};
using ProgressSink = std::function<void(const TransferProgress&)>;

// Whether a fetch removes the remote-tracking branches whose branch the
// remote no longer has (as git fetch --prune). Without it the repository's
// own fetch.prune and remote.<name>.prune settings decide.
enum class FetchPrune { No, Yes };

// `cancel` stops the transfer wherever it waits (within a second); a
// cancelled operation fails and leaves the references as they were.
Result<std::string> fetch(const std::string& repository_path,
                          const std::optional<std::string>& remote,
                          const ProgressSink& progress = {}, const CancelFlag& cancel = {},
                          FetchPrune prune = FetchPrune::No);
Status pull(const std::string& repository_path, const std::optional<std::string>& remote,
            const ProgressSink& progress = {}, const CancelFlag& cancel = {},
            FetchPrune prune = FetchPrune::No);

// What fetching one remote of fetch_all came to.
struct RemoteFetched {
    std::string remote;
    Status outcome;
};
// Fetches every configured remote with a URL in turn, as git fetch --all
// does (a remote with remote.<name>.skipFetchAll set is left out); one
// remote failing does not stop the others. Fails only when the repository
// cannot be read or has no remote to fetch; a cancel stops before the next
// remote.
Result<std::vector<RemoteFetched>> fetch_all(const std::string& repository_path,
                                             const ProgressSink& progress = {},
                                             const CancelFlag& cancel = {},
                                             FetchPrune prune = FetchPrune::No);
// One line for the user: which remotes were fetched and which failed, and why.
std::string fetch_all_report(const std::vector<RemoteFetched>& fetched);
Status push(const std::string& repository_path, const std::optional<std::string>& remote,
            const ProgressSink& progress = {}, const CancelFlag& cancel = {});

} // namespace git_client
