#pragma once
// The checks an operation passes before it is executed against the window's
// repository picture. Each failure's display text is the message the request
// fails with; none of them changes anything.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "actions/operation.h"
#include "repository/error.h"
#include "repository/snapshot.h"

namespace git_client {

// The classes a runtime request may ask for.
inline constexpr int kStateChangingClass = 1;
inline constexpr int kNavigationClass = 2;

// Class 1 serves the local changes (remote ones need the lifecycle path),
// class 2 the navigation; anything else is refused.
Status check_operation_class(int requested_class, const GitClientOperation& op);

// A status entry of the snapshot: its area and index in that area's list.
struct ChangeTarget {
    ChangeArea area = ChangeArea::Staged;
    std::size_t index = 0;
    bool operator==(const ChangeTarget&) const = default;
};

// OpenChange: the area text must be exactly "staged", "unstaged" or
// "untracked", and the path listed in that area (first equal entry).
Result<ChangeTarget> find_open_change(const RepositorySnapshot& snapshot, std::string_view area,
                                      std::string_view path);
// StageFile: among the unstaged entries, else the untracked ones.
Result<ChangeTarget> find_stage_target(const RepositorySnapshot& snapshot, std::string_view path);
// UnstageFile: among the staged entries.
Result<ChangeTarget> find_unstage_target(const RepositorySnapshot& snapshot, std::string_view path);
// DiscardFile: among the unstaged, else the untracked entries, and only in a
// repository on disk.
Result<ChangeTarget> find_discard_target(const RepositorySnapshot& snapshot, std::string_view path,
                                         bool has_repository_path);
// StageHunk, UnstageHunk, DiscardHunk: hunk `hunk` of the file's diff as
// last read (staged or work tree), and with a `header` only while that is
// still its "@@" line; the digest of that hunk, for the repository to check
// against the file as it is now. An untracked file is one hunk, staged whole.
Result<std::optional<std::uint64_t>> check_hunk(const RepositorySnapshot& snapshot,
                                                const DiffTable& diffs, std::string_view path,
                                                bool staged, std::uint64_t hunk,
                                                std::string_view header);
// StageLines, UnstageLines, DiscardLines: the positions a "lines" text names,
// numbers and ranges separated by commas ("2,5-7"), ascending without
// repeats; at least one.
Result<std::vector<std::uint32_t>> parse_line_positions(std::string_view text);
// OpenCommit: the index of the first commit of the history window with this id.
Result<std::size_t> find_commit(const RepositorySnapshot& snapshot, std::string_view id);

// Commit: something staged, and a message that is not blank.
Status check_commit(const RepositorySnapshot& snapshot, std::string_view message);
// AmendCommit: a message that is not blank, a commit to amend, no merge in
// progress, in a repository on disk.
Status check_amend(const RepositorySnapshot& snapshot, std::string_view message,
                   bool has_repository_path);
// CreateBranch: a name that is not blank, in a repository on disk.
Status check_create_branch(std::string_view name, bool has_repository_path);
// PopStash, DropStash: a stash of that index in the list, in a repository on
// disk.
Status check_stash(const RepositorySnapshot& snapshot, std::uint64_t index,
                   bool has_repository_path);
// SaveStash: a repository on disk.
Status check_save_stash(bool has_repository_path);

} // namespace git_client
