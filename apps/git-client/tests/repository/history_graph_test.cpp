// The history window read through the commit-graph, compared with git's own
// date-ordered walk on generated histories with merges: with a graph file, a
// split chain, commits the graph does not know, and graphs that do not match
// the repository.

#include "repository/detail/commit_graph.h"
#include "repository/detail/graph_walk.h"
#include "repository/detail/history.h"
#include "repository/detail/open.h"
#include "repository/detail/text.h"
#include "repository/history.h"
#include "repository/open.h"
#include "repository/text.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

namespace git_client {
namespace {

namespace fs = std::filesystem;

using test::GitRepo;

// Writes a history through git fast-import, a part at a time: a main line
// with topic branches merged back (some as octopus merges), commits dated
// before their parents, an old branch, a remote-tracking branch behind main
// and recent work on an old base. Marks carry over between parts.
class HistoryWriter {
public:
    HistoryWriter(const GitRepo& repo, unsigned seed) : repo_(repo), rng_(seed) {}

    void grow(int commits) {
        std::string stream;
        for (int i = 0; i < commits; ++i) {
            const unsigned roll = rng_() % 10;
            if (roll < 2 && topics_.size() < 4) {
                const int base = main_line_.empty() ? 0 : main_line_[rng_() % main_line_.size()];
                topics_.push_back(
                    commit(stream, base ? std::vector<int>{base} : std::vector<int>{}));
            } else if (roll < 4 && !topics_.empty()) {
                int& topic = topics_[rng_() % topics_.size()];
                topic = commit(stream, {topic});
            } else if (roll == 4 && !topics_.empty() && !main_line_.empty()) {
                std::vector<int> parents{main_line_.back()};
                const size_t merged = rng_() % 3 == 0 ? topics_.size() : 1;
                parents.insert(parents.end(), topics_.end() - merged, topics_.end());
                topics_.resize(topics_.size() - merged);
                main_line_.push_back(commit(stream, parents));
            } else {
                main_line_.push_back(commit(stream, main_line_.empty()
                                                        ? std::vector<int>{}
                                                        : std::vector<int>{main_line_.back()}));
            }
        }
        // Recent work on a base from long ago.
        int feature = main_line_[main_line_.size() / 3];
        for (int i = 0; i < 3; ++i)
            feature = commit(stream, {feature});
        reset(stream, "refs/heads/main", main_line_.back());
        reset(stream, "refs/heads/feature", feature);
        reset(stream, "refs/heads/old", main_line_[2]);
        reset(stream, "refs/remotes/origin/main", main_line_[main_line_.size() - 6]);
        reset(stream, "refs/tags/v" + std::to_string(mark_), main_line_[main_line_.size() / 2]);
        for (size_t t = 0; t < topics_.size(); ++t)
            reset(stream, "refs/heads/topic" + std::to_string(t), topics_[t]);
        const std::string marks = (repo_.path() / ".git/marks").string();
        auto r = repo_.git_result({"fast-import", "--quiet", "--force", "--export-marks=" + marks,
                                   "--import-marks-if-exists=" + marks},
                                  stream);
        ASSERT_EQ(r.status, 0) << r.err;
        repo_.git({"reset", "-q", "--hard", "main"});
    }

    // Drops the newest commits of the main line; the next part grows from there.
    void rewind(size_t commits) { main_line_.resize(main_line_.size() - commits); }

private:
    int commit(std::string& stream, const std::vector<int>& parents) {
        const int mark = ++mark_;
        // Some commits are dated two hours before their neighbours; the odd
        // seconds keep every date distinct.
        const long when = 1700000000L + mark * 60L - (rng_() % 15 == 0 ? 7200 - 7 : 0);
        if (parents.empty())
            stream += "reset refs/heads/main\n";
        stream += "commit refs/heads/main\nmark :" + std::to_string(mark) + "\n";
        stream += "committer T <t@example.com> " + std::to_string(when) + " +0000\n";
        stream += "data 2\nc\n";
        for (size_t i = 0; i < parents.size(); ++i)
            stream += (i == 0 ? "from :" : "merge :") + std::to_string(parents[i]) + "\n";
        const std::string content = std::to_string(mark) + "\n";
        stream += "M 644 inline f" + std::to_string(mark % 5) + ".txt\ndata " +
                  std::to_string(content.size()) + "\n" + content + "\n";
        return mark;
    }

