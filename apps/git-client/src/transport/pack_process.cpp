/*
 * Runs one git subcommand as a child with three nonblocking pipes, so callers can read its output
 * and write its input without blocking indefinitely. Every wait polls for at most 50 ms and then
 * asks the TransferGuard whether to go on, which lets a cancel or stall be noticed. Output that
 * arrives while a write is waiting is kept in ahead_, up to 16 MiB, and read hands it out first.
 * Error output is drained at every wait and kept, up to 64 KiB, for the failure text. A mutex
 * serializes read, write, end_input and finish; once output closes, read waits for the child to
 * exit and reports a failed exit.
 */
#include "transport/pack_process.h"

#include "repository/text.h"

#include "posix/sigpipe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace git_client {

namespace {

using vesk_posix::Fd;

// How long one wait for the child lasts before the transfer guard is asked
// again (cancellation, stalls).
constexpr int kPollMillis = 50;
// What is kept of the child's error output for the failure text.
constexpr std::size_t kErrorTextLimit = 64 * 1024;
// What the child may send ahead while it is still being written to (progress
// messages during a push) before the exchange counts as broken.
constexpr std::size_t kAheadLimit = 16u << 20;

// The variables that would make the child work on the caller's repository
// instead of the one it is given, as git clears them for its local
// transport; GIT_PROTOCOL because the exchanges are spoken in protocol
// version 0.
constexpr const char* kClearedVariables[] = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_COMMON_DIR",
    "GIT_CONFIG",
    "GIT_CONFIG_COUNT",
    "GIT_CONFIG_PARAMETERS",
    "GIT_DIR",
    "GIT_GRAFT_FILE",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_INDEX_FILE",
    "GIT_NO_REPLACE_OBJECTS",
    "GIT_OBJECT_DIRECTORY",
    "GIT_PREFIX",
    "GIT_PROTOCOL",
    "GIT_REPLACE_REF_BASE",
    "GIT_SHALLOW_FILE",
    "GIT_WORK_TREE",
};

std::string os_text(int error) {
    return std::strerror(error);
}

} // namespace

Result<std::shared_ptr<PackProcess>> PackProcess::start(const std::vector<std::string>& arguments,
                                                        std::shared_ptr<TransferGuard> guard,
                                                        const std::optional<std::string>& git_dir) {
    // The program name in every message, such as "git receive-pack".
    const std::string name = "git " + arguments.front();
    auto input = vesk_posix::make_pipe();
    auto output = vesk_posix::make_pipe();
    auto errors = vesk_posix::make_pipe();
    for (auto* pipe : {&input, &output, &errors})
        if (!*pipe)
            return fail("cannot start " + name + ": " + pipe->error().message());
    vesk_posix::Spawn spawn{.program = "git",
                            .arguments = arguments,
                            .input = vesk_posix::Stream::to(input->read),
                            .output = vesk_posix::Stream::to(output->write),
                            .error_output = vesk_posix::Stream::to(errors->write),
                            .group = vesk_posix::ProcessGroup::Own,
                            .end_with_parent = true};
    // Each listed variable is removed from the child's environment; `git_dir`, when given, then
    // sets GIT_DIR explicitly.
    for (const char* variable : kClearedVariables)
        spawn.environment[variable] = std::nullopt;
    if (git_dir)
        spawn.environment["GIT_DIR"] = *git_dir;
    auto child = vesk_posix::spawn(spawn);
    if (!child)
        return fail("cannot start " + name + ": " + child.error().message());
    // Only the parent's ends are made nonblocking; the child's ends stay as spawn left them.
    for (const Fd* end : {&input->write, &output->read, &errors->read})
        if (auto e = vesk_posix::set_nonblocking(*end))
            return fail("cannot start " + name + ": " + e.message());
    return std::shared_ptr<PackProcess>(
        new PackProcess(name, std::move(*child), std::move(input->write), std::move(output->read),
                        std::move(errors->read), std::move(guard)));
}

