#include "bounded_command/bounded_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

extern char** environ;

namespace bounded_command {

namespace {

using Clock = std::chrono::steady_clock;

std::unexpected<Failure> failure(FailureKind kind, int error = 0) {
    return std::unexpected(Failure{kind, std::error_code(error, std::generic_category())});
}

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(std::exchange(other.fd_, -1));
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A pipe whose ends are close-on-exec and never 0, 1 or 2, so that the
// child's dup2 onto those numbers always yields inheritable copies.
bool make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    for (int& fd : fds) {
        if (fd <= 2) {
            int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            ::close(fd);
            fd = moved;
        }
    }
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return read_end.open() && write_end.open();
}

bool set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Blocks SIGPIPE for the calling thread while stdin is fed to a child that
// may have stopped reading; a SIGPIPE raised meanwhile is consumed.
class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&set_);
        sigaddset(&set_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
        sigset_t pending;
        sigpending(&pending);
        was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard() {
        if (!was_pending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                timespec zero{};
                sigtimedwait(&set_, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t set_{};
    sigset_t previous_{};
    bool was_pending_ = false;
};

// The running child; killed with its process group and reaped unless it was
// reaped already.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {
#ifdef SYS_pidfd_open
        pidfd_.reset(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
#endif
    }
    ~Child() {
        if (!reaped_) {
            kill_group();
            int status = 0;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pidfd() const { return pidfd_.get(); }
    void kill_group() const {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
    }
    // Reaps the child if it has ended; true once it has.
    bool poll_exit() {
        if (reaped_)
            return true;
        int status = 0;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            status_ = status;
        }
        return reaped_;
    }
    bool success() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }
    int exit_status() const { return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

private:
    pid_t pid_;
    Fd pidfd_;
    bool reaped_ = false;
    int status_ = 0;
};

struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    bool ok = false;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // `stderr_fd` < 0 sends standard error to /dev/null.
    int prepare(int stdin_fd, int stdout_fd, int stderr_fd, const std::string& directory) {
        sigset_t empty, defaults;
        sigemptyset(&empty);
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        if (int e = posix_spawn_file_actions_adddup2(&actions, stdin_fd, 0))
            return e;
        if (int e = posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1))
            return e;
        if (int e = stderr_fd >= 0
                        ? posix_spawn_file_actions_adddup2(&actions, stderr_fd, 2)
                        : posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0))
            return e;
        if (!directory.empty())
            if (int e = posix_spawn_file_actions_addchdir_np(&actions, directory.c_str()))
                return e;
        if (int e = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP |
                                                              POSIX_SPAWN_SETSIGMASK |
                                                              POSIX_SPAWN_SETSIGDEF))
            return e;
        if (int e = posix_spawnattr_setpgroup(&attributes, 0))
            return e;
        if (int e = posix_spawnattr_setsigmask(&attributes, &empty))
            return e;
        return posix_spawnattr_setsigdefault(&attributes, &defaults);
    }
};

int millis_until(Clock::time_point deadline) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 60'000 ? 60'000 : static_cast<int>(left);
}

enum class ReadOutcome { More, End, Wait, Error, TooLarge };

ReadOutcome read_some(int fd, std::string& output, std::size_t limit) {
    char buffer[16384];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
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

// The caller's environment with `changes` applied, as "NAME=value" strings.
std::vector<std::string> child_environment(const Options& options) {
    std::vector<std::string> entries;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        bool changed = false;
        for (const auto& change : options.environment)
            changed = changed || change.first == name;
        if (!changed)
            entries.emplace_back(entry);
    }
    for (const auto& [name, value] : options.environment)
        if (value)
            entries.push_back(name + "=" + *value);
    return entries;
}

// One pipe the child writes into and what was read from it.
struct Collected {
    Fd read_end;
    std::string* text = nullptr;
};

} // namespace

