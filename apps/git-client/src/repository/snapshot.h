#pragma once
// The repository snapshot: the immutable picture of one repository that the
// window draws from, loaded in one pass and replaced whole.

#include "repository/diff.h"
#include "repository/error.h"
#include "repository/history.h"
#include "repository/lanes.h"
#include "repository/merge_state.h"
#include "repository/open.h"
#include "repository/refs.h"
#include "repository/stash.h"
#include "repository/status.h"

#include <cstddef>
#include <unordered_map>
#include <string>
#include <vector>

namespace git_client {

struct RepositorySnapshot {
    std::string name;   // last component of the working directory
    std::string branch; // current branch, "(no commits yet)", "detached @ <id>"
    std::string path;   // working directory; empty when bare
    OperationState operation; // a merge, rebase, … git left in progress
    std::vector<StatusEntry> staged;
    std::vector<StatusEntry> unstaged;
    std::vector<StatusEntry> untracked;
    std::vector<HistoryEntry> history; // newest first
    std::vector<BranchEntry> branches;
    std::vector<TagEntry> tags;
    std::vector<StashEntry> stashes;
    std::vector<RemoteEntry> remotes;
    std::string user_name;
    std::string user_email;
    size_t lane_count = 1;
    // HEAD, the references, the shallow file and the grafts the history was
    // read for.
    std::string history_key;

    bool operator==(const RepositorySnapshot&) const = default;
};

// What a load's diffs were made from: each file's sources (its sides' blob
// ids, or the index side's id and the work-tree file's stat data) and the
// attributes and configuration files that steered diffing.
struct DiffSources {
    std::unordered_map<DiffKey, std::string, DiffKeyHash> by_file;
    std::string environment;
};

struct Loaded {
    RepositorySnapshot snapshot;
    DiffTable diffs;
    DiffSources sources;
};

// The last load's diffs, which the next load takes over for the files whose
// sources are unchanged.
struct PreviousDiffs {
    const DiffTable* diffs = nullptr;
    const DiffSources* sources = nullptr;
};

// Loads the repository discovered at or above `path`. Only a missing
// repository fails; every other failure leaves its fields empty. When
// `previous` was loaded from the same HEAD, references, shallow file and
// grafts, its history window, labels and lane count are taken over instead
// of walked again; the status is always read anew, and the diffs of files
// whose sources are those of `previous_diffs` are taken over. A history
// walked again holds at most `history_limit` commits.
Result<Loaded> load_snapshot(const std::string& path, const RepositorySnapshot* previous = nullptr,
                             size_t history_limit = kHistoryWindow,
                             const PreviousDiffs* previous_diffs = nullptr);

// The newest `limit` commits of the history of the repository at or above
// `path`, with their labels, as a snapshot holds them; a window of more
// commits begins with the commits of a smaller one.
struct HistoryWindow {
    std::vector<HistoryEntry> history;
    std::string history_key; // as RepositorySnapshot::history_key
};
Result<HistoryWindow> load_history(const std::string& path, size_t limit);

// The full id of the commit `revision` (an id, a unique prefix of one, or a
// reference name) names in the repository at or above `path`.
Result<std::string> resolve_commit(const std::string& path, const std::string& revision);

// Recomputes the lane layout of the snapshot's history, stores each row's
// lane in its entry and the lane count in the snapshot.
LaneLayout refresh_lanes(RepositorySnapshot& snapshot);

} // namespace git_client
