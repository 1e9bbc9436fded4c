/*
 * Tests load_snapshot, which reads a repository into a Loaded value: the branch, the status lists,
 * the history window, the refs, stashes and remotes, and the diff of each file. Each test builds a
 * real repository through the git command line with the GitRepo fixture, then compares the result
 * with what git itself reports. Most tests go through the local load helper, which records a
 * failed load as a test failure and returns an empty Loaded so the test keeps running. The reload
 * tests pass the previous snapshot, and optionally the previous diffs with their sources, back
 * into load_snapshot. They check what is taken over and what is read anew. Lane layout, workdir_of
 * and open_for_operation are checked alongside.
 */
#include "repository/detail/open.h"
#include "repository/snapshot.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace git_client {
namespace {

namespace fs = std::filesystem;

using test::GitRepo;
using test::TempDir;

// Loads the snapshot of the repository at repo's top folder, or at sub inside it. On failure it
// records the error chain as a failed expectation and returns a default Loaded, so later ASSERTs
// on sizes fail instead of the test dereferencing an empty result.
Loaded load(const GitRepo& repo, const std::string& sub = "") {
    auto loaded = load_snapshot((repo.path() / sub).string());
    // The message is the error chain, and error() is only reached when loaded holds no value.
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().chain());
    return loaded ? std::move(*loaded) : Loaded{};
}

// Strips every trailing newline and carriage return, so git output such as rev-parse's compares
// equal to a bare id: "abc\r\n" becomes "abc", and an empty string stays empty.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
    return s;
}

// Linear search by path, returning a pointer into list that is valid only while list is alive and
// unchanged; nullptr means no entry has that path, which tests use to assert absence.
const StatusEntry* find(const std::vector<StatusEntry>& list, const std::string& path) {
    for (const auto& e : list)
        if (e.path == path)
            return &e;
    return nullptr;
}

TEST(Snapshot, FreshRepositoryWithoutCommits) {
    // Before the first commit HEAD is unborn: the branch is a placeholder, history is empty yet
    // lane_count is still 1, and the staged a.txt is compared against nothing.
    GitRepo repo;
    repo.write("a.txt", "one\ntwo\n");
    repo.git({"add", "a.txt"});
    repo.write("b.txt", "untracked\n");
    Loaded l = load(repo);
    const RepositorySnapshot& s = l.snapshot;
    EXPECT_EQ(s.branch, "(no commits yet)");
    EXPECT_EQ(s.name, "repo");
    EXPECT_EQ(s.path, repo.path().string());
    EXPECT_EQ(s.user_name, "Test User");
    EXPECT_EQ(s.user_email, "test@example.com");
    EXPECT_TRUE(s.history.empty());
    EXPECT_EQ(s.lane_count, 1u);
    ASSERT_EQ(s.staged.size(), 1u);
    // Two additions and no deletions, because both lines of a.txt are new and there is no HEAD
    // version.
    EXPECT_EQ(s.staged[0],
              (StatusEntry{"a.txt", std::nullopt, 2, 0, ChangeArea::Staged, ChangeKind::Added}));
    // Untracked entries carry no line counts and no old path.
    ASSERT_EQ(s.untracked.size(), 1u);
    EXPECT_EQ(s.untracked[0], (StatusEntry{"b.txt", std::nullopt, 0, 0, ChangeArea::Untracked,
                                           ChangeKind::Untracked}));
    // The staged diff is taken from the empty tree.
    const FileDiff* staged = find_diff(l.diffs, "a.txt", true);
    ASSERT_NE(staged, nullptr);
    EXPECT_TRUE(staged->is_new);
    // libgit2 prints nothing for an untracked file without its content.
    const FileDiff* untracked = find_diff(l.diffs, "b.txt", false);
    EXPECT_TRUE(!untracked || untracked->hunks.empty());
}

TEST(Snapshot, BranchFieldForBranchAndDetachedHead) {
    GitRepo repo;
    // Two commits, so that detaching at the first one leaves HEAD on a commit no branch name is
    // reported for.
    std::string first = repo.commit_file("f.txt", "1\n");
    repo.commit_file("f.txt", "2\n");
    EXPECT_EQ(load(repo).snapshot.branch, "main");
    repo.git({"checkout", "-q", "--detach", first});
    // A detached HEAD is shown with the first seven characters of its commit id, as substr(0, 7)
    // takes them.
    EXPECT_EQ(load(repo).snapshot.branch, "detached @ " + first.substr(0, 7));
}

