#pragma once
// The repository's commit-graph: a single file or a chain of files, read
// through memory maps. Every read is bounds-checked; a record that points
// outside the graph is an error, never a wrong answer.

#include "repository/commit_graph_file.h"
#include "repository/error.h"

#include <git2.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

struct GraphCommit {
    std::int64_t time = 0; // commit time, seconds since the epoch
    // Grows strictly from parent to child: the corrected commit date when
    // every file of the graph has one, else the topological level.
    std::uint64_t generation = 0;
    std::vector<std::uint32_t> parents; // graph positions, in order
};

class CommitGraph {
public:
    // The graph of the object directory `objects_dir`: "info/commit-graph",
    // else the chain listed in "info/commit-graphs/commit-graph-chain".
    // Nothing when neither exists; an error when a file is malformed or the
    // files of a chain do not belong together.
    static Result<std::optional<CommitGraph>> open(const std::string& objects_dir);

    std::uint32_t size() const { return size_; }
    // True when generations are corrected commit dates.
    bool corrected_dates() const { return corrected_dates_; }

    // The graph position of a commit; nothing when the graph does not hold
    // it, an error when the id list around its place is damaged.
    Result<std::optional<std::uint32_t>> find(const git_oid& id) const;
    // `position` < size().
    git_oid id_at(std::uint32_t position) const;
    Result<GraphCommit> commit_at(std::uint32_t position) const;

private:
    struct Layer {
        GraphFile file;
        std::uint32_t first = 0; // graph position of the file's first commit
    };

    explicit CommitGraph(std::vector<Layer> layers);
    const Layer& layer_of(std::uint32_t position) const;

    std::vector<Layer> layers_; // base first
    std::uint32_t size_ = 0;
    bool corrected_dates_ = false;
};

} // namespace git_client