// Drains error output until the pipe would block; end of file or a read error closes it.
void PackProcess::take_errors() {
    char buffer[4096];
    while (errors_.valid()) {
        ssize_t n = ::read(errors_.get(), buffer, sizeof buffer);
        if (n > 0) {
            // Every byte is charged to the guard, but only the first kErrorTextLimit bytes are
            // kept.
            guard_->moved(std::size_t(n));
            // The min keeps room at zero instead of wrapping once the text is full.
            std::size_t room = kErrorTextLimit - std::min(kErrorTextLimit, error_text_.size());
            error_text_.append(buffer, std::min(room, std::size_t(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            errors_.reset();
        return;
    }
}

// Polls the output and error pipes, plus the input pipe for For::Input or the exit notice for
// For::End, for at most kPollMillis.
Status PackProcess::wait(For what, Ahead ahead) {
    pollfd fds[4];
    nfds_t count = 0;
    int output_index = -1;
    if (from_child_.valid()) {
        output_index = int(count);
        fds[count++] = {from_child_.get(), POLLIN, 0};
    }
    if (what == For::Input && to_child_.valid())
        fds[count++] = {to_child_.get(), POLLOUT, 0};
    if (errors_.valid())
        fds[count++] = {errors_.get(), POLLIN, 0};
    if (what == For::End && child_.exit_notice().valid())
        fds[count++] = {child_.exit_notice().get(), POLLIN, 0};
    if (::poll(fds, count, kPollMillis) < 0 && errno != EINTR)
        return fail("cannot wait for " + name_ + ": " + os_text(errno));
    take_errors();
    // With Ahead::Leave the caller reads the output itself, so only error output is drained here.
    if (ahead == Ahead::Leave || output_index < 0 || !fds[output_index].revents)
        return {};
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from_child_.get(), buffer, sizeof buffer);
        if (n > 0) {
            guard_->moved(std::size_t(n));
            // Ahead::Drop discards output, as when only the exit is awaited; Ahead::Keep stores it
            // for read().
            if (ahead == Ahead::Keep) {
                // The limit counts bytes not yet handed out plus the new ones, so output already
                // read frees room.
                if (ahead_.size() - ahead_offset_ + std::size_t(n) > kAheadLimit)
                    return fail(name_ + " sent too much output while it was being written to");
                ahead_.append(buffer, std::size_t(n));
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            from_child_.reset();
        return {};
    }
}

Error PackProcess::failure() const {
    const int status = child_.status();
    // A status above 128 is reported as a signal: 137 gives "ended by signal 9".
    const std::string reason =
        name_ + (status > 128 ? " was ended by signal " + std::to_string(status - 128)
                              : " exited with status " + std::to_string(status));
    const std::string said = lossy_utf8(trim(error_text_));
    if (said.empty())
        return Error(reason);
    // What the child wrote to its error output is the message, with the exit reason as context.
    return Error(said, {reason});
}

Status PackProcess::ended() {
    // Output and error pipes keep being drained while waiting, so a child blocked on a full pipe
    // can still exit.
    while (!child_.try_wait()) {
        GC_TRY(guard_->check());
        GC_TRY(wait(For::End, Ahead::Drop));
    }
    take_errors();
    if (!child_.succeeded())
        return std::unexpected(failure());
    return {};
}

Result<std::size_t> PackProcess::read(char* buffer, std::size_t capacity) {
    std::lock_guard lock(mutex_);
    // Output kept during writes is handed out before the pipe is read again.
    if (ahead_offset_ < ahead_.size()) {
        std::size_t n = std::min(capacity, ahead_.size() - ahead_offset_);
        std::memcpy(buffer, ahead_.data() + ahead_offset_, n);
        ahead_offset_ += n;
        if (ahead_offset_ == ahead_.size()) {
            ahead_.clear();
            ahead_offset_ = 0;
        }
        return n;
    }
    for (;;) {
        // Once output has closed, read waits for the exit and returns 0 only after a successful
        // one.
        if (!from_child_.valid()) {
            GC_TRY(ended());
            return 0;
        }
        ssize_t n = ::read(from_child_.get(), buffer, capacity);
        if (n > 0) {
            guard_->moved(std::size_t(n));
            return std::size_t(n);
        }
        if (n == 0) {
            from_child_.reset();
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return fail("cannot read from " + name_ + ": " + os_text(errno));
        // The pipe is empty: the guard is asked, then the next poll waits for output.
        GC_TRY(guard_->check());
        GC_TRY(wait(For::Output, Ahead::Leave));
    }
}

Status PackProcess::write(const char* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    vesk_posix::SigpipeGuard sigpipe;
    while (length > 0) {
        if (!to_child_.valid())
            return fail(name_ + " is no longer reading");
        ssize_t n = ::write(to_child_.get(), data, length);
        if (n > 0) {
            guard_->moved(std::size_t(n));
            data += n;
            length -= std::size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // The child has closed its input, so the write cannot go on; its exit status and error
        // output explain why.
        if (n < 0 && errno == EPIPE) {
            // The child stopped reading: its own account of why is the error.
            to_child_.reset();
            while (!child_.try_wait()) {
                GC_TRY(guard_->check());
                // Waiting with Ahead::Keep keeps any output the caller still has to read.
                GC_TRY(wait(For::End, Ahead::Keep));
            }
            take_errors();
            if (!child_.succeeded())
                return std::unexpected(failure());
            // The child exited successfully but left input unread, which is still a failure here.
            return fail(name_ + " ended before it took all its input");
        }
        if (n < 0 && errno != EAGAIN)
            return fail("cannot write to " + name_ + ": " + os_text(errno));
        // While its input is full the child may be waiting for its output to
        // be taken (progress messages): both are served.
        GC_TRY(guard_->check());
        GC_TRY(wait(For::Input, Ahead::Keep));
    }
    return {};
}

// Closing the input gives the child end of file, telling it the input is complete.
void PackProcess::end_input() {
    std::lock_guard lock(mutex_);
    to_child_.reset();
}

// Closes input and waits for the exit, with the wait counted as network time.
Status PackProcess::finish() {
    std::lock_guard lock(mutex_);
    to_child_.reset();
    TransferGuard::OnNetwork on_network(*guard_);
    return ended();
}

} // namespace git_client
