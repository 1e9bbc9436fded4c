#pragma once
// One run of a git program that moves objects (upload-pack, receive-pack,
// pack-objects), spoken to over pipes and bounded by the operation's
// transfer guard: every wait asks the guard again, so a cancel or a stall
// ends it. Dropping the last owner kills the child with everything it
// started, and reaps it.

#include "repository/detail/transfer_guard.h"
#include "repository/error.h"

#include "posix/child.h"
#include "posix/fd.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

class PackProcess {
public:
    // Starts `git <arguments>` with the variables that would point it at
    // another repository cleared; `git_dir`, when given, is the repository it
    // works on.
    static Result<std::shared_ptr<PackProcess>>
    start(const std::vector<std::string>& arguments, std::shared_ptr<TransferGuard> guard,
          const std::optional<std::string>& git_dir = {});

    // Output of the child into `buffer`; 0 once it has ended successfully.
    Result<std::size_t> read(char* buffer, std::size_t capacity);
    // Sends all of `data` to the child's input.
    Status write(const char* data, std::size_t length);
    // Closes the child's input, so that it sees the end of it.
    void end_input();
    // Ends the child's input and waits for it to end, taking what it still
    // sends (a post-receive hook's messages), as git waits for it.
    Status finish();

private:
    PackProcess(std::string name, vesk_posix::Child child, vesk_posix::Fd to_child,
                vesk_posix::Fd from_child, vesk_posix::Fd errors,
                std::shared_ptr<TransferGuard> guard)
        : name_(std::move(name)), child_(std::move(child)), to_child_(std::move(to_child)),
          from_child_(std::move(from_child)), errors_(std::move(errors)), guard_(std::move(guard)) {
    }

    // What a wait is for, besides output: room in the child's input, or its end.
    enum class For { Output, Input, End };
    // What becomes of output that arrives during the wait: left for the
    // reader, kept ahead of the next read, or dropped.
    enum class Ahead { Leave, Keep, Drop };
    // Waits briefly for the child, taking its error output meanwhile.
    Status wait(For what, Ahead ahead);
    // After the end of its output: waits for the child to end, and fails
    // when it did not succeed.
    Status ended();
    Error failure() const;
    void take_errors();

    std::mutex mutex_;
    std::string name_; // "git upload-pack", for messages
    vesk_posix::Child child_;
    vesk_posix::Fd to_child_;
    vesk_posix::Fd from_child_;
    vesk_posix::Fd errors_;
    std::shared_ptr<TransferGuard> guard_;
    std::string error_text_;
    std::string ahead_; // output received while writing, not yet read
    std::size_t ahead_offset_ = 0;
};

} // namespace git_client
