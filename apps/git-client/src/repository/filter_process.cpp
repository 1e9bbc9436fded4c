/*
 * Speaks git's long-running filter process protocol (pkt-line, version 2) to a child started
 * through sh. Process starts the child on three non-blocking pipes and performs the handshake.
 * Each file is then one exchange: a command, a path, the content, a status, the result and a final
 * status. All I/O goes through pump, a single poll round bounded by a deadline. A Registry keeps
 * one Process per repository handle, command and directory, but only after keep_filter_processes.
 * Any broken exchange discards the process, and end_filter_processes shuts down every process kept
 * for a handle.
 */
#include "repository/detail/filter_process.h"

#include "repository/pkt_line.h"
#include "repository/text.h"

#include "posix/child.h"
#include "posix/fd.h"
#include "posix/sigpipe.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace git_client {

namespace {

using Clock = std::chrono::steady_clock;
using vesk_posix::Fd;

// The most payload one packet can carry: the packet size less the four-byte length header.
constexpr std::size_t kMaxPayload = kMaxPacket - 4;
constexpr std::size_t kListLimit = std::size_t(1) << 16; // one list of text lines
constexpr std::size_t kErrorTextLimit = 4096;            // standard error kept for one file
constexpr std::size_t kReadSize = std::size_t(1) << 16;

// Bit values for capabilities_, one per direction.
constexpr unsigned flag_of(FilterDirection direction) {
    return direction == FilterDirection::Clean ? 1u : 2u;
}
constexpr const char* name_of(FilterDirection direction) {
    return direction == FilterDirection::Clean ? "clean" : "smudge";
}

void put_line(std::string& out, std::string_view line) {
    put_packet(out, std::string(line) + '\n');
}
// Example: content 2.5 payloads long goes out as two full packets and a half one. Empty content
// sends no packet, only the flush that follows.
void put_content(std::string& out, std::string_view content) {
    for (std::size_t at = 0; at < content.size(); at += kMaxPayload)
        put_packet(out, content.substr(at, kMaxPayload));
}

// Why an exchange stopped; the process is of no further use then.
struct Broken {
    std::string reason;
};
template <class T> using Step = std::expected<T, Broken>;
std::unexpected<Broken> broken(std::string reason) {
    return std::unexpected(Broken{std::move(reason)});
}

// Rounds up, so 0.2 ms left gives 1 and not 0. Clamped to 0..60000, so a passed deadline gives 0
// and the value fits poll's int timeout.
int millis_until(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// One running filter process and the protocol spoken with it.
class Process {
public:
    static Step<std::unique_ptr<Process>>
    start(const std::string& command, const std::string& directory, const FilterLimits& limits);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool offers(FilterDirection direction) const { return capabilities_ & flag_of(direction); }
    Step<FilterReply> filter(FilterDirection direction, std::string_view path,
                             std::string_view content, const FilterLimits& limits);
    // What it wrote to standard error since the current exchange began.
    std::string error_text() {
        read_errors();
        return std::string(trim(errors_));
    }

private:
    Process(vesk_posix::Child child, Fd to_child, Fd from_child, Fd errors,
            std::chrono::milliseconds shutdown)
        : child_(std::move(child)), to_child_(std::move(to_child)),
          from_child_(std::move(from_child)), errors_fd_(std::move(errors)), shutdown_(shutdown) {}

    Step<void> handshake(Clock::time_point deadline);
    // The next packet's payload; nothing for a flush packet.
    Step<std::optional<std::string>> packet(Clock::time_point deadline);
    // Text lines up to a flush packet, each without its line feed.
    Step<std::vector<std::string>> lines(Clock::time_point deadline);
    // The "status=" a list of lines sets, or `status` when it sets none.
    Step<std::string> status(Clock::time_point deadline, std::string status);
    // Waits once for the process, writing what is queued and reading what it wrote.
    Step<void> pump(Clock::time_point deadline);
    Step<void> send_queued(Clock::time_point deadline);
    void read_errors();

    // outgoing_ is queued bytes, of which sent_ are written. incoming_ is read bytes, of which
    // consumed_ are parsed. errors_ keeps at most kErrorTextLimit bytes of standard error.
    vesk_posix::Child child_;
    Fd to_child_, from_child_, errors_fd_;
    std::string outgoing_;
    std::size_t sent_ = 0;
    std::string incoming_;
    std::size_t consumed_ = 0;
    std::string errors_;
    unsigned capabilities_ = 0;
    std::chrono::milliseconds shutdown_;
};

// Fails with a reason if any pipe, the spawn or the handshake fails. On a handshake failure the
// child's standard error is appended to the reason.
Step<std::unique_ptr<Process>> Process::start(const std::string& command,
                                              const std::string& directory,
                                              const FilterLimits& limits) {
    auto input = vesk_posix::make_pipe();
    auto output = vesk_posix::make_pipe();
    auto errors = vesk_posix::make_pipe();
    if (!input || !output || !errors)
        return broken("the filter process could not be started: no pipes");
    auto child = vesk_posix::spawn({.program = "sh",
                                    .arguments = {"-c", command},
                                    .cwd = directory,
                                    .input = vesk_posix::Stream::to(input->read),
                                    .output = vesk_posix::Stream::to(output->write),
                                    .error_output = vesk_posix::Stream::to(errors->write),
                                    .group = vesk_posix::ProcessGroup::Own});
    if (!child)
        return broken("the filter process could not be started: " + child.error().message());
    // Only the child holds its ends, so that its end shows as the end of its output.
    input->read.reset();
    output->write.reset();
    errors->write.reset();
    // Non-blocking ends let pump poll and then read or write without stalling; a truthy result
    // from set_nonblocking counts as failure.
    for (const Fd* fd : {&input->write, &output->read, &errors->read})
        if (vesk_posix::set_nonblocking(*fd))
            return broken("the filter process could not be started: no pipes");
    std::unique_ptr<Process> process(new Process(std::move(*child), std::move(input->write),
                                                 std::move(output->read), std::move(errors->read),
                                                 limits.shutdown));
    // The handshake gets the same time limit as one file's exchange.
    if (auto shaken = process->handshake(Clock::now() + limits.time); !shaken) {
        std::string reason = std::move(shaken.error().reason);
        if (std::string text = process->error_text(); !text.empty())
            reason += ": " + text;
        return broken(std::move(reason));
    }
    return process;
}

// Keeps draining standard output and error while waiting, so a child blocked on a full pipe can
// still finish. Without an exit-notice descriptor it checks every 10 ms. Once shutdown_ runs out,
// stop is called with 100 ms.
Process::~Process() {
    // Closing its input asks it to end; one that does not is stopped.
    to_child_.reset();
    const auto deadline = Clock::now() + shutdown_;
    char buffer[4096];
    while (!child_.try_wait() && Clock::now() < deadline) {
        pollfd fds[3];
        nfds_t count = 0;
        for (const Fd* fd : {&from_child_, &errors_fd_})
            if (fd->valid())
                fds[count++] = {fd->get(), POLLIN, 0};
        int wait_ms = millis_until(deadline);
        if (child_.exit_notice().valid())
            fds[count++] = {child_.exit_notice().get(), POLLIN, 0};
        else
            wait_ms = std::min(wait_ms, 10);
        if (::poll(fds, count, wait_ms) < 0 && errno != EINTR)
            break;
        for (Fd* fd : {&from_child_, &errors_fd_}) {
            if (!fd->valid())
                continue;
            const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                fd->reset();
        }
    }
    if (!child_.try_wait())
        child_.stop(std::chrono::milliseconds(100));
}

// Reads until the pipe would block. Bytes past the cap are discarded, but reading continues so the
// child never blocks writing to standard error.
void Process::read_errors() {
    char buffer[4096];
    while (errors_fd_.valid()) {
        const ssize_t n = ::read(errors_fd_.get(), buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            errors_fd_.reset();
            return;
        }
        const std::size_t room = kErrorTextLimit - std::min(kErrorTextLimit, errors_.size());
        errors_.append(buffer, std::min(room, static_cast<std::size_t>(n)));
    }
}

// One poll round, then at most one write and one read. A deadline already passed breaks the
// exchange. EINTR returns success, so the calling loop just polls again.
Step<void> Process::pump(Clock::time_point deadline) {
    const int wait_ms = millis_until(deadline);
    if (wait_ms == 0)
        return broken("the filter process did not finish in time");
    pollfd fds[3];
    nfds_t count = 0;
    int to_index = -1, from_index = -1, errors_index = -1;
    if (!to_child_.valid()) { // it closed its input: what it answers still counts
        outgoing_.clear();
        sent_ = 0;
    }
    if (sent_ < outgoing_.size()) {
        to_index = static_cast<int>(count);
        fds[count++] = {to_child_.get(), POLLOUT, 0};
    }
    // At most one packet waits unread, so memory stays bounded whatever the
    // process writes.
    if (incoming_.size() - consumed_ < kMaxPacket) {
        from_index = static_cast<int>(count);
        fds[count++] = {from_child_.get(), POLLIN, 0};
    }
    if (errors_fd_.valid()) {
        errors_index = static_cast<int>(count);
        fds[count++] = {errors_fd_.get(), POLLIN, 0};
    }
    if (::poll(fds, count, wait_ms) < 0) {
        if (errno == EINTR)
            return {};
        return broken("waiting for the filter process failed");
    }
    if (errors_index >= 0 && fds[errors_index].revents)
        read_errors();
    if (to_index >= 0 && fds[to_index].revents) {
        // A hard write error closes the input; the next pump then drops the queue and still reads
        // the answer.
        const ssize_t n =
            ::write(to_child_.get(), outgoing_.data() + sent_, outgoing_.size() - sent_);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            to_child_.reset();
        if (n > 0)
            sent_ += static_cast<std::size_t>(n);
        if (sent_ == outgoing_.size()) {
            outgoing_.clear();
            sent_ = 0;
        }
    }
    if (from_index >= 0 && fds[from_index].revents) {
        // Drops the parsed bytes before reading, so the buffer never holds more than one unread
        // packet plus one read.
        if (consumed_ > 0) {
            incoming_.erase(0, consumed_);
            consumed_ = 0;
        }
        const std::size_t had = incoming_.size();
        incoming_.resize(had + kReadSize);
        const ssize_t n = ::read(from_child_.get(), incoming_.data() + had, kReadSize);
        // A failed read shrinks the buffer back, leaving no garbage bytes behind.
        incoming_.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        // End of output in the middle of an exchange leaves the process unusable.
        if (n == 0)
            return broken("the filter process ended unexpectedly");
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return broken("reading from the filter process failed");
    }
    return {};
}

// Pumps until the whole queue is written; reading also goes on, so a child waiting to write is not
// deadlocked.
Step<void> Process::send_queued(Clock::time_point deadline) {
    while (sent_ < outgoing_.size())
        if (auto pumped = pump(deadline); !pumped)
            return pumped;
    return {};
}

// The length counts its own four bytes: "0009" plus 5 payload bytes is one packet, and "0000" is a
// flush. Lengths 1 to 4 and any above kMaxPacket break the protocol.
Step<std::optional<std::string>> Process::packet(Clock::time_point deadline) {
    for (;;) {
        const std::string_view available = std::string_view(incoming_).substr(consumed_);
        if (available.size() >= 4) {
            const auto header = packet_length(available.substr(0, 4));
            if (!header)
                return broken("the filter process broke the protocol: a packet without "
                              "a length");
            const std::size_t length = *header;
            if (length == 0) {
                consumed_ += 4;
                return std::nullopt;
            }
            if (length <= 4 || length > kMaxPacket)
                return broken("the filter process broke the protocol: a packet of length " +
                              std::to_string(length));
            if (available.size() >= length) {
                consumed_ += length;
                return std::string(available.substr(4, length - 4));
            }
        }
        if (auto pumped = pump(deadline); !pumped)
            return std::unexpected(pumped.error());
    }
}

// The cap applies to the total of all lines in one list, not to each line.
Step<std::vector<std::string>> Process::lines(Clock::time_point deadline) {
    std::vector<std::string> lines;
    std::size_t total = 0;
    for (;;) {
        auto next = packet(deadline);
        if (!next)
            return std::unexpected(next.error());
        if (!*next)
            return lines;
        std::string line = std::move(**next);
        if (line.ends_with('\n'))
            line.pop_back();
        total += line.size();
        if (total > kListLimit)
            return broken("the filter process broke the protocol: a list of lines too long");
        lines.push_back(std::move(line));
    }
}

// The last "status=" line wins; other lines are ignored.
Step<std::string> Process::status(Clock::time_point deadline, std::string status) {
    auto list = lines(deadline);
    if (!list)
        return std::unexpected(list.error());
    for (const std::string& line : *list)
        if (line.starts_with("status="))
            status = line.substr(7);
    return status;
}

// The client names itself and its versions, then offers its capabilities. The server must answer
// both, each list ending with a flush.
Step<void> Process::handshake(Clock::time_point deadline) {
    put_line(outgoing_, "git-filter-client");
    put_line(outgoing_, "version=2");
    put_flush(outgoing_);
    auto welcome = lines(deadline);
    if (!welcome)
        return std::unexpected(welcome.error());
    if (welcome->empty() || welcome->front() != "git-filter-server")
        return broken("the filter process did not answer as a filter process");
    // The search skips the first line, which is the server's name.
    if (std::find(welcome->begin() + 1, welcome->end(), "version=2") == welcome->end())
        return broken("the filter process does not speak version 2 of the filter protocol");

    put_line(outgoing_, "capability=clean");
    put_line(outgoing_, "capability=smudge");
    put_flush(outgoing_);
    auto offered = lines(deadline);
    if (!offered)
        return std::unexpected(offered.error());
    // Only clean and smudge were offered, so any other capability in the answer is a protocol
    // error.
    for (const std::string& line : *offered) {
        if (line == "capability=clean")
            capabilities_ |= flag_of(FilterDirection::Clean);
        else if (line == "capability=smudge")
            capabilities_ |= flag_of(FilterDirection::Smudge);
        else
            return broken("the filter process broke the protocol: it answered '" + line +
                          "' to the capabilities offered");
    }
    return {};
}

// errors_ is cleared, so error_text later covers this file alone. The length check counts
// "pathname=" (9 bytes) plus the line feed.
Step<FilterReply> Process::filter(FilterDirection direction, std::string_view path,
                                  std::string_view content, const FilterLimits& limits) {
    const auto deadline = Clock::now() + limits.time;
    errors_.clear();
    if (path.size() + 10 > kMaxPayload) // "pathname=" and the line feed
        return FilterReply{
            FilterReply::Kind::Refused, {}, "the path is too long for the filter process"};
    put_line(outgoing_, std::string("command=") + name_of(direction));
    put_line(outgoing_, std::string("pathname=").append(path));
    put_flush(outgoing_);
    put_content(outgoing_, content);
    put_flush(outgoing_);

    // "status=success", the content and a final status list (empty when the
    // status stays); or "error" / "abort" at either status list.
    auto refusal = [&](const std::string& status) -> Step<FilterReply> {
        if (status == "abort")
            capabilities_ &= ~flag_of(direction);
        else if (status != "error")
            return broken(status.empty()
                              ? "the filter process broke the protocol: an answer without a status"
                              : "the filter process answered the unknown status '" + status + "'");
        if (auto sent = send_queued(deadline); !sent)
            return std::unexpected(sent.error());
        std::string reason = error_text();
        if (reason.empty())
            reason = "the filter process answered status=" + status;
        return FilterReply{FilterReply::Kind::Refused, {}, std::move(reason)};
    };
    // The first list has no default, so an answer without a status is a protocol error.
    auto first = status(deadline, {});
    if (!first)
        return std::unexpected(first.error());
    if (*first != "success")
        return refusal(*first);
    FilterReply reply{FilterReply::Kind::Filtered, {}, {}};
    for (;;) {
        auto next = packet(deadline);
        if (!next)
            return std::unexpected(next.error());
        if (!*next)
            break;
        // The limit is checked before appending, so memory never grows past limits.output plus one
        // packet.
        if (reply.content.size() + (*next)->size() > limits.output)
            return broken("the filter process wrote more than " + std::to_string(limits.output) +
                          " bytes");
        reply.content += **next;
    }
    // An empty final list keeps the first status, so "success" stands.
    auto last = status(deadline, *first);
    if (!last)
        return std::unexpected(last.error());
    if (*last != "success")
        return refusal(*last);
    if (auto sent = send_queued(deadline); !sent)
        return std::unexpected(sent.error());
    return reply;
}

// The processes of one command for one repository handle; used by one file
// at a time.
struct Kept {
    std::mutex mutex;
    std::string command;
    std::string directory;
    std::unique_ptr<Process> process;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<git_repository*, std::vector<std::shared_ptr<Kept>>> kept;
};

Registry& registry() {
    // Never destroyed: a detached worker may still end its processes at exit.
    static Registry* const instance = new Registry;
    return *instance;
}

// Returns nothing for handles not registered with keep_filter_processes. Otherwise it finds, or
// adds, the Kept entry for this command and directory.
std::shared_ptr<Kept> kept_for(git_repository* repo, const std::string& command,
                               const std::string& directory) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto found = r.kept.find(repo);
    if (found == r.kept.end())
        return nullptr;
    for (const auto& kept : found->second)
        if (kept->command == command && kept->directory == directory)
            return kept;
    auto kept = std::make_shared<Kept>();
    kept->command = command;
    kept->directory = directory;
    found->second.push_back(kept);
    return kept;
}

} // namespace

