// A commit's files and diffs compared with git's own on a history with a
// root commit, edits, renames (plain and edited), deletions, binary files,
// a file without a final newline and a merge.

#include "repository/commit_changes.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace git_client {
namespace {

using test::GitRepo;

std::string numbered_lines(int from, int to, const std::string& tag = "line") {
    std::string text;
    for (int i = from; i <= to; ++i)
        text += tag + " " + std::to_string(i) + "\n";
    return text;
}

// `git show --numstat -z` against the first parent: counts by path.
std::map<std::string, std::string> git_numstat(const GitRepo& repo, const std::string& id) {
    // With -z, each record is "added\tremoved\tpath\0". For a rename the path field is empty and
    // the old and new paths follow as two more NUL-ended fields. Binary files report "-" counts.
    const std::string out =
        repo.git({"show", "--numstat", "-z", "--format=", "--diff-merges=first-parent", id});
    std::map<std::string, std::string> counts;
    size_t pos = 0;
    while (pos < out.size()) {
        // Newlines between records are skipped so they never open a count field.
        if (out[pos] == '\n') {
            ++pos;
            continue;
        }
        const size_t tab1 = out.find('\t', pos);
        const size_t tab2 = out.find('\t', tab1 + 1);
        const std::string added = out.substr(pos, tab1 - pos);
        const std::string removed = out.substr(tab1 + 1, tab2 - tab1 - 1);
        size_t end = out.find('\0', tab2 + 1);
        std::string path = out.substr(tab2 + 1, end - tab2 - 1);
        if (path.empty()) { // a rename: old and new path follow
            const size_t old_end = out.find('\0', end + 1);
            const size_t new_end = out.find('\0', old_end + 1);
            path = out.substr(end + 1, old_end - end - 1) + " -> " +
                   out.substr(old_end + 1, new_end - old_end - 1);
            // Moving end past the new path lets pos resume at the next record.
            end = new_end;
        }
        // For example, "3\t1\tREADME.md\0" becomes counts["README.md"] = "+3 -1"; the rename key
        // "old -> new" matches the key the test builds from StatusEntry.
        counts[path] = added == "-" ? "binary" : "+" + added + " -" + removed;
        pos = end + 1;
    }
    return counts;
}

// `git diff-tree -p -M` against the first parent: from each file's first hunk
// (or binary notice) on, by the file's new path.
std::map<std::string, std::string> git_patches(const GitRepo& repo, const std::string& id,
                                               bool merge) {
    // --root diffs the root commit against the empty tree. A merge is diffed against id^1, the
    // same first parent that --diff-merges=first-parent gives git_numstat.
    const std::string out = merge ? repo.git({"diff-tree", "-p", "-M", id + "^1", id})
                                  : repo.git({"diff-tree", "-p", "-M", "--root", id});
    std::map<std::string, std::string> patches;
    std::istringstream in(out);
    std::string line, path;
    bool body = false;
    while (std::getline(in, line)) {
        if (line.starts_with("diff --git ")) {
            // Taking the text after the last " b/" keys each file by its new path, as the test
            // keys bodies by file.path. The entry is created at once so a file with no hunk, such
            // as a plain rename, still appears with an empty body.
            path = line.substr(line.rfind(" b/") + 3);
            body = false;
            patches[path];
            continue;
        }
        if (line.starts_with("@@") || line.starts_with("Binary files "))
            body = true;
        if (body && !line.starts_with("\\"))
            patches[path] += line + "\n";
    }
    return patches;
}

// The same view of a parsed diff.
std::string body_of(const FileDiff& diff) {
    // Rebuilds git_patches' view from a parsed FileDiff. Content lines get back the +, - or space
    // prefix that parsing stripped; hunk headers and notices fall to the default case and keep
    // their bare text.
    std::string text;
    bool body = false;
    for (const DiffLine& line : diff.lines) {
        if (line.kind == DiffLineKind::HunkHeader || line.text.starts_with("Binary files "))
            body = true;
        if (!body || line.text.starts_with("\\"))
            continue;
        switch (line.kind) {
        case DiffLineKind::Added:
            text += "+";
            break;
        case DiffLineKind::Removed:
            text += "-";
            break;
        case DiffLineKind::Context:
            text += " ";
            break;
        default:
            break;
        }
        text += line.text + "\n";
    }
    return text;
}

// Walks every commit from rev-list --all: root, rename and edit, topic work, changelog and the
// merge. Each is checked against git's first-parent numstat and patch bodies.
TEST(CommitChanges, MatchGitOnEveryCommit) {
    GitRepo repo;
    repo.write("README.md", "# Title\n\n" + numbered_lines(1, 30));
    repo.write("src/engine.cpp", numbered_lines(1, 60, "code"));
    repo.write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    repo.write("notes.txt", "no final newline");
    repo.git({"add", "-A"});
    repo.commit("root");

    repo.write("README.md", "# Title\n\nIntro\n" + numbered_lines(1, 12) + numbered_lines(14, 30));
    std::filesystem::create_directories(repo / "src/core");
    // The moved file is edited in one line only, so -M still pairs it with its old path as an
    // edited rename.
    repo.git({"mv", "src/engine.cpp", "src/core/engine.cpp"});
    repo.write("src/core/engine.cpp",
               numbered_lines(1, 29, "code") + "code 30 edited\n" + numbered_lines(31, 60, "code"));
    repo.write("logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x01", 17));
    repo.write("notes.txt", "no final newline, still");
    repo.git({"add", "-A"});
    repo.commit("rename and edit");

