/*
 * Tests the staging operations against real repositories built with the git command line: staging,
 * unstaging and discarding whole files, single hunks, or everything. The index and the work tree
 * are checked afterwards through git's own output. Each operation takes the work-tree root and a
 * path and returns a Status, whose error display text the tests match exactly. Several tests load
 * a snapshot first and pass a Shown digest, so an operation is refused when the file changed after
 * it was shown. The stage-all and rename tests compare the result with a copy of the same
 * repository changed by plain git commands.
 */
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

// Empty on success, otherwise the error's display text; used to show why an assertion failed.
std::string error_text(const Status& s) {
    return s ? "" : s.error().display();
}

TEST(StageFile, AddsModifiedAndRecordsDeletedFiles) {
    GitRepo repo;
    repo.commit_file("keep.txt", "1\n");
    repo.commit_file("gone.txt", "2\n");
    repo.write("keep.txt", "changed\n");
    fs::remove(repo / "gone.txt");
    // Staging a path that no longer exists on disk records its deletion in the index rather than
    // failing.
    ASSERT_TRUE(stage_file(repo.path().string(), "keep.txt"));
    ASSERT_TRUE(stage_file(repo.path().string(), "gone.txt"));
    // Paths are listed sorted, so gone.txt comes before keep.txt.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-status"}), "D\tgone.txt\nM\tkeep.txt\n");
    // Nothing is left unstaged.
    EXPECT_EQ(repo.git({"diff", "--name-only"}), "");
}

TEST(StageFile, DanglingSymlinkIsStagedAsALink) {
    GitRepo repo;
    repo.commit_file("f.txt", "x\n");
    fs::create_symlink("missing-target", repo / "link");
    // The link's target does not exist; the link itself must still be staged rather than its
    // missing content being read.
    ASSERT_TRUE(stage_file(repo.path().string(), "link"));
    // The first six characters of ls-files -s are the mode, and 120000 is a symbolic link.
    EXPECT_EQ(repo.git({"ls-files", "-s", "link"}).substr(0, 6), "120000");
}

TEST(UnstageFile, ResetsToHeadOrRemovesWithoutCommits) {
    GitRepo fresh;
    fresh.write("new.txt", "data\n");
    fresh.git({"add", "new.txt"});
    // With no commits there is no HEAD to reset to, so unstaging drops the entry from the index;
    // the file on disk stays.
    ASSERT_TRUE(unstage_file(fresh.path().string(), "new.txt"));
    EXPECT_EQ(fresh.git({"ls-files"}), "");
    EXPECT_EQ(fresh.read("new.txt"), "data\n");

    GitRepo repo;
    repo.commit_file("a.txt", "1\n");
    repo.write("a.txt", "2\n");
    repo.git({"add", "a.txt"});
    // With a HEAD, the index entry goes back to HEAD's content while the work tree keeps "2".
    ASSERT_TRUE(unstage_file(repo.path().string(), "a.txt"));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
    EXPECT_EQ(repo.read("a.txt"), "2\n");
}