TEST(Snapshot, StagedAndModifiedFileIsListedTwiceWithItsOwnCounts) {
    GitRepo repo;
    // Staged is HEAD against the index: "b" becomes "B" and "d" is added, giving 2 additions and 1
    // deletion. Unstaged is the index against the work tree: e, f and g are appended, giving 3
    // additions and none removed.
    repo.commit_file("f.txt", "a\nb\nc\n");
    repo.write("f.txt", "a\nB\nc\nd\n");
    repo.git({"add", "f.txt"});
    repo.write("f.txt", "a\nB\nc\nd\ne\nf\ng\n");
    Loaded l = load(repo);
    ASSERT_EQ(l.snapshot.staged.size(), 1u);
    ASSERT_EQ(l.snapshot.unstaged.size(), 1u);
    EXPECT_EQ(l.snapshot.staged[0],
              (StatusEntry{"f.txt", std::nullopt, 2, 1, ChangeArea::Staged, ChangeKind::Modified}));
    EXPECT_EQ(l.snapshot.unstaged[0], (StatusEntry{"f.txt", std::nullopt, 3, 0,
                                                   ChangeArea::Unstaged, ChangeKind::Modified}));
    // Each area has its own diff, told apart by the staged flag of find_diff.
    EXPECT_NE(find_diff(l.diffs, "f.txt", true), nullptr);
    EXPECT_NE(find_diff(l.diffs, "f.txt", false), nullptr);
}

TEST(Snapshot, ConflictIsListedOnceWithTheWorkTreeChanges) {
    GitRepo repo;
    repo.commit_file("c.txt", "base\n");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.commit_file("c.txt", "theirs\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("c.txt", "ours\n");
    // The merge stops on a conflict and exits non-zero, so the failure check is switched off.
    repo.git({"merge", "other"}, /*check=*/false);
    Loaded l = load(repo);
    // A conflicted path appears only once, in the unstaged list, never also as staged.
    EXPECT_EQ(find(l.snapshot.staged, "c.txt"), nullptr);
    const StatusEntry* e = find(l.snapshot.unstaged, "c.txt");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->kind, ChangeKind::Conflicted);
    EXPECT_EQ(e->area, ChangeArea::Unstaged);
    EXPECT_EQ(change_letter(e->kind), "U");
}

TEST(Snapshot, StagedRenameIsListedUnderTheNewName) {
    GitRepo repo;
    repo.commit_file("a.txt", "1\n2\n3\n4\n5\n");
    // git mv of an unchanged file is a pure rename: no lines are added or removed, and the second
    // field holds the old name.
    repo.git({"mv", "a.txt", "b.txt"});
    Loaded l = load(repo);
    ASSERT_EQ(l.snapshot.staged.size(), 1u);
    EXPECT_EQ(l.snapshot.staged[0],
              (StatusEntry{"b.txt", "a.txt", 0, 0, ChangeArea::Staged, ChangeKind::Renamed}));
    EXPECT_EQ(change_letter(ChangeKind::Renamed), "R");
    // The staged diff finds the rename too: one diff, without lines.
    EXPECT_EQ(find_diff(l.diffs, "a.txt", true), nullptr);
    const FileDiff* renamed = find_diff(l.diffs, "b.txt", true);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->old_path, "a.txt");
    EXPECT_TRUE(renamed->hunks.empty());
    EXPECT_TRUE(l.snapshot.unstaged.empty());
}

// A file that became a symbolic link is listed with "T", staged or not, as
// git status lists it.
TEST(Snapshot, TypeChangeIsListedWithT) {
    GitRepo repo;
    repo.commit_file("t", "file\n");
    repo.commit_file("s", "staged later\n");
    fs::remove(repo / "t");
    fs::create_symlink("target", repo / "t");
    fs::remove(repo / "s");
    fs::create_symlink("elsewhere", repo / "s");
    repo.git({"add", "s"});
    // s was staged after becoming a link and t was not, so git puts T in the index column for s
    // and in the work-tree column for t; the snapshot must split them the same way.
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "T  s\n T t\n");
    Loaded l = load(repo);
    ASSERT_EQ(l.snapshot.staged.size(), 1u);
    EXPECT_EQ(l.snapshot.staged[0].path, "s");
    EXPECT_EQ(change_letter(l.snapshot.staged[0].kind), "T");
    ASSERT_EQ(l.snapshot.unstaged.size(), 1u);
    EXPECT_EQ(l.snapshot.unstaged[0].path, "t");
    EXPECT_EQ(l.snapshot.unstaged[0].kind, ChangeKind::TypeChanged);
    EXPECT_TRUE(l.snapshot.untracked.empty());
}

