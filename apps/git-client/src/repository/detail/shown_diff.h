#pragma once
// One file's diff as the window shows it, computed now: what operations that
// act on what the user saw compare against.

#include "repository/untracked_content.h"

#include <git2.h>

#include <string>

namespace git_client {

// The staged or working-tree diff of `path`; for an untracked file its
// content as added lines (a binary file says so; one over the limit gives a
// diff whose only line says how large it is).
Result<FileDiff> shown_file_diff(git_repository* repo, const std::string& path, bool staged);

} // namespace git_client