    static void reset(std::string& stream, const std::string& ref, int mark) {
        stream += "reset " + ref + "\nfrom :" + std::to_string(mark) + "\n\n";
    }

    const GitRepo& repo_;
    std::mt19937 rng_;
    int mark_ = 0;
    std::vector<int> main_line_;
    std::vector<int> topics_;
};

// git's answer from the objects alone: git trusts a graph without checking it.
std::string git_window(const GitRepo& repo, size_t limit) {
    return repo.git({"-c", "core.commitGraph=false", "rev-list", "--date-order",
                     "-" + std::to_string(limit), "HEAD", "--branches", "--remotes"});
}

std::string history_ids(const GitRepo& repo) {
    auto opened = open_for_operation(repo.path().string());
    EXPECT_TRUE(opened.has_value());
    std::string ids;
    if (opened)
        for (const HistoryEntry& e : read_history(opened->get()))
            ids += e.id + "\n";
    return ids;
}

std::string joined(const std::vector<CommitPtr>& commits) {
    std::string ids;
    for (const CommitPtr& c : commits)
        ids += hex_id(*git_commit_id(c.get())) + "\n";
    return ids;
}

// The walk's own starting points: HEAD and every branch.
std::vector<git_oid> tips_of(const GitRepo& repo) {
    std::istringstream lines(
        repo.git({"rev-parse", "HEAD"}) +
        repo.git({"for-each-ref", "--format=%(objectname)", "refs/heads", "refs/remotes"}));
    std::vector<git_oid> tips;
    for (std::string line; std::getline(lines, line);) {
        git_oid id;
        git_oid_fromstr(&id, line.c_str());
        tips.push_back(id);
    }
    return tips;
}

// The window walked through the graph in `objects`, or the reason it was
// refused.
Result<GraphWindow> walk_graph(git_repository* repo, const std::vector<git_oid>& tips,
                               const fs::path& objects, size_t limit) {
    auto graph = GC_TRY(CommitGraph::open(objects.string()));
    if (!graph)
        return fail("no graph");
    return graph_window(repo, *graph, tips, limit);
}

Result<GraphWindow> walk_graph(const GitRepo& repo) {
    auto opened = GC_TRY(open_for_operation(repo.path().string()));
    return walk_graph(opened.get(), tips_of(repo), repo.path() / ".git/objects", kHistoryWindow);
}

fs::path objects_of(const GitRepo& repo) {
    return repo.path() / ".git/objects";
}

void write_graph(const GitRepo& repo, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"commit-graph", "write", "--reachable"};
    args.insert(args.end(), extra.begin(), extra.end());
    repo.git(args);
}

std::string bytes_of(const fs::path& file) {
    return test::read_file(file);
}

// Puts the checksum of the changed bytes in the trailer, as a writer with a
// bug would: such a file passes every check but the content's own.
std::string with_checksum(std::string bytes) {
    const std::string body = bytes.substr(0, bytes.size() - 20);
    test::RunOptions options;
    options.input = body;
    const std::string hex = test::run({"sha1sum"}, options).out.substr(0, 40);
    git_oid sum;
    git_oid_fromstr(&sum, hex.c_str());
    return body + std::string(reinterpret_cast<const char*>(sum.id), 20);
}

void overwrite(const fs::path& file, const std::string& bytes) {
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    test::write_file(file, bytes);
}

void put_be32(std::string& bytes, size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

// Where a chunk starts, from the file's chunk table.
size_t chunk_offset(const std::string& bytes, const std::string& id) {
    for (size_t entry = 8;; entry += 12) {
        if (bytes.compare(entry, 4, id) == 0) {
            size_t offset = 0;
            for (int i = 0; i < 8; ++i)
                offset = offset << 8 | static_cast<unsigned char>(bytes[entry + 4 + i]);
            return offset;
        }
        if (bytes.compare(entry, 4, std::string(4, '\0')) == 0)
            return 0;
    }
}

struct GraphCase {
    const char* name;
    std::function<void(const GitRepo&, HistoryWriter&)> make;
    // Corrected commit dates let the walk stop near the window; topological
    // levels send it down to the base of recent work on an old branch.
    bool dated = true;
};

TEST(HistoryGraph, WindowThroughTheGraphIsGitsDateOrder) {
    const GraphCase cases[] = {
        {"one graph file",
         [](const GitRepo& repo, HistoryWriter& w) {
             w.grow(1000);
             write_graph(repo);
         }},
        {"topological levels only",
         [](const GitRepo& repo, HistoryWriter& w) {
             w.grow(1000);
             repo.git(
                 {"-c", "commitGraph.generationVersion=1", "commit-graph", "write", "--reachable"});
         },
         false},
        {"split chain",
         [](const GitRepo& repo, HistoryWriter& w) {
             for (int part = 0; part < 3; ++part) {
                 w.grow(340);
                 write_graph(repo, {"--split=no-merge"});
             }
             const std::string chain =
                 bytes_of(objects_of(repo) / "info/commit-graphs/commit-graph-chain");
             EXPECT_EQ(std::count(chain.begin(), chain.end(), '\n'), 3) << chain;
         }},
        {"commits newer than the graph",
         [](const GitRepo& repo, HistoryWriter& w) {
             w.grow(850);
             write_graph(repo);
             w.grow(150);
         }},
        {"history rewritten after the graph",
         [](const GitRepo& repo, HistoryWriter& w) {
             w.grow(950);
             write_graph(repo);
             w.rewind(30);
             w.grow(100);
         }},
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        HistoryWriter writer(repo, 7);
        c.make(repo, writer);
        const std::string expected = git_window(repo, kHistoryWindow);
        auto walked = walk_graph(repo);
        ASSERT_TRUE(walked.has_value()) << walked.error().chain();
        EXPECT_EQ(joined(walked->commits), expected);
        // About 1,000 commits; only those near the window are read.
        if (c.dated) {
            EXPECT_LT(walked->commits_read, 600u);
        }
        EXPECT_EQ(history_ids(repo), expected);
    }
}

TEST(HistoryGraph, AGraphThatDoesNotMatchIsSetAsideAndTheWindowStaysRight) {
    const GraphCase cases[] = {
        {"no graph", [](const GitRepo&, HistoryWriter&) {}},
        {"truncated",
         [](const GitRepo& repo, HistoryWriter&) {
             const fs::path file = objects_of(repo) / "info/commit-graph";
             overwrite(file, bytes_of(file).substr(0, 2000));
         }},
        {"a first parent pointing elsewhere",
         [](const GitRepo& repo, HistoryWriter&) {
             // libgit2 reads a graph of topological levels and trusts it.
             const fs::path file = objects_of(repo) / "info/commit-graph";
             fs::remove(file);
             repo.git(
                 {"-c", "commitGraph.generationVersion=1", "commit-graph", "write", "--reachable"});
             std::string bytes = bytes_of(file);
             auto opened = CommitGraph::open(objects_of(repo).string());
             git_oid head;
             git_oid_fromstr(&head, repo.head_id().c_str());
             const size_t record = chunk_offset(bytes, "CDAT") + **(*opened)->find(head) * 36;
             put_be32(bytes, record + 20, 0);
             overwrite(file, with_checksum(bytes));
         }},
        {"a changed generation",
         [](const GitRepo& repo, HistoryWriter&) {
             const fs::path file = objects_of(repo) / "info/commit-graph";
             std::string bytes = bytes_of(file);
             auto opened = CommitGraph::open(objects_of(repo).string());
             git_oid id;
             git_oid_fromstr(&id, repo.git({"rev-parse", "main~20"}).c_str());
             put_be32(bytes, chunk_offset(bytes, "GDA2") + **(*opened)->find(id) * 4, 1);
             overwrite(file, with_checksum(bytes));
         }},
        {"a chain naming a missing file",
         [](const GitRepo& repo, HistoryWriter& w) {
             fs::remove(objects_of(repo) / "info/commit-graph");
             write_graph(repo, {"--split=no-merge"});
             w.grow(50);
             write_graph(repo, {"--split=no-merge"});
             const fs::path dir = objects_of(repo) / "info/commit-graphs";
             const std::string chain = bytes_of(dir / "commit-graph-chain");
             fs::remove(dir / ("graph-" + chain.substr(0, 40) + ".graph"));
         }},
        {"a chain with a replaced base",
         [](const GitRepo& repo, HistoryWriter& w) {
             fs::remove(objects_of(repo) / "info/commit-graph");
             write_graph(repo, {"--split=no-merge"});
             w.grow(50);
             write_graph(repo, {"--split=no-merge"});
             const fs::path dir = objects_of(repo) / "info/commit-graphs";
             const std::string chain = bytes_of(dir / "commit-graph-chain");
             // A base written for another history, under the listed name.
             GitRepo other;
             HistoryWriter(other, 99).grow(300);
             write_graph(other);
             const fs::path base = dir / ("graph-" + chain.substr(0, 40) + ".graph");
             overwrite(base, bytes_of(objects_of(other) / "info/commit-graph"));
         }},
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        HistoryWriter writer(repo, 11);
        writer.grow(700);
        if (std::string(c.name) != "no graph")
            write_graph(repo);
        c.make(repo, writer);
        EXPECT_FALSE(walk_graph(repo).has_value());
        EXPECT_EQ(history_ids(repo), git_window(repo, kHistoryWindow));
    }
}

// git sets the graph aside where parents are not the objects' own: in a
// shallow clone (the graph came with a copy of the full history) and where
// info/grafts rewrites parents. The window follows git there too.
TEST(HistoryGraph, ShallowAndGraftedHistoriesAreWalkedAsGitWalksThem) {
    const std::pair<const char*, std::function<void(const GitRepo&, const GitRepo&)>> cases[] = {
        {"a shallow clone with the full history's graph",
         [](const GitRepo& origin, const GitRepo& clone) {
             const fs::path graph = objects_of(clone) / "info/commit-graph";
             fs::create_directories(graph.parent_path());
             test::write_file(graph, bytes_of(objects_of(origin) / "info/commit-graph"));
         }},
        {"grafts cutting the main line",
         [](const GitRepo&, const GitRepo& clone) {
             clone.git({"fetch", "-q", "--unshallow"});
             ASSERT_FALSE(fs::exists(clone.path() / ".git/shallow"));
             write_graph(clone);
             test::write_file(clone.path() / ".git/info/grafts",
                              clone.git({"rev-parse", "main~30"}) + "\n");
         }},
    };
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        GitRepo origin;
        HistoryWriter(origin, 5).grow(600);
        write_graph(origin);
        test::TempDir dir;
        const fs::path clone_path = dir / "clone";
        origin.git({"clone", "-q", "--no-local", "--depth", "4", "--no-single-branch",
                    "file://" + origin.path().string(), clone_path.string()});
        GitRepo clone(clone_path);
        ASSERT_TRUE(fs::exists(clone_path / ".git/shallow"));
        make(origin, clone);
        // Each commit with the parents git reads for it.
        const std::string expected = clone.git(
            {"rev-list", "--date-order", "--parents", "-400", "HEAD", "--branches", "--remotes"});
        auto opened = open_for_operation(clone.path().string());
        ASSERT_TRUE(opened.has_value());
        std::string listed;
        for (const HistoryEntry& e : read_history(opened->get())) {
            listed += e.id;
            for (const std::string& parent : e.parents)
                listed += " " + parent;
            listed += "\n";
        }
        EXPECT_EQ(listed, expected);
    }
}

// Every single-byte change of a graph file either makes the graph refused or
// leaves the window exactly as git lists it.
TEST(HistoryGraph, NoSingleByteChangeOfTheGraphGivesAWrongWindow) {
    GitRepo repo;
    HistoryWriter writer(repo, 3);
    writer.grow(30);
    write_graph(repo);
    const size_t limit = 8;
    const std::string expected = git_window(repo, limit);
    const std::string original = bytes_of(objects_of(repo) / "info/commit-graph");
    test::TempDir copy;
    const fs::path file = copy / "info/commit-graph";
    test::write_file(file, original);
    auto opened = open_for_operation(repo.path().string());
    ASSERT_TRUE(opened.has_value());
    const std::vector<git_oid> tips = tips_of(repo);
    size_t accepted = 0;
    for (size_t at = 0; at < original.size(); ++at) {
        std::string bytes = original;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x81);
        {
            // Rewritten in place: truncating makes the file system flush it.
            std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        auto walked = walk_graph(opened->get(), tips, copy.path(), limit);
        if (!walked)
            continue;
        ++accepted;
        ASSERT_EQ(joined(walked->commits), expected) << "byte " << at;
    }
    // Tree ids, the checksum and commits below the window are not read.
    EXPECT_GT(accepted, 0u);
}

} // namespace
} // namespace git_client
