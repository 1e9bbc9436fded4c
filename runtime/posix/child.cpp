/*
 * Starts a program as a child with chosen streams, directory, environment and process group, and
 * tracks it until reaped. spawn builds every string and pointer array in prepare before fork; the
 * child then runs become, which sets signals, group, streams and directory and tries each exec
 * candidate. A report pipe carries an errno back if that fails, and end of file on it means exec
 * happened. Child holds the pid, whether signals also go to its group, the wait status and, where
 * available, a process descriptor; an unreaped Child is killed and reaped when destroyed.
 */
#include "posix/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

extern char** environ;

namespace vesk_posix {

namespace {

// Everything the child needs, made before fork: between fork and exec the
// child makes only async-signal-safe calls.
struct Prepared {
    std::vector<std::string> candidates; // what exec tries, in order
    // Owns the strings argv and envp point into; it must not change after pointers_to runs.
    std::vector<std::string> argument_storage;
    std::vector<std::string> environment_storage;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// The paths execvp would try for `program`, in its order.
std::vector<std::string> exec_candidates(const std::string& program) {
    if (program.empty())
        return {};
    if (program.find('/') != std::string::npos)
        return {program};
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/bin:/usr/bin";
    std::vector<std::string> candidates;
    for (;;) {
        const std::size_t colon = dirs.find(':');
        std::string_view dir = dirs.substr(0, colon);
        // An empty PATH entry means the current directory: for PATH '/x:' and program p, the
        // candidates are /x/p then p.
        candidates.push_back(dir.empty() ? program : std::string(dir) + "/" + program);
        if (colon == std::string_view::npos)
            break;
        dirs.remove_prefix(colon + 1);
    }
    return candidates;
}

std::vector<std::string>
environment_of(const std::map<std::string, std::optional<std::string>>& changes) {
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        // Every inherited variable named in changes is dropped, set or removed alike, before the
        // set ones are added, so no name appears twice.
        if (!changes.contains(std::string(entry.substr(0, entry.find('=')))))
            entries.emplace_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (value)
            entries.push_back(name + "=" + *value);
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

Prepared prepare(const Spawn& spec) {
    Prepared p;
    p.candidates = exec_candidates(spec.program);
    p.argument_storage.push_back(spec.program);
    p.argument_storage.insert(p.argument_storage.end(), spec.arguments.begin(),
                              spec.arguments.end());
    p.environment_storage = environment_of(spec.environment);
    p.argv = pointers_to(p.argument_storage);
    p.envp = pointers_to(p.environment_storage);
    return p;
}

[[noreturn]] void report_and_exit(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// The child's side of spawn, up to exec.
[[noreturn]] void become(const Spawn& spec, const Prepared& p, int report, pid_t parent) {
    // The blocked mask and the SIGPIPE disposition copied from the parent would survive exec, so
    // both are reset.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &default_action, nullptr);

    if (spec.group == ProcessGroup::Own && ::setpgid(0, 0) != 0)
        report_and_exit(report, errno);
    if (spec.group == ProcessGroup::NewSession && ::setsid() < 0)
        report_and_exit(report, errno);
    if (spec.end_with_parent) {
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
            report_and_exit(report, errno);
        // The parent may have died before prctl took effect; the pid saved before fork catches
        // that.
        if (::getppid() != parent)
            ::_exit(127); // the parent is gone already
    }

    const Stream* streams[3] = {&spec.input, &spec.output, &spec.error_output};
    int sources[3] = {-1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        if (streams[i]->kind == Stream::Kind::Descriptor) {
            sources[i] = streams[i]->fd;
            if (sources[i] < 0)
                report_and_exit(report, EBADF);
        } else if (streams[i]->kind == Stream::Kind::Null) {
            sources[i] = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (sources[i] < 0)
                report_and_exit(report, errno);
        }
    }
    // A source that is itself 0, 1 or 2 moves away first, so that no copy
    // overwrites a source still to be copied.
    for (int i = 0; i < 3; ++i) {
        // Example: input from 1 and output from 0. Copying input onto 0 first would destroy the
        // output source, so each such source first moves to 3 or above.
        if (sources[i] >= 0 && sources[i] <= 2 && sources[i] != i) {
            sources[i] = ::fcntl(sources[i], F_DUPFD_CLOEXEC, 3);
            if (sources[i] < 0)
                report_and_exit(report, errno);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (sources[i] < 0)
            continue;
        // A source already in place only loses close-on-exec, since dup2 of a descriptor onto
        // itself changes nothing.
        const int rc = sources[i] == i ? ::fcntl(i, F_SETFD, 0) : ::dup2(sources[i], i);
        if (rc < 0)
            report_and_exit(report, errno);
    }
    if (spec.cwd && ::chdir(spec.cwd->c_str()) != 0)
        report_and_exit(report, errno);

    // As execvp does: ENOENT and ENOTDIR try the next candidate, EACCES is remembered and also
    // moves on, and any other error stops. If no other error was met, one denied candidate makes
    // the result EACCES.
    int error = ENOENT;
    bool denied = false;
    for (const std::string& candidate : p.candidates) {
        ::execve(candidate.c_str(), p.argv.data(), p.envp.data());
        if (errno == EACCES) {
            denied = true;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            error = errno;
            break;
        }
    }
    report_and_exit(report, denied && error == ENOENT ? EACCES : error);
}

} // namespace

// Follows the same search but takes the first regular file this process may execute, without
// running it.
std::optional<std::string> find_program(const std::string& program) {
    for (const std::string& candidate : exec_candidates(program)) {
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Child::Child(pid_t pid, bool leads_group) : pid_(pid), leads_group_(leads_group) {
#ifdef SYS_pidfd_open
    // Without a descriptor here, callers fall back to polling every 10 ms.
    exit_notice_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
}

// The moved-from object gets pid -1, so its destructor neither kills nor waits.
Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), leads_group_(other.leads_group_), reaped_(other.reaped_),
      wait_status_(other.wait_status_), exit_notice_(std::move(other.exit_notice_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        // The current child moves into a temporary, which kills and reaps it if unreaped, before
        // this object takes over.
        Child gone(std::move(*this));
        pid_ = std::exchange(other.pid_, -1);
        leads_group_ = other.leads_group_;
        reaped_ = other.reaped_;
        wait_status_ = other.wait_status_;
        exit_notice_ = std::move(other.exit_notice_);
    }
    return *this;
}

Child::~Child() {
    if (pid_ > 0 && !reaped_) {
        kill();
        wait();
    }
}

void Child::signal(int number) const {
    // Once reaped, the pid may be reused by another process, so nothing is sent.
    if (pid_ <= 0 || reaped_)
        return;
    if (leads_group_)
        ::kill(-pid_, number);
    ::kill(pid_, number);
}

void Child::kill() const {
    signal(SIGKILL);
}

bool Child::try_wait() {
    if (reaped_ || pid_ <= 0)
        return reaped_;
    pid_t r;
    do {
        r = ::waitpid(pid_, &wait_status_, WNOHANG);
    } while (r < 0 && errno == EINTR);
    reaped_ = r == pid_;
    return reaped_;
}

int Child::wait() {
    if (!reaped_ && pid_ > 0) {
        while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    return status();
}

int Child::stop(std::chrono::milliseconds grace) {
    signal(SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!try_wait() && std::chrono::steady_clock::now() < deadline) {
        // Without a process descriptor, look again shortly.
        pollfd notice{exit_notice_.get(), POLLIN, 0};
        ::poll(&notice, exit_notice_.valid() ? 1 : 0, 10);
    }
    if (!reaped_)
        kill();
    return wait();
}

int Child::status() const {
    if (WIFEXITED(wait_status_))
        return WEXITSTATUS(wait_status_);
    // Death by SIGTERM, for example, gives 128 plus its number; any other state gives -1.
    if (WIFSIGNALED(wait_status_))
        return 128 + WTERMSIG(wait_status_);
    return -1;
}

bool Child::succeeded() const {
    return reaped_ && WIFEXITED(wait_status_) && WEXITSTATUS(wait_status_) == 0;
}

std::expected<Child, std::error_code> spawn(const Spawn& spec) {
    Prepared prepared = prepare(spec);
    auto report = make_pipe();
    if (!report)
        return std::unexpected(report.error());
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::unexpected(last_error());
    if (pid == 0)
        become(spec, prepared, report->write.get(), parent);
    // Dropping the parent's write end lets the read below end at end of file once the child execs
    // or exits.
    report->write.reset();
    // Any group mode but Parent makes the child lead a group, so signals also go to -pid.
    Child child(pid, spec.group != ProcessGroup::Parent);
    // The report pipe closes on exec; before that, the child writes why it
    // could not get there.
    int error = 0;
    ssize_t n;
    do {
        n = ::read(report->read.get(), &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    // A full int means setup or exec failed; the child has exited with 127 and is reaped here.
    if (n == static_cast<ssize_t>(sizeof error)) {
        child.wait();
        return std::unexpected(std::error_code(error, std::generic_category()));
    }
    return child;
}

} // namespace vesk_posix
