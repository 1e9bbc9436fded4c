#pragma once
// Branches, tags and remotes as listed by the snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

struct BranchEntry {
    std::string name; // short name; "origin/main" form for remote-tracking branches
    std::string tip;  // short id of the target; empty when symbolic
    std::optional<std::string> upstream;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    bool is_current = false;
    bool is_remote = false;

    bool operator==(const BranchEntry&) const = default;
};

struct TagEntry {
    std::string name;
    std::string target; // short id of what refs/tags/<name> resolves to
    std::optional<std::string> message;

    bool operator==(const TagEntry&) const = default;
};

struct RemoteEntry {
    std::string name;
    std::string url; // as it may be shown: a password in it is masked

    bool operator==(const RemoteEntry&) const = default;
};

} // namespace git_client
