#pragma once
// Runs a program as a child process to its end: bytes on its standard input,
// its standard output (and, if asked, its standard error) collected up to a
// limit, and never a wait past a time limit. No shell is involved; the program
// is looked up in PATH as execvp does.

#include <chrono>
#include <cstddef>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace bounded_command {

// What becomes of the child's standard output or standard error.
enum class Stream {
    Capture,
    Discard,
    Inherit,
    // For standard error only: wherever standard output goes, so that a
    // captured output holds both streams in the order they were written.
    WithOutput,
};

struct Command {
    std::string program;
    std::vector<std::string> arguments; // argv[1..]
    std::optional<std::string> cwd;     // the caller's working directory when unset
    // Changes to the caller's environment: a value sets the variable, nothing
    // removes it.
    std::map<std::string, std::optional<std::string>> environment;
    std::string input; // then end of file
    Stream output = Stream::Capture;
    Stream error_output = Stream::Discard;
    // The most each captured stream may hold.
    std::size_t output_limit = std::numeric_limits<std::size_t>::max();
    std::optional<std::chrono::milliseconds> time_limit; // none when unset
};

// A child that ran to its end.
struct Finished {
    bool success = false; // exited normally with status 0
    int status = -1;      // the exit status, or 128 + the number of the signal that ended it
    std::string output;   // what it wrote to standard output, when captured
    std::string error_output; // what it wrote to standard error, when captured
};

enum class FailureKind {
    NotStarted,     // the program could not be started; see `os_error`
    TimedOut,       // the time limit passed; the child's process group was killed
    OutputTooLarge, // the output limit was exceeded; the child's process group was killed
    Other,          // any other failure of the runner itself
};

struct Failure {
    FailureKind kind = FailureKind::Other;
    std::error_code os_error; // why it did not start (or the runner's own error)

    // The program was not started because it does not exist.
    bool not_found() const {
        return kind == FailureKind::NotStarted && os_error == std::errc::no_such_file_or_directory;
    }
};

using Result = std::expected<Finished, Failure>;

// Runs the command. The child gets its own process group and the default
// SIGPIPE disposition; a captured stream beyond the output limit or a run
// past the time limit kills the group. Once the child has exited, the output
// it left in the pipes is collected and the call returns even if a descendant
// still holds a pipe open.
Result run(const Command& command);

// Runs `program` with `arguments`, `input` on standard input, standard output
// captured and standard error discarded.
Result run(const std::string& program, const std::vector<std::string>& arguments,
           std::string_view input, std::size_t output_limit,
           std::chrono::milliseconds time_limit);

} // namespace bounded_command
