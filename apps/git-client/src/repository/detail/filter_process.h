#pragma once
// Long-running filter processes (filter.<driver>.process): one child per
// command that filters file after file over Git's pkt-line filter protocol,
// version 2, with the capabilities "clean" and "smudge".
//
// A repository handle opened for an operation keeps the processes its files
// start, one per command, until the handle is freed: then each is told to
// end (its input closes) and reaped. A handle that does not keep them (one
// libgit2 opened itself, for a submodule) starts a process for each file.
// Every exchange is bounded in time and in the bytes it accepts; a process
// that breaks a bound or the protocol is stopped, and the next file starts
// a new one.

#include "repository/limits_slot.h"

#include <git2.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace git_client {

// Bounds on the programs filter drivers run (single commands and processes).
struct FilterLimits {
    // One file, and a process's handshake. A driver may fetch content over
    // the network (large-file stores do).
    std::chrono::milliseconds time{std::chrono::minutes(10)};
    // The filtered content of one file.
    std::size_t output = std::size_t(1) << 31;
    // How long a process may take to end once its input is closed.
    std::chrono::milliseconds shutdown{std::chrono::seconds(2)};
};

LimitsSlot<FilterLimits>& filter_limits_slot();
inline FilterLimits filter_limits() {
    return filter_limits_slot().get();
}

// Test-only: installs other limits until the scope ends.
class [[nodiscard]] ScopedFilterLimits : public ScopedLimits<FilterLimits> {
public:
    explicit ScopedFilterLimits(const FilterLimits& limits)
        : ScopedLimits(filter_limits_slot(), limits) {}
};

enum class FilterDirection { Clean, Smudge };

struct FilterReply {
    enum class Kind {
        Filtered,    // `content` holds the result
        Refused,     // the process answered "error" or "abort" for this file
        Unsupported, // the process does not offer this direction (any more)
        Failed,      // no answer: it could not start, broke a bound or the protocol
    };
    Kind kind = Kind::Failed;
    std::string content;
    // Why it was not filtered: what the process wrote to its standard error
    // meanwhile, or what went wrong; may be empty.
    std::string reason;
};

// Filters `content` of `path` (relative to the work tree) through the
// process running `command` (a shell command) in `directory`, for `repo`.
FilterReply filter_through_process(git_repository* repo, const std::string& command,
                                   const std::string& directory, FilterDirection direction,
                                   std::string_view path, std::string_view content);

// Lets `repo` keep the processes its files start until end_filter_processes.
void keep_filter_processes(git_repository* repo);
// Ends the processes `repo` kept, waiting for each as FilterLimits::shutdown
// allows; called before the handle is freed.
void end_filter_processes(git_repository* repo);

} // namespace git_client