Result run(const std::string& program, const std::vector<std::string>& arguments,
           std::string_view input, std::size_t output_limit,
           std::chrono::milliseconds time_limit, const Options& options) {
    const auto deadline = Clock::now() + time_limit;

    Fd stdin_read, stdin_write, stdout_read, stdout_write, stderr_read, stderr_write;
    if (!make_pipe(stdin_read, stdin_write) || !make_pipe(stdout_read, stdout_write))
        return failure(FailureKind::Other, errno);
    if (options.error_stream == ErrorStream::Collect && !make_pipe(stderr_read, stderr_write))
        return failure(FailureKind::Other, errno);
    const int stderr_fd = options.error_stream == ErrorStream::WithOutput ? stdout_write.get()
                          : options.error_stream == ErrorStream::Collect  ? stderr_write.get()
                                                                          : -1;

    std::vector<std::string> argv_storage;
    argv_storage.reserve(arguments.size() + 1);
    argv_storage.push_back(program);
    argv_storage.insert(argv_storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    if (!options.environment.empty()) {
        env_storage = child_environment(options);
        for (auto& e : env_storage)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    SigpipeGuard sigpipe_guard;
    pid_t pid = -1;
    {
        SpawnSetup setup;
        if (int e = setup.prepare(stdin_read.get(), stdout_write.get(), stderr_fd,
                                  options.working_directory))
            return failure(FailureKind::Other, e);
        if (int e = posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                 argv.data(), envp.empty() ? environ : envp.data()))
            return failure(FailureKind::NotStarted, e);
    }
    Child child(pid);
    stdin_read.reset();
    stdout_write.reset();
    stderr_write.reset();
    if (!set_nonblocking(stdin_write.get()))
        return failure(FailureKind::Other, errno);

    Finished finished;
    Collected streams[2] = {{std::move(stdout_read), &finished.output},
                            {std::move(stderr_read), &finished.error_output}};
    for (Collected& stream : streams)
        if (stream.read_end.open() && !set_nonblocking(stream.read_end.get()))
            return failure(FailureKind::Other, errno);

    std::size_t written = 0;
    if (input.empty())
        stdin_write.reset();
    bool exited = false;

    while (true) {
        exited = exited || child.poll_exit();
        if (exited) {
            // What the child wrote is already in the pipes; a descendant that
            // keeps a pipe open is not waited for.
            for (Collected& stream : streams) {
                while (stream.read_end.open() && Clock::now() < deadline) {
                    ReadOutcome r = read_some(stream.read_end.get(), *stream.text, output_limit);
                    if (r == ReadOutcome::TooLarge)
                        return failure(FailureKind::OutputTooLarge);
                    if (r == ReadOutcome::Error)
                        return failure(FailureKind::Other, errno);
                    if (r != ReadOutcome::More)
                        break;
                }
            }
            break;
        }
        int wait_ms = millis_until(deadline);
        if (wait_ms == 0) {
            child.kill_group();
            return failure(FailureKind::TimedOut);
        }
        pollfd fds[4];
        nfds_t count = 0;
        int stream_index[2] = {-1, -1}, in_index = -1;
        for (int k = 0; k < 2; ++k) {
            if (streams[k].read_end.open()) {
                stream_index[k] = static_cast<int>(count);
                fds[count++] = {streams[k].read_end.get(), POLLIN, 0};
            }
        }
        if (stdin_write.open()) {
            in_index = static_cast<int>(count);
            fds[count++] = {stdin_write.get(), POLLOUT, 0};
        }
        if (child.pidfd() >= 0)
            fds[count++] = {child.pidfd(), POLLIN, 0};
        else if (wait_ms > 10)
            wait_ms = 10; // no exit notification: look again shortly
        if (::poll(fds, count, wait_ms) < 0) {
            if (errno == EINTR)
                continue;
            return failure(FailureKind::Other, errno);
        }
        if (in_index >= 0 && fds[in_index].revents) {
            ssize_t n = ::write(stdin_write.get(), input.data() + written, input.size() - written);
            if (n > 0)
                written += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
                stdin_write.reset(); // done, or the child stopped reading
        }
        for (int k = 0; k < 2; ++k) {
            if (stream_index[k] < 0 || !fds[stream_index[k]].revents)
                continue;
            ReadOutcome r = read_some(streams[k].read_end.get(), *streams[k].text, output_limit);
            if (r == ReadOutcome::TooLarge) {
                child.kill_group();
                return failure(FailureKind::OutputTooLarge);
            }
            if (r == ReadOutcome::Error)
                return failure(FailureKind::Other, errno);
            if (r == ReadOutcome::End)
                streams[k].read_end.reset();
        }
    }
    finished.success = child.success();
    finished.exit_status = child.exit_status();
    return finished;
}

} // namespace bounded_command
