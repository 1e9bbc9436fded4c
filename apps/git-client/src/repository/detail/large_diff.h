#pragma once
// Changes too large to diff for display. A line diff of a 50 MB file with
// every line changed takes git some 360 MB; the snapshot does not run one on
// a side over kLargeFileLimit. It counts the file's added and removed lines
// from line hashes instead, holding one side at a time, and shows the counts
// until the user asks for the diff itself.

#include "repository/detail/fnv.h"
#include "repository/diff.h"

#include <git2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

// The hashes of a text's lines in order, each line with its line end, fed
// in pieces of any size.
class LineHashes {
public:
    void feed(std::string_view bytes);
    // The hashes, the last line included when it has no line end.
    std::vector<std::uint64_t> finish();

private:
    std::vector<std::uint64_t> hashes_;
    Fnv1a current_;
    bool open_ = false;
};

struct LineCounts {
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    // The lines were too rearranged to count within the time allowed; every
    // line outside the common start and end is counted as changed.
    bool approximate = false;

    bool operator==(const LineCounts&) const = default;
};

// The added and removed lines of a shortest edit from `before` to `after`
// (the counts of any minimal line diff, which git's diff finds in all but
// contrived cases).
LineCounts count_line_changes(std::span<const std::uint64_t> before,
                              std::span<const std::uint64_t> after);

// A size for people: "52.9 MB".
std::string megabytes(std::uint64_t size);

// The size of the regular file `path` of the work tree; nothing for a path
// outside it, a symbolic link or anything else that is not a regular file.
std::optional<std::uint64_t> worktree_file_size(git_repository* repo, std::string_view path);

// The diff of a large change as it is shown in place of its lines: no
// hunks, one note ("Large diff (52.9 MB) — +1000 −20, not shown"; "binary,
// not shown"), `large` set. `digest` still has to be set by the caller.
FileDiff counted_file_diff(const std::string& path, const LargeChange& large, bool binary);

// When a side of `delta` is larger than kLargeFileLimit (after the clean
// filter for a work-tree side), the file's diff as the snapshot shows it:
// no lines, the sizes and the counts; nothing otherwise. `workdir`: the
// delta's new side is the work tree.
std::optional<FileDiff> large_change(git_repository* repo, const git_diff_delta& delta,
                                     bool workdir);

} // namespace git_client