// An executable-bit change moves between the index and the work tree like
// any other change: unstaging puts the committed mode back in the index and
// leaves the work tree's mode alone.
TEST(UnstageFile, PutsTheCommittedModeBack) {
    struct Case {
        const char* name;
        fs::perms committed, changed;
        bool edited;
    };
    // Permissions 0644 and 0755 are what git records as modes 100644 and 100755.
    const auto plain = fs::perms(0644), executable = fs::perms(0755);
    const Case cases[] = {
        {"made executable", plain, executable, false},
        {"made executable and edited", plain, executable, true},
        {"no longer executable", executable, plain, false},
        {"no longer executable and edited", executable, plain, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        const std::string root = repo.path().string();
        repo.write("run.sh", "echo 1\n");
        fs::permissions(repo / "run.sh", c.committed);
        repo.git({"add", "run.sh"});
        repo.commit();
        fs::permissions(repo / "run.sh", c.changed);
        if (c.edited)
            repo.write("run.sh", "echo 1\necho 2\n");
        // The summary line git prints for this case's direction of change.
        const std::string mode_change = c.changed == executable
                                            ? " mode change 100644 => 100755 run.sh\n"
                                            : " mode change 100755 => 100644 run.sh\n";

        ASSERT_TRUE(stage_file(root, "run.sh"));
        // After staging, the mode change is in the index only.
        EXPECT_EQ(repo.git({"diff", "--cached", "--summary"}), mode_change);
        EXPECT_EQ(repo.git({"diff", "--summary"}), "");

        ASSERT_TRUE(unstage_file(root, "run.sh"));
        EXPECT_EQ(repo.git({"diff", "--cached"}), "");
        // After unstaging, the index equals HEAD again and the mode change is back in the work
        // tree.
        EXPECT_EQ(repo.git({"diff", "--summary"}), mode_change);

        if (c.edited) {
            // The file's one hunk carries the mode change with it, as with
            // `git apply --cached -R`.
            ASSERT_TRUE(stage_file(root, "run.sh"));
            // Hunk 0 is the file's only hunk, the added "echo 2" line.
            ASSERT_TRUE(unstage_hunk(root, "run.sh", 0));
            EXPECT_EQ(repo.git({"diff", "--cached"}), "");
            EXPECT_EQ(repo.git({"diff", "--summary"}), mode_change);
        }
    }
}

TEST(FileOperations, NamesThatLookLikePatternsOrOptionsTouchOnlyThemselves) {
    // Each name holds something that git pathspecs, option parsing or ignore syntax could treat
    // specially: glob characters, a leading dash or "!", a newline, a backslash, a leading space
    // or a "#". abc.txt, b.txt and neg.txt are the files those names would match if they were read
    // as patterns.
    const std::vector<std::string> names = {"*.txt",           "a?c.txt",   "[ab].txt",
                                            "!neg.txt",        "-dash.txt", "line\nbreak.txt",
                                            "back\\slash.txt", " lead.txt", "#hash.txt"};
    GitRepo repo;
    for (const auto& n : names)
        repo.write(n, "base\n");
    repo.write("abc.txt", "base\n");
    repo.write("b.txt", "base\n");
    repo.write("neg.txt", "base\n");
    repo.git({"add", "-A"});
    repo.commit("base");
    const std::string root = repo.path().string();
    auto dirty_all = [&] {
        for (const auto& n : names)
            repo.write(n, "changed " + n + "\n");
        for (const char* other : {"abc.txt", "b.txt", "neg.txt"})
            repo.write(other, "changed\n");
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        dirty_all();
        repo.git({"add", "-A"});
        // Unstage only n: every other file stays staged.
        ASSERT_TRUE(unstage_file(root, n)) << error_text(unstage_file(root, n));
        // With -z, names end in NUL and are not quoted, so a name with a newline compares byte for
        // byte.
        std::string unstaged = repo.git({"diff", "--name-only", "-z"});
        EXPECT_EQ(unstaged, n + std::string(1, '\0'));
        // Stage it again, then discard a working-tree change of n only.
        ASSERT_TRUE(stage_file(root, n));
        EXPECT_EQ(repo.git({"diff", "--name-only", "-z"}), "");
        // Unstages everything, so the index holds base and discard_file below restores base.
        repo.git({"reset", "-q"});
        ASSERT_TRUE(discard_file(root, n));
        EXPECT_EQ(repo.read(n), "base\n");
        for (const char* other : {"abc.txt", "b.txt", "neg.txt"})
            EXPECT_EQ(repo.read(other), "changed\n") << other;
        // Puts every file back to base before the next name.
        repo.git({"checkout", "-q", "--", "."});
    }
    // The hunk loop starts with every file changed and nothing staged.
    dirty_all();
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        // Hunk 0 is the single replaced line of n.
        ASSERT_TRUE(stage_hunk(root, n, 0));
        EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}), n + std::string(1, '\0'));
        ASSERT_TRUE(unstage_hunk(root, n, 0));
        EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");
        if (n.find('\\') != std::string::npos) {
            // libgit2 cannot write such a path hunk by hunk: refused, not faked.
            EXPECT_EQ(error_text(discard_hunk(root, n, 0)), "git discard hunk 0 of " + n);
            EXPECT_EQ(repo.read(n), "changed " + n + "\n");
            ASSERT_TRUE(discard_file(root, n));
        } else {
            ASSERT_TRUE(discard_hunk(root, n, 0));
        }
        EXPECT_EQ(repo.read(n), "base\n");
    }
    for (const char* other : {"abc.txt", "b.txt", "neg.txt"})
        EXPECT_EQ(repo.read(other), "changed\n") << other;
}

