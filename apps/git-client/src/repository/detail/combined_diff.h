#pragma once
// A merge's combined diff as git shows it (git show, git diff-tree --cc or
// -c): the paths that differ from every parent, each with the result's lines
// marked against each parent in a column of its own.

#include "repository/error.h"
#include "repository/status.h"
#include "repository/diff.h"

#include <git2.h>

#include <atomic>
#include <span>
#include <vector>

namespace git_client {

struct CombinedFile {
    StatusEntry entry; // additions and deletions count the lines marked + and -
    FileDiff diff;     // combined_parents set; lines carry their column marks
};

// The combined diff of `result` (a merge's tree) against the trees of its
// `parents`. `dense` drops the hunks (and the files left without one) where
// the result took one side as it was, as --cc does; without it every hunk
// that differs from some parent is kept, as -c does. Setting `cancel` makes
// it give up between files with the error "cancelled".
Result<std::vector<CombinedFile>> combined_diff(git_repository* repo, const git_tree* result,
                                                std::span<const git_tree* const> parents,
                                                bool dense,
                                                const std::atomic<bool>* cancel = nullptr);

} // namespace git_client
