// A merge's combined diff compared with git's (git diff-tree --cc and -c) on
// merges made by hand and on seeded random ones: results that mix both
// sides, take one side whole, add lines of their own, lose lines at either
// end or lack a final newline, binary files, and a merge of three parents.

#include "repository/commit_changes.h"
#include "repository/detail/combined_diff.h"
#include "repository/detail/git_handles.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <random>

namespace git_client {
namespace {

using test::GitRepo;

// Our combined diff of `merge` as text, every file in turn.
std::string combined_text(const GitRepo& repo, const std::string& merge, bool dense) {
    ensure_libgit2();
    git_repository* raw_repo = nullptr;
    EXPECT_EQ(git_repository_open(&raw_repo, repo.path().c_str()), 0);
    RepositoryPtr handle(raw_repo);
    git_oid id;
    git_oid_fromstr(&id, merge.c_str());
    git_commit* raw_commit = nullptr;
    EXPECT_EQ(git_commit_lookup(&raw_commit, handle.get(), &id), 0);
    CommitPtr commit(raw_commit);
    std::vector<TreePtr> trees;
    std::vector<const git_tree*> parents;
    for (unsigned i = 0; i < git_commit_parentcount(commit.get()); ++i) {
        git_commit* raw_parent = nullptr;
        EXPECT_EQ(git_commit_parent(&raw_parent, commit.get(), i), 0);
        CommitPtr parent(raw_parent);
        git_tree* raw_tree = nullptr;
        EXPECT_EQ(git_commit_tree(&raw_tree, parent.get()), 0);
        trees.emplace_back(raw_tree);
        parents.push_back(raw_tree);
    }
    git_tree* raw_tree = nullptr;
    EXPECT_EQ(git_commit_tree(&raw_tree, commit.get()), 0);
    TreePtr tree(raw_tree);
    auto files = combined_diff(handle.get(), tree.get(), parents, dense);
    EXPECT_TRUE(files) << files.error().chain();
    std::string text;
    if (files)
        for (const CombinedFile& file : *files)
            text += diff_text(file.diff);
    return text;
}

void expect_as_git(const GitRepo& repo, const std::string& merge) {
    EXPECT_EQ(combined_text(repo, merge, true),
              repo.git({"diff-tree", "--no-commit-id", "--cc", "-p", merge}));
    EXPECT_EQ(combined_text(repo, merge, false),
              repo.git({"diff-tree", "--no-commit-id", "-c", "-p", merge}));
}

// Commits `files` on a new branch `name` from `from`.
void branch_with(GitRepo& repo, const std::string& name, const std::string& from,
                 const std::vector<std::pair<std::string, std::string>>& files) {
    repo.git({"checkout", "-q", "-b", name, from});
    for (const auto& [path, content] : files)
        repo.write(path, content);
    repo.git({"add", "-A"});
    repo.commit(name);
}

// Merges `others` into the checked-out branch with `result` as the merged
// files, however the sides differ.
std::string merge_as(GitRepo& repo, const std::vector<std::string>& others,
                     const std::vector<std::pair<std::string, std::string>>& result) {
    std::vector<std::string> args{"merge", "-q", "--no-commit", "-s", "ours"};
    args.insert(args.end(), others.begin(), others.end());
    repo.git(args);
    for (const auto& [path, content] : result)
        repo.write(path, content);
    repo.git({"add", "-A"});
    return repo.commit("merge");
}

TEST(CombinedDiff, HandMadeMergesMatchGit) {
    GitRepo repo;
    const std::string base = "alpha\nbeta\ngamma\ndelta\nepsilon\nzeta\neta\ntheta\n";
    repo.write("f.txt", base);
    repo.write("g.c", "int main(void)\n{\n\treturn 0;\n}\n");
    repo.write("one-side.txt", "same\n");
    repo.write("bin.dat", std::string("\0\1\2", 3));
    repo.git({"add", "-A"});
    const std::string root = repo.commit("base");
    repo.git({"branch", "-M", "main"});
    branch_with(repo, "left", root,
                {{"f.txt", "ALPHA\nbeta\ngamma\ndelta\nepsilon\nzeta\neta\ntheta\n"},
                 {"g.c", "int main(void)\n{\n\treturn 1;\n}\n"},
                 {"one-side.txt", "left\n"},
                 {"bin.dat", std::string("\0\1\3", 3)}});
    branch_with(repo, "right", root,
                {{"f.txt", "alpha\nbeta\ngamma\ndelta\nepsilon\nzeta\neta\nTHETA\n"},
                 {"g.c", "int main(void)\n{\n\treturn 2;\n}\n"},
                 {"bin.dat", std::string("\0\1\4", 3)}});
    repo.git({"checkout", "-q", "left"});
    // Both ends taken from each side, an evil line, a result of its own,
    // no final newline, a binary file resolved anew.
    const std::string mixed = merge_as(
        repo, {"right"},
        {{"f.txt", "ALPHA\nbeta\ngamma\nnew line\ndelta\nepsilon\nzeta\neta\nTHETA\n"},
         {"g.c", "int main(void)\n{\n\treturn 3;\n}"},
         {"bin.dat", std::string("\0\1\5", 3)}});
    expect_as_git(repo, mixed);

    // One side taken whole: --cc shows nothing, -c shows the hunks.
    repo.git({"checkout", "-q", "-b", "taken", "left~1"});
    repo.git({"reset", "-q", "--hard", "left^1"});
    const std::string taken = merge_as(repo, {"right"}, {{"f.txt", base}});
    expect_as_git(repo, taken);

    // Lines lost at the start and the end, and a deleted file.
    repo.git({"checkout", "-q", "-b", "lost", "left^1"});
    const std::string lost =
        merge_as(repo, {"right"}, {{"f.txt", "gamma\ndelta\nepsilon\nzeta\n"}});
    expect_as_git(repo, lost);

    // Three parents.
    branch_with(repo, "third", root,
                {{"f.txt", "alpha\nbeta\ngamma\nDELTA\nepsilon\nzeta\neta\ntheta\n"}});
    repo.git({"checkout", "-q", "-b", "octopus", "left^1"});
    const std::string octopus = merge_as(
        repo, {"right", "third"},
        {{"f.txt", "ALPHA\nbeta\ngamma\nDELTA\nepsilon\nzeta\neta\nTHETA\nomega\n"}});
    expect_as_git(repo, octopus);

    // What a commit's changes hold: the files --cc lists.
    auto changes = read_commit_changes(repo.path().string(), mixed);
    ASSERT_TRUE(changes) << changes.error().chain();
    EXPECT_TRUE(changes->merge);
    std::vector<std::string> paths;
    for (const StatusEntry& file : changes->combined_files)
        paths.push_back(file.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"bin.dat", "f.txt", "g.c"}));
    EXPECT_TRUE(changes->combined_diffs[0].is_binary);
    // "}" lost its final newline: a line of its own against both parents.
    EXPECT_EQ(changes->combined_files[2].additions, 2u);
    EXPECT_EQ(changes->combined_files[2].deletions, 3u);
}

