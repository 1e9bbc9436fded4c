// Merges, conflicts and the other operations git leaves in progress, against
// what the git CLI does from the same state.

#include "repository/commit.h"
#include "repository/snapshot.h"
#include "repository/staging.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <functional>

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
