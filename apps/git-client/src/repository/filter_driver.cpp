/*
 * Adds git's "filter" attribute drivers to libgit2 as a custom filter. check runs once per file:
 * it reads filter.<name>.process, .clean or .smudge and .required from a config snapshot, and
 * hands libgit2 a heap-allocated Driver as payload. open_stream then builds a CommandStream that
 * buffers all content. On close it runs either a one-shot sh command or the long-running filter
 * process and writes the result to the next stream. cleanup frees the Driver.
 * register_filter_driver must run before libgit2 loads filter lists that should include it.
 */
#include "repository/detail/filter_driver.h"

#include "repository/detail/config_value.h"
#include "repository/detail/filter_process.h"
#include "repository/detail/git_handles.h"
#include "repository/text.h"

#include "bounded_command/bounded_command.h"

#include <git2/sys/filter.h>

#include <expected>
#include <new>
#include <optional>

namespace git_client {

namespace {

// What check() found for one file: the command to run and how to fail.
struct Driver {
    std::string name;
    std::string process; // a long-running process, preferred when configured
    std::string command; // else the single command for this direction
    // When set, a missing command or a failed run becomes an error rather than unchanged content.
    bool required = false;
    bool clean = true; // clean (to the object database), else smudge
};

// Stores the text as libgit2's last error, so it reaches whoever called the filtering operation,
// and returns the failure code.
int report(const std::string& text) {
    git_error_set_str(GIT_ERROR_FILTER, text.c_str());
    return -1;
}

// The path as one shell word, as git writes it for "%f".
std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '!')
            out += std::string("'\\") + c + "'";
        else
            out += c;
    }
    return out + "'";
}

// The command with "%f" replaced by the quoted path and "%%" by "%".
std::string expand(std::string_view command, std::string_view path) {
    std::string out;
    for (size_t i = 0; i < command.size(); ++i) {
        if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == 'f') {
            out += shell_quoted(path);
            ++i;
        } else if (command[i] == '%' && i + 1 < command.size() && command[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += command[i];
        }
    }
    return out;
}

std::string failure_text(const Driver& driver, std::string_view path) {
    return std::string(path) + ": " + (driver.clean ? "clean" : "smudge") + " filter '" +
           driver.name + "' failed";
}

// attr_values[0] holds the value of the "filter" attribute. Only a string value (filter=name)
// selects a driver; set, unset or unspecified attributes pass through.
int check(git_filter*, void** payload, const git_filter_source* source, const char** attr_values) {
    const char* name = attr_values[0];
    if (git_attr_value(name) != GIT_ATTR_VALUE_STRING)
        return GIT_PASSTHROUGH;
    git_config* raw = nullptr;
    if (int rc = git_repository_config_snapshot(&raw, git_filter_source_repo(source)); rc < 0)
        return rc;
    ConfigPtr config(raw);
    Driver driver;
    driver.name = name;
    // Content going into the object database is cleaned; content going out to the work tree is
    // smudged.
    driver.clean = git_filter_source_mode(source) == GIT_FILTER_TO_ODB;
    const std::string prefix = "filter." + driver.name + ".";
    driver.required = config_flag(config.get(), prefix + "required", false);
    driver.process = config_value(config.get(), prefix + "process").value_or(std::string());
    // A configured process wins, and the single command is looked up only when there is none.
    if (driver.process.empty())
        driver.command = config_value(config.get(), prefix + (driver.clean ? "clean" : "smudge"))
                             .value_or(std::string());
    if (driver.process.empty() && driver.command.empty()) {
        if (driver.required)
            return report(failure_text(driver, view_of(git_filter_source_path(source))));
        return GIT_PASSTHROUGH; // no command: content passes unchanged, as in git
    }
    *payload = new (std::nothrow) Driver(std::move(driver));
    if (!*payload) {
        git_error_set_oom();
        return -1;
    }
    return 0;
}

// Collects everything written to it, runs the command on it when closed and
// hands the result on.
struct CommandStream {
    // base is the first member; each callback casts the git_writestream pointer it gets back to
    // the whole CommandStream.
    git_writestream base{};
    git_writestream* next = nullptr;
    const Driver* driver = nullptr;
    git_repository* repo = nullptr;
    std::string path;
    std::string directory;
    std::string input;
};

// Only buffers: nothing reaches the next stream until close, because the command needs the whole
// content at once.
int stream_write(git_writestream* s, const char* buffer, size_t length) {
    auto* stream = reinterpret_cast<CommandStream*>(s);
    stream->input.append(buffer, length);
    return 0;
}

