#pragma once
// Diffs read for the diff view on demand: a snapshot lists untracked files
// without reading them, and counts the lines of large files without diffing
// them.

#include "repository/diff.h"
#include "repository/error.h"

#include <cstdint>
#include <string>

namespace git_client {

// The diff that adds untracked file `path` of the repository at `repo_path`:
// its lines as added lines (a binary file says so; one over the limit gives a
// diff whose only line says how large it is).
Result<FileDiff> untracked_file_diff(const std::string& repo_path, const std::string& path);

// The whole staged or working-tree diff of `path`, a large file's lines
// included.
Result<FileDiff> full_file_diff(const std::string& repo_path, const std::string& path,
                                bool staged);

} // namespace git_client