// A clone's origin/HEAD names the remote's default branch; like git branch
// -a, the branch list does not show it as a branch of its own.
TEST(Snapshot, ARemoteHeadIsNoBranch) {
    GitRepo repo;
    repo.commit_file("f.txt", "x\n");
    TempDir dir;
    test::run({"git", "clone", "-q", repo.path().string(), (dir / "clone").string()});
    GitRepo clone(dir / "clone");
    // The clone must really have origin/HEAD, or the name check below would pass without proving
    // anything.
    ASSERT_NE(clone.git({"symbolic-ref", "refs/remotes/origin/HEAD"}), "");
    auto loaded = load_snapshot(clone.path().string());
    ASSERT_TRUE(loaded);
    std::vector<std::string> names;
    for (const BranchEntry& branch : loaded->snapshot.branches)
        names.push_back(branch.name);
    // Exactly the local main and its remote-tracking branch; origin/HEAD is left out.
    EXPECT_EQ(names, (std::vector<std::string>{"main", "origin/main"}));
}

// An index libgit2 cannot read (here: git's split index) refuses the load
// with the reason, instead of showing a repository without changes.
TEST(Snapshot, AnUnreadableIndexIsRefusedWithItsReason) {
    GitRepo repo;
    repo.commit_file("a.txt", "a\n");
    // After this, the index git writes on the next add is one libgit2 refuses to read.
    repo.git({"update-index", "--split-index"});
    repo.write("b.txt", "b\n");
    repo.git({"add", "b.txt"});
    auto loaded = load_snapshot(repo.path().string());
    ASSERT_FALSE(loaded);
    // Exactly one cause, beginning with libgit2's own reason, so the refusal says why.
    ASSERT_EQ(loaded.error().causes().size(), 1u);
    EXPECT_TRUE(loaded.error().causes()[0].starts_with(
        "its index cannot be read: unsupported mandatory extension: 'link'"))
        << loaded.error().causes()[0];
}

TEST(Snapshot, BareRepositoryLoadsHistoryAndRefsOnly) {
    GitRepo repo;
    repo.commit_file("f.txt", "x\n");
    repo.git({"tag", "v1"});
    TempDir dir;
    test::run({"git", "clone", "-q", "--bare", repo.path().string(), (dir / "bare.git").string()});
    auto loaded = load_snapshot((dir / "bare.git").string());
    ASSERT_TRUE(loaded);
    const RepositorySnapshot& s = loaded->snapshot;
    // A bare repository has no work tree: name and path are empty and there are no status lists or
    // diffs, while history, the current branch, tags and branches still come from the refs.
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(s.path, "");
    EXPECT_TRUE(s.staged.empty() && s.unstaged.empty() && s.untracked.empty());
    EXPECT_TRUE(loaded->diffs.empty());
    EXPECT_EQ(s.history.size(), 1u);
    EXPECT_EQ(s.branch, "main");
    ASSERT_EQ(s.tags.size(), 1u);
    EXPECT_FALSE(s.branches.empty());
}

TEST(Snapshot, SubdirectoryLoadsTheWholeRepository) {
    GitRepo repo;
    repo.commit_file("top.txt", "x\n");
    repo.write("sub/dir/inner.txt", "y\n");
    repo.write("top.txt", "changed\n");
    // Loading from sub/dir resolves upward to the top of the work tree: the path is the top
    // folder, top.txt is unstaged and sub/dir/inner.txt is untracked.
    Loaded l = load(repo, "sub/dir");
    EXPECT_EQ(l.snapshot.path, repo.path().string());
    EXPECT_EQ(l.snapshot.unstaged.size(), 1u);
    EXPECT_EQ(l.snapshot.untracked.size(), 1u);
    EXPECT_EQ(workdir_of((repo / "sub/dir").string()), repo.path().string());
    TempDir outside;
    // A fresh temporary folder outside any repository: workdir_of finds nothing, the load fails,
    // and open_for_operation names the folder it started from.
    EXPECT_EQ(workdir_of(outside.path().string()), std::nullopt);
    auto missing = load_snapshot(outside.path().string());
    ASSERT_FALSE(missing);
    auto op = open_for_operation(outside.path().string());
    ASSERT_FALSE(op);
    EXPECT_EQ(op.error().display(), "no git repository at or above " + outside.path().string());
    EXPECT_FALSE(op.error().causes().empty());
}

