// The demonstration repository: its data, and the simulated staging and commits.

#include "app/demo/demo_repository.h"
#include "app/demo/demo_simulation.h"
#include "app/screens/history_screen.h"

#include <gtest/gtest.h>

namespace git_client {
namespace {

// Each row picks an entry by list and index and gives its kind, the addition and deletion counts
// the status reports, the (old_start, new_start) of each hunk, and the added and removed lines
// actually in the parsed diff. The status counts can exceed the diff's, e.g. 24/6 against 8/2 for
// the first staged file, so the two are checked separately.
TEST(DemoRepository, StatusEntriesAndDiffsMatchTheirTable) {
    Loaded demo = demo_repository();
    const auto& s = demo.snapshot;
    struct Row {
        const std::vector<StatusEntry>* list;
        std::size_t index;
        ChangeKind kind;
        std::uint32_t added, removed;
        // The parsed diff: its hunk ranges and line counts.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> hunks;
        std::uint32_t diff_added, diff_removed;
    };
    const Row rows[] = {
        {&s.staged, 0, ChangeKind::Modified, 24, 6, {{12, 12}, {48, 50}}, 8, 2},
        {&s.staged, 1, ChangeKind::Added, 58, 0, {{1, 1}}, 20, 0},
        {&s.staged, 2, ChangeKind::Renamed, 3, 3, {{1, 1}}, 2, 2},
        {&s.unstaged, 0, ChangeKind::Modified, 11, 4, {{30, 30}}, 5, 3},
        {&s.unstaged, 1, ChangeKind::Modified, 2, 1, {{8, 8}}, 2, 1},
        {&s.unstaged, 2, ChangeKind::Deleted, 0, 41, {{1, 1}}, 0, 6},
        {&s.untracked, 0, ChangeKind::Untracked, 92, 0, {{1, 1}}, 12, 0},
        {&s.untracked, 1, ChangeKind::Untracked, 37, 0, {{1, 1}}, 10, 0},
    };
    // The sizes are asserted first so that every row's index is known to be in range before it is
    // used.
    ASSERT_EQ(s.staged.size(), 3u);
    ASSERT_EQ(s.unstaged.size(), 3u);
    ASSERT_EQ(s.untracked.size(), 2u);
    for (const auto& row : rows) {
        const StatusEntry& e = (*row.list)[row.index];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(e.kind, row.kind);
        EXPECT_EQ(e.additions, row.added);
        EXPECT_EQ(e.deletions, row.removed);
        // Staged entries are matched with the staged diff of their path and all others with the
        // worktree diff.
        const FileDiff* diff = find_diff(demo.diffs, e.path, e.area == ChangeArea::Staged);
        ASSERT_NE(diff, nullptr);
        ASSERT_EQ(diff->hunks.size(), row.hunks.size());
        for (std::size_t h = 0; h < row.hunks.size(); ++h) {
            EXPECT_EQ(diff->hunks[h].old_start, row.hunks[h].first);
            EXPECT_EQ(diff->hunks[h].new_start, row.hunks[h].second);
        }
        EXPECT_EQ(count_added(*diff), row.diff_added);
        EXPECT_EQ(count_removed(*diff), row.diff_removed);
        // The diff's language must be the one derived from the entry's path.
        EXPECT_EQ(diff->language, language_key(e.path));
    }
    EXPECT_EQ(s.untracked[0].path, "docs/rendering.md");
    EXPECT_TRUE(s.staged[2].old_path.has_value());
    // The renamed entry and its diff carry the same old path.
    EXPECT_EQ(find_diff(demo.diffs, s.staged[2].path, true)->old_path, s.staged[2].old_path);
    EXPECT_TRUE(find_diff(demo.diffs, s.unstaged[2].path, false)->is_deleted);
}

// History is listed newest first, with strictly falling times, and each age is computed against
// kDemoNow. The head commit has two parents, and the oldest commit has none.
TEST(DemoRepository, HistoryBranchesTagsStashesRemotes) {
    const auto s = demo_repository().snapshot;
    const char* ids[] = {"a1b2c3d", "9f8e7d6", "b2c3d4e", "3a2b1c0",
                         "7d6e5f4", "5c4b3a2", "2c3d4e5", "8a9b0c1"};
    const char* whens[] = {"2 hr ago",   "5 hr ago",   "yesterday",  "yesterday",
                           "2 days ago", "3 days ago", "4 days ago", "1 week ago"};
    const std::int64_t times[] = {1719750000, 1719739000, 1719660000, 1719655000,
                                  1719570000, 1719480000, 1719400000, 1719000000};
    ASSERT_EQ(s.history.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s.history[i].id, ids[i]);
        EXPECT_EQ(commit_age(s.history[i], kDemoNow), whens[i]);
        EXPECT_EQ(s.history[i].time, times[i]);
    }
    EXPECT_EQ(s.history[0].parents, (std::vector<std::string>{"b2c3d4e", "9f8e7d6"}));
    EXPECT_EQ(s.history[4].summary.rfind("Release 0.4.0 — ", 0), 0u);
    EXPECT_EQ(s.history[5].body,
              "The encoded scene wasn't reset between frames when the\nsurface was reconfigured.");
    EXPECT_EQ(s.history[7].body, "First commit. Window, surface, clear color.");
    EXPECT_TRUE(s.history[7].parents.empty());
    EXPECT_GE(s.lane_count, 2u);