TEST(FileOperations, UntrackedNamesThatLookLikePatterns) {
    const std::vector<std::string> names = {"*.txt",           "!neg.txt",  "#hash.txt",
                                            "back\\slash.txt", "-dash.txt", "line\nbreak.txt",
                                            "[ab].txt"};
    GitRepo repo;
    repo.commit_file("keep.txt", "keep\n");
    for (const auto& n : names)
        repo.write(n, "new " + n + "\n");
    const std::string root = repo.path().string();
    // Collects the NUL-terminated names staged through a hunk, those at even indices; the names at
    // odd indices are untracked files that get discarded and must vanish.
    std::string staged;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        if (i % 2 == 0) {
            // A hunk of an untracked file stages the whole file.
            ASSERT_TRUE(stage_hunk(root, names[i], 0));
            staged += names[i] + std::string(1, '\0');
        } else {
            ASSERT_TRUE(discard_file(root, names[i]));
            EXPECT_FALSE(fs::exists(repo / names[i]));
        }
    }
    // Only lengths are compared: the staged names must add up to the same number of bytes.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}).size(), staged.size());
    for (size_t i = 0; i < names.size(); i += 2)
        EXPECT_EQ(repo.read(names[i]), "new " + names[i] + "\n");
    // keep.txt is untouched throughout.
    EXPECT_EQ(repo.read("keep.txt"), "keep\n");
}

TEST(DiscardFile, RemovesUntrackedAndRestoresTheIndexVersion) {
    GitRepo repo;
    repo.commit_file("t.txt", "head\n");
    repo.write("t.txt", "staged\n");
    repo.git({"add", "t.txt"});
    repo.write("t.txt", "worktree\n");
    repo.write("u/new.txt", "untracked\n");
    repo.write("other.txt", "keep me\n");
    const std::string root = repo.path().string();
    // discard_file goes back to the index version, which here differs from HEAD's.
    ASSERT_TRUE(discard_file(root, "t.txt"));
    EXPECT_EQ(repo.read("t.txt"), "staged\n"); // staged change stays staged
    // An untracked file in a subfolder is deleted outright.
    ASSERT_TRUE(discard_file(root, "u/new.txt"));
    EXPECT_FALSE(fs::exists(repo / "u/new.txt"));
    EXPECT_EQ(repo.read("other.txt"), "keep me\n");
    // A file already gone is success.
    EXPECT_TRUE(discard_file(root, "u/new.txt"));
}

TEST(DiscardFile, NeverRemovesAnythingOutsideTheWorkingTree) {
    GitRepo repo;
    repo.commit_file("f.txt", "x\n");
    test::TempDir outside;
    test::write_file(outside / "victim.txt", "precious\n");
    // An untracked directory link inside the work tree that points into the outside folder.
    fs::create_directory_symlink(outside.path(), repo / "linked");
    const std::string root = repo.path().string();
    // Paths that leave the work tree: one step up into the parent, through the linked folder,
    // absolute, and two steps up. Each call's result is ignored; all that matters is that
    // victim.txt survives.
    for (const std::string& p :
         {std::string("../") + repo.path().parent_path().filename().string(),
          std::string("linked/victim.txt"), (outside / "victim.txt").string(),
          std::string("../../victim.txt")}) {
        (void)discard_file(root, p);
        EXPECT_EQ(test::read_file(outside / "victim.txt"), "precious\n") << p;
    }
    EXPECT_EQ(repo.read("f.txt"), "x\n");
}

TEST(DiscardFile, ReadOnlyFileIsRestored) {
    GitRepo repo;
    repo.commit_file("ro.txt", "original\n");
    repo.write("ro.txt", "edited\n");
    // Only the owner may read the file; the restore must still write the committed content back.
    fs::permissions(repo / "ro.txt", fs::perms::owner_read);
    ASSERT_TRUE(discard_file(repo.path().string(), "ro.txt"));
    EXPECT_EQ(repo.read("ro.txt"), "original\n");
}

