// Status lists and line counts of random repositories against the git CLI.

#include "random_repo.h"

#include "repository/snapshot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <tuple>

namespace git_client {
namespace {

using Row = std::tuple<std::string, ChangeKind, ChangeArea>;

std::vector<std::string> split_nul(const std::string& s) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find('\0', pos);
        if (end == std::string::npos)
            end = s.size();
        out.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// The path after `fields` space-separated fields.
std::string after_fields(const std::string& record, int fields) {
    size_t pos = 0;
    for (int i = 0; i < fields; ++i)
        pos = record.find(' ', pos) + 1;
    return record.substr(pos);
}

struct Expected {
    std::vector<Row> staged, unstaged, untracked;
};

// `git status --porcelain=v2 -z -uall` mapped through the snapshot's rules.
Expected expected_status(test::GitRepo& repo) {
    Expected e;
    auto records = split_nul(repo.git({"status", "--porcelain=v2", "-z", "-uall"}));
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& r = records[i];
        if (r.empty())
            continue;
        if (r[0] == '?') {
            e.untracked.emplace_back(r.substr(2), ChangeKind::Untracked, ChangeArea::Untracked);
            continue;
        }
        if (r[0] == 'u') {
            e.unstaged.emplace_back(after_fields(r, 10), ChangeKind::Conflicted,
                                    ChangeArea::Unstaged);
            continue;
        }
        if (r[0] != '1' && r[0] != '2')
            continue;
        std::string path = after_fields(r, r[0] == '1' ? 8 : 9);
        if (r[0] == '2')
            ++i; // the name before the rename follows; entries go under the new one
        auto kind = [](char c) -> std::optional<ChangeKind> {
            switch (c) {
            case 'A':
                return ChangeKind::Added;
            case 'M':
                return ChangeKind::Modified;
            case 'D':
                return ChangeKind::Deleted;
            case 'R':
                return ChangeKind::Renamed;
            case 'T':
                return ChangeKind::TypeChanged;
            default:
                return std::nullopt; // '.'
            }
        };
        if (auto k = kind(r[2]))
            e.staged.emplace_back(path, *k, ChangeArea::Staged);
        if (auto k = kind(r[3]))
            e.unstaged.emplace_back(path, *k, ChangeArea::Unstaged);
    }
    for (auto* list : {&e.staged, &e.unstaged, &e.untracked})
        std::sort(list->begin(), list->end());
    return e;
}

std::vector<Row> rows(const std::vector<StatusEntry>& list) {
    std::vector<Row> out;
    for (const auto& s : list)
        out.emplace_back(s.path, s.kind, s.area);
    std::sort(out.begin(), out.end());
    return out;
}

// path -> (added, removed) from `git diff --numstat -z`, binary files left
// out; staged renames found as git status finds them, under the new name.
std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> numstat(test::GitRepo& repo,
                                                                       bool cached) {
    std::vector<std::string> args{"diff", "--numstat", "-z"};
    args.push_back(cached ? "--cached" : "--no-renames");
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> out;
    const auto records = split_nul(repo.git(args));
    for (size_t i = 0; i < records.size(); ++i) {
        const std::string& rec = records[i];
        size_t t1 = rec.find('\t'), t2 = rec.find('\t', t1 + 1);
        if (t1 == std::string::npos)
            continue;
        std::string path = rec.substr(t2 + 1);
        if (path.empty() && i + 2 < records.size()) { // a rename: old, then new name
            path = records[i + 2];
            i += 2;
        }
        if (rec[0] == '-')
            continue;
        out[path] = {
            static_cast<std::uint32_t>(std::stoul(rec.substr(0, t1))),
            static_cast<std::uint32_t>(std::stoul(rec.substr(t1 + 1, t2 - t1 - 1)))};
    }
    return out;
}

class StatusDifferential : public ::testing::TestWithParam<unsigned> {};

TEST_P(StatusDifferential, ListsAndCountsAgreeWithGit) {
    test::RandomRepo random(GetParam());
    auto loaded = load_snapshot(random.path());
    ASSERT_TRUE(loaded);
    const RepositorySnapshot& s = loaded->snapshot;
    Expected e = expected_status(random.repo());
    EXPECT_EQ(rows(s.staged), e.staged);
    EXPECT_EQ(rows(s.unstaged), e.unstaged);
    EXPECT_EQ(rows(s.untracked), e.untracked);

    auto check_counts = [&](const std::vector<StatusEntry>& list, bool cached) {
        auto counts = numstat(random.repo(), cached);
        for (const auto& entry : list) {
            if (entry.path == "image.bin")
                continue; // git gives no count for a binary file
            auto it = counts.find(entry.path);
            std::pair<std::uint32_t, std::uint32_t> want =
                it == counts.end() ? std::pair<std::uint32_t, std::uint32_t>{0, 0} : it->second;
            EXPECT_EQ(std::make_pair(entry.additions, entry.deletions), want)
                << entry.path << (cached ? " (staged)" : " (unstaged)");
        }
    };
    check_counts(s.staged, true);
    check_counts(s.unstaged, false);
    for (const auto& entry : s.untracked)
        EXPECT_EQ(entry.additions + entry.deletions, 0u) << entry.path;
}

INSTANTIATE_TEST_SUITE_P(Seeds, StatusDifferential, ::testing::Range(1u, 13u));

// Moves and copies made in the work tree: both sides of a move stay
// visible (the old path deleted, the new one untracked), exactly as git
// status lists them, so nothing of it can be left out of a commit.
TEST(StatusMoves, WorkTreeMovesAndCopiesStayVisible) {
    namespace fs = test::fs;
    const std::string text = "one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n";
    struct Case {
        const char* name;
        std::function<void(test::GitRepo&)> change;
        std::optional<std::string> moved_from; // the tracked path the move takes away
    };
    const Case cases[] = {
        {"move", [](test::GitRepo& r) { fs::rename(r / "a.txt", r / "b.txt"); }, "a.txt"},
        {"move with an edit",
         [&](test::GitRepo& r) {
             fs::rename(r / "a.txt", r / "b.txt");
             r.write("b.txt", text + "nine\n");
         },
         "a.txt"},
        {"move into new folders",
         [](test::GitRepo& r) {
             fs::create_directories(r / "new/deep");
             fs::rename(r / "a.txt", r / "new/deep/a.txt");
         },
         "a.txt"},
        {"copy with an edit", [&](test::GitRepo& r) { r.write("c.txt", text + "nine\n"); },
         std::nullopt},
        {"staged rename moved again",
         [](test::GitRepo& r) {
             r.git({"mv", "a.txt", "b.txt"});
             fs::rename(r / "b.txt", r / "c.txt");
         },
         "b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::GitRepo repo;
        repo.write("a.txt", text);
        repo.write("keep.txt", "keep\n");
        repo.git({"add", "-A"});
        repo.commit("initial");
        c.change(repo);

        auto loaded = load_snapshot(repo.path().string());
        ASSERT_TRUE(loaded);
        const RepositorySnapshot& s = loaded->snapshot;
        Expected e = expected_status(repo);
        EXPECT_EQ(rows(s.staged), e.staged);

        // Every work-tree change git reports is listed as git lists it: the
        // move's old path deleted, its new path untracked.
        EXPECT_EQ(rows(s.unstaged), e.unstaged);
        EXPECT_EQ(rows(s.untracked), e.untracked);
        if (c.moved_from) {
            const Row deleted{*c.moved_from, ChangeKind::Deleted, ChangeArea::Unstaged};
            EXPECT_NE(std::find(e.unstaged.begin(), e.unstaged.end(), deleted), e.unstaged.end());
        }
    }
}

} // namespace
} // namespace git_client

