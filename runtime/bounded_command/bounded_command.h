#pragma once
// Runs a program as a child process with bytes on its standard input, collects
// its standard output up to a limit, and never waits past a time limit.
// No shell is involved; the program is looked up in PATH like execvp does.
// The child's standard error is discarded unless the options say otherwise.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace bounded_command {

// A child that ran to its end.
struct Finished {
    bool success = false;     // exited normally with status 0
    int exit_status = -1;     // its exit status; -1 when a signal ended it
    std::string output;       // everything it wrote to standard output
    std::string error_output; // its standard error, when collected separately
};

// Where the child's standard error goes.
enum class ErrorStream {
    Discard,    // to /dev/null
    Collect,    // into Finished::error_output, under the same limit as the output
    WithOutput, // into the standard output pipe, interleaved as written
};

struct Options {
    std::string working_directory; // empty: the caller's
    // Variables set (a value) or removed (no value) in the child's
    // environment, on top of the caller's.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    ErrorStream error_stream = ErrorStream::Discard;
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

// Runs `program` with `arguments` (argv[1..]). The child gets `input` on
// standard input (then end of file), its own process group, and the default
// SIGPIPE disposition. Output beyond `output_limit` bytes or a run longer than
// `time_limit` kills the child's process group. Once the child has exited, the
// output it left in the pipe is collected and the call returns even if a
// descendant still holds the pipe open.
Result run(const std::string& program, const std::vector<std::string>& arguments,
           std::string_view input, std::size_t output_limit,
           std::chrono::milliseconds time_limit, const Options& options = {});

} // namespace bounded_command