TEST(Hunks, UntrackedFileAndMissingHunk) {
    GitRepo repo;
    repo.commit_file("f.txt", "1\n2\n3\n");
    repo.write("new.txt", "a\nb\n");
    const std::string root = repo.path().string();
    // Discarding a hunk of an untracked file finds none; staging one stages it all.
    Status discard = discard_hunk(root, "new.txt", 0);
    ASSERT_FALSE(discard);
    EXPECT_EQ(discard.error().display(), "hunk 0 not found for new.txt");
    EXPECT_EQ(repo.read("new.txt"), "a\nb\n");
    // Even index 3 is accepted for an untracked file, because the whole file is staged.
    ASSERT_TRUE(stage_hunk(root, "new.txt", 3));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "new.txt\n");

    repo.write("f.txt", "1\n2\n3\n4\n");
    // write-tree prints the index's tree id; comparing it after each refusal proves the index did
    // not change.
    const std::string tree = repo.git({"write-tree"});
    // f.txt has one hunk, the added "4", so both 1 and 7 are past the end.
    for (size_t k : {size_t(1), size_t(7)}) {
        Status s = stage_hunk(root, "f.txt", k);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().display(), "hunk " + std::to_string(k) + " not found for f.txt");
        EXPECT_EQ(repo.git({"write-tree"}), tree);
    }
}

// Twenty numbered lines with some of them replaced.
std::string numbered(std::map<int, std::string> replaced = {}) {
    // For example, numbered({{3, "three"}}) gives "1\n2\nthree\n4\n" and so on up to "20\n".
    std::string text;
    for (int i = 1; i <= 20; ++i)
        text += (replaced.count(i) ? replaced[i] : std::to_string(i)) + "\n";
    return text;
}

// The unstaged diff of f.txt as the window would show it now.
FileDiff shown_now(const GitRepo& repo) {
    // Records a failure and returns an empty FileDiff when f.txt has no unstaged diff, so the
    // caller's checks on hunks fail rather than reading a missing diff.
    auto loaded = load_snapshot(repo.path().string());
    EXPECT_TRUE(loaded);
    const FileDiff* diff = find_diff(loaded->diffs, "f.txt", false);
    EXPECT_NE(diff, nullptr);
    return diff ? *diff : FileDiff{};
}

TEST(Hunks, APressActsOnlyOnTheHunkTheUserSaw) {
    // The user sees one hunk (line 15); another program then edits the file
    // before the press.
    struct Case {
        const char* what;
        std::map<int, std::string> before, after;
        bool acts;
    } cases[] = {
        {"the shown hunk was edited", {{15, "fifteen"}}, {{15, "FIFTEEN"}}, false},
        {"an unseen edit joined the shown hunk", {{15, "fifteen"}}, {{14, "x"}, {15, "fifteen"}}, false},
        {"an unseen hunk came before the shown one", {{15, "fifteen"}}, {{2, "two"}, {15, "fifteen"}}, true},
    };
    for (const auto& c : cases) {
        // Each case runs once for staging and once for discarding, each time on a new repository.
        for (bool discard : {false, true}) {
            GitRepo repo;
            repo.commit_file("f.txt", numbered());
            repo.write("f.txt", numbered(c.before));
            const FileDiff seen = shown_now(repo);
            ASSERT_EQ(seen.hunks.size(), 1u);
            // Shown carries the digest of the one hunk the user saw.
            const Shown shown{seen.hunks[0].digest};
            repo.write("f.txt", numbered(c.after));
            const std::string root = repo.path().string();
            Status s = discard ? discard_hunk(root, "f.txt", 0, shown)
                               : stage_hunk(root, "f.txt", 0, false, shown);
            std::map<int, std::string> left = c.after; // what the work tree keeps
            if (!c.acts) {
                ASSERT_FALSE(s) << c.what;
                EXPECT_TRUE(s.error().is_changed_since_shown()) << c.what;
                EXPECT_EQ(s.error().display(), "f.txt changed since it was shown; nothing was changed");
                // A refusal leaves the index unchanged.
                EXPECT_EQ(repo.git({"diff", "--cached"}), "") << c.what;
            } else {
                ASSERT_TRUE(s) << c.what << ": " << s.error().display();
                // Only line 15's hunk, the one shown, was staged or discarded.
                if (discard)
                    left.erase(15);
                // The index holds either base with only "fifteen" staged, or base untouched after
                // a discard.
                EXPECT_EQ(repo.git({"show", ":f.txt"}),
                          discard ? numbered() : numbered({{15, "fifteen"}}))
                    << c.what;
            }
            EXPECT_EQ(repo.read("f.txt"), numbered(left)) << c.what << (discard ? " (discard)" : "");
        }
    }
}

