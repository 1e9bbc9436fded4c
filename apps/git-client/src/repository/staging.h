#pragma once
// Moving changes between the working tree and the index: whole files, single
// hunks (numbered as in the file's FileDiff), or everything. Each call opens
// the repository at `repo_path` and releases it before returning.

#include "repository/error.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace git_client {

// What the user was shown of a file or a hunk: the digest of its diff as
// drawn (FileDiff::digest, DiffHunk::digest). Given one, an operation first
// checks that the current diff still shows exactly that, and otherwise
// changes nothing and fails with Error::is_changed_since_shown().
struct Shown {
    std::uint64_t digest = 0;
};

// Adds the working-tree file to the index, or records its deletion when it
// is gone.
Status stage_file(const std::string& repo_path, const std::string& path);

// Resets the index entry of `path` to HEAD (removes it without commits).
Status unstage_file(const std::string& repo_path, const std::string& path);

// Deletes an untracked file, or restores a tracked one from the index.
// Touches no other path.
Status discard_file(const std::string& repo_path, const std::string& path,
                    std::optional<Shown> shown = std::nullopt);

// Applies hunk `hunk` of the file's working-tree diff to the index, or with
// `unstage` reverses hunk `hunk` of its staged diff in the index. Staging a
// hunk of an untracked file adds the whole file.
Status stage_hunk(const std::string& repo_path, const std::string& path, size_t hunk,
                  bool unstage = false, std::optional<Shown> shown = std::nullopt);
Status unstage_hunk(const std::string& repo_path, const std::string& path, size_t hunk,
                    std::optional<Shown> shown = std::nullopt);

// Reverses hunk `hunk` of the file's working-tree diff in the working tree.
Status discard_hunk(const std::string& repo_path, const std::string& path, size_t hunk,
                    std::optional<Shown> shown = std::nullopt);

// Single lines of hunk `hunk`, named by their position below the hunk's "@@"
// line as drawn (1 is the first line under it); only added and removed lines
// may be named. The result is what git apply gives for the hunk as git add -p
// lets it be edited: staging keeps an unnamed removed line as context and
// drops an unnamed added line; unstaging and discarding, which apply the
// hunk in reverse, keep an unnamed added line and drop an unnamed removed
// one. Lines never change the file's mode. Naming every changed line of a
// new or deleted file is the hunk itself (the file is added or removed).
Status stage_lines(const std::string& repo_path, const std::string& path, size_t hunk,
                   std::span<const std::uint32_t> lines, bool unstage = false,
                   std::optional<Shown> shown = std::nullopt);
Status unstage_lines(const std::string& repo_path, const std::string& path, size_t hunk,
                     std::span<const std::uint32_t> lines,
                     std::optional<Shown> shown = std::nullopt);
Status discard_lines(const std::string& repo_path, const std::string& path, size_t hunk,
                     std::span<const std::uint32_t> lines,
                     std::optional<Shown> shown = std::nullopt);

// Adds every working-tree change, deletions included, to the index.
Status stage_all(const std::string& repo_path);

// Resets the index to HEAD (empties it without commits); the working tree is
// untouched.
Status unstage_all(const std::string& repo_path);

} // namespace git_client
