/*
 * Runs one child to its end by wiring its standard streams to pipes, spawning it in its own
 * process group, then driving a single poll loop that writes the input, reads captured streams and
 * watches for exit. connect picks, per stream, whether a pipe is made and aims a Capture at a
 * string inside the Finished result. read_some checks each read against the output limit, and
 * millis_until turns the optional deadline into a poll timeout. An early return leaves any
 * unreaped child to the Child destructor, which kills and reaps it.
 */
#include "bounded_command/bounded_command.h"

#include "posix/child.h"
#include "posix/fd.h"
#include "posix/sigpipe.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace bounded_command {

namespace {

using Clock = std::chrono::steady_clock;
using vesk_posix::Fd;

// TimedOut and OutputTooLarge pass no error, so os_error stays empty for them.
std::unexpected<Failure> failure(FailureKind kind, std::error_code error = {}) {
    return std::unexpected(Failure{kind, error});
}

// Milliseconds to wait for, at most a minute; 0 once the deadline has passed.
int millis_until(std::optional<Clock::time_point> deadline) {
    if (!deadline)
        return 60'000;
    // Rounding up keeps a deadline 0.4 ms away from counting as passed: it gives 1, so the loop
    // waits once more before killing.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 60'000 ? 60'000 : static_cast<int>(left);
}

enum class ReadOutcome { More, End, Wait, Error, TooLarge };

ReadOutcome read_some(int fd, std::string& output, std::size_t limit) {
    char buffer[16384];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        // The whole chunk is checked before anything is appended, so the limit is inclusive: with
        // limit 1000, exactly 1000 bytes pass and 1001 fail, and none of the last chunk is kept.
        if (output.size() + static_cast<std::size_t>(n) > limit)
            return ReadOutcome::TooLarge;
        output.append(buffer, static_cast<std::size_t>(n));
        return ReadOutcome::More;
    }
    if (n == 0)
        return ReadOutcome::End;
    if (errno == EAGAIN || errno == EINTR)
        return ReadOutcome::Wait;
    return ReadOutcome::Error;
}

// One captured stream: the read end of its pipe and where its bytes go.
struct Capture {
    Fd from_child;
    // Points into run's Finished, so it is valid only during run.
    std::string* text = nullptr;
};

// Where the child's stream goes, and the pipe whose write end the child
// gets when it is captured.
std::expected<vesk_posix::Stream, std::error_code> connect(Stream stream, Capture& capture,
                                                           Fd& child_end, std::string& text) {
    if (stream == Stream::Discard)
        return vesk_posix::Stream::null();
    // WithOutput reaches here only as the output setting, where it acts as Inherit; for standard
    // error, run handles it before calling.
    if (stream == Stream::Inherit || stream == Stream::WithOutput)
        return vesk_posix::Stream::inherit();
    auto pipe = vesk_posix::make_pipe();
    if (!pipe)
        return std::unexpected(pipe.error());
    capture = {std::move(pipe->read), &text};
    // child_end keeps the write end until spawn has copied it; run drops it right after.
    child_end = std::move(pipe->write);
    return vesk_posix::Stream::to(child_end);
}

} // namespace

