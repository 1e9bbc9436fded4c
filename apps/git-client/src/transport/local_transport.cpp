#include "transport/local_transport.h"

#include "repository/detail/network_context.h"
#include "repository/detail/smart_subtransport.h"
#include "repository/text.h"

#include "posix/child.h"
#include "posix/fd.h"
#include "posix/sigpipe.h"
#include "url/url.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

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
// transport; GIT_PROTOCOL because libgit2 speaks protocol version 0 only.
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

// One run of git upload-pack or receive-pack, shared by the subtransport
// (which ends it) and the stream libgit2 reads and writes. Dropping the last
// owner kills the child with everything it started, and reaps it.
class PackProcess {
public:
    static Result<std::shared_ptr<PackProcess>> start(const std::string& path, const char* command,
                                                      std::shared_ptr<TransferGuard> guard);

    Result<std::size_t> read(char* buffer, std::size_t capacity);
    Status write(const char* data, std::size_t length);
    // Ends the child's input and waits for it to end, taking what it still
    // sends (a post-receive hook's messages), as git waits for it.
    Status finish();

private:
    PackProcess(std::string name, vesk_posix::Child child, Fd to_child, Fd from_child, Fd errors,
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
    Fd to_child_;
    Fd from_child_;
    Fd errors_;
    std::shared_ptr<TransferGuard> guard_;
    std::string error_text_;
    std::string ahead_; // output received while writing, not yet read
    std::size_t ahead_offset_ = 0;
};

Result<std::shared_ptr<PackProcess>> PackProcess::start(const std::string& path,
                                                        const char* command,
                                                        std::shared_ptr<TransferGuard> guard) {
    const std::string name = std::string("git ") + command;
    auto input = vesk_posix::make_pipe();
    auto output = vesk_posix::make_pipe();
    auto errors = vesk_posix::make_pipe();
    for (auto* pipe : {&input, &output, &errors})
        if (!*pipe)
            return fail("cannot start " + name + ": " + pipe->error().message());
    vesk_posix::Spawn spawn{.program = "git",
                            // A relative path that looks like an option stays a path.
                            .arguments = {command, path.starts_with("-") ? "./" + path : path},
                            .input = vesk_posix::Stream::to(input->read),
                            .output = vesk_posix::Stream::to(output->write),
                            .error_output = vesk_posix::Stream::to(errors->write),
                            .group = vesk_posix::ProcessGroup::Own,
                            .end_with_parent = true};
    for (const char* variable : kClearedVariables)
        spawn.environment[variable] = std::nullopt;
    auto child = vesk_posix::spawn(spawn);
    if (!child)
        return fail("cannot start " + name + ": " + child.error().message());
    for (const Fd* end : {&input->write, &output->read, &errors->read})
        if (auto e = vesk_posix::set_nonblocking(*end))
            return fail("cannot start " + name + ": " + e.message());
    return std::shared_ptr<PackProcess>(
        new PackProcess(name, std::move(*child), std::move(input->write), std::move(output->read),
                        std::move(errors->read), std::move(guard)));
}

void PackProcess::take_errors() {
    char buffer[4096];
    while (errors_.valid()) {
        ssize_t n = ::read(errors_.get(), buffer, sizeof buffer);
        if (n > 0) {
            guard_->moved(std::size_t(n));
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
    if (ahead == Ahead::Leave || output_index < 0 || !fds[output_index].revents)
        return {};
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(from_child_.get(), buffer, sizeof buffer);
        if (n > 0) {
            guard_->moved(std::size_t(n));
            if (ahead == Ahead::Keep) {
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
    const std::string reason =
        name_ + (status > 128 ? " was ended by signal " + std::to_string(status - 128)
                              : " exited with status " + std::to_string(status));
    const std::string said = lossy_utf8(trim(error_text_));
    if (said.empty())
        return Error(reason);
    return Error(said, {reason});
}

Status PackProcess::ended() {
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
        if (n < 0 && errno == EPIPE) {
            // The child stopped reading: its own account of why is the error.
            to_child_.reset();
            while (!child_.try_wait()) {
                GC_TRY(guard_->check());
                GC_TRY(wait(For::End, Ahead::Keep));
            }
            take_errors();
            if (!child_.succeeded())
                return std::unexpected(failure());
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

Status PackProcess::finish() {
    std::lock_guard lock(mutex_);
    to_child_.reset();
    TransferGuard::OnNetwork on_network(*guard_);
    return ended();
}

class PackStream : public SmartStream {
public:
    explicit PackStream(std::shared_ptr<PackProcess> process) : process_(std::move(process)) {}
    Result<std::size_t> read(char* buffer, std::size_t capacity) override {
        return process_->read(buffer, capacity);
    }
    Status write(const char* data, std::size_t length) override {
        return process_->write(data, length);
    }

private:
    std::shared_ptr<PackProcess> process_;
};

class LocalSubtransport : public SmartSubtransport {
public:
    explicit LocalSubtransport(std::shared_ptr<TransferGuard> guard) : guard_(std::move(guard)) {}

    Result<std::unique_ptr<SmartStream>> action(const std::string& url,
                                                git_smart_service_t service) override {
        auto path = local_remote_path(url);
        if (!path)
            return fail("not a local repository: " + url);
        const char* command = service == GIT_SERVICE_UPLOADPACK_LS ? "upload-pack" : "receive-pack";
        if (process_)
            return fail(std::string("git ") + command + " is already running");
        process_ = GC_TRY(PackProcess::start(*path, command, guard_));
        return std::make_unique<PackStream>(process_);
    }

    // libgit2 closes after the stream is gone, and again when it frees the
    // transport.
    Status close() override {
        auto process = std::move(process_);
        process_.reset();
        if (process)
            return process->finish();
        return {};
    }

private:
    std::shared_ptr<TransferGuard> guard_;
    std::shared_ptr<PackProcess> process_;
};

} // namespace

std::optional<std::string> local_remote_path(std::string_view url) {
    constexpr std::string_view kFile = "file://";
    if (url.starts_with(kFile)) {
        // As libgit2 reads a file URL: an absolute path, or one on "localhost".
        std::string_view rest = url.substr(kFile.size());
        if (rest.starts_with("localhost/"))
            rest.remove_prefix(std::string_view("localhost").size());
        if (!rest.starts_with("/") || rest.size() < 2 || rest[1] == '/')
            return std::nullopt;
        return url::percent_decode(rest);
    }
    if (url.empty() || url.find(':') != std::string_view::npos)
        return std::nullopt;
    const std::string path(url);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return path;
}

int local_transport(git_transport** out, git_remote* owner, git_direction direction) {
    *out = nullptr;
    const char* url = direction == GIT_DIRECTION_PUSH ? git_remote_pushurl(owner) : nullptr;
    if (!url)
        url = git_remote_url(owner);
    if (!url || !local_remote_path(url) || !vesk_posix::find_program("git"))
        return 0;
    return make_smart_transport(
        out, owner, std::make_unique<LocalSubtransport>(current_transfer_guard()), Rpc::Off);
}

} // namespace git_client