namespace git_client {
namespace {

// Files inside untracked folders are listed as git status -uall lists
// them, whatever the ignore rules say: rules of every shape in every place
// git reads them, folders that hold another repository, links and pipes.
TEST(UntrackedFolders, AreListedAsGitListsThem) {
    namespace fs = test::fs;
    test::GitRepo repo;
    repo.write("t/kept.txt", "t\n");
    repo.write("t/.gitignore", "*.z\n");
    repo.write(".gitignore",
               "*.log\n"
               "/u/top.txt\n"
               "build/\n"
               "u/**/deep.txt\n"
               "**/any.q\n"
               "u/*/one.q\n"
               "u/skip/**\n"
               "*.txt\n"
               "!keep*.txt\n"
               "gone/\n"
               "!gone/back.md\n"
               "[ab].c\n"
               "[!a-c].h\n"
               "[[:digit:]]*.n\n"
               "x[]y].m\n"
               "\\#hash\n"
               "\\!bang\n"
               "space\\ \n"
               "trail   \n"
               "crlf.r\r\n"
               "# a comment.md\n"
               "u/mid*/\n");
    repo.git({"add", "-A"});
    repo.commit("rules");
    const char* files[] = {
        "u/a.log",      "u/d/b.log",     "u/top.txt",      "u/d/top.txt",    "u/keep.txt",
        "u/d/keep2.txt", "u/build/x.md",  "u/d/build",      "u/deep.txt",     "u/d/e/deep.txt",
        "u/any.q",      "u/d/e/any.q",   "u/d/one.q",      "u/d/e/one.q",    "u/skip/s.md",
        "u/gone/back.md", "u/gone/x.md", "u/a.c",          "u/c.c",          "u/a.h",
        "u/d.h",        "u/1x.n",        "u/x.n",          "u/x].m",         "u/xy].m",
        "u/#hash",      "u/!bang",       "u/space ",       "u/space",        "u/trail",
        "u/crlf.r",     "u/ a comment.md", "u/# a comment.md", "u/middle/m.md", "u/mid",
        "u/only-ignored/a.log", "u/n/.gitignore", "u/n/x.tmp", "u/n/keep.tmp", "u/n/o/y.tmp",
        "u/ex.ex",      "u/gx.gx",       "t/new/a.z",      "t/new/b.y",      "v/deeper/still/f.md",
        "u/inner/file.md",
    };
    for (const char* f : files)
        repo.write(f, "x\n");
    repo.git({"init", "-q", (repo / "u/inner").string()});
    repo.write("u/n/.gitignore", "*.tmp\n!keep.tmp\n");
    repo.write(".git/info/exclude", "*.ex\n");
    repo.write(".git/user-excludes", "*.gx\n");
    repo.git({"config", "core.excludesFile", (repo / ".git/user-excludes").string()});
    fs::create_directories(repo / "u/empty/inside");
    fs::create_symlink("a.c", repo / "u/link");
    // git reads no .gitignore through a link.
    repo.write("rules/linked", "*.md\n");
    repo.write("u/linked/x.md", "x\n");
    fs::create_symlink("../../rules/linked", repo / "u/linked/.gitignore");
    ASSERT_EQ(::mkfifo((repo / "u/pipe").c_str(), 0600), 0);

    auto loaded = load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded);
    const std::vector<Row> ours = rows(loaded->snapshot.untracked);
    EXPECT_EQ(ours, expected_status(repo).untracked);
    // The listing is not trivially empty or whole.
    EXPECT_GT(ours.size(), 15u);
    EXPECT_LT(ours.size(), std::size(files) - 15);
}

} // namespace
} // namespace git_client

