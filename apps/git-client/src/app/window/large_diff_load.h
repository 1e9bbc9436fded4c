#pragma once
// A large file's whole diff, read on a worker when the user asks for it
// ("Load anyway"), shown in place of its counts for as long as the snapshot
// still holds the same counted change.

#include "app/window/background.h"
#include "repository/diff.h"
#include "repository/error.h"

#include <cstdint>
#include <optional>

namespace git_client {

struct WindowState;

struct LargeDiffLoad {
    DiffKey key;
    std::uint64_t shown = 0; // the digest of the counted diff it replaces
    Background<Result<FileDiff>> job;
    std::optional<FileDiff> diff; // once read, while not in the window's table
    std::optional<std::string> failure;
};

// Starts reading the whole diff of `path` while its counted diff with
// digest `shown` is the one in the window.
void load_large_diff(WindowState& state, const std::string& path, bool staged,
                     std::uint64_t shown);
// Collects the diff read and puts it in place of the counted one; forgets it
// once the snapshot holds another change for the file. Called every update.
void follow_large_diff(WindowState& state);
bool large_diff_pending(const WindowState& state);
// Before the window's diffs are replaced: takes the whole diff shown back,
// so that it is kept once (follow_large_diff puts it in the new table).
void take_back_large_diff(WindowState& state);

} // namespace git_client
