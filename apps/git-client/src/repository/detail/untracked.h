#pragma once
// The untracked files inside untracked folders, listed with a walk of our
// own: libgit2's walk reads the stat data of every file it passes, where a
// folder listing already tells files from folders.

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

namespace git_client {

// Every untracked file below the untracked `folders` ("new/", "a/b/"), as
// git status -uall lists them: ignored files and folders left out (with
// .gitignore files inside the folders, above them, info/exclude and the
// user's excludes file), a folder holding another repository listed as the
// folder ("new/inner/"). Unsorted. Nothing when the rules cannot be read as
// git reads them (core.ignorecase), so that the caller asks libgit2.
std::optional<std::vector<std::string>> untracked_below(git_repository* repo,
                                                        const std::vector<std::string>& folders);

} // namespace git_client