namespace git_client {
namespace {

// Staged changes next to folders the index's cache of trees shows
// unchanged: the lists and the staged line counts are git's, for changes
// of every kind in some folders and none in others.
TEST(StagedChanges, AreListedAsGitListsThemBesideUnchangedFolders) {
    namespace fs = test::fs;
    test::GitRepo repo;
    for (const char* folder : {"a", "b", "c", "e", "f", "g", "h/deep"})
        for (int i = 0; i < 3; ++i)
            repo.write(std::string(folder) + "/f" + std::to_string(i) + ".txt",
                       std::string(folder) + " " + std::to_string(i) + "\none\ntwo\nthree\n");
    repo.write("top.txt", "top\n");
    repo.git({"add", "-A"});
    repo.commit("folders");
    // A commit taken back with its changes kept staged: the cache holds the
    // ids of its trees, which HEAD no longer has.
    repo.write("g/f1.txt", "g changed\n");
    repo.git({"add", "g"});
    repo.commit("g");
    repo.git({"reset", "-q", "--soft", "HEAD~1"});

    repo.write("a/f0.txt", "a changed\n");
    repo.write("a/new.txt", "new\n");
    repo.git({"rm", "-q", "-r", "b"});
    repo.write("n/added.txt", "added\n");
    fs::create_directories(repo / "d");
    repo.git({"mv", "c/f1.txt", "d/moved.txt"});
    repo.git({"rm", "-q", "-r", "--cached", "f"});
    fs::remove_all(repo / "f");
    repo.write("f", "now a file\n");
    repo.git({"add", "a", "n", "f"});
    repo.write("g/f0.txt", "changed, not staged\n");
    repo.write("h/deep/f2.txt", "h changed\n");
    repo.git({"add", "h"});
    repo.write("h/deep/f2.txt", "changed again\n");

    auto loaded = load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded);
    const RepositorySnapshot& s = loaded->snapshot;
    Expected e = expected_status(repo);
    EXPECT_EQ(rows(s.staged), e.staged);
    EXPECT_EQ(rows(s.unstaged), e.unstaged);
    EXPECT_EQ(rows(s.untracked), e.untracked);
    EXPECT_GE(s.staged.size(), 9u);
    const auto counts = numstat(repo, true);
    for (const auto& entry : s.staged) {
        auto it = counts.find(entry.path);
        ASSERT_NE(it, counts.end()) << entry.path;
        EXPECT_EQ(std::make_pair(entry.additions, entry.deletions), it->second) << entry.path;
    }
}

} // namespace
} // namespace git_client