TEST(DiscardFile, RefusedWhenTheFileChangedSinceItWasShown) {
    GitRepo repo;
    repo.commit_file("f.txt", numbered());
    repo.write("f.txt", numbered({{3, "three"}}));
    // This time the digest is that of the file's whole diff, not of a single hunk.
    const Shown shown{shown_now(repo).digest};
    repo.write("f.txt", numbered({{3, "three"}, {18, "saved by an editor"}}));
    Status s = discard_file(repo.path().string(), "f.txt", shown);
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().is_changed_since_shown());
    // The refused discard left both edits in place.
    EXPECT_EQ(repo.read("f.txt"), numbered({{3, "three"}, {18, "saved by an editor"}}));
    // What is shown now can be discarded.
    ASSERT_TRUE(discard_file(repo.path().string(), "f.txt", Shown{shown_now(repo).digest}));
    EXPECT_EQ(repo.read("f.txt"), numbered());
}

TEST(Hunks, DeletionIsOnlyStagedWhenItsHunkIsAsked) {
    GitRepo repo;
    repo.commit_file("d.txt", "1\n2\n");
    fs::remove(repo / "d.txt");
    const std::string root = repo.path().string();
    // A deleted file has exactly one hunk, index 0; index 1 is refused and the file stays in the
    // index.
    Status past = stage_hunk(root, "d.txt", 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().display(), "hunk 1 not found for d.txt");
    EXPECT_EQ(repo.git({"ls-files"}), "d.txt\n");
    // Hunk 0 stages the deletion, so the path leaves the index.
    ASSERT_TRUE(stage_hunk(root, "d.txt", 0));
    EXPECT_EQ(repo.git({"ls-files"}), "");
    // Unstaging a staged new file past its one hunk keeps it staged.
    repo.write("n.txt", "x\n");
    repo.git({"add", "n.txt"});
    ASSERT_FALSE(unstage_hunk(root, "n.txt", 1));
    EXPECT_EQ(repo.git({"ls-files", "n.txt"}), "n.txt\n");
    ASSERT_TRUE(unstage_hunk(root, "n.txt", 0));
    EXPECT_EQ(repo.git({"ls-files", "n.txt"}), "");
    EXPECT_EQ(repo.read("n.txt"), "x\n");
}

TEST(Hunks, BinaryFileFailsInApplyWithTheEmptyMode) {
    GitRepo repo;
    repo.commit_file("bin", std::string("\0\1\2", 3));
    repo.write("bin", std::string("\0\1\3", 3));
    const std::string tree = repo.git({"write-tree"});
    Status s = stage_hunk(repo.path().string(), "bin", 0);
    ASSERT_FALSE(s);
    // A binary change is refused with this display text, and the causes say why.
    EXPECT_EQ(s.error().display(), "git apply  hunk 0 of bin");
    EXPECT_FALSE(s.error().causes().empty());
    // The index's tree is unchanged after the refusal.
    EXPECT_EQ(repo.git({"write-tree"}), tree);
}

