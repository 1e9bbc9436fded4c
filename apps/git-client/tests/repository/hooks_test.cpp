// Commit hooks: run as git runs them, against git commit on a copy of the
// same repository.

#include "repository/commit.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;

using test::error_of;

// Writes the script with a "#!/bin/sh" line put in front, then replaces its whole permission set.
// With `executable`, the owner gets read, write and execute. Without it, the owner gets only read
// and write, so no execute bit is set anywhere. The "not executable: ignored" case below depends
// on that.
void write_hook(const fs::path& folder, const std::string& name, const std::string& body,
                bool executable = true) {
    test::write_file(folder / name, "#!/bin/sh\n" + body);
    fs::permissions(folder / name,
                    executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// Each hook notes its name, arguments, folder, the variables git sets for it
// and the message file as it finds it.
constexpr const char* kRecorder =
    "log=.git/hooks.log\n"
    "echo \"== ${0##*/} [$*] in $(pwd)\" >>$log\n"
    "env | grep -E '^GIT_(INDEX_FILE|EDITOR|PREFIX|AUTHOR_NAME|AUTHOR_EMAIL|DIR|WORK_TREE)=' "
    "| sort >>$log\n"
    "echo \"GIT_AUTHOR_DATE=$GIT_AUTHOR_DATE\" | sed 's/=@[0-9]* [-+][0-9]\\{4\\}$/=@<time> <zone>/' >>$log\n"
    "if [ -n \"$1\" ]; then echo \"message: $(cat \"$1\")\" >>$log; fi\n";

// The same four hooks run twice. Once through create_commit on `repo`, and once through `git
// commit` on a byte copy taken after staging. The test needs identical commits and identical hook
// logs. It also needs the file that pre-commit staged to end up in the commit.
TEST(CommitHooks, RunAsGitRunsThemAndTheirChangesAreKept) {
    GitRepo repo;
    repo.commit_file("a.txt", "a\n");
    const fs::path hooks = repo / ".git/hooks";
    write_hook(hooks, "pre-commit", std::string(kRecorder) + "echo made >gen.txt; git add gen.txt\n");
    write_hook(hooks, "prepare-commit-msg", kRecorder);
    // The hook appends a trailer to the message file it gets as $1. Both commits can only compare
    // equal if each side commits the file as the hook left it.
    write_hook(hooks, "commit-msg", std::string(kRecorder) + "printf 'Reviewed: yes\\n' >>\"$1\"\n");
    write_hook(hooks, "post-commit", std::string(kRecorder) + "git rev-parse HEAD >.git/posted\n");
    repo.write("a.txt", "changed\n");
    repo.git({"add", "a.txt"});
    // The copy is taken after the hooks are written and a.txt is staged, and before hooks.log
    // exists. Both sides therefore start from the same index, hooks and empty log.
    test::TempDir copy_dir;
    fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
    GitRepo copy(copy_dir.path());

    auto ours = create_commit(repo.path().string(), "Change a\n\n");
    ASSERT_TRUE(ours) << ours.error().chain();
    copy.git({"commit", "-q", "--cleanup=verbatim", "-m", "Change a\n\n"});

    EXPECT_EQ(test::commit_without_identity(repo), test::commit_without_identity(copy));
    EXPECT_EQ(repo.git({"show", "--format=", "--name-only", "HEAD"}), "a.txt\ngen.txt\n");
    std::string log = repo.read(".git/hooks.log");
    std::string expected = copy.read(".git/hooks.log");
    // Both ran in their own work tree.
    for (auto [text, root] : {std::pair{&log, repo.path()}, std::pair{&expected, copy.path()}})
        for (size_t at; (at = text->find(root.string())) != std::string::npos;)
            text->replace(at, root.string().size(), "<work tree>");
    // Once each log's own root has become "<work tree>", any remaining difference lies in hook
    // order, arguments, variables or message text.
    EXPECT_EQ(log, expected);
    // Both values are read with their trailing newline, so they compare directly.
    EXPECT_EQ(repo.read(".git/posted"), repo.git({"rev-parse", "HEAD"}));
}

// Amending: the staged tree, HEAD's parents and author (date included) and
// the new message, through the same hooks, as git commit --amend -m.
TEST(CommitHooks, AmendMatchesGitCommitAmend) {
    GitRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.commit_file("b.txt", "b\n", "second\n\nwith a body\n");
    const fs::path hooks = repo / ".git/hooks";
    write_hook(hooks, "pre-commit", kRecorder);
    write_hook(hooks, "prepare-commit-msg", kRecorder);
    write_hook(hooks, "commit-msg", std::string(kRecorder) + "printf 'Reviewed: yes\\n' >>\"$1\"\n");
    write_hook(hooks, "post-rewrite", "cat >>.git/rewritten\n");
    repo.write("b.txt", "b changed\n");
    repo.git({"add", "b.txt"});
    test::TempDir copy_dir;
    fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
    GitRepo copy(copy_dir.path());
    // Taken before amending, this is the id that post-rewrite must report as rewritten.
    const std::string amended = repo.head_id();

    auto ours = amend_commit(repo.path().string(), "Second, amended\n");
    ASSERT_TRUE(ours) << ours.error().chain();
    copy.git({"commit", "-q", "--amend", "--cleanup=verbatim", "-m", "Second, amended\n"});

    EXPECT_EQ(test::commit_without_identity(repo), test::commit_without_identity(copy));
    // The author line includes %ad. Equality therefore shows that both sides kept the amended
    // commit's author date rather than stamping a new one.
    EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae> %ad"}),
              copy.git({"log", "-1", "--format=%an <%ae> %ad"}));
    // The amended commit keeps HEAD's parent, which is the "first" commit, on both sides.
    EXPECT_EQ(repo.git({"rev-parse", "HEAD^"}), copy.git({"rev-parse", "HEAD^"}));
    EXPECT_EQ(repo.git({"log", "-1", "--format=%B"}), "Second, amended\nReviewed: yes\n\n");
    std::string log = repo.read(".git/hooks.log");
    std::string expected = copy.read(".git/hooks.log");
    for (auto [text, root] : {std::pair{&log, repo.path()}, std::pair{&expected, copy.path()}})
        for (size_t at; (at = text->find(root.string())) != std::string::npos;)
            text->replace(at, root.string().size(), "<work tree>");
    EXPECT_EQ(log, expected);
    EXPECT_EQ(repo.read(".git/rewritten"), amended + " " + repo.head_id() + "\n");
    // value_or("") turns a failed read into a mismatch rather than an exception.
    EXPECT_EQ(head_message(repo.path().string()).value_or(""),
              "Second, amended\nReviewed: yes\n");
}

// The first refusal happens on a repository with no commits at all. The second needs a merge
// stopped half way through.
TEST(CommitHooks, AmendIsRefusedWithoutACommitAndDuringAMerge) {
    GitRepo unborn;
    EXPECT_EQ(error_of(amend_commit(unborn.path().string(), "x")),
              "there is no commit to amend: the branch has no commits yet");

    GitRepo repo;
    repo.commit_file("a.txt", "base\n", "base");
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_file("a.txt", "topic\n", "topic");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("a.txt", "main\n", "main");
    // Both branches changed a.txt, so the merge stops on a conflict. Passing false keeps its
    // failing status from failing the test.
    repo.git({"merge", "topic"}, false);
    const std::string head = repo.head_id();
    EXPECT_EQ(error_of(amend_commit(repo.path().string(), "x")),
              "cannot amend while a merge is in progress: commit the merge first");
    // HEAD must not move when the amend is refused.
    EXPECT_EQ(repo.head_id(), head);
}

// Concluding a merge with its prepared message: the hooks see the message
// and its source as git gives them, and an edited one is tidied as git
// tidies it.
TEST(CommitHooks, ConcludingAMergeMatchesGitCommitNoEdit) {
    const std::string recorder = "echo \"== ${0##*/} [$*]\" >>.git/hooks.log\n"
                                 "cat \"$1\" >>.git/hooks.log\n";
    struct Case {
        const char* name;
        std::string commit_msg; // the commit-msg hook's edit
    };
    // The second case surrounds a trailer with blank lines. This shows whether the message, after
    // commit-msg has edited it, gets tidied the way git tidies it.
    const Case cases[] = {
        {"message kept", ""},
        {"trailer added after trailing blank lines", "printf '\\n\\n\\nReviewed: yes\\n\\n' >>\"$1\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        repo.commit_file("c.txt", "base\n");
        repo.git({"checkout", "-q", "-b", "other"});
        repo.commit_file("c.txt", "theirs\n", "theirs");
        repo.git({"checkout", "-q", "main"});
        repo.commit_file("c.txt", "ours\n", "ours");
        // The conflicting edits to c.txt stop the merge. This leaves the prepared merge message
        // and merge state for the commit to conclude.
        repo.git({"merge", "other"}, /*check=*/false);
        repo.write("c.txt", "resolved\n");
        repo.git({"add", "c.txt"});
        write_hook(repo / ".git/hooks", "prepare-commit-msg", recorder);
        write_hook(repo / ".git/hooks", "commit-msg", recorder + c.commit_msg);
        test::TempDir copy_dir;
        fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
        GitRepo copy(copy_dir.path());

        // An empty message has to mean "use the prepared merge message", just as `git commit
        // --no-edit` does on the copy.
        auto ours = create_commit(repo.path().string(), "");
        ASSERT_TRUE(ours) << ours.error().chain();
        copy.git({"commit", "-q", "--no-edit"});

        EXPECT_EQ(test::commit_without_identity(repo), test::commit_without_identity(copy));
        EXPECT_EQ(repo.read(".git/hooks.log"), copy.read(".git/hooks.log"));
    }
}

TEST(CommitHooks, AFailingHookStopsTheCommitWithWhatItPrinted) {
    struct Case {
        const char* name;
        std::string hooks_path; // core.hooksPath, or "" for .git/hooks
        std::string hook;
        std::string body;
        bool executable;
        std::string error; // "" when the commit goes ahead
    };
    // The cases cover several behaviours. pre-commit's stdout and stderr come back joined by a
    // newline. A hook that fails without output gets a message built from its exit status. A hook
    // without the execute bit is skipped. post-commit's status cannot undo the commit. A relative
    // core.hooksPath is looked up under the work tree.
    const Case cases[] = {
        {"pre-commit", "", "pre-commit", "echo 'lint: a.txt:1: tab'; echo 'fix it' >&2; exit 1",
         true, "lint: a.txt:1: tab\nfix it"},
        {"commit-msg", "", "commit-msg", "echo 'message needs a ticket'; exit 2", true,
         "message needs a ticket"},
        {"prepare-commit-msg without output", "", "prepare-commit-msg", "exit 5", true,
         "the prepare-commit-msg hook exited with status 5"},
        {"not executable: ignored", "", "pre-commit", "exit 1", false, ""},
        {"post-commit cannot stop it", "", "post-commit", "exit 1", true, ""},
        {"relative core.hooksPath", "githooks", "pre-commit", "echo from githooks; exit 1", true,
         "from githooks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        repo.commit_file("a.txt", "a\n");
        fs::path folder = repo / ".git/hooks";
        if (!c.hooks_path.empty()) {
            repo.git({"config", "core.hooksPath", c.hooks_path});
            folder = repo / c.hooks_path;
            // Writes a passing hook of the same name in .git/hooks. The case can then only fail if
            // the configured folder is the one being used.
            write_hook(repo / ".git/hooks", c.hook, "exit 0"); // not the one that runs
        }
        write_hook(folder, c.hook, c.body + "\n", c.executable);
        repo.write("a.txt", "b\n");
        repo.git({"add", "a.txt"});
        test::TempDir copy_dir;
        fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
        GitRepo copy(copy_dir.path());
        const std::string head = repo.head_id();

        EXPECT_EQ(error_of(create_commit(repo.path().string(), "msg")), c.error);
        // HEAD stays put exactly when an error is expected, and moves otherwise.
        EXPECT_EQ(repo.head_id() == head, !c.error.empty());
        // git commits exactly when the client does.
        EXPECT_EQ(copy.git_result({"commit", "-q", "-m", "msg"}).status == 0, c.error.empty());
    }
}

} // namespace
} // namespace git_client
