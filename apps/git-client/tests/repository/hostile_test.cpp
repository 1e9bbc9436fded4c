// Bad input and faults: nothing may crash, hang, or lose what the user had.

#include "repository/branches.h"
#include "repository/commit.h"
#include "repository/snapshot.h"
#include "repository/staging.h"
#include "repository/stash.h"
#include "repository/text.h"
#include "repository/untracked_content.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace git_client {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;

// Makes file permissions apply to this thread even when it runs as root, by
// dropping the capabilities that bypass them; restored on scope exit.
class HonourPermissions {
public:
    // capget fills `saved_` with this thread's capability sets. Version 3 uses two data structs,
    // one for capabilities 0–31 and one for 32–63. Both DAC capabilities are below 32, so only the
    // first struct's effective set is cleared. The permitted set is left as it was, which is what
    // lets the destructor's capset raise them again.
    HonourPermissions() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct changed[2] = {saved_[0], saved_[1]};
        changed[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        syscall(SYS_capset, &header_, changed);
    }
    // Puts back the sets read in the constructor, effective ones included.
    ~HonourPermissions() { syscall(SYS_capset, &header_, saved_); }

private:
    // A zero pid in the header makes capget and capset act on the calling thread.
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
};

struct Operation {
    std::string name;
    std::function<std::string(const std::string&)> run; // error text, empty on success
};

using test::error_of;

// Each entry calls one repository function with fixed arguments on the files that populate leaves
// behind. The result is reduced to its error text. unstage_hunk targets s.txt because that is the
// only staged file. Every hunk call uses hunk 0.
std::vector<Operation> all_operations() {
    return {
        {"stage_file", [](const std::string& r) { return error_of(stage_file(r, "f.txt")); }},
        {"unstage_file", [](const std::string& r) { return error_of(unstage_file(r, "f.txt")); }},
        {"discard_file", [](const std::string& r) { return error_of(discard_file(r, "f.txt")); }},
        {"stage_hunk", [](const std::string& r) { return error_of(stage_hunk(r, "f.txt", 0)); }},
        {"unstage_hunk",
         [](const std::string& r) { return error_of(unstage_hunk(r, "s.txt", 0)); }},
        {"discard_hunk",
         [](const std::string& r) { return error_of(discard_hunk(r, "f.txt", 0)); }},
        {"stage_all", [](const std::string& r) { return error_of(stage_all(r)); }},
        {"unstage_all", [](const std::string& r) { return error_of(unstage_all(r)); }},
        {"create_commit", [](const std::string& r) { return error_of(create_commit(r, "m")); }},
        {"create_branch",
         [](const std::string& r) { return error_of(create_branch(r, "b", std::nullopt, true)); }},
        {"checkout_branch",
         [](const std::string& r) { return error_of(checkout_branch(r, "side")); }},
        {"delete_branch", [](const std::string& r) { return error_of(delete_branch(r, "side")); }},
        {"save_stash", [](const std::string& r) { return error_of(save_stash(r, "m")); }},
        {"apply_stash", [](const std::string& r) { return error_of(apply_stash(r, 0)); }},
    };
}

// A repository with a modified file, a staged file, a side branch and a stash.
void populate(GitRepo& repo) {
    repo.commit_file("f.txt", "1\n2\n3\n");
    repo.commit_file("s.txt", "s\n");
    repo.git({"branch", "side"});
    repo.write("s.txt", "stash me\n");
    repo.git({"stash", "push", "-q"});
    repo.write("f.txt", "1\n2\n3\n4\n");
    repo.write("s.txt", "s staged\n");
    repo.git({"add", "s.txt"});
}

// Everything the user could lose: work-tree bytes, index, refs, stash.
std::string state_of(const GitRepo& repo) {
    // The separators keep one part's output from running into the next. The false on symbolic-ref
    // lets a detached or unreadable HEAD add its output instead of failing the test.
    std::string state = repo.git({"status", "--porcelain=v2", "-z", "-uall"}) + "|" +
                        repo.git({"ls-files", "-s"}) + "|" + repo.git({"for-each-ref"}) + "|" +
                        repo.git({"symbolic-ref", "-q", "HEAD"}, false) + "|" +
                        repo.git({"stash", "list"});
    for (const char* f : {"f.txt", "s.txt"})
        state += "|" + repo.read(f);
    return state;
}

// The temporary directory is empty, so the search for a repository finds none. Every operation
// must answer with the same message naming the starting path.
TEST(Hostile, NotARepository) {
    test::TempDir dir;
    const std::string path = dir.path().string();
    EXPECT_FALSE(load_snapshot(path));
    for (const auto& op : all_operations())
        EXPECT_EQ(op.run(path), "no git repository at or above " + path) << op.name;
}