TEST(StageAll, AddsEverythingAndUnstageAllWithoutCommitsEmptiesTheIndex) {
    GitRepo repo;
    repo.write("a.txt", "a\n");
    repo.write("dir/b.txt", "b\n");
    repo.write(".hidden", "h\n");
    const std::string root = repo.path().string();
    ASSERT_TRUE(stage_all(root));
    // Hidden and nested files are staged too, and ls-files lists them in byte order, so .hidden
    // comes first.
    EXPECT_EQ(repo.git({"ls-files"}), ".hidden\na.txt\ndir/b.txt\n");
    // Without commits, unstaging everything empties the index but leaves the files on disk.
    ASSERT_TRUE(unstage_all(root));
    EXPECT_EQ(repo.git({"ls-files"}), "");
    EXPECT_EQ(repo.read("dir/b.txt"), "b\n");
}

// Staging everything stores what git add -A stores, also where an
// attributes file that is not tracked, the repository's own attributes, the
// user's attributes file or the configuration would convert a file's
// content or mode on its way in.
TEST(StageAll, StoresWhatGitAddStores) {
    const std::string crlf = "one\r\ntwo\r\n";
    struct Case {
        const char* name;
        std::function<void(GitRepo&)> change;
    };
    const Case cases[] = {
        {"new, changed, executable and linked files",
         [](GitRepo& r) {
             r.write("a.txt", "a changed\n");
             r.write("new/deep/n.txt", "n\n");
             r.write("run.sh", "#!/bin/sh\n");
             fs::permissions(r / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
             fs::permissions(r / "sub/b.txt", fs::perms::owner_exec, fs::perm_options::add);
             fs::create_symlink("a.txt", r / "link");
             fs::remove(r / "gone.txt");
         }},
        {"untracked attributes in the file's folder",
         [&](GitRepo& r) {
             // The new .gitattributes is not tracked, yet it must still convert sub/b.txt's CRLF
             // line ends when staged, as git add -A converts them.
             r.write("sub/.gitattributes", "*.txt text\n");
             r.write("sub/b.txt", crlf);
             r.write("a.txt", crlf);
         }},
        {"untracked attributes in the top folder",
         [&](GitRepo& r) {
             r.write(".gitattributes", "*.c ident\n");
             // With the ident attribute git collapses the $Id$ text when content is staged.
             r.write("sub/x.c", "/* $Id: old $ */\n");
         }},
        {"the repository's info/attributes",
         [&](GitRepo& r) {
             r.write(".git/info/attributes", "*.txt text\n");
             r.write("sub/b.txt", crlf);
         }},
        {"the user's attributes file",
         [&](GitRepo& r) {
             r.write(".git/user-attributes", "*.txt text\n");
             // The configuration names the user's attributes file by an absolute path, so the copy
             // reads the same file.
             r.git({"config", "core.attributesFile", (r / ".git/user-attributes").string()});
             r.write("sub/b.txt", crlf);
         }},
        {"core.autocrlf true", [&](GitRepo& r) {
             // autocrlf true and input both turn CRLF into LF on the way into the index.
             r.git({"config", "core.autocrlf", "true"});
             r.write("sub/b.txt", crlf);
         }},
        {"core.autocrlf input", [&](GitRepo& r) {
             r.git({"config", "core.autocrlf", "input"});
             r.write("new.txt", crlf);
         }},
        {"core.filemode false", [](GitRepo& r) {
             // With filemode off the added exec bit is ignored, but the content change is still
             // staged.
             r.git({"config", "core.filemode", "false"});
             r.write("sub/b.txt", "b changed\n");
             fs::permissions(r / "sub/b.txt", fs::perms::owner_exec, fs::perm_options::add);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GitRepo repo;
        repo.commit_file("a.txt", "a\n");
        repo.commit_file("sub/b.txt", "b\n");
        repo.commit_file("gone.txt", "g\n");
        c.change(repo);
        test::TempDir copy_dir;
        // An exact copy, with untracked attribute files, configuration and symbolic links as
        // links, is staged by git add -A. Both index listings and both statuses must then match.
        fs::copy(repo.path(), copy_dir.path(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        GitRepo copy(copy_dir.path());
        ASSERT_TRUE(stage_all(repo.path().string()));
        copy.git({"add", "-A"});
        EXPECT_EQ(repo.git({"ls-files", "-s"}), copy.git({"ls-files", "-s"}));
        EXPECT_EQ(repo.git({"status", "--porcelain=v2", "-uall"}),
                  copy.git({"status", "--porcelain=v2", "-uall"}));
    }
}

} // namespace
} // namespace git_client

namespace git_client {
namespace {

// A submodule whose checked-out commit moved: staging records the new commit
// as git add does; hunks and discards are refused with the reason instead of
// silently doing nothing.
// A staged rename is listed under its new name with the old one beside it,
// its diff shows only what changed, and it is unstaged whole, as git
// restore --staged with both names does.
TEST(StagedRename, IsListedUnderItsNewNameAndUnstagedWhole) {
    GitRepo repo;
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line " + std::to_string(i) + "\n";
    // Twenty lines, so that the copy with one or two added lines is still similar enough to be
    // found as a rename.
    repo.commit_file("a.txt", text);
    repo.git({"mv", "a.txt", "b.txt"});
    // One added line is staged with the rename, and a further line stays unstaged.
    repo.write("b.txt", text + "added\n");
    repo.git({"add", "b.txt"});
    repo.write("b.txt", text + "added\nlater\n");
    test::TempDir copy_dir;
    // Copied before any operation, so that git restore on the copy gives the reference result.
    fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
    GitRepo copy(copy_dir.path());
    const std::string root = repo.path().string();

    auto loaded = load_snapshot(root);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->snapshot.staged.size(), 1u);
    const StatusEntry& staged = loaded->snapshot.staged[0];
    EXPECT_EQ(staged.path, "b.txt");
    EXPECT_EQ(staged.old_path, "a.txt");
    EXPECT_EQ(staged.kind, ChangeKind::Renamed);
    // Only the "added" line counts against a.txt.
    EXPECT_EQ(std::make_pair(staged.additions, staged.deletions), std::make_pair(1u, 0u));
    ASSERT_EQ(loaded->snapshot.unstaged.size(), 1u);
    EXPECT_EQ(loaded->snapshot.unstaged[0].path, "b.txt");

    // A single hunk of a staged rename cannot be unstaged; the error names both paths.
    EXPECT_EQ(test::error_of(unstage_hunk(root, "b.txt", 0)),
              "b.txt is staged as a rename of a.txt: unstage it whole");
    ASSERT_TRUE(unstage_file(root, "b.txt"));
    // Restoring both names unstages the rename whole, as unstage_file must.
    copy.git({"restore", "--staged", "a.txt", "b.txt"});
    EXPECT_EQ(repo.git({"status", "--porcelain=v2", "-uall"}),
              copy.git({"status", "--porcelain=v2", "-uall"}));
    // Afterwards a.txt shows as deleted in the work tree and b.txt as untracked.
    EXPECT_EQ(repo.git({"status", "--porcelain"}), " D a.txt\n?? b.txt\n");
}

TEST(Submodule, IsStagedWholeAndNeverSilentlyIgnored) {
    GitRepo inner;
    inner.commit_file("x.txt", "1\n");
    GitRepo repo;
    repo.commit_file("a.txt", "a\n");
    GitRepo sub = test::add_submodule(repo, inner, "sub");
    // A commit made inside the submodule moves its checked-out commit, so the outer repository
    // sees sub as modified.
    sub.commit_file("x.txt", "2\n");
    const std::string root = repo.path().string();
    const std::string refusal =
        "sub is a submodule: change the commit it has checked out inside it, then stage it here";
    EXPECT_EQ(test::error_of(stage_hunk(root, "sub", 0)), refusal);
    EXPECT_EQ(test::error_of(discard_hunk(root, "sub", 0)), refusal);
    EXPECT_EQ(test::error_of(discard_file(root, "sub")), refusal);
    // The three refusals left sub unstaged.
    EXPECT_EQ(repo.git({"status", "--porcelain"}), " M sub\n");

    ASSERT_TRUE(stage_file(root, "sub"));
    // The first 48 characters are the gitlink mode 160000, a space, the 40-character commit id and
    // another space, so staging recorded the submodule's new head.
    EXPECT_EQ(repo.git({"ls-files", "-s", "sub"}).substr(0, 48),
              "160000 " + sub.head_id() + " ");
}

} // namespace
} // namespace git_client
