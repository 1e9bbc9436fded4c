#pragma once
// What git has left in progress in a repository — a merge waiting for its
// commit, a rebase, a cherry-pick — and the conflicts it left in the index.

#include "repository/error.h"

#include <git2.h>

#include <cstdint>
#include <string>
#include <vector>

namespace git_client {

enum class Sequence : std::uint8_t {
    None,
    Merge,
    Rebase,
    CherryPick,
    Revert,
    Bisect,
    ApplyPatches,
};

struct OperationState {
    Sequence kind = Sequence::None;
    // What is being merged (branch names, else short ids, joined by ", "),
    // the commit being picked or reverted, or the branch being rebased.
    std::string subject;
    // For a merge: the message the merge commit gets when none is typed,
    // as git commit --no-edit would record it (empty without MERGE_MSG).
    std::string merge_message;

    bool operator==(const OperationState&) const = default;
};

OperationState read_operation_state(git_repository* repo);

// "Merging topic", "Rebasing topic", "Cherry-picking 1234567", … ; empty
// when nothing is in progress.
std::string operation_text(const OperationState& state);

// Paths with conflict entries in the repository's index, in index order.
Result<std::vector<std::string>> conflicted_paths(git_repository* repo);

// Refuses a hunk operation or a discard on an unmerged path: its conflict is
// resolved in the file and the file staged whole.
Status refuse_unmerged(git_repository* repo, const std::string& path);

// Paths as a list for a message: "a.txt, b.txt".
std::string listed_paths(const std::vector<std::string>& paths);

// The commits a merge in progress brings in (MERGE_HEAD, in order).
Result<std::vector<git_oid>> merge_heads(git_repository* repo);

// Ends a merge once its commit exists: the files git removes when it
// commits a merge are gone afterwards.
Status finish_merge(git_repository* repo);

} // namespace git_client