TEST(Snapshot, RefLabelsAndLists) {
    GitRepo repo;
    repo.commit_file("f.txt", "1\n");
    repo.git({"branch", "feature"});
    // feature stays on the first commit while main moves to newest, which gets a lightweight tag
    // and an annotated one.
    std::string newest = repo.commit_file("f.txt", "2\n");
    repo.git({"tag", "v0.4.0"});
    repo.git({"tag", "-a", "v0.5.0", "-m", "  Release notes\n\n"});
    // origin/main points one commit behind main, so main is ahead of its upstream by one.
    repo.git({"update-ref", "refs/remotes/origin/main", "HEAD~1"});
    repo.git({"remote", "add", "origin", "https://example.invalid/r.git"});
    repo.git({"branch", "--set-upstream-to=origin/main", "main"});
    repo.write("f.txt", "stashed\n");
    // Each stash push leaves f.txt clean, so the second write has something new to stash; the
    // newer stash becomes index 0.
    repo.git({"stash", "push", "-q"});
    repo.write("f.txt", "stashed again\n");
    repo.git({"stash", "push", "-q", "-m", "custom message"});

    Loaded l = load(repo);
    const RepositorySnapshot& s = l.snapshot;
    ASSERT_GE(s.history.size(), 2u);
    EXPECT_EQ(s.history[0].id, newest);
    const auto& labels = s.history[0].labels;
    ASSERT_FALSE(labels.empty());
    // HEAD's own label comes first on the newest commit.
    EXPECT_EQ(labels[0], (RefLabel{"HEAD", RefLabelKind::Head}));
    auto has = [&](const std::vector<RefLabel>& ls, RefLabel l) {
        return std::find(ls.begin(), ls.end(), l) != ls.end();
    };
    EXPECT_TRUE(has(labels, {"main", RefLabelKind::LocalBranch}));
    EXPECT_TRUE(has(labels, {"v0.4.0", RefLabelKind::Tag}));
    // The annotated tag is filed under the tag object, which is no commit.
    EXPECT_FALSE(has(labels, {"v0.5.0", RefLabelKind::Tag}));
    // history[1] is the first commit, where feature and origin/main both point.
    EXPECT_TRUE(has(s.history[1].labels, {"origin/main", RefLabelKind::RemoteBranch}));
    EXPECT_TRUE(has(s.history[1].labels, {"feature", RefLabelKind::LocalBranch}));
    // The stash commits are not in the window.
    for (const auto& h : s.history)
        EXPECT_EQ(h.summary.find("WIP"), std::string::npos);

    auto branch = [&](const std::string& name) -> const BranchEntry* {
        for (const auto& b : s.branches)
            if (b.name == name)
                return &b;
        return nullptr;
    };
    ASSERT_TRUE(branch("main") && branch("feature") && branch("origin/main"));
    // The 1 and 0 match main being one commit past origin/main and none behind it; main is the
    // current branch and not a remote one.
    EXPECT_EQ(*branch("main"),
              (BranchEntry{"main", newest.substr(0, 7), "origin/main", 1, 0, true, false}));
    EXPECT_FALSE(branch("feature")->is_current);
    EXPECT_TRUE(branch("origin/main")->is_remote);
    EXPECT_FALSE(branch("origin/main")->is_current);

    ASSERT_EQ(s.tags.size(), 2u);
    // The lightweight tag shows the commit's short id and has no message.
    EXPECT_EQ(s.tags[0], (TagEntry{"v0.4.0", newest.substr(0, 7), std::nullopt}));
    // rev-parse of an annotated tag's ref yields the tag object's id, not the commit's; trimmed
    // drops git's trailing newline.
    std::string tag_object = trimmed(repo.git({"rev-parse", "refs/tags/v0.5.0"}));
    // The message loses its leading spaces and trailing blank lines.
    EXPECT_EQ(s.tags[1], (TagEntry{"v0.5.0", tag_object.substr(0, 7), "Release notes"}));

    ASSERT_EQ(s.stashes.size(), 2u);
    // Newest first: the stash with a custom message has index 0 and an empty branch, while the
    // default one has index 1 and branch main.
    EXPECT_EQ(s.stashes[0].message, "On main: custom message");
    EXPECT_EQ(s.stashes[0].branch, "");
    EXPECT_EQ(s.stashes[0].index, 0u);
    EXPECT_EQ(s.stashes[1].branch, "main");
    // rfind with position 0 tests for a prefix only.
    EXPECT_EQ(s.stashes[1].message.rfind("WIP on main: ", 0), 0u);
    EXPECT_EQ(s.stashes[1].index, 1u);

    ASSERT_EQ(s.remotes.size(), 1u);
    EXPECT_EQ(s.remotes[0], (RemoteEntry{"origin", "https://example.invalid/r.git"}));
}