// Random edits on two sides of a file and a random result: every line of
// the result taken from the base, either side or made up, some dropped.
TEST(CombinedDiff, RandomMergesMatchGit) {
    std::mt19937 random(20261213);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    GitRepo repo;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::string> base;
        for (int i = 0; i < 40; ++i)
            base.push_back("line " + std::to_string(pick(12)));
        auto edited = [&](const std::string& tag) {
            std::vector<std::string> lines;
            for (const std::string& line : base) {
                const int what = pick(10);
                if (what == 0)
                    continue;
                lines.push_back(what == 1 ? tag + " " + std::to_string(pick(5)) : line);
                if (what == 2)
                    lines.push_back(tag + " added");
            }
            return lines;
        };
        const std::vector<std::string> left = edited("left"), right = edited("right");
        auto text = [](const std::vector<std::string>& lines) {
            std::string out;
            for (const std::string& line : lines)
                out += line + "\n";
            return out;
        };
        std::vector<std::string> result;
        for (std::size_t i = 0; i < base.size(); ++i) {
            const int what = pick(8);
            if (what == 0)
                continue;
            if (what == 1)
                result.push_back("merged " + std::to_string(pick(3)));
            else if (what < 4 && i < left.size())
                result.push_back(left[i]);
            else if (what < 6 && i < right.size())
                result.push_back(right[i]);
            else
                result.push_back(base[i]);
        }
        const std::string tag = std::to_string(round);
        repo.write("f.txt", text(base));
        repo.git({"add", "-A"});
        const std::string start = repo.commit("base " + tag);
        branch_with(repo, "r" + tag, start, {{"f.txt", text(right)}});
        branch_with(repo, "l" + tag, start, {{"f.txt", text(left)}});
        const std::string merge = merge_as(repo, {"r" + tag}, {{"f.txt", text(result)}});
        expect_as_git(repo, merge);
    }
}

} // namespace
} // namespace git_client