LimitsSlot<FilterLimits>& filter_limits_slot() {
    static LimitsSlot<FilterLimits> slot;
    return slot;
}

// Only a Broken exchange drops the process; refusals and missing capabilities keep it for the next
// file. On an unregistered handle, the process lives in a local Kept and ends when that Kept is
// destroyed at return.
FilterReply filter_through_process(git_repository* repo, const std::string& command,
                                   const std::string& directory, FilterDirection direction,
                                   std::string_view path, std::string_view content) {
    const FilterLimits limits = filter_limits();
    std::shared_ptr<Kept> kept = kept_for(repo, command, directory);
    if (!kept) { // a handle that keeps nothing: a process for this file alone
        kept = std::make_shared<Kept>();
        kept->command = command;
        kept->directory = directory;
    }
    std::lock_guard lock(kept->mutex);
    vesk_posix::SigpipeGuard sigpipe_guard;
    if (!kept->process) {
        auto started = Process::start(command, directory, limits);
        if (!started)
            return {FilterReply::Kind::Failed, {}, std::move(started.error().reason)};
        kept->process = std::move(*started);
    }
    Process& process = *kept->process;
    if (!process.offers(direction))
        return {FilterReply::Kind::Unsupported,
                {},
                std::string("the filter process does not ") + name_of(direction)};
    auto reply = process.filter(direction, path, content, limits);
    if (reply)
        return std::move(*reply);
    std::string reason = std::move(reply.error().reason);
    if (std::string text = process.error_text(); !text.empty())
        reason += ": " + text;
    kept->process.reset(); // the next file starts a new one
    return {FilterReply::Kind::Failed, {}, std::move(reason)};
}

void keep_filter_processes(git_repository* repo) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // try_emplace leaves an existing list, and the processes in it, untouched.
    r.kept.try_emplace(repo);
}

// The entries are taken out under the registry lock but ended outside it, so slow shutdowns do not
// block other handles. Locking each Kept first lets a file in progress finish before its process
// is destroyed.
void end_filter_processes(git_repository* repo) {
    std::vector<std::shared_ptr<Kept>> ending;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        auto found = r.kept.find(repo);
        if (found == r.kept.end())
            return;
        ending = std::move(found->second);
        r.kept.erase(found);
    }
    for (const auto& kept : ending) {
        std::lock_guard lock(kept->mutex);
        kept->process.reset();
    }
}

} // namespace git_client
