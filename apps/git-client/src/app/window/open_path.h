#pragma once
// Paths typed on the open-repository page: "~" expansion, completion of
// folder names, and why a path does not open as a repository.

#include "repository/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace git_client {

// "~" and "~/…" name the home folder ($HOME); any other text is kept.
std::string expand_home(std::string_view typed);

// The inverse for showing a path: the home folder written as "~".
std::string home_relative(const std::string& path);

struct PathCompletion {
    std::string text;                    // the input's new text
    std::vector<std::string> candidates; // the folder names that fit, when more than one
};

// Completes the last part of `typed` (after "~" expansion) to the folders
// whose names start with it: one folder gives its path with a trailing "/";
// several give their longest common start and are listed, sorted. Folders
// whose names start with "." only fit a part that starts with ".". Relative
// paths are taken from the working directory.
PathCompletion complete_path(std::string_view typed);

// Why `path` (already expanded) did not load: it does not exist, is not a
// folder, has no repository at or above it, or the repository found there
// cannot be opened (then with the causes of `load_error`). The home folder
// is written "~".
std::string not_a_repository_reason(const std::string& path, const Error& load_error);

} // namespace git_client
