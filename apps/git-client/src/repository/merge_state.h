#pragma once
// What git has left in progress in a repository — a merge waiting for its
// commit, a rebase, a cherry-pick — as the window shows it.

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

// "Merging topic", "Rebasing topic", "Cherry-picking 1234567", … ; empty
// when nothing is in progress.
std::string operation_text(const OperationState& state);

// Paths as a list for a message: "a.txt, b.txt".
std::string listed_paths(const std::vector<std::string>& paths);

} // namespace git_client
