#include "repository/detail/graph_walk.h"

#include "repository/detail/parent_overrides.h"
#include "repository/detail/text.h"
#include "repository/text.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <queue>
#include <unordered_map>

namespace git_client {

namespace {

// Commits outside the graph sit above every commit in it.
constexpr std::uint64_t kOutsideGraph = std::numeric_limits<std::uint64_t>::max() - 1;
// Deeper than any generation: nothing has been walked yet.
constexpr std::uint64_t kNothingWalked = std::numeric_limits<std::uint64_t>::max();
// Topological levels stop growing here.
constexpr std::uint64_t kLevelMax = 0x3FFFFFFF;

struct Node {
    git_oid id{};
    std::int64_t time = 0;
    std::uint64_t generation = kOutsideGraph;
    std::optional<std::uint32_t> position;    // in the graph
    std::vector<std::uint32_t> graph_parents; // positions, for a commit in the graph
    CommitPtr commit;                         // the object, once read
    std::vector<size_t> parents;              // nodes, once walked
    // 0: not reached; otherwise 1 + the children reached but not yet listed.
    unsigned indegree = 0;
    std::uint64_t ready_order = 0;
    bool queued = false;
    bool tip = false;
    bool walked = false;
    bool verified = false;
    bool ready = false;
    bool candidate = false;
    bool compared = false; // its time took part in choosing what to list
};

std::string hex(const git_oid& id) {
    return hex_id(id);
}

class Walk {
public:
    // Without a graph every commit is read from its object, with the
    // parents `overrides` gives it where it names it.
    Walk(git_repository* repo, const CommitGraph* graph, const ParentOverrides* overrides)
        : repo_(repo), graph_(graph), overrides_(overrides) {}

    Result<GraphWindow> run(std::span<const git_oid> tips, size_t limit);

private:
    Result<size_t> node_for_id(const git_oid& id);
    Result<size_t> node_at(std::uint32_t position);
    Result<size_t> add_graph_node(const git_oid& id, std::uint32_t position);
    Status check_generation(const Node& node, std::span<const std::uint64_t> parents) const;
    Status check_unwalked(const Node& node) const;
    Status walk_parents(size_t n);
    Status deepen(std::uint64_t depth);
    Status verify(Node& node);
    void make_ready(size_t n);
    void make_candidate(size_t n);

    // Highest generation first, then newest.
    struct ByGeneration {
        const std::deque<Node>* nodes;
        bool operator()(size_t a, size_t b) const {
            const Node& x = (*nodes)[a];
            const Node& y = (*nodes)[b];
            return x.generation != y.generation ? x.generation < y.generation : x.time < y.time;
        }
    };
    // Newest first, then in the order they became ready.
    struct ByTime {
        const std::deque<Node>* nodes;
        bool operator()(size_t a, size_t b) const {
            const Node& x = (*nodes)[a];
            const Node& y = (*nodes)[b];
            return x.time != y.time ? x.time < y.time : x.ready_order > y.ready_order;
        }
    };

