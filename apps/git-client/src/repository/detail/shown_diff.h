#pragma once
// One file's diff as the window shows it, computed now: what operations that
// act on what the user saw compare against.

#include "repository/staging.h"
#include "repository/untracked_content.h"

#include <git2.h>

#include <string>

namespace git_client {

// The staged or working-tree diff of `path`; for an untracked file its
// content as added lines (a binary file says so; one over the limit gives a
// diff whose only line says how large it is).
Result<FileDiff> shown_file_diff(git_repository* repo, const std::string& path, bool staged);

// The position in `now` (a file's current diff on one side) of the hunk the
// user was shown as hunk `hunk`: the same hunk, word for word, wherever
// another program's edit has moved it in the list; a failure when it is gone.
Result<size_t> shown_hunk_index(const FileDiff& now, const std::string& path, size_t hunk,
                                Shown shown);

} // namespace git_client
