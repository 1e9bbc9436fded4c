#pragma once
// The resource tree the application publishes: the repository with its view
// and repository actions, and collections of changes, commits, branches,
// tags, stashes and remotes.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "repository/snapshot.h"
#include "settings/view_settings.h"
#include "vesk_actions/resource.h"

namespace git_client {

// How many children each collection publishes, counted from the start.
inline constexpr std::size_t kMaxChangeResources = 48;
inline constexpr std::size_t kMaxCommitResources = 48;
inline constexpr std::size_t kMaxBranchResources = 32;
inline constexpr std::size_t kMaxTagResources = 32;
inline constexpr std::size_t kMaxStashResources = 24;
inline constexpr std::size_t kMaxRemoteResources = 16;
inline constexpr std::size_t kMaxCommitFileResources = 16;

// A name as it appears inside an id: two lowercase hex digits per byte.
std::string hex_name(std::string_view name);

// "staged", "unstaged" or "untracked".
std::string_view area_text(ChangeArea area);

// What the window knows of the history beyond the snapshot: the results of
// the search under way, and the changed files of the commits it has read.
struct HistoryResources {
    std::optional<std::string> query; // set while a search is shown
    std::span<const HistoryEntry> results;
    // The files commit `id` changed, when they have been read; null otherwise.
    std::function<const std::vector<StatusEntry>*(std::string_view id)> files_of;
};

// The tree for `snapshot` (nullptr while no repository is open, which gives
// an empty list) with the view-setting actions labelled after `stored`.
// While a search is shown, a "git_client.search" collection lists its results.
std::vector<vesk_actions::Resource> build_resources(const RepositorySnapshot* snapshot,
                                                    const ViewSettings& stored,
                                                    const HistoryResources& history = {});

} // namespace git_client
