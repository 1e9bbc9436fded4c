#pragma once
// Child processes: a program started with its standard streams, working
// directory, environment and process group chosen, owned until it is reaped.
// No shell is involved; a program name without "/" is looked up in PATH as
// execvp does.

#include "posix/fd.h"

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vesk_posix {

// What one of the child's standard streams is connected to.
struct Stream {
    enum class Kind { Inherit, Null, Descriptor };
    Kind kind = Kind::Inherit;
    int fd = -1; // for Descriptor: the caller's descriptor, copied into the child

    static Stream inherit() { return {}; }
    static Stream null() { return {Kind::Null, -1}; }
    static Stream to(const Fd& fd) { return {Kind::Descriptor, fd.get()}; }
};

enum class ProcessGroup {
    Parent,     // stays in the caller's process group
    Own,        // leads a new group: signals reach what it starts too
    NewSession, // leads a new session without a controlling terminal
};

struct Spawn {
    std::string program;
    std::vector<std::string> arguments; // argv[1..]
    std::optional<std::string> cwd;     // the caller's working directory when unset
    // Changes to the caller's environment: a value sets the variable, nothing
    // removes it.
    std::map<std::string, std::optional<std::string>> environment;
    Stream input, output, error_output;
    ProcessGroup group = ProcessGroup::Parent;
    // The child receives SIGTERM when the thread that started it ends
    // (also when the whole caller crashes).
    bool end_with_parent = false;
};

// A started child. Destroying one that has not been reaped kills it (with
// its group when it leads one) and reaps it.
class [[nodiscard]] Child {
public:
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // Readable once the child has ended; invalid where the kernel offers no
    // process descriptors.
    const Fd& exit_notice() const { return exit_notice_; }

    // Reaps the child if it has ended; true once it has.
    bool try_wait();
    // Waits for the child to end; its status().
    int wait();
    // SIGKILL to the child, and to its group when it leads one.
    void kill() const;
    // SIGTERM (to the group when the child leads one), up to `grace` to end,
    // then SIGKILL; reaps it. Its status().
    int stop(std::chrono::milliseconds grace);

    // After reaping: the exit status, or 128 + the number of the signal
    // that ended it.
    int status() const;
    // After reaping: it exited normally with status 0.
    bool succeeded() const;

private:
    friend std::expected<Child, std::error_code> spawn(const Spawn& spec);
    Child(pid_t pid, bool leads_group);
    void signal(int number) const;

    pid_t pid_ = -1;
    bool leads_group_ = false;
    bool reaped_ = false;
    int wait_status_ = 0;
    Fd exit_notice_;
};

// Where exec would find `program` (PATH searched as execvp searches it): the
// first candidate that is an executable regular file, or nothing.
std::optional<std::string> find_program(const std::string& program);

// Starts the program. Fails with the reason exec gave (no_such_file_or_directory
// for a program that does not exist) or the reason setting the child up failed.
std::expected<Child, std::error_code> spawn(const Spawn& spec);

} // namespace vesk_posix
