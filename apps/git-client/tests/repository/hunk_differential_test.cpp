// Hunk and whole-index operations of random repositories against `git apply`,
// `git add -A` and `git reset`, compared by tree ids and file bytes.

#include "random_repo.h"

#include "repository/snapshot.h"
#include "repository/staging.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace git_client {
namespace {

using test::GitRepo;

// `git write-tree` stores the index as a tree and prints its id. With the newline removed, two
// indexes match exactly when their ids match.
std::string write_tree(GitRepo& repo) {
    std::string id = repo.git({"write-tree"});
    while (!id.empty() && id.back() == '\n')
        id.pop_back();
    return id;
}

// Runs `git apply <args>` with hunk k of `patch` on stdin; true on success.
bool git_apply_hunk(GitRepo& repo, const test::PatchHunks& patch, size_t k,
                    std::vector<std::string> args) {
    // The patch header is followed by hunk `k` alone, so git applies just that hunk.
    args.insert(args.begin(), "apply");
    auto r = repo.git_result(args, patch.header + patch.hunks[k]);
    return r.status == 0;
}


// The hunk as git add -p lets it be edited for the lines at `named` (their
// positions below the "@@" line): applied forward, an unnamed removed line
// stays as context and an unnamed added line goes; applied in reverse, the
// other way round. A "\\ No newline" note goes with its line.
std::string edited_hunk(const std::string& hunk, const std::set<std::uint32_t>& named,
                        bool reverse) {
    // The @@ line is copied as it is. From then on, `position` numbers lines from 1, which matches
    // changed_positions. Example: a forward edit with only position 2 named turns an unnamed '-'
    // at position 1 into context and drops an unnamed '+' at position 3. In reverse, that '+'
    // would become context and that '-' would be dropped.
    std::string out;
    bool kept = true;
    std::uint32_t position = 0;
    size_t pos = 0;
    while (pos < hunk.size()) {
        size_t end = hunk.find('\n', pos);
        end = end == std::string::npos ? hunk.size() : end + 1;
        std::string line = hunk.substr(pos, end - pos);
        pos = end;
        if (position++ == 0) {
            out += line;
            continue;
        }
        // An empty line is treated as context.
        const char kind = line.empty() ? ' ' : line[0];
        if (kind == '\\') {
            if (kept)
                out += line;
            continue;
        }
        kept = true;
        if ((kind == '-' || kind == '+') && !named.contains(position - 1)) {
            if ((kind == '-') != reverse)
                line[0] = ' ';
            else
                kept = false;
        }
        if (kept)
            out += line;
    }
    return out;
}

// The file header without its mode lines: lines never change the mode.
std::string without_mode_lines(const std::string& header) {
    std::string out;
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find('\n', pos);
        end = end == std::string::npos ? header.size() : end + 1;
        const std::string line = header.substr(pos, end - pos);
        if (!line.starts_with("old mode ") && !line.starts_with("new mode "))
            out += line;
        pos = end;
    }
    return out;
}

// Positions of the changed lines of hunk `k` as drawn.
std::vector<std::uint32_t> changed_positions(const FileDiff& file, size_t k) {
    // Walks the drawn lines from the one after the hunk's header up to `end_line`. Each offset is
    // counted from `first_line`, so the first line after the header is 1, as in edited_hunk.
    std::vector<std::uint32_t> out;
    const DiffHunk& hunk = file.hunks[k];
    for (size_t i = hunk.first_line + 1; i < hunk.end_line; ++i)
        if (file.lines[i].kind == DiffLineKind::Added ||
            file.lines[i].kind == DiffLineKind::Removed)
            out.push_back(std::uint32_t(i - hunk.first_line));
    return out;
}

// A few selections of a hunk's changed lines: one line, a random part, all.
std::vector<std::set<std::uint32_t>> selections(const std::vector<std::uint32_t>& changed,
                                                std::mt19937& rng) {
    // With a single changed line, all three sets can be equal. The same selection is then checked
    // more than once.
    std::vector<std::set<std::uint32_t>> out;
    if (changed.empty())
        return out;
    out.push_back({changed[std::uniform_int_distribution<size_t>(0, changed.size() - 1)(rng)]});
    std::set<std::uint32_t> part;
    for (std::uint32_t c : changed)
        if (rng() % 2)
            part.insert(c);
    if (!part.empty())
        out.push_back(part);
    out.emplace_back(changed.begin(), changed.end());
    return out;
}

// The parameter is the seed for the random repository. The snapshot loaded in SetUp describes the
// repository before any test step. Every step therefore has to restore the index or file it
// touched before the next one runs.
class HunkDifferential : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        random_.emplace(GetParam());
        auto loaded = load_snapshot(random_->path());
        ASSERT_TRUE(loaded);
        loaded_ = std::move(*loaded);
        index_path_ = random_->repo().path() / ".git" / "index";
    }
    GitRepo& repo() { return random_->repo(); }
    std::string path() { return random_->path(); }

    // Runs `ours` and `theirs` from the same index, compares the index trees,
    // and puts the index back.
    void compare_index(const std::string& what, const std::function<void()>& ours,
                       const std::function<void()>& theirs) {
        const std::string saved = test::read_file(index_path_);
        ours();
        const std::string ours_tree = write_tree(repo());
        // Restoring before `theirs` runs makes both sides start from the same index.
        test::write_file(index_path_, saved);
        theirs();
        const std::string theirs_tree = write_tree(repo());
        test::write_file(index_path_, saved);
        EXPECT_EQ(ours_tree, theirs_tree) << what;
    }

    std::optional<test::RandomRepo> random_;
    Loaded loaded_;
    test::fs::path index_path_;
};