TEST(Snapshot, HistoryEntryFields) {
    GitRepo repo;
    // The first message has a summary, a blank line and an indented body with trailing spaces and
    // blank lines. The body keeps the inner indent of its second line but loses the first line's
    // indent and the trailing whitespace, giving "Body text\n  more".
    repo.commit_file("f.txt", "1\n", "Summary line\n\n  Body text\n  more  \n\n");
    std::string second = repo.commit_file("f.txt", "2\n", "One line");
    Loaded l = load(repo);
    ASSERT_EQ(l.snapshot.history.size(), 2u);
    const HistoryEntry& newest = l.snapshot.history[0];
    const HistoryEntry& oldest = l.snapshot.history[1];
    EXPECT_EQ(newest.id, second);
    EXPECT_EQ(newest.summary, "One line");
    EXPECT_EQ(newest.body, "");
    // A linear history: the newest commit's only parent is the oldest commit, which has none.
    EXPECT_EQ(newest.parents, std::vector<std::string>{oldest.id});
    EXPECT_EQ(oldest.summary, "Summary line");
    EXPECT_EQ(oldest.body, "Body text\n  more");
    EXPECT_EQ(oldest.author_name, "Test User");
    EXPECT_EQ(oldest.author_email, "test@example.com");
    EXPECT_EQ(newest.time, 1704067200 + 60 * 2);
    EXPECT_TRUE(oldest.parents.empty());
    EXPECT_EQ(l.snapshot.lane_count, 1u);
}

// A linear history written by git fast-import in one process.
void import_linear_history(const GitRepo& repo, int commits) {
    // Builds a single fast-import stream. Commit i gets mark :i, the one-byte message "c",
    // committer time 1700000000 + i, and f.txt holding i. Every commit after the first names mark
    // i-1 as its parent, so the result is one chain on main. For i = 12 the content is "12\n", so
    // its block reads "data 3".
    std::string stream;
    for (int i = 1; i <= commits; ++i) {
        std::string content = std::to_string(i) + "\n";
        stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\n";
        stream += "committer T <t@example.com> " + std::to_string(1700000000 + i) + " +0000\n";
        stream += "data 1\nc\n";
        if (i > 1)
            stream += "from :" + std::to_string(i - 1) + "\n";
        stream +=
            "M 644 inline f.txt\ndata " + std::to_string(content.size()) + "\n" + content + "\n";
    }
    auto r = repo.git_result({"fast-import", "--quiet"}, stream);
    // An ASSERT here only returns from this helper; the calling test goes on running.
    ASSERT_EQ(r.status, 0) << r.err;
    // fast-import writes objects and refs only, so a hard reset brings the index and the work tree
    // to main.
    repo.git({"reset", "-q", "--hard", "main"});
}