TEST(Hostile, IndexLockMakesIndexWritersFailAndChangesNothing) {
    // These do not take the index lock, exactly as with git itself.
    const std::set<std::string> independent = {"discard_hunk", "delete_branch"};
    for (const auto& op : all_operations()) {
        GitRepo repo;
        populate(repo);
        // An existing index.lock, even an empty one, makes any index writer see the index as
        // locked.
        test::write_file(repo / ".git/index.lock", "");
        const std::string before = state_of(repo);
        std::string error = op.run(repo.path().string());
        // The branch ref is created before the failing checkout. Deleting it here makes state_of
        // comparable with `before` again, since refs are part of it.
        if (op.name == "create_branch") {
            // The branch is made before its checkout fails, and stays.
            EXPECT_EQ(error, "checkout tree for b");
            repo.git({"branch", "-D", "b"});
        }
        if (!independent.count(op.name)) {
            EXPECT_FALSE(error.empty()) << op.name;
            EXPECT_EQ(state_of(repo), before) << op.name;
        }
        if (op.name == "stage_hunk") {
            EXPECT_EQ(error, "git apply  hunk 0 of f.txt");
        }
        if (op.name == "unstage_hunk") {
            EXPECT_EQ(error, "git apply (reverse) hunk 0 of s.txt");
        }
    }
}

// load_snapshot may fail or succeed on this HEAD. If it succeeds, the branch must read as having
// no commits. After every operation has run, f.txt must still hold populate's unstaged edit.
TEST(Hostile, CorruptHead) {
    GitRepo repo;
    populate(repo);
    test::write_file(repo / ".git/HEAD", "garbage that is no reference\n");
    auto loaded = load_snapshot(repo.path().string());
    if (loaded) {
        EXPECT_EQ(loaded->snapshot.branch, "(no commits yet)");
    }
    for (const auto& op : all_operations())
        (void)op.run(repo.path().string()); // must return, whatever the outcome
    EXPECT_EQ(repo.read("f.txt"), "1\n2\n3\n4\n");
}

// A HEAD that cannot be read is not an unborn branch: putting HEAD's version
// back into the index must fail instead of emptying it.
TEST(Hostile, CorruptHeadLeavesTheIndexAlone) {
    // These three operations are the ones that put HEAD's version back into the index. Each must
    // stop with its own error.
    const std::map<std::string, std::string> expected = {
        {"unstage_file", "git reset HEAD -- f.txt"},
        {"unstage_hunk", "diff HEAD..index for unstage"},
        {"unstage_all", "git reset HEAD"},
    };
    for (const auto& op : all_operations()) {
        if (!expected.contains(op.name))
            continue;
        GitRepo repo;
        populate(repo);
        // Staging f.txt as well gives the index two staged changes that an unwanted reset would
        // wipe.
        repo.git({"add", "f.txt"});
        test::write_file(repo / ".git/HEAD", "garbage that is no reference\n");
        // The raw index bytes are compared, so even a rewrite with the same entries would count as
        // a change.
        const std::string index = repo.read(".git/index");
        EXPECT_EQ(op.run(repo.path().string()), expected.at(op.name)) << op.name;
        EXPECT_TRUE(repo.read(".git/index") == index) << op.name << " changed the index";
    }
}

TEST(Hostile, UnreadableFilesAndConfig) {
    GitRepo repo;
    populate(repo);
    repo.write("secret.txt", "no access\n");
    // With no permission bits at all, reading fails only for a process without the DAC
    // capabilities. That is why these calls run inside HonourPermissions.
    fs::permissions(repo / "secret.txt", fs::perms::none);
    fs::permissions(repo / "f.txt", fs::perms::none);
    {
        HonourPermissions permissions;
        auto loaded = load_snapshot(repo.path().string());
        ASSERT_TRUE(loaded);
        // The snapshot still loads, but staging the unreadable file fails with the git command it
        // stands for.
        EXPECT_EQ(error_of(stage_file(repo.path().string(), "f.txt")), "git add f.txt");
        EXPECT_FALSE(error_of(stage_all(repo.path().string())).empty());
    }
    // Permissions are restored after the capabilities come back, and then the test checks that the
    // file's bytes survived.
    fs::permissions(repo / "f.txt", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(repo.read("f.txt"), "1\n2\n3\n4\n");

    fs::permissions(repo / ".git/config", fs::perms::none);
    {
        HonourPermissions permissions;
        // Whatever libgit2 makes of it, the answer is an error value, not a crash.
        auto loaded = load_snapshot(repo.path().string());
        auto commit = create_commit(repo.path().string(), "m");
        if (!commit) {
            EXPECT_FALSE(commit.error().chain().empty());
        }
    }
    fs::permissions(repo / ".git/config", fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Hostile, NonUtf8FileNamesAreListedAndOperableByTheirBytes) {
    GitRepo repo;
    repo.commit_file("ok.txt", "x\n");
    // Both names hold bytes that are not valid UTF-8. They are written and staged exactly as
    // given.
    const std::string bad = "bad\xff\xfe.txt";
    const std::string other = "caf\xe9.txt";
    repo.write(bad, "content\n");
    repo.write(other, "more\n");
    auto loaded = load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded);
    // Listed as many times as git status lists them, each with its bytes.
    const std::string porcelain = repo.git({"status", "--porcelain", "-z", "-uall"});
    // With -z, each entry ends in a NUL byte. Two NULs therefore mean git lists two untracked
    // files, and the snapshot must list the same two.
    EXPECT_EQ(std::count(porcelain.begin(), porcelain.end(), '\0'), 2);
    ASSERT_EQ(loaded->snapshot.untracked.size(), 2u);
    std::set<std::string> listed;
    for (const auto& entry : loaded->snapshot.untracked)
        listed.insert(entry.path);
    EXPECT_EQ(listed, (std::set<std::string>{bad, other}));
    // Each byte that is not valid UTF-8 is shown as \x followed by two uppercase hex digits, while
    // the path itself keeps its raw bytes.
    EXPECT_EQ(display_path(bad), "bad\\xFF\\xFE.txt");

    ASSERT_TRUE(stage_file(repo.path().string(), bad));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only", "-z"}), bad + std::string(1, '\0'));
    ASSERT_TRUE(discard_file(repo.path().string(), other));
    EXPECT_FALSE(fs::exists(repo / other));
    // The discarded file is gone and the staged one shows as added ("A ") under its raw name.
    EXPECT_EQ(repo.git({"status", "--porcelain", "-z", "-uall"}),
              "A  " + bad + std::string(1, '\0'));
}

TEST(Hostile, DiffLinesThatAreNotUtf8KeepTheirLineEnds) {
    GitRepo repo;
    repo.commit_file("f.txt", "alpha\ncaf\xe9 old\nbeta\n");
    repo.write("f.txt", "alpha\ncaf\xe9 new\nbeta\n");
    auto loaded = load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded);
    const FileDiff* diff = find_diff(loaded->diffs, "f.txt", false);
    ASSERT_NE(diff, nullptr);
    std::vector<std::string> changed;
    for (const auto& line : diff->lines)
        if (line.kind == DiffLineKind::Removed || line.kind == DiffLineKind::Added)
            changed.push_back(line.text);
    // The expected text has a fixed three-byte sequence in place of the byte that is not UTF-8,
    // and no trailing newline.
    EXPECT_EQ(changed, (std::vector<std::string>{"caf\xef\xbf\xbd old", "caf\xef\xbf\xbd new"}));
    EXPECT_EQ(loaded->snapshot.unstaged.at(0).additions, 1u);
    EXPECT_EQ(loaded->snapshot.unstaged.at(0).deletions, 1u);
}

