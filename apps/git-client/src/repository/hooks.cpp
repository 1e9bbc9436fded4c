/*
 * Finds and runs git hooks. The hooks folder is core.hooksPath when set, taken as is when absolute
 * and otherwise joined to the work tree (or the git folder in a bare repository), or else "hooks"
 * in the common git folder. A hook is run only if it is a regular, executable file; otherwise it
 * is skipped as success. It runs through bounded_command with stderr merged into stdout, a time
 * limit and an output limit. Failures become errors that carry the hook's trimmed output, with the
 * exit reason as context.
 */
#include "repository/detail/hooks.h"

#include "repository/detail/config_value.h"
#include "repository/detail/git_handles.h"
#include "repository/text.h"

#include "bounded_command/bounded_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace git_client {

namespace {

using namespace std::chrono_literals;

// Hooks run tests and linters; they get time, but not forever.
constexpr auto kHookTimeLimit = 5min;
// 8 << 20 is 8 MiB; the messages in `ending` repeat both limits as text and must change along with
// them.
constexpr std::size_t kHookOutputLimit = std::size_t(8) << 20;

std::string hooks_folder(git_repository* repo) {
    if (ConfigPtr config = config_snapshot(repo)) {
        Buf configured;
        if (git_config_get_path(&configured.value, config.get(), "core.hooksPath") == 0 &&
            configured.value.size > 0) {
            std::string folder(configured.value.ptr, configured.value.size);
            if (folder.front() == '/')
                return folder;
            const char* base = git_repository_workdir(repo);
            return std::string(base ? base : git_repository_path(repo)) + folder;
        }
    }
    return std::string(git_repository_commondir(repo)) + "hooks";
}

std::string ending(std::string_view name, const bounded_command::Failure& failure) {
    using bounded_command::FailureKind;
    const std::string hook = "the " + std::string(name) + " hook";
    switch (failure.kind) {
    case FailureKind::NotStarted:
        return hook + " could not be started: " + failure.os_error.message();
    case FailureKind::TimedOut:
        return hook + " did not finish within 5 minutes and was stopped";
    case FailureKind::OutputTooLarge:
        return hook + " printed more than 8 MiB and was stopped";
    case FailureKind::Other:
        break;
    }
    return hook + " could not be run: " + failure.os_error.message();
}

} // namespace

std::optional<std::string> find_hook(git_repository* repo, std::string_view name) {
    const std::string path = hooks_folder(repo) + "/" + std::string(name);
    struct stat st;
    // A hook that is missing, is a directory, or lacks the execute permission counts as absent,
    // and run_hook then succeeds without running anything.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK))
        return std::nullopt;
    return path;
}

Status run_hook(git_repository* repo, std::string_view name,
                const std::vector<std::string>& arguments, const HookEnvironment& environment,
                std::string_view input) {
    const std::optional<std::string> hook = find_hook(repo, name);
    if (!hook)
        return {};
    const char* workdir = git_repository_workdir(repo);
    // The hook runs in the work tree, or in the git folder when there is none.
    auto ran = bounded_command::run({.program = *hook,
                                     .arguments = arguments,
                                     .cwd = std::string(workdir ? workdir
                                                                : git_repository_path(repo)),
                                     .environment = environment,
                                     .input = std::string(input),
                                     .error_output = bounded_command::Stream::WithOutput,
                                     .output_limit = kHookOutputLimit,
                                     .time_limit = kHookTimeLimit});
    if (!ran)
        return fail(ending(name, ran.error()));
    if (ran->success)
        return {};
    const std::string reason = "the " + std::string(name) + " hook " +
                               (ran->status > 128 ? "was ended by signal " +
                                                        std::to_string(ran->status - 128)
                                                  : "exited with status " +
                                                        std::to_string(ran->status));
    // When the hook printed something, that output becomes the error message and the status
    // becomes its context.
    const std::string said = lossy_utf8(trim(ran->output));
    if (said.empty())
        return fail(reason);
    return std::unexpected(Error(said, {reason}));
}

std::string hook_path_argument(git_repository* repo, const std::string& path) {
    const std::string_view workdir = view_of(git_repository_workdir(repo));
    // A simple prefix match: with work tree "/w/repo/", the path "/w/repo/src/a.c" becomes
    // "src/a.c". Paths outside the work tree are returned unchanged.
    if (!workdir.empty() && path.starts_with(workdir))
        return path.substr(workdir.size());
    return path;
}

} // namespace git_client