    git_repository* repo_;
    const CommitGraph* graph_;
    const ParentOverrides* overrides_;
    std::deque<Node> nodes_;
    std::unordered_map<git_oid, size_t, OidHash, OidEqual> index_;
    std::priority_queue<size_t, std::vector<size_t>, ByGeneration> to_walk_{ByGeneration{&nodes_}};
    // Commits with every walked child listed, above the walked depth.
    std::priority_queue<size_t, std::vector<size_t>, ByTime> ready_{ByTime{&nodes_}};
    // The same below it: their count of children may not be complete.
    std::priority_queue<size_t, std::vector<size_t>, ByTime> candidates_{ByTime{&nodes_}};
    // Every commit reachable from an active tip with a generation of at
    // least depth_ has been walked, so its count of unlisted children is
    // complete.
    std::uint64_t depth_ = kNothingWalked;
    std::vector<size_t> tips_by_generation_; // highest first; the first activated_ are walked
    size_t activated_ = 0;
    std::uint64_t ready_counter_ = 0;
    size_t walked_count_ = 0;
};

Result<size_t> Walk::add_graph_node(const git_oid& id, std::uint32_t position) {
    GraphCommit record = GC_TRY(graph_->commit_at(position));
    Node node;
    node.id = id;
    node.time = record.time;
    node.generation = record.generation;
    node.position = position;
    node.graph_parents = std::move(record.parents);
    nodes_.push_back(std::move(node));
    index_.emplace(id, nodes_.size() - 1);
    return nodes_.size() - 1;
}

Result<size_t> Walk::node_at(std::uint32_t position) {
    const git_oid id = graph_->id_at(position);
    if (auto it = index_.find(id); it != index_.end())
        return it->second;
    return add_graph_node(id, position);
}

Result<size_t> Walk::node_for_id(const git_oid& id) {
    if (auto it = index_.find(id); it != index_.end())
        return it->second;
    if (graph_)
        if (auto position = GC_TRY(graph_->find(id)))
            return add_graph_node(id, *position);
    git_commit* raw = nullptr;
    int rc = git_commit_lookup(&raw, repo_, &id);
    CommitPtr commit(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "cannot read commit " + hex(id)));
    Node node;
    node.id = id;
    node.time = git_commit_time(commit.get());
    node.commit = std::move(commit);
    nodes_.push_back(std::move(node));
    index_.emplace(id, nodes_.size() - 1);
    return nodes_.size() - 1;
}

// A commit's generation follows from its parents' exactly as git computes
// it; a graph that says otherwise is not the repository's.
Status Walk::check_generation(const Node& node, std::span<const std::uint64_t> parents) const {
    std::uint64_t highest = 0;
    for (std::uint64_t g : parents)
        highest = std::max(highest, g);
    const std::uint64_t expected =
        graph_->corrected_dates() ? std::max(static_cast<std::uint64_t>(node.time), highest + 1)
                                  : std::min(highest + 1, kLevelMax);
    if (highest == kOutsideGraph || node.generation != expected)
        return fail("commit-graph: generation of " + hex(node.id) + " does not match");
    return {};
}

// The generation of a commit the walk stopped at, from its parents' records:
// a wrong one could have kept the walk above commits that belong in the
// window.
Status Walk::check_unwalked(const Node& node) const {
    std::vector<std::uint64_t> generations;
    for (std::uint32_t position : node.graph_parents)
        generations.push_back(GC_TRY(graph_->commit_at(position)).generation);
    return check_generation(node, generations);
}

// Counts the commit as an unlisted child of each parent and queues the
// parents.
Status Walk::walk_parents(size_t n) {
    std::vector<size_t> parents;
    if (nodes_[n].position) {
        for (std::uint32_t position : std::vector<std::uint32_t>(nodes_[n].graph_parents))
            parents.push_back(GC_TRY(node_at(position)));
    } else if (const std::vector<git_oid>* replaced =
                   overrides_ ? overrides_->find(nodes_[n].id) : nullptr) {
        for (const git_oid& id : std::vector<git_oid>(*replaced))
            parents.push_back(GC_TRY(node_for_id(id)));
    } else {
        git_commit* commit = nodes_[n].commit.get();
        const unsigned count = git_commit_parentcount(commit);
        for (unsigned i = 0; i < count; ++i)
            parents.push_back(GC_TRY(node_for_id(*git_commit_parent_id(commit, i))));
    }
    Node& node = nodes_[n];
    if (node.position) {
        std::vector<std::uint64_t> generations;
        for (size_t p : parents)
            generations.push_back(nodes_[p].generation);
        GC_TRY(check_generation(node, generations));
    }
    for (size_t p : parents) {
        Node& parent = nodes_[p];
        parent.indegree = parent.indegree ? parent.indegree + 1 : 2;
        if (!parent.queued) {
            parent.queued = true;
            to_walk_.push(p);
        }
    }
    node.parents = std::move(parents);
    node.walked = true;
    ++walked_count_;
    return {};
}

// Lowers the walked depth to `depth`: activates the tips at or above it and
// counts the children of every commit down to it.
Status Walk::deepen(std::uint64_t depth) {
    if (depth >= depth_)
        return {};
    depth_ = depth;
    for (; activated_ < tips_by_generation_.size(); ++activated_) {
        const size_t n = tips_by_generation_[activated_];
        if (nodes_[n].generation < depth_)
            break;
        if (!nodes_[n].queued) {
            nodes_[n].queued = true;
            to_walk_.push(n);
        }
    }
    while (!to_walk_.empty() && nodes_[to_walk_.top()].generation >= depth_) {
        const size_t n = to_walk_.top();
        to_walk_.pop();
        GC_TRY(walk_parents(n));
    }
    return {};
}

void Walk::make_ready(size_t n) {
    nodes_[n].ready = true;
    nodes_[n].compared = true;
    nodes_[n].ready_order = ready_counter_++;
    ready_.push(n);
}

void Walk::make_candidate(size_t n) {
    if (nodes_[n].candidate)
        return;
    nodes_[n].candidate = true;
    nodes_[n].compared = true;
    candidates_.push(n);
}

Status Walk::verify(Node& node) {
    if (node.verified)
        return {};
    node.verified = true;
    if (!node.commit) {
        git_commit* raw = nullptr;
        int rc = git_commit_lookup(&raw, repo_, &node.id);
        node.commit.reset(raw);
        if (rc < 0)
            return std::unexpected(git_failure(rc, "cannot read commit " + hex(node.id)));
    }
    if (!node.position)
        return {};
    const git_commit* commit = node.commit.get();
    bool same = git_commit_time(commit) == node.time &&
                git_commit_parentcount(commit) == node.graph_parents.size();
    for (size_t i = 0; same && i < node.graph_parents.size(); ++i) {
        const git_oid expected = graph_->id_at(node.graph_parents[i]);
        same = git_oid_equal(git_commit_parent_id(commit, static_cast<unsigned>(i)), &expected);
    }
    if (!same)
        return fail("commit-graph: " + hex(node.id) + " differs from its object");
    return {};
}

Result<GraphWindow> Walk::run(std::span<const git_oid> tips, size_t limit) {
    for (const git_oid& id : tips) {
        // A tip's time decides when the walk turns to it, so it is read from
        // the object up front.
        const size_t n = GC_TRY(node_for_id(id));
        GC_TRY(verify(nodes_[n]));
        if (nodes_[n].tip)
            continue;
        nodes_[n].tip = true;
        nodes_[n].indegree = 1;
        tips_by_generation_.push_back(n);
        make_candidate(n);
    }
    std::stable_sort(
        tips_by_generation_.begin(), tips_by_generation_.end(),
        [&](size_t a, size_t b) { return nodes_[a].generation > nodes_[b].generation; });

    std::vector<size_t> listed;
    while (listed.size() < limit) {
        // A candidate has no unlisted child among the walked commits, but
        // may have one above the walked depth. Only when it is newer than
        // every ready commit is the walk taken down to it to find out.
        if (!candidates_.empty()) {
            const size_t c = candidates_.top();
            if (nodes_[c].generation >= depth_) {
                candidates_.pop();
                nodes_[c].candidate = false;
                if (nodes_[c].indegree == 1 && !nodes_[c].ready)
                    make_ready(c);
                continue;
            }
            if (ready_.empty() || nodes_[c].time >= nodes_[ready_.top()].time) {
                GC_TRY(deepen(nodes_[c].generation));
                continue;
            }
        }
        if (ready_.empty())
            break;
        const size_t n = ready_.top();
        ready_.pop();
        if (!nodes_[n].walked)
            return fail("commit-graph walk listed an unwalked commit");
        listed.push_back(n);
        for (size_t p : nodes_[n].parents) {
            if (--nodes_[p].indegree != 1)
                continue;
            if (nodes_[p].generation >= depth_)
                make_ready(p);
            else
                make_candidate(p);
        }
    }

    GraphWindow window;
    window.commits_read = walked_count_;
    for (Node& node : nodes_) {
        if (node.walked || node.compared)
            GC_TRY(verify(node));
        if (!node.walked && node.position && (node.queued || node.tip))
            GC_TRY(check_unwalked(node));
    }
    window.commits.reserve(listed.size());
    for (size_t n : listed)
        window.commits.push_back(std::move(nodes_[n].commit));
    return window;
}

} // namespace

Result<GraphWindow> graph_window(git_repository* repo, const CommitGraph& graph,
                                 std::span<const git_oid> tips, size_t limit) {
    Walk walk(repo, &graph, nullptr);
    return walk.run(tips, limit);
}

Result<GraphWindow> object_window(git_repository* repo, const ParentOverrides& overrides,
                                  std::span<const git_oid> tips, size_t limit) {
    Walk walk(repo, nullptr, &overrides);
    return walk.run(tips, limit);
}

} // namespace git_client