TEST(Snapshot, LinearHistoryOfAThousandCommitsKeepsTheNewest400) {
    GitRepo repo;
    import_linear_history(repo, 1000);
    Loaded l = load(repo);
    const auto& history = l.snapshot.history;
    // Of the 1000 commits only the 400 newest are kept, in the same order git log --topo-order
    // gives.
    ASSERT_EQ(history.size(), 400u);
    std::string expected = repo.git({"log", "-400", "--topo-order", "--format=%H"});
    std::string actual;
    for (const auto& h : history)
        actual += h.id + "\n";
    EXPECT_EQ(actual, expected);
    LaneLayout layout = layout_lanes(history);
    EXPECT_EQ(layout.lane_count, 1u);
    // 400 rows in one chain have 399 parent edges inside the window; the oldest row's parent lies
    // outside it.
    EXPECT_EQ(layout.edges.size(), 399u);
    EXPECT_EQ(l.snapshot.lane_count, 1u);
}

TEST(Snapshot, HistoryOrderMatchesGitDateOrderAcrossBranches) {
    GitRepo repo;
    repo.commit_file("base.txt", "0\n");
    // Four rounds of side and main commits, with side merged into main in rounds 1 and 3,
    // interleave the two branches by date.
    for (int round = 0; round < 4; ++round) {
        repo.git({"checkout", "-q", "-B", "side"});
        repo.commit_file("side.txt", std::to_string(round) + "\n");
        repo.git({"checkout", "-q", "main"});
        repo.commit_file("main.txt", std::to_string(round) + "\n");
        if (round % 2)
            repo.git({"merge", "-q", "--no-edit", "side"});
    }
    // A remote-tracking ref is added so that the window has to cover remotes too, as the log
    // command below does.
    repo.git({"update-ref", "refs/remotes/origin/side", "side~1"});
    Loaded l = load(repo);
    std::string actual;
    for (const auto& h : l.snapshot.history)
        actual += h.id + "\n";
    EXPECT_EQ(actual,
              repo.git({"log", "--date-order", "--format=%H", "HEAD", "--branches", "--remotes"}));
    // Every edge points down to the parent's row and lane.
    LaneLayout layout = layout_lanes(l.snapshot.history);
    for (const auto& e : layout.edges) {
        // Parents always sit in later rows, and an edge starts in the lane laid out for its own
        // row.
        EXPECT_LT(e.from_row, e.to_row);
        EXPECT_EQ(layout.lanes[e.from_row], e.from_lane);
    }
}