// The driver's result for `input`, or why there is none (possibly empty).
std::expected<std::string, std::string> run_command(const Driver& driver, const std::string& path,
                                                    const std::string& directory,
                                                    std::string& input) {
    // The command runs under sh with the configured output size and time limits. A non-zero exit
    // returns trimmed standard error, which may be empty.
    const FilterLimits limits = filter_limits();
    bounded_command::Command command{.program = "sh",
                                     .arguments = {"-c", expand(driver.command, path)},
                                     .cwd = directory,
                                     .input = std::move(input),
                                     .error_output = bounded_command::Stream::Capture,
                                     .output_limit = limits.output,
                                     .time_limit = limits.time};
    auto ran = bounded_command::run(command);
    input = std::move(command.input); // passed on as it was when the driver fails
    if (ran && ran->success)
        return std::move(ran->output);
    if (ran)
        return std::unexpected(std::string(trim(ran->error_output)));
    switch (ran.error().kind) {
    case bounded_command::FailureKind::TimedOut:
        return std::unexpected("it did not finish in time");
    case bounded_command::FailureKind::OutputTooLarge:
        return std::unexpected("it wrote more than " + std::to_string(limits.output) + " bytes");
    default:
        return std::unexpected("it could not be run");
    }
}

// A refusal, a missing capability and a broken process all become an error carrying the process's
// reason.
std::expected<std::string, std::string> run_process(const CommandStream& stream) {
    const Driver& driver = *stream.driver;
    FilterReply reply = filter_through_process(
        stream.repo, driver.process, stream.directory,
        driver.clean ? FilterDirection::Clean : FilterDirection::Smudge, stream.path, stream.input);
    if (reply.kind == FilterReply::Kind::Filtered)
        return std::move(reply.content);
    return std::unexpected(std::move(reply.reason));
}

int stream_close(git_writestream* s) {
    auto* stream = reinterpret_cast<CommandStream*>(s);
    const Driver& driver = *stream->driver;
    auto filtered = driver.process.empty()
                        ? run_command(driver, stream->path, stream->directory, stream->input)
                        : run_process(*stream);
    // A required driver's failure reads, for example, "a.bin: clean filter 'lfs' failed: it did
    // not finish in time".
    if (!filtered && driver.required) {
        std::string text = failure_text(driver, stream->path);
        if (!filtered.error().empty())
            text += ": " + filtered.error();
        return report(text);
    }
    // An optional driver that fails leaves the content as it was, as in git.
    const std::string& result = filtered ? *filtered : stream->input;
    // If the write fails, next is not closed and the failure code goes back to libgit2.
    if (int rc = stream->next->write(stream->next, result.data(), result.size()); rc < 0)
        return rc;
    return stream->next->close(stream->next);
}

void stream_free(git_writestream* s) {
    delete reinterpret_cast<CommandStream*>(s);
}

// The command runs in the work-tree root, or in the git directory of a bare repository.
int open_stream(git_writestream** out, git_filter*, void** payload, const git_filter_source* source,
                git_writestream* next) {
    auto* stream = new (std::nothrow) CommandStream;
    if (!stream) {
        git_error_set_oom();
        return -1;
    }
    stream->base.write = stream_write;
    stream->base.close = stream_close;
    stream->base.free = stream_free;
    stream->next = next;
    stream->driver = static_cast<const Driver*>(*payload);
    stream->path = view_of(git_filter_source_path(source));
    git_repository* repo = git_filter_source_repo(source);
    stream->repo = repo;
    const char* workdir = git_repository_workdir(repo);
    stream->directory = workdir ? workdir : git_repository_path(repo);
    *out = &stream->base;
    return 0;
}

void cleanup(git_filter*, void* payload) {
    delete static_cast<Driver*>(payload);
}

git_filter make_filter() {
    git_filter filter = GIT_FILTER_INIT;
    // The pattern asks libgit2 to pass the value of the "filter" attribute to check in
    // attr_values[0].
    filter.attributes = "filter=*";
    filter.check = check;
    filter.stream = open_stream;
    filter.cleanup = cleanup;
    return filter;
}

// A static object, because libgit2 keeps the pointer for as long as the filter stays registered.
git_filter driver_filter = make_filter();

constexpr const char* kFilterName = "driver";

} // namespace

int register_filter_driver() {
    return git_filter_register(kFilterName, &driver_filter, GIT_FILTER_DRIVER_PRIORITY);
}

// Loads the filters for the to-database direction and reports whether this driver is among them. A
// list that fails to load also counts as having one, so callers treat the file as filtered.
bool has_driver_filter(git_repository* repo, const std::string& path) {
    git_filter_list* raw = nullptr;
    int rc = git_filter_list_load(&raw, repo, nullptr, path.c_str(), GIT_FILTER_TO_ODB,
                                  GIT_FILTER_DEFAULT);
    FilterListPtr filters(raw);
    if (rc < 0)
        return true; // a driver that refuses to load counts as one
    return filters && git_filter_list_contains(filters.get(), kFilterName);
}

} // namespace git_client
