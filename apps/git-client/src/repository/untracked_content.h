#pragma once
// The content of an untracked file for the diff view, read on demand: a
// snapshot lists untracked files without reading them.

#include "repository/diff.h"
#include "repository/error.h"

#include <cstdint>
#include <string>

namespace git_client {

// Untracked files larger than this are not read for display.
inline constexpr std::uint64_t kUntrackedContentLimit = 4u << 20;

// The diff that adds untracked file `path` of the repository at `repo_path`:
// its lines as added lines (a binary file says so; one over the limit gives a
// diff whose only line says how large it is).
Result<FileDiff> untracked_file_diff(const std::string& repo_path, const std::string& path);

} // namespace git_client