TEST(Hostile, UntrackedContentShowsAsAddedLines) {
    GitRepo repo;
    repo.commit_file("ok.txt", "x\n");
    // The last line has no newline, but it still counts as an added line of its own.
    repo.write("notes.txt", "first\nsecond");
    // The explicit length keeps the embedded NUL bytes, which the `const char*` constructor would
    // stop at.
    repo.write("image.bin", std::string("\x89PNG\0\0\x01", 8));
    // One byte over kLargeFileLimit is enough to switch to the "not shown" notice with no added
    // lines.
    repo.write("huge.txt", std::string(kLargeFileLimit + 1, 'a'));
    const std::string root = repo.path().string();

    auto text = untracked_file_diff(root, "notes.txt");
    ASSERT_TRUE(text) << text.error().chain();
    std::vector<std::string> added;
    for (const auto& line : text->lines)
        if (line.kind == DiffLineKind::Added)
            added.push_back(line.text);
    EXPECT_EQ(added, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(text->is_new);
    ASSERT_EQ(text->hunks.size(), 1u);

    auto binary = untracked_file_diff(root, "image.bin");
    ASSERT_TRUE(binary);
    EXPECT_TRUE(binary->is_binary);
    EXPECT_EQ(count_added(*binary), 0u);

    auto huge = untracked_file_diff(root, "huge.txt");
    ASSERT_TRUE(huge);
    EXPECT_EQ(count_added(*huge), 0u);
    ASSERT_FALSE(huge->lines.empty());
    EXPECT_EQ(huge->lines.back().text, "Large file (4.2 MB) \u2014 not shown");
}

TEST(Hostile, LargeFileDiffIsCounted) {
    GitRepo repo;
    // 50 MB in long lines: a big file without a pathological line count.
    std::string big;
    // 1 << 20 is 1,048,576 bytes per line. Fifty such lines, each with a number in front, make
    // about 50 MB.
    const std::string line(1 << 20, 'x');
    for (int i = 0; i < 50; ++i)
        big += std::to_string(i) + line + "\n";
    repo.write("big.txt", big);
    // With core.looseCompression set to 0, the object is written without zlib compression.
    repo.git({"-c", "core.looseCompression=0", "add", "big.txt"});
    repo.commit("big");
    big.replace(big.find("25x"), 3, "25y");
    repo.write("big.txt", big);
    auto loaded = load_snapshot(repo.path().string());
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->snapshot.unstaged.size(), 1u);
    EXPECT_EQ(loaded->snapshot.unstaged[0].additions, 1u);
    EXPECT_EQ(loaded->snapshot.unstaged[0].deletions, 1u);
    // Staging hunk 0 takes the whole change, so the work tree no longer differs from the index.
    ASSERT_TRUE(stage_hunk(repo.path().string(), "big.txt", 0));
    EXPECT_EQ(repo.git({"diff", "--stat"}), "");
}

} // namespace
} // namespace git_client
