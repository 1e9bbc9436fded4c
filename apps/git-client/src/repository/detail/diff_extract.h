#pragma once
// Turning a libgit2 diff into parsed file diffs.

#include "repository/detail/git_handles.h"
#include "repository/diff.h"
#include "repository/snapshot.h"

#include <git2.h>

#include <cstdint>

namespace git_client {

// Prints `diff` as a patch, parses every file and stores the results in
// `table` under `staged`; fills the added and removed counts of the matching
// status entries of `snapshot` (staged entries for a staged diff, else the
// unstaged entry, else the untracked one). A print failure stops the
// extraction there. Unless `full`, a file with a side over kLargeFileLimit
// is only counted (see large_diff.h).
// With `reuse`, each file's sources are noted in it, and a file whose
// sources are those of the previous load takes that load's diff.
struct DiffReuse {
    DiffSources* sources = nullptr;
    const PreviousDiffs* previous = nullptr; // null: nothing to take over
    std::int64_t load_started_ns = 0;
};
void extract_diffs(git_repository* repo, git_diff* diff, RepositorySnapshot& snapshot,
                   DiffTable& table, bool staged, bool full = false,
                   const DiffReuse* reuse = nullptr);

// The options of the snapshot's staged (HEAD to index) or working-tree
// (index to working tree, untracked files listed) diff.
git_diff_options snapshot_diff_options(bool staged);

// The work-tree file of the unmerged `path` against the index's "ours" stage
// (against nothing when that side is deleted): the conflict markers show as
// added lines.
Result<FileDiff> conflict_file_diff(git_repository* repo, git_index* index,
                                    const std::string& path);

// Replaces the working-tree diffs of the snapshot's conflicted entries by
// their conflict diffs and fills their counts.
void extract_conflict_diffs(git_repository* repo, RepositorySnapshot& snapshot, DiffTable& table);

// The parsed diff of one patch, filed under its new path (its old path when
// it has none).
Result<FileDiff> parse_patch(git_patch* patch);

// What the diff view shows for a file too large to read for display: one
// line saying how large it is.
FileDiff oversized_file_diff(const std::string& path, std::uint64_t size);

// One file's diff computed now, exactly as the snapshot would show it; with
// `untracked_content` an untracked file's content shows as added lines. A
// file without changes gives a diff without lines. `full`: a large file's
// lines too.
Result<FileDiff> current_file_diff(git_repository* repo, const std::string& path, bool staged,
                                   bool untracked_content, bool full = false);

// The libgit2 diff behind current_file_diff (conflicts aside), limited to
// `path`, and the parsed diff of `path` in it.
Result<DiffPtr> current_git_diff(git_repository* repo, const std::string& path, bool staged,
                                 bool untracked_content);
FileDiff file_diff_of(git_repository* repo, git_diff* diff, const std::string& path, bool staged,
                      bool full = false);

} // namespace git_client
