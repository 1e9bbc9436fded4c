// Merges, conflicts and the other operations git leaves in progress, against
// what the git CLI does from the same state.

#include "repository/commit.h"
#include "repository/merge.h"
#include "repository/snapshot.h"
#include "repository/staging.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace git_client {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;

using test::error_of;

std::vector<std::string> merge_files_left(const GitRepo& repo) {
    std::vector<std::string> left;
    for (const char* name : {"MERGE_HEAD", "MERGE_MSG", "MERGE_MODE", "AUTO_MERGE"})
        if (fs::exists(repo / ".git" / name))
            left.push_back(name);
    return left;
}

// main and other both change c.txt from "base"; other also changes o.txt.
void diverge(GitRepo& repo) {
    repo.write("o.txt", "o\n");
    repo.write("c.txt", "base\n");
    repo.git({"add", "-A"});
    repo.commit("base");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.write("o.txt", "o2\n");
    repo.write("c.txt", "theirs\n");
    repo.git({"add", "-A"});
    repo.commit("theirs");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("c.txt", "ours\n", "ours");
}

const StatusEntry* find(const std::vector<StatusEntry>& list, const std::string& path) {
    for (const auto& e : list)
        if (e.path == path)
            return &e;
    return nullptr;
}

// The commit made here from a merge state equals the one git commit
// --no-edit makes from a copy of the same state, and both leave no merge
// behind.
TEST(MergeCommit, EqualsGitCommitNoEdit) {
    struct Case {
        const char* name;
        std::function<void(GitRepo&)> setup;
        std::string message; // typed into the box; blank takes MERGE_MSG
    };
    const Case cases[] = {
        {"conflict resolved and staged",
         [](GitRepo& r) {
             diverge(r);
             r.git({"merge", "other"}, /*check=*/false);
             r.write("c.txt", "resolved\n");
             ASSERT_TRUE(stage_file(r.path().string(), "c.txt"));
         },
         ""},
        {"resolved to our side: nothing staged",
         [](GitRepo& r) {
             diverge(r);
             r.git({"merge", "-s", "ours", "--no-commit", "other"});
         },
         ""},
        {"octopus without conflicts",
         [](GitRepo& r) {
             r.commit_file("base.txt", "base\n");
             for (const char* branch : {"one", "two"}) {
                 r.git({"checkout", "-q", "-b", branch, "main"});
                 r.commit_file(std::string(branch) + ".txt", "x\n", branch);
             }
             r.git({"checkout", "-q", "main"});
             r.commit_file("main.txt", "m\n");
             r.git({"merge", "--no-commit", "one", "two"});
         },
         ""},
        {"typed message",
         [](GitRepo& r) {
             diverge(r);
             r.git({"merge", "other"}, /*check=*/false);
             r.write("c.txt", "resolved\n");
             r.git({"add", "c.txt"});
         },
         "Take both\n\nbecause.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        c.setup(repo);
        ASSERT_FALSE(merge_files_left(repo).empty());
        test::TempDir copy_dir;
        fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
        GitRepo copy(copy_dir.path());

        auto ours = create_commit(repo.path().string(), c.message);
        ASSERT_TRUE(ours) << ours.error().chain();
        if (c.message.empty())
            copy.git({"commit", "--no-edit", "-q"});
        else
            copy.git({"commit", "-q", "--cleanup=verbatim", "-m", c.message});

        EXPECT_EQ(test::commit_without_identity(repo), test::commit_without_identity(copy));
        EXPECT_EQ(merge_files_left(repo), merge_files_left(copy));
        EXPECT_EQ(repo.git({"status"}), copy.git({"status"}));
    }
}

TEST(MergeConflict, IsListedOnceWithItsConflictUntilStaged) {
    GitRepo repo;
    diverge(repo);
    repo.git({"merge", "other"}, /*check=*/false);
    const std::string root = repo.path().string();

    auto loaded = load_snapshot(root);
    ASSERT_TRUE(loaded);
    const RepositorySnapshot& s = loaded->snapshot;
    EXPECT_EQ(s.operation.kind, Sequence::Merge);
    EXPECT_EQ(operation_text(s.operation), "Merging other");
    EXPECT_EQ(s.operation.merge_message, "Merge branch 'other'\n\n# Conflicts:\n#\tc.txt\n");
    EXPECT_EQ(find(s.staged, "c.txt"), nullptr);
    const StatusEntry* conflict = find(s.unstaged, "c.txt");
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->kind, ChangeKind::Conflicted);
    EXPECT_EQ(change_letter(conflict->kind), "U");
    // The merged-in change of o.txt is staged as git staged it.
    ASSERT_NE(find(s.staged, "o.txt"), nullptr);

    // The diff against our side shows the markers git wrote.
    const FileDiff* diff = find_diff(loaded->diffs, "c.txt", false);
    ASSERT_NE(diff, nullptr);
    EXPECT_TRUE(diff->is_conflicted);
    std::vector<std::pair<DiffLineKind, std::string>> lines;
    for (const DiffLine& line : diff->lines)
        if (line.kind != DiffLineKind::HunkHeader && line.kind != DiffLineKind::Meta)
            lines.emplace_back(line.kind, line.text);
    const std::vector<std::pair<DiffLineKind, std::string>> expected = {
        {DiffLineKind::Added, "<<<<<<< HEAD"}, {DiffLineKind::Context, "ours"},
        {DiffLineKind::Added, "======="},      {DiffLineKind::Added, "theirs"},
        {DiffLineKind::Added, ">>>>>>> other"},
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(conflict->additions, 4u);

    // Hunks and discards of a conflict are refused; so is committing it.
    const std::string refusal =
        "c.txt has a merge conflict: resolve it in the file, then stage the whole file";
    EXPECT_EQ(error_of(stage_hunk(root, "c.txt", 0)), refusal);
    EXPECT_EQ(error_of(discard_hunk(root, "c.txt", 0)), refusal);
    EXPECT_EQ(error_of(discard_file(root, "c.txt")), refusal);
    const std::string head = repo.head_id();
    EXPECT_EQ(error_of(create_commit(root, "")),
              "cannot commit: unresolved conflicts in c.txt (stage each file once it is "
              "resolved)");
    EXPECT_EQ(repo.head_id(), head);
    EXPECT_NE(repo.read(".git/MERGE_HEAD"), "");

    // Staging the resolved file resolves the path, as git add does.
    repo.write("c.txt", "resolved\n");
    ASSERT_TRUE(stage_file(root, "c.txt"));
    EXPECT_EQ(repo.git({"status", "--porcelain=v2"}).find("\nu "), std::string::npos);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "c.txt\no.txt\n");
    auto after = load_snapshot(root);
    ASSERT_TRUE(after);
    EXPECT_EQ(find(after->snapshot.unstaged, "c.txt"), nullptr);
    EXPECT_NE(find(after->snapshot.staged, "c.txt"), nullptr);
    EXPECT_TRUE(commit_allowed(after->snapshot, ""));
}