TEST_P(HunkDifferential, StageAndUnstageHunkMatchGitApplyCached) {
    const std::string before = write_tree(repo());
    int checked = 0;
    for (const auto& [key, file] : loaded_.diffs) {
        const bool staged = key.staged;
        // A staged rename is unstaged whole (StagedRename tests).
        if (file.old_path)
            continue;
        std::vector<std::string> diff_args{"diff", "-U3", "--no-indent-heuristic", "--no-color",
                                           "--no-ext-diff"};
        if (staged)
            diff_args.push_back("--cached");
        diff_args.insert(diff_args.end(), {"--", key.path});
        test::PatchHunks patch = test::split_patch(repo().git(diff_args));
        // `git diff` prints nothing for an untracked file, so the empty header together with "not
        // staged" identifies one.
        const bool untracked = patch.header.empty() && !staged;
        if (!untracked) {
            ASSERT_EQ(file.hunks.size(), patch.hunks.size()) << key.path << " staged=" << staged;
        }

        // k runs one past the last hunk, so the out-of-range case is checked as well.
        for (size_t k = 0; k <= file.hunks.size(); ++k) {
            const std::string what =
                key.path + (staged ? " unstage" : " stage") + " hunk " + std::to_string(k);
            Status result;
            compare_index(
                what, [&] { result = stage_hunk(path(), key.path, k, staged); },
                [&] {
                    // For an untracked file, git's counterpart is adding the whole file, for every
                    // k including the one past the end.
                    if (untracked) {
                        repo().git({"add", "--", key.path});
                    } else if (k < patch.hunks.size()) {
                        EXPECT_TRUE(git_apply_hunk(repo(), patch, k,
                                                   staged
                                                       ? std::vector<std::string>{"--cached", "-R"}
                                                       : std::vector<std::string>{"--cached"}))
                            << what;
                    }
                });
            // Past the last hunk of a tracked file, `theirs` changes nothing. The client has to
            // fail instead, with one text for binary files and another otherwise.
            if (untracked || k < file.hunks.size()) {
                EXPECT_TRUE(result) << what << ": " << (result ? "" : result.error().chain());
            } else {
                // A binary diff has no hunk: libgit2's apply fails on it.
                ASSERT_FALSE(result) << what;
                const std::string mode = staged ? "(reverse)" : "";
                EXPECT_EQ(result.error().display(),
                          file.is_binary
                              ? "git apply " + mode + " hunk " + std::to_string(k) + " of " +
                                    key.path
                              : "hunk " + std::to_string(k) + " not found for " + key.path);
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 5);
    EXPECT_EQ(write_tree(repo()), before);
}

TEST_P(HunkDifferential, DiscardHunkMatchesGitApplyReverse) {
    int discarded = 0;
    for (const auto& [key, file] : loaded_.diffs) {
        if (key.staged)
            continue;
        test::PatchHunks patch =
            test::split_patch(repo().git({"diff", "-U3", "--no-indent-heuristic", "--no-color",
                                          "--no-ext-diff", "--", key.path}));
        const auto file_path = repo().path() / key.path;
        const auto original = test::read_if_exists(file_path);
        for (size_t k = 0; k <= file.hunks.size(); ++k) {
            const std::string what = key.path + " discard hunk " + std::to_string(k);
            // Works on the work tree, so the file is restored from `original` right after reading
            // the result.
            Status result = discard_hunk(path(), key.path, k);
            const auto ours = test::read_if_exists(file_path);
            test::restore_file(file_path, original);
            // Defaults to the unchanged file for the failing cases, where nothing may be written.
            std::optional<std::string> theirs = original;
            if (k < patch.hunks.size()) {
                EXPECT_TRUE(result) << what << ": " << (result ? "" : result.error().chain());
                // Without --cached, `git apply -R` reverses the hunk in the work-tree file.
                EXPECT_TRUE(git_apply_hunk(repo(), patch, k, {"-R"})) << what;
                theirs = test::read_if_exists(file_path);
                test::restore_file(file_path, original);
                ++discarded;
            } else {
                // Past the last hunk, and every untracked file: nothing changes.
                ASSERT_FALSE(result) << what;
                EXPECT_EQ(result.error().display(),
                          file.is_binary
                              ? "git discard hunk " + std::to_string(k) + " of " + key.path
                              : "hunk " + std::to_string(k) + " not found for " + key.path);
            }
            EXPECT_EQ(ours, theirs) << what;
        }
    }
    EXPECT_GT(discarded, 3);
}

// Both comparisons start from the snapshot's index, because compare_index restores it after each
// side.
TEST_P(HunkDifferential, StageAllAndUnstageAllMatchGit) {
    Status result;
    compare_index(
        "stage_all", [&] { result = stage_all(path()); },
        [&] {
            repo().git({"add", "-A"});
        });
    EXPECT_TRUE(result);
    compare_index(
        "unstage_all", [&] { result = unstage_all(path()); },
        [&] {
            repo().git({"reset", "-q"});
        });
    EXPECT_TRUE(result);
}


TEST_P(HunkDifferential, LinesMatchGitApplyOfTheHunkAsAddPatchEditsIt) {
    const std::string before = write_tree(repo());
    std::mt19937 rng(GetParam());
    int staged_checked = 0, discarded = 0;
    for (const auto& [key, file] : loaded_.diffs) {
        if (file.is_binary || file.is_conflicted)
            continue;
        const bool staged = key.staged;
        const bool untracked = !staged && file.is_new;
        // Parts of a deletion, or of an addition taken back out of the index,
        // are refused by git apply ("removal patch leaves file contents").
        const bool git_refuses_parts = file.is_deleted || (staged && file.is_new);
        for (size_t k = 0; k < file.hunks.size(); ++k) {
            const std::vector<std::uint32_t> changed = changed_positions(file, k);
            for (const std::set<std::uint32_t>& named : selections(changed, rng)) {
                // Selecting every changed line should give the same result as taking the whole
                // hunk.
                const bool all = named.size() == changed.size();
                if (git_refuses_parts && !all)
                    continue;
                const std::vector<std::uint32_t> lines(named.begin(), named.end());
                std::string what = key.path + (staged ? " unstage" : " stage") + " hunk " +
                                   std::to_string(k) + " lines";
                for (auto l : lines)
                    what += " " + std::to_string(l);
                // What git does with the patch `git diff` prints now.
                auto git_patch = [&](bool cached) {
                    std::vector<std::string> args{"diff", "-U3", "--no-indent-heuristic",
                                                  "--no-color", "--no-ext-diff"};
                    if (cached)
                        args.push_back("--cached");
                    args.insert(args.end(), {"--", key.path});
                    return test::split_patch(repo().git(args));
                };
                Status result;
                compare_index(
                    what,
                    [&] {
                        result = stage_lines(path(), key.path, k, lines, staged,
                                             Shown{file.hunks[k].digest});
                    },
                    [&] {
                        // Intent-to-add makes `git diff` show the untracked file as a new-file
                        // patch that git apply can take.
                        if (untracked)
                            repo().git({"add", "-N", "--", key.path});
                        test::PatchHunks patch = git_patch(staged);
                        ASSERT_EQ(patch.hunks.size(), file.hunks.size()) << what;
                        // The full header, mode lines included, is kept only when every line of a
                        // deletion is taken, so that the file can actually go.
                        const std::string header =
                            all && file.is_deleted ? patch.header
                                                   : without_mode_lines(patch.header);
                        // --recount is needed because edited_hunk changes the line counts without
                        // updating the @@ line.
                        std::vector<std::string> args{"apply", "--cached", "--recount"};
                        if (staged)
                            args.push_back("-R");
                        auto r = repo().git_result(
                            args, header + edited_hunk(patch.hunks[k], named, staged));
                        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
                    });
                EXPECT_EQ(test::error_of(result), "") << what;
                ++staged_checked;

                // Discarding is checked only for unstaged changes to tracked files.
                if (staged || untracked)
                    continue;
                const std::string discard = key.path + " discard hunk " + std::to_string(k);
                const auto file_path = repo().path() / key.path;
                const auto original = test::read_if_exists(file_path);
                Status discarded_result =
                    discard_lines(path(), key.path, k, lines, Shown{file.hunks[k].digest});
                const auto ours = test::read_if_exists(file_path);
                test::restore_file(file_path, original);
                test::PatchHunks patch = git_patch(false);
                const std::string header =
                    all && file.is_deleted ? patch.header : without_mode_lines(patch.header);
                // Edited in reverse, unnamed '+' lines stay in the work tree as context and
                // unnamed '-' lines are dropped. Applying that with -R removes only the named
                // lines.
                auto r = repo().git_result({"apply", "--recount", "-R"},
                                           header + edited_hunk(patch.hunks[k], named, true));
                EXPECT_EQ(r.status, 0) << discard << "\n" << r.err;
                const auto theirs = test::read_if_exists(file_path);
                test::restore_file(file_path, original);
                EXPECT_EQ(test::error_of(discarded_result), "") << discard;
                EXPECT_EQ(ours, theirs) << discard;
                ++discarded;
            }
        }
    }
    EXPECT_GT(staged_checked, 10);
    EXPECT_GT(discarded, 5);
    // Every step restored the index, so the tree must equal the one written at the start.
    EXPECT_EQ(write_tree(repo()), before);
}

// Range's end is exclusive, so the suite runs seeds 1 through 8.
INSTANTIATE_TEST_SUITE_P(Seeds, HunkDifferential, ::testing::Range(1u, 9u));

} // namespace
} // namespace git_client
