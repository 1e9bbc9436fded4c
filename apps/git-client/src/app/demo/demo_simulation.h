#pragma once
// Simulated staging and commits on the demonstration repository, which exists
// only in memory. Each call changes the snapshot only; the window then selects
// the first change again.

#include "repository/snapshot.h"
#include "transport/remote_worker.h"

#include <cstdint>
#include <string_view>

namespace git_client {

// Moves one entry between the staged and the working-tree lists (a staged
// entry is unstaged, an unstaged or untracked one staged; untracked entries
// become Added). An index beyond its list does nothing.
void demo_toggle_stage(RepositorySnapshot& snapshot, ChangeArea area, std::size_t index);
void demo_stage_all(RepositorySnapshot& snapshot);
void demo_unstage_all(RepositorySnapshot& snapshot);

// Records a commit of every staged entry at the front of the history; the
// caller has made sure entries are staged and the message is not blank.
void demo_commit(RepositorySnapshot& snapshot, std::string_view message, std::int64_t now);

// The id of the next simulated commit: history length × 503 + 2576 in
// lower-case hex, seven digits.
std::string demo_commit_id(std::size_t history_length);

// The remote buttons on the sample: push clears the current branch's ahead
// count, pull its behind count, fetch changes nothing.
void demo_remote(RepositorySnapshot& snapshot, RemoteKind kind);

} // namespace git_client
