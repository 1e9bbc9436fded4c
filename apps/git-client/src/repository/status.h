#pragma once
// Status entries: which files differ between HEAD, the index and the
// working tree.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace git_client {

enum class ChangeArea : std::uint8_t { Staged = 0, Unstaged = 1, Untracked = 2 };

enum class ChangeKind : std::uint8_t {
    Added = 0,
    Modified = 1,
    Deleted = 2,
    Renamed = 3,
    Untracked = 4,
    Conflicted = 5,
    TypeChanged = 6, // a file became a symbolic link or the reverse
};

// "A", "M", "D", "R", "?", "U" or "T".
std::string_view change_letter(ChangeKind kind);

struct StatusEntry {
    std::string path;
    std::optional<std::string> old_path;
    std::uint32_t additions = 0;
    std::uint32_t deletions = 0;
    ChangeArea area = ChangeArea::Staged;
    ChangeKind kind = ChangeKind::Modified;

    bool operator==(const StatusEntry&) const = default;
};

struct StatusLists {
    std::vector<StatusEntry> staged;
    std::vector<StatusEntry> unstaged;
    std::vector<StatusEntry> untracked;
};

} // namespace git_client
