#pragma once
// Parsed file diffs: display lines grouped into hunks, and the table that
// holds the diff of every changed file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace git_client {

enum class DiffLineKind : std::uint8_t {
    Context = 0,
    Added = 1,
    Removed = 2,
    HunkHeader = 3,
    Meta = 4,
};

struct DiffLine {
    // Without the one-character prefix for added, removed and context lines;
    // the whole line otherwise.
    std::string text;
    std::optional<std::uint32_t> old_line;
    std::optional<std::uint32_t> new_line;
    size_t hunk = 0;
    DiffLineKind kind = DiffLineKind::Context;

    bool operator==(const DiffLine&) const = default;
};

struct DiffHunk {
    std::string heading;
    // Identifies the hunk's lines as shown (header included): equal digests
    // mean the same text.
    std::uint64_t digest = 0;
    size_t first_line = 0; // index of the hunk's own HunkHeader line
    size_t end_line = 0;   // one past the hunk's last line
    std::uint32_t old_start = 1;
    std::uint32_t new_start = 1;

    bool operator==(const DiffHunk&) const = default;
};

// Files larger than this are not diffed for display, only counted; untracked
// ones are not read.
inline constexpr std::uint64_t kLargeFileLimit = 4u << 20;

// A change too large to list line by line: the sizes of its sides (0 for a
// side that does not exist) and its line counts.
struct LargeChange {
    std::uint64_t old_size = 0;
    std::uint64_t new_size = 0;
    std::uint32_t added = 0;
    std::uint32_t removed = 0;
    bool approximate = false;

    bool operator==(const LargeChange&) const = default;
};

struct FileDiff {
    std::string path;
    std::string language;
    std::vector<DiffLine> lines;
    std::vector<DiffHunk> hunks;
    std::optional<std::string> old_path;
    bool is_new = false;
    bool is_deleted = false;
    bool is_binary = false;
    // The work-tree file of an unmerged path against the index's "ours"
    // side: it shows the conflict, and has no hunks to stage or discard.
    bool is_conflicted = false;
    // A submodule's change (the commit checked out in it): staged whole.
    bool is_submodule = false;
    // A merge's combined diff against this many parents: each line's text
    // starts with its column of marks, one per parent, and it has nothing
    // to stage. 0 for an ordinary diff.
    std::uint8_t combined_parents = 0;
    // Set when the diff was not computed for display: the file is too large.
    std::optional<LargeChange> large;
    // Identifies every line of the diff as shown.
    std::uint64_t digest = 0;

    // Whether the diff is staged, unstaged or discarded only as a whole, with
    // no hunks or lines to pick: a conflict, a submodule, a staged rename.
    bool whole_only() const {
        return is_conflicted || is_submodule || old_path.has_value() || combined_parents > 0 ||
               large.has_value();
    }

    bool operator==(const FileDiff&) const = default;
};

// (path, staged): staged is true for HEAD-to-index diffs, false for
// index-to-working-tree diffs (unstaged and untracked files).
struct DiffKey {
    std::string path;
    bool staged = false;

    bool operator==(const DiffKey&) const = default;
};

struct DiffKeyHash {
    size_t operator()(const DiffKey& key) const noexcept {
        return std::hash<std::string>{}(key.path) ^ (key.staged ? 0x9e3779b97f4a7c15ull : 0);
    }
};

using DiffTable = std::unordered_map<DiffKey, FileDiff, DiffKeyHash>;

// The diff stored under (path, staged), or null.
const FileDiff* find_diff(const DiffTable& table, std::string_view path, bool staged);

// Parses one file's unified-diff text. Accepts any text: unrecognised lines
// outside a hunk are dropped, unreadable hunk ranges start at 1. Inside a
// hunk, as many lines as its header counts are content whatever they start
// with ("--- x" is a removed line there).
FileDiff parse_file_diff(std::string_view path, std::string_view language, std::string_view text);

// The syntax key of a path: the lower-cased extension of its last component,
// or the component itself when it has none ("Makefile").
std::string language_key(std::string_view path);

// The diff as unified-diff text, lines as parsed: added, removed and
// context lines with their one-character prefix, every other line whole.
std::string diff_text(const FileDiff& diff);

// A large file's counts are those it was counted with.
std::uint32_t count_added(const FileDiff& diff);
std::uint32_t count_removed(const FileDiff& diff);

} // namespace git_client
