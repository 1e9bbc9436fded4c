#pragma once
// Hooks: the programs a repository has git run at points of its operations
// (before a commit, on its message, after it, before a push).

#include "repository/error.h"

#include <git2.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

// Variables set (a value) or removed (no value) for a hook, on top of this
// program's environment.
using HookEnvironment = std::map<std::string, std::optional<std::string>>;

// The executable hook `name`: in core.hooksPath (a relative one taken from
// the work tree) when set, else in the repository's hooks folder; nothing
// when there is none or it cannot be run.
std::optional<std::string> find_hook(git_repository* repo, std::string_view name);

// Runs hook `name` if the repository has one, in the work tree (the git
// directory of a bare repository), with `arguments`, `environment` and
// `input`, and a time limit. A hook that fails, cannot be started or does not
// finish stops the operation: the error's text is what the hook printed
// (standard output and error in order), else says how it ended.
Status run_hook(git_repository* repo, std::string_view name,
                const std::vector<std::string>& arguments, const HookEnvironment& environment,
                std::string_view input = {});

// `path` relative to the work tree when it lies inside it, as git names the
// files it hands to hooks; unchanged otherwise.
std::string hook_path_argument(git_repository* repo, const std::string& path);

} // namespace git_client