// Every file of the work tree (outside .git) with its content.
std::map<std::string, std::string> worktree_files(const GitRepo& repo) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(repo.path()); it != decltype(it)(); ++it) {
        if (it->path().filename() == ".git") {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file())
            files[fs::relative(it->path(), repo.path()).string()] = test::read_file(it->path());
    }
    return files;
}

// What git status, the files and the merge's own files say about a state.
std::string described(const GitRepo& repo) {
    std::string text = repo.git({"status", "--porcelain=v2", "-uall"});
    for (const auto& [path, content] : worktree_files(repo))
        text += path + ": " + content;
    for (const std::string& name : merge_files_left(repo))
        text += name + "\n";
    return text;
}

// Aborting here leaves what git merge --abort leaves from a copy of the same
// state: changes from before the merge stay, the merge's are gone.
TEST(MergeAbort, EqualsGitMergeAbort) {
    struct Case {
        const char* name;
        std::function<void(GitRepo&)> after_merge;
        std::string refusal; // "" when git aborts too
    };
    const Case cases[] = {
        {"conflict edited, added file, folder", [](GitRepo& r) { r.write("c.txt", "mine\n"); },
         ""},
        {"conflict staged as resolved",
         [](GitRepo& r) {
             r.write("c.txt", "resolved\n");
             r.git({"add", "c.txt"});
         },
         ""},
        {"a merged file edited afterwards", [](GitRepo& r) { r.write("o.txt", "edited\n"); },
         "cannot abort the merge: o.txt has changes made since the merge that are not staged; "
         "stage or discard them first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        repo.write("keep.txt", "k\n");
        repo.write("gone.txt", "g\n");
        diverge(repo);
        repo.git({"checkout", "-q", "other"});
        repo.write("new/dir/added.txt", "added\n");
        repo.git({"rm", "-q", "gone.txt"});
        repo.git({"add", "-A"});
        repo.commit("more of theirs");
        repo.git({"checkout", "-q", "main"});
        // Changes from before the merge that it does not touch.
        repo.write("keep.txt", "unstaged before the merge\n");
        repo.write("untracked.txt", "u\n");
        repo.git({"merge", "other"}, /*check=*/false);
        ASSERT_FALSE(merge_files_left(repo).empty());
        c.after_merge(repo);
        test::TempDir copy_dir;
        fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
        GitRepo copy(copy_dir.path());
        // The copy's files are newer than its index says: git checks them
        // again before it resets anything.
        copy.git({"update-index", "-q", "--refresh"}, /*check=*/false);
        const std::string before = described(repo);

        const Status aborted = abort_merge(repo.path().string());
        const test::ProcessResult git_abort = copy.git_result({"merge", "--abort"});
        EXPECT_EQ(error_of(aborted), c.refusal);
        EXPECT_EQ(git_abort.status == 0, c.refusal.empty()) << git_abort.out << git_abort.err;
        if (c.refusal.empty())
            EXPECT_EQ(described(repo), described(copy));
        else
            EXPECT_EQ(described(repo), before) << "a refused abort changes nothing";
    }
    GitRepo plain;
    plain.commit_file("a.txt", "a\n");
    EXPECT_EQ(error_of(abort_merge(plain.path().string())), "no merge is in progress");
}

// Conflict markers as git writes them, and lines that only look alike.
TEST(MergeConflict, MarkersAreFoundAtTheStartOfALine) {
    GitRepo repo;
    const std::pair<const char*, bool> cases[] = {
        {"a\n<<<<<<< HEAD\nours\n=======\ntheirs\n>>>>>>> other\n", true},
        {"only a separator\r\n=======\r\n", true},
        {"resolved\n", false},
        {"x <<<<<<< HEAD\n========\n>>>>>>>> longer\n", false},
    };
    for (const auto& [content, markers] : cases) {
        SCOPED_TRACE(content);
        repo.write("f.txt", content);
        EXPECT_EQ(has_conflict_markers(repo.path().string(), "f.txt"), markers);
    }
    EXPECT_FALSE(has_conflict_markers(repo.path().string(), "missing.txt"));
}

// The other operations git leaves in progress are shown and refuse a commit.
TEST(OperationInProgress, IsNamedAndRefusesCommits) {
    struct Case {
        const char* name;
        std::vector<std::string> command; // run after diverge(); it stops on the conflict
        Sequence kind;
        std::string text;    // "" when it names a commit id
        std::string refusal; // of create_commit
    };
    const Case cases[] = {
        {"cherry-pick", {"cherry-pick", "other"}, Sequence::CherryPick, "",
         "cannot commit while a cherry-pick is in progress: continue or abort it with git"},
        {"revert", {"revert", "--no-edit", "HEAD~1"}, Sequence::Revert, "",
         "cannot commit while a revert is in progress: continue or abort it with git"},
        {"rebase", {"rebase", "other"}, Sequence::Rebase, "Rebasing main",
         "cannot commit while a rebase is in progress: continue or abort it with git"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        diverge(repo);
        if (std::string(c.name) == "revert")
            repo.commit_file("c.txt", "ours again\n");
        auto stopped = repo.git_result(c.command);
        ASSERT_NE(stopped.status, 0) << stopped.out;

        auto loaded = load_snapshot(repo.path().string());
        ASSERT_TRUE(loaded);
        const OperationState& op = loaded->snapshot.operation;
        EXPECT_EQ(op.kind, c.kind);
        if (c.text.empty()) {
            const char* head_file = c.kind == Sequence::Revert ? ".git/REVERT_HEAD"
                                                               : ".git/CHERRY_PICK_HEAD";
            EXPECT_EQ(op.subject, repo.read(head_file).substr(0, 7));
        } else {
            EXPECT_EQ(operation_text(op), c.text);
        }
        repo.write("c.txt", "resolved\n");
        ASSERT_TRUE(stage_file(repo.path().string(), "c.txt"));
        const std::string head = repo.git({"rev-parse", "HEAD"});
        EXPECT_EQ(error_of(create_commit(repo.path().string(), "mine")), c.refusal);
        EXPECT_EQ(repo.git({"rev-parse", "HEAD"}), head);
    }
}

} // namespace
} // namespace git_client