    repo.git({"checkout", "-q", "-b", "topic"});
    std::string engine = numbered_lines(1, 58, "code") + "code 59 changed\ncode 60\n";
    repo.write("src/core/engine.cpp", engine);
    std::filesystem::create_directories(repo / "docs");
    repo.git({"mv", "notes.txt", "docs/notes.md"});
    repo.git({"rm", "-q", "logo.png"});
    repo.git({"add", "-A"});
    repo.commit("topic work");

    repo.git({"checkout", "-q", "main"});
    repo.write("CHANGELOG", "one\ntwo\n");
    repo.git({"add", "-A"});
    repo.commit("changelog");
    // The merge is diffed against main's changelog commit, so its files are the topic's changes.
    repo.git({"merge", "-q", "--no-ff", "-m", "merge topic", "topic"});

    const std::string ids = repo.git({"rev-list", "--all"});
    std::istringstream list(ids);
    std::string id;
    int commits = 0;
    while (std::getline(list, id)) {
        SCOPED_TRACE(repo.git({"log", "-1", "--format=%s", id}));
        auto changes = read_commit_changes(repo.path().string(), id);
        ASSERT_TRUE(changes) << changes.error().chain();
        ASSERT_EQ(changes->files.size(), changes->diffs.size());

        std::map<std::string, std::string> ours;
        std::map<std::string, std::string> bodies;
        for (size_t i = 0; i < changes->files.size(); ++i) {
            const StatusEntry& file = changes->files[i];
            const FileDiff& diff = changes->diffs[i];
            // The same key shape as git_numstat, so renames compare under "old -> new".
            const std::string key = file.old_path ? *file.old_path + " -> " + file.path : file.path;
            // Renamed kind and a set old_path must go together.
            EXPECT_EQ(file.kind == ChangeKind::Renamed, file.old_path.has_value()) << key;
            ours[key] =
                diff.is_binary ? "binary"
                               : "+" + std::to_string(file.additions) + " -" +
                                     std::to_string(file.deletions);
            bodies[file.path] = body_of(diff);
        }
        EXPECT_EQ(ours, git_numstat(repo, id));
        // The merge flag makes git_patches diff against the first parent rather than with --root.
        EXPECT_EQ(bodies, git_patches(repo, id, changes->merge));
        ++commits;
    }
    // There are five commits in all; a count shortfall would mean rev-list lost one.
    EXPECT_EQ(commits, 5);
}

// The root commit is compared with the empty tree, so each of its files is Added, with is_new set
// on the diff.
TEST(CommitChanges, KindsAndRootAgainstTheEmptyTree) {
    GitRepo repo;
    repo.write("a.txt", numbered_lines(1, 20));
    repo.write("b.txt", "bee\n");
    repo.git({"add", "-A"});
    const std::string root = repo.commit("root");
    repo.git({"mv", "a.txt", "renamed.txt"});
    repo.git({"rm", "-q", "b.txt"});
    repo.write("c.txt", "sea\n");
    repo.git({"add", "-A"});
    const std::string second = repo.commit("second");

    auto first = read_commit_changes(repo.path().string(), root);
    ASSERT_TRUE(first) << first.error().chain();
    ASSERT_EQ(first->files.size(), 2u);
    EXPECT_EQ(first->files[0].kind, ChangeKind::Added);
    EXPECT_TRUE(first->diffs[0].is_new);
    EXPECT_EQ(first->files[0].additions, 20u);
    EXPECT_FALSE(first->merge);

    auto next = read_commit_changes(repo.path().string(), second);
    ASSERT_TRUE(next) << next.error().chain();
    std::map<std::string, std::string> kinds;
    for (const StatusEntry& file : next->files)
        kinds[file.path] = std::string(change_letter(file.kind)) + (file.old_path ? *file.old_path : "");
    EXPECT_EQ(kinds, (std::map<std::string, std::string>{
                         {"b.txt", "D"}, {"c.txt", "A"}, {"renamed.txt", "Ra.txt"}}));
    // files and diffs are parallel by index, so the same entry carries old_path in both.
    EXPECT_EQ(next->diffs[0].old_path.has_value(), next->files[0].old_path.has_value());

    EXPECT_FALSE(read_commit_changes(repo.path().string(), "not-an-id"));
    // A cancel flag already true makes the read fail with the display text "cancelled".
    std::atomic<bool> cancel{true};
    auto cancelled = read_commit_changes(repo.path().string(), second, &cancel);
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().display(), "cancelled");
}

} // namespace
} // namespace git_client
