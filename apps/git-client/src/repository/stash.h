#pragma once
// Stash entries and the stash operations.

#include "repository/error.h"

#include <cstddef>
#include <string>
#include <vector>

namespace git_client {

struct StashEntry {
    std::string message; // as stored
    std::string branch;  // for "WIP on <branch>: ..." messages, else empty
    size_t index = 0;    // 0 is the newest

    bool operator==(const StashEntry&) const = default;
};

// The branch named by a stash message of the form "WIP on <branch>: ...".
std::string stash_branch(std::string_view message);

// Whether a stash also takes the untracked files (and removes them).
enum class IncludeUntracked : bool { No, Yes };

// Saves the staged and unstaged changes of tracked files as a stash ("WIP"
// when the message is blank), with the untracked files too when asked;
// returns the stash commit's short id.
Result<std::string> save_stash(const std::string& repo_path, const std::string& message,
                               IncludeUntracked untracked = IncludeUntracked::No);

// Applies stash `index` without dropping it and without reinstating the index.
// A merge that conflicts leaves the conflicts for the user and fails naming
// the conflicted files.
Status apply_stash(const std::string& repo_path, size_t index);

// Applies stash `index` and drops it, as git stash pop does; a stash whose
// apply left conflicts stays in the list and the failure names them.
Status pop_stash(const std::string& repo_path, size_t index);

// Removes stash `index` from the list; its changes are gone.
Status drop_stash(const std::string& repo_path, size_t index);

} // namespace git_client