Result run(const Command& command) {
    std::optional<Clock::time_point> deadline;
    if (command.time_limit)
        deadline = Clock::now() + *command.time_limit;

    Finished finished;
    Capture captures[2];
    Fd output_end, error_end;
    auto input = vesk_posix::make_pipe();
    if (!input)
        return failure(FailureKind::Other, input.error());
    auto output = connect(command.output, captures[0], output_end, finished.output);
    // Reusing the output stream puts both child descriptors on one pipe: writes stay in order, one
    // limit covers both, and captures[1] stays unused.
    auto error_output =
        command.error_output == Stream::WithOutput
            ? output
            : connect(command.error_output, captures[1], error_end, finished.error_output);
    if (!output || !error_output)
        return failure(FailureKind::Other, !output ? output.error() : error_output.error());

    // Lives to the end of run, covering the fork and every write to the child's input.
    vesk_posix::SigpipeGuard sigpipe_guard;
    auto child = vesk_posix::spawn({.program = command.program,
                                    .arguments = command.arguments,
                                    .cwd = command.cwd,
                                    .environment = command.environment,
                                    .input = vesk_posix::Stream::to(input->read),
                                    .output = *output,
                                    .error_output = *error_output,
                                    .group = vesk_posix::ProcessGroup::Own});
    if (!child)
        return failure(FailureKind::NotStarted, child.error());
    // The parent's copies of the child-side ends must go: otherwise a captured pipe would never
    // reach end of file, and writing input to a child that stopped reading would not fail.
    input->read.reset();
    output_end.reset();
    error_end.reset();
    Fd& to_child = input->write;
    // Non-blocking lets a full input pipe return EAGAIN so the loop goes on reading; a blocking
    // write could deadlock against a child blocked on a full output pipe.
    if (auto e = vesk_posix::set_nonblocking(to_child))
        return failure(FailureKind::Other, e);
    for (Capture& capture : captures)
        if (capture.from_child.valid())
            if (auto e = vesk_posix::set_nonblocking(capture.from_child))
                return failure(FailureKind::Other, e);

    std::size_t written = 0;
    if (command.input.empty())
        to_child.reset();
    const std::size_t limit = command.output_limit;

    while (true) {
        // Checking for exit before the deadline means a child that already finished is never
        // reported as timed out.
        if (child->try_wait()) {
            // What the child wrote is already in the pipes; a descendant that
            // keeps a pipe open is not waited for.
            for (Capture& capture : captures) {
                while (capture.from_child.valid() && (!deadline || Clock::now() < *deadline)) {
                    ReadOutcome r = read_some(capture.from_child.get(), *capture.text, limit);
                    if (r == ReadOutcome::TooLarge)
                        return failure(FailureKind::OutputTooLarge);
                    if (r == ReadOutcome::Error)
                        return failure(FailureKind::Other, vesk_posix::last_error());
                    if (r != ReadOutcome::More)
                        break;
                }
            }
            break;
        }
        int wait_ms = millis_until(deadline);
        // kill signals the whole group, since spawn was asked for one; the Child destructor then
        // reaps it.
        if (wait_ms == 0) {
            child->kill();
            return failure(FailureKind::TimedOut);
        }
        pollfd fds[4];
        nfds_t count = 0;
        // Slots in fds for each capture and the input, since skipped descriptors shift later
        // entries.
        int capture_index[2] = {-1, -1};
        int in_index = -1;
        for (int i = 0; i < 2; ++i) {
            if (captures[i].from_child.valid()) {
                capture_index[i] = static_cast<int>(count);
                fds[count++] = {captures[i].from_child.get(), POLLIN, 0};
            }
        }
        if (to_child.valid()) {
            in_index = static_cast<int>(count);
            fds[count++] = {to_child.get(), POLLOUT, 0};
        }
        // A process descriptor turns readable when the child exits, so poll wakes at once instead
        // of at its timeout.
        if (child->exit_notice().valid())
            fds[count++] = {child->exit_notice().get(), POLLIN, 0};
        else if (wait_ms > 10)
            wait_ms = 10; // no exit notification: look again shortly
        // EINTR goes round again, and the remaining time is recomputed.
        if (::poll(fds, count, wait_ms) < 0) {
            if (errno == EINTR)
                continue;
            return failure(FailureKind::Other, vesk_posix::last_error());
        }
        // Any event, including an error from a closed reader, leads to a write; a failing write
        // then drops the input end.
        if (in_index >= 0 && fds[in_index].revents) {
            ssize_t n = ::write(to_child.get(), command.input.data() + written,
                                command.input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == command.input.size())
                to_child.reset(); // done, or the child stopped reading
        }
        for (int i = 0; i < 2; ++i) {
            if (capture_index[i] < 0 || !fds[capture_index[i]].revents)
                continue;
            ReadOutcome r = read_some(captures[i].from_child.get(), *captures[i].text, limit);
            if (r == ReadOutcome::TooLarge) {
                child->kill();
                return failure(FailureKind::OutputTooLarge);
            }
            if (r == ReadOutcome::Error)
                return failure(FailureKind::Other, vesk_posix::last_error());
            // An ended stream leaves the poll set, so a closed pipe does not keep waking poll.
            if (r == ReadOutcome::End)
                captures[i].from_child.reset();
        }
    }
    finished.success = child->succeeded();
    finished.status = child->status();
    return finished;
}

Result run(const std::string& program, const std::vector<std::string>& arguments,
           std::string_view input, std::size_t output_limit, std::chrono::milliseconds time_limit) {
    return run(Command{.program = program,
                       .arguments = arguments,
                       .input = std::string(input),
                       .output_limit = output_limit,
                       .time_limit = time_limit});
}

} // namespace bounded_command