// A reload keeps the history window only while HEAD, the references and the
// shallow file are unchanged; anything else that moves reads it anew.
TEST(Snapshot, ReloadKeepsTheHistoryOnlyWhileNoReferenceMoved) {
    // Each case makes one change after a first load, then reloads with that load's snapshot passed
    // in.
    struct Case {
        const char* name;
        std::function<void(GitRepo&)> change;
        bool kept;
    };
    const Case cases[] = {
        {"a file staged",
         [](GitRepo& r) {
             r.write("a.txt", "changed\n");
             r.git({"add", "a.txt"});
         },
         true},
        {"a commit", [](GitRepo& r) { r.commit_file("a.txt", "next\n"); }, false},
        {"a branch moved back",
         [](GitRepo& r) {
             // side is created at HEAD in every run, so moving it two commits back moves a ref the
             // window follows.
             r.git({"update-ref", "refs/heads/side", "HEAD~2"});
         },
         false},
        {"a tag on a listed commit",
         [](GitRepo& r) {
             // HEAD~1 is inside the window, so the new tag changes that row's labels.
             r.git({"tag", "v1", "HEAD~1"});
         },
         false},
        {"a remote-tracking branch",
         [](GitRepo& r) {
             r.git({"update-ref", "refs/remotes/origin/main", "HEAD~1"});
         },
         false},
        {"HEAD on another branch at the same commit",
         [](GitRepo& r) {
             // The same commit on a different branch: the HEAD and branch labels change although
             // no commit did.
             r.git({"checkout", "-q", "-b", "other"});
         },
         false},
        {"a shallow file", [](GitRepo& r) { r.write(".git/shallow", r.head_id() + "\n"); }, false},
        {"grafts",
         [](GitRepo& r) {
             r.write(".git/info/grafts", r.git({"rev-parse", "HEAD~1"}) + "\n");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        for (int i = 0; i < 4; ++i)
            repo.commit_file("a.txt", std::to_string(i) + "\n");
        repo.git({"branch", "side"});
        Loaded before = load(repo);
        // A mark only a kept window can carry.
        before.snapshot.history[0].summary = "kept";
        c.change(repo);
        // Passing the previous snapshot allows the loader to keep its history window; the second,
        // plain load is the reference the result must equal.
        auto reloaded = load_snapshot(repo.path().string(), &before.snapshot);
        ASSERT_TRUE(reloaded.has_value());
        Loaded fresh = load(repo);
        // A surviving "kept" summary proves the old window was reused, not read again.
        if (c.kept) {
            EXPECT_EQ(reloaded->snapshot.history[0].summary, "kept");
        } else {
            EXPECT_EQ(reloaded->snapshot.history, fresh.snapshot.history);
            EXPECT_EQ(reloaded->snapshot.lane_count, fresh.snapshot.lane_count);
        }
        // Tags, the staged list and the diffs must match a fresh load in every case, whether or
        // not the history was kept.
        EXPECT_EQ(reloaded->snapshot.tags, fresh.snapshot.tags);
        EXPECT_EQ(reloaded->snapshot.staged, fresh.snapshot.staged);
        EXPECT_EQ(reloaded->diffs, fresh.diffs);
    }
}

// A reload takes over the diffs of files that did not change and diffs the
// others anew; once what steers diffing changes, everything is diffed again.
TEST(Snapshot, AReloadTakesOverTheDiffsOfUnchangedFilesOnly) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    repo.commit_file("b.txt", "bee\n", "second");
    repo.commit_file("s.txt", "sea\n", "third");
    // a.txt and b.txt stay unstaged and s.txt is staged, so both kinds of diff exist to be taken
    // over.
    repo.write("a.txt", "one\n2\n");
    repo.write("b.txt", "bee\nbuzz\n");
    repo.write("s.txt", "sea\nsalt\n");
    repo.git({"add", "s.txt"});
    // What changed in the moments before a load is never taken over at the
    // next one: these changes are let age first.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const std::string path = repo.path().string();
    // The first load has no previous diffs, so every file is diffed.
    auto first = load_snapshot(path);
    ASSERT_TRUE(first) << first.error().chain();

    // Marked, so that a diff taken over shows.
    DiffTable marked = first->diffs;
    // Every previous diff gets digest 42, so any diff that comes back with 42 was copied over, not
    // recomputed.
    for (auto& [key, diff] : marked)
        diff.digest = 42;
    // Only b.txt changes between the first and the second load.
    repo.write("b.txt", "bee\nbuzz\nbuzz\n");
    // The marked table goes in together with the sources the first load recorded.
    const PreviousDiffs previous{&marked, &first->sources};
    auto second = load_snapshot(path, &first->snapshot, kHistoryWindow, &previous);
    ASSERT_TRUE(second) << second.error().chain();
    auto digest = [](const Loaded& loaded, const std::string& file, bool staged) {
        const FileDiff* diff = find_diff(loaded.diffs, file, staged);
        // A missing diff yields 0, which never equals the mark.
        return diff ? diff->digest : 0;
    };
    EXPECT_EQ(digest(*second, "a.txt", false), 42u) << "unchanged: taken over";
    EXPECT_EQ(digest(*second, "s.txt", true), 42u) << "unchanged: taken over";
    EXPECT_NE(digest(*second, "b.txt", false), 42u) << "changed: diffed again";
    // b.txt now has "buzz" twice after "bee", giving 2 added lines.
    EXPECT_EQ(count_added(*find_diff(second->diffs, "b.txt", false)), 2u);
    // git still treats a.txt as text at this point: one line added, one removed.
    EXPECT_EQ(repo.git({"diff", "--numstat", "--", "a.txt"}), "1\t1\ta.txt\n");

    // An attribute that makes text files binary: nothing is taken over.
    repo.write(".git/info/attributes", "*.txt -diff\n");
    DiffTable marked_again = second->diffs;
    for (auto& [key, diff] : marked_again)
        diff.digest = 42;
    const PreviousDiffs again{&marked_again, &second->sources};
    auto third = load_snapshot(path, &second->snapshot, kHistoryWindow, &again);
    ASSERT_TRUE(third) << third.error().chain();
    EXPECT_NE(digest(*third, "a.txt", false), 42u);
    EXPECT_TRUE(find_diff(third->diffs, "a.txt", false)->is_binary);
    // git agrees: numstat prints dashes for a binary file.
    EXPECT_EQ(repo.git({"diff", "--numstat", "--", "a.txt"}), "-\t-\ta.txt\n");
}

} // namespace
} // namespace git_client