    EXPECT_EQ(s.name, "renderer");
    EXPECT_EQ(s.branch, "main");
    EXPECT_EQ(s.path, "/var/workspace/renderer");
    ASSERT_EQ(s.branches.size(), 5u);
    EXPECT_EQ(s.branches[0].ahead, 2u);
    EXPECT_TRUE(s.branches[0].is_current);
    EXPECT_EQ(s.branches[1].ahead, 4u);
    EXPECT_EQ(s.branches[1].behind, 1u);
    EXPECT_TRUE(s.branches[4].is_remote);
    EXPECT_EQ(s.tags[1].message, "Hotfix: text shaping");
    EXPECT_FALSE(s.tags[2].message.has_value());
    EXPECT_EQ(s.stashes[0].branch, "main");
    EXPECT_EQ(s.stashes[1].index, 1u);
    EXPECT_EQ(s.remotes[0].name, "origin");
    // The origin URL is in scp-like form, so it has no "://", while the second remote is an https
    // URL.
    EXPECT_EQ(s.remotes[0].url.find("://"), std::string::npos) << "scp-like form";
    EXPECT_EQ(s.remotes[1].url.rfind("https://", 0), 0u);
}

// Toggling an untracked entry appends it to staged as Added. Toggling a staged entry moves it to
// the end of unstaged and keeps its kind and old path, while an index past the end changes
// nothing.
TEST(DemoSimulation, StagingMovesWholeEntries) {
    auto s = demo_repository().snapshot;
    demo_toggle_stage(s, ChangeArea::Untracked, 0);
    ASSERT_EQ(s.staged.size(), 4u);
    EXPECT_EQ(s.staged.back().path, "docs/rendering.md");
    EXPECT_EQ(s.staged.back().kind, ChangeKind::Added);
    EXPECT_EQ(change_letter(s.staged.back().kind), "A");

    StatusEntry renamed = s.staged[2];
    demo_toggle_stage(s, ChangeArea::Staged, 2);
    EXPECT_EQ(s.unstaged.back().kind, ChangeKind::Renamed);
    EXPECT_EQ(s.unstaged.back().old_path, renamed.old_path);
    demo_toggle_stage(s, ChangeArea::Staged, 99); // beyond the list: nothing
    // The count is 4 after staging the untracked file, 3 after moving the rename back, and still 3
    // after the out-of-range call.
    EXPECT_EQ(s.staged.size(), 3u);

    demo_stage_all(s);
    EXPECT_TRUE(s.unstaged.empty());
    EXPECT_TRUE(s.untracked.empty());
    // 3 staged + 3 unstaged + 2 untracked = 8 entries, all now staged.
    EXPECT_EQ(s.staged.size(), 8u);
    EXPECT_EQ(s.staged.back().kind, ChangeKind::Added) << "the shader file was untracked";
    demo_unstage_all(s);
    EXPECT_TRUE(s.staged.empty());
    // Unstaging everything puts every entry in unstaged, including the file that was untracked,
    // which stays Added there.
    EXPECT_EQ(s.unstaged.back().kind, ChangeKind::Added) << "kind kept";
}

// A commit takes the whole staged list as its files and empties it. The first line of the message
// becomes the summary, and the rest, trimmed, becomes the body. The new commit's parent is the
// previous head, and the HEAD and main labels move onto it.
TEST(DemoSimulation, CommitsChainAndMoveTheLabels) {
    auto s = demo_repository().snapshot;
    EXPECT_EQ(demo_commit_id(0), "0000a10");
    demo_commit(s, "Flush the blur pass\n\n  before presenting  \n", 1719760000);
    ASSERT_EQ(s.history.size(), 9u);
    const auto& first = s.history[0];
    EXPECT_EQ(first.id, "00019c8");
    EXPECT_EQ(first.summary, "Flush the blur pass");
    EXPECT_EQ(first.body, "before presenting");
    EXPECT_EQ(commit_age(first, kDemoNow), "just now");
    EXPECT_EQ(first.parents, std::vector<std::string>{"a1b2c3d"});
    // The three files are the three entries that were staged.
    EXPECT_EQ(first.files.size(), 3u);
    EXPECT_TRUE(s.staged.empty());
    EXPECT_EQ(first.labels, (std::vector<RefLabel>{{"HEAD", RefLabelKind::Head},
                                                   {"main", RefLabelKind::LocalBranch}}));
    EXPECT_TRUE(s.history[1].labels.empty()) << "a1b2c3d lost HEAD and main";

    demo_stage_all(s);
    demo_commit(s, "Second", 1719760100);
    EXPECT_EQ(s.history[0].id, "0001bbf");
    EXPECT_EQ(s.history[0].parents, std::vector<std::string>{"00019c8"});
    // A one-line message leaves the body empty.
    EXPECT_EQ(s.history[0].body, "");
    EXPECT_TRUE(s.history[1].labels.empty());
}

// Fetch leaves the ahead count alone; Push zeroes the ahead count of the current branch only.
TEST(DemoSimulation, RemoteButtonsClearTheCurrentBranchCounts) {
    auto s = demo_repository().snapshot;
    demo_remote(s, RemoteKind::Fetch);
    EXPECT_EQ(s.branches[0].ahead, 2u);
    demo_remote(s, RemoteKind::Push);
    EXPECT_EQ(s.branches[0].ahead, 0u);
    EXPECT_EQ(s.branches[1].ahead, 4u) << "only the current branch";
}

} // namespace
} // namespace git_client
