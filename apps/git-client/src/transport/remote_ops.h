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

// `cancel` stops the transfer wherever it waits (within a second); a
// cancelled operation fails and leaves the references as they were.
Result<std::string> fetch(const std::string& repository_path,
                          const std::optional<std::string>& remote,
                          const ProgressSink& progress = {}, const CancelFlag& cancel = {});
Status pull(const std::string& repository_path, const std::optional<std::string>& remote,
            const ProgressSink& progress = {}, const CancelFlag& cancel = {});
Status push(const std::string& repository_path, const std::optional<std::string>& remote,
            const ProgressSink& progress = {}, const CancelFlag& cancel = {});

} // namespace git_client
