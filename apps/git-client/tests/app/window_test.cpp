// The window as a whole, offscreen: navigation, keys, the status line,
// discard confirmations, the accessibility tree and its actions, and
// operations started from controls, on real repositories.

#include "app/git_client_app.h"
#include "window_harness.h"
#include "app/localisation.h"
#include "app/window/commit_view.h"
#include "app/window/window_ops.h"
#include "repository/snapshot.h"
#include "settings/view_settings.h"
#include "support/fixture.h"

#include "vesk_ui/harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace git_client {
namespace {

using test::GitRepo;
using test::Window;
using vesk_ui::AccessAction;
using vesk_ui::AccessActionKind;
using vesk_ui::AccessNode;

std::string repo_with_changes(GitRepo& repo, int changes) {
    repo.commit_file("a.txt", "one\ntwo\nthree\n", "first");
    for (int i = 0; i < changes; ++i)
        repo.write("new" + std::to_string(i) + ".txt", "x\n");
    return repo.path().string();
}

TEST(Window, StatusLineCountsPendingChanges) {
    // Each count gets its own repository and window, so no case sees another's files. 0 and 3 take
    // the plural, 1 the singular.
    for (int n : {0, 1, 3}) {
        GitRepo repo;
        Window window(repo_with_changes(repo, n));
        const std::string expected = n == 0   ? "0 pending changes"
                                     : n == 1 ? "1 pending change"
                                              : "3 pending changes";
        // node() rebuilds the tree on every call, so each of these three lookups reads a fresh
        // tree. A pointer it returns is read before the next node() call on that window, since
        // that call replaces the tree it points into.
        ASSERT_NE(window.node("git.status"), nullptr);
        EXPECT_EQ(window.node("git.status")->label, expected);
        // The status node carries the same text as both its label and its value.
        EXPECT_EQ(window.node("git.status")->value, expected);
    }
}

TEST(Window, AccessibilityPressEqualsPointerPressAtTheCentre) {
    GitRepo repo;
    // Both windows open the one repository. The first is driven through the accessibility action
    // and the second by a pointer press at the node's centre, and both must land on History.
    Window by_node(repo_with_changes(repo, 1));
    Window by_pointer(repo.path().string());
    // tab is read in the click below with no node() call in between. click() renders but leaves
    // the harness's stored tree as it was.
    const AccessNode* tab = by_pointer.node("git.screen.history");
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->label, "History");
    EXPECT_FALSE(tab->selected);
    by_pointer.click(tab->rect.center());
    // perform() returns whether the app handled the action; the unknown id further down gives
    // false.
    EXPECT_TRUE(by_node.perform("git.screen.history"));
    EXPECT_EQ(by_node.state().screen, Screen::History);
    EXPECT_EQ(by_pointer.state().screen, Screen::History);
    EXPECT_TRUE(by_node.node("git.screen.history")->selected);
    // Once on History, each commit has a node named by its id; the newest, history[0], is the one
    // checked.
    EXPECT_NE(by_node.node("git.commit:" + by_node.state().snapshot.history[0].id), nullptr);
    EXPECT_FALSE(by_node.perform("git.no-such-node"));
}

TEST(Window, KeysSwitchScreensToggleTheLayoutAndMoveSelections) {
    GitRepo repo;
    // The last index the arrows reach is 2, so the history holds three commits. new0.txt is
    // committed, which leaves new1.txt and new2.txt untracked.
    repo_with_changes(repo, 3);
    repo.git({"add", "new0.txt"});
    repo.commit("second");
    repo.commit("third");
    Window window(repo.path().string());
    // Key::None with text is a typed character. The digits 1, 2 and 3 pick the Changes, History
    // and Branches screens.
    EXPECT_TRUE(window.key(vesk_ui::Key::None, "2"));
    EXPECT_EQ(window.state().screen, Screen::History);
    // From the first commit, two presses reach index 2, the last commit. The third stays there and
    // still counts as handled.
    EXPECT_TRUE(window.key(vesk_ui::Key::ArrowDown));
    EXPECT_TRUE(window.key(vesk_ui::Key::ArrowDown));
    EXPECT_TRUE(window.key(vesk_ui::Key::ArrowDown));
    EXPECT_EQ(window.state().commit_selection, 2u) << "not past the last commit";
    window.key(vesk_ui::Key::ArrowUp);
    EXPECT_EQ(window.state().commit_selection, 1u);
    EXPECT_TRUE(window.key(vesk_ui::Key::None, "3"));
    EXPECT_EQ(window.state().screen, Screen::Branches);
    // On Branches the arrow goes unhandled, so key() returns false.
    EXPECT_FALSE(window.key(vesk_ui::Key::ArrowDown)) << "arrows do nothing on branches";
    window.key(vesk_ui::Key::None, "1");
    // Back on Changes, the selection is the first untracked file.
    ASSERT_EQ(window.state().selection, (ChangeSelection{ChangeArea::Untracked, 0}));
    window.key(vesk_ui::Key::ArrowDown);
    EXPECT_EQ(window.state().selection, (ChangeSelection{ChangeArea::Untracked, 1}));
    // "d" flips the split setting of the working view, whichever way it stood.
    bool split = window.state().settings.working().split;
    EXPECT_TRUE(window.key(vesk_ui::Key::None, "d"));
    EXPECT_NE(window.state().settings.working().split, split);
    // The release goes straight to app().event, not through the harness. It is not handled even
    // though its text is a screen digit.
    vesk_ui::KeyEvent release;
    release.text = "2";
    release.release = true;
    EXPECT_FALSE(window.app().event(release)) << "releases are ignored";
}

TEST(Window, NarrowWindowHidesTheNavigationUntilToggled) {
    GitRepo repo;
    // At 700 wide the navigation starts hidden, so the change rows are not in the tree.
    Window window(repo_with_changes(repo, 2), 700, 800);
    EXPECT_FALSE(navigation_visible(window.state()));
    EXPECT_EQ(window.node("git.change.open:Untracked:new0.txt"), nullptr);
    const AccessNode* toggle = window.node("git.navigation-toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->label, "Show repository navigation");
    // The toggle starts a slide animation. settle() draws frames, up to 400 of them 5 ms apart,
    // until it ends, and only then is visibility checked.
    window.perform("git.navigation-toggle");
    window.settle();
    EXPECT_TRUE(navigation_visible(window.state()));
    EXPECT_NE(window.node("git.change.open:Untracked:new0.txt"), nullptr);
    EXPECT_EQ(window.node("git.status"), nullptr) << "covered by the overlay";
    // Escape closes the overlay and counts as handled.
    EXPECT_TRUE(window.key(vesk_ui::Key::Escape));
    EXPECT_FALSE(navigation_visible(window.state()));

    // The navigation was hidden by hand, so switching to Branches leaves it hidden. The fresh
    // window below, at the same width, shows it on Branches because nothing was chosen there.
    window.key(vesk_ui::Key::None, "3");
    EXPECT_FALSE(navigation_visible(window.state())) << "an explicit choice stays";

    Window fresh(repo.path().string(), 700, 800);
    fresh.key(vesk_ui::Key::None, "3");
    EXPECT_TRUE(navigation_visible(fresh.state())) << "shown on the branches screen";
}

TEST(Window, DiscardNeedsTwoPressesInARow) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "changed\n");
    Window window(repo.path().string());
    const AccessNode* discard = window.node("git.discard-file");
    ASSERT_NE(discard, nullptr);
    // button keeps the rect from the first tree. Later presses look the node up again instead of
    // reusing the pointer.
    vesk_ui::Rect button = discard->rect;
    // The first press only arms: armed holds a DiscardFile command, and the button keeps its
    // label.
    window.click(button.center());
    ASSERT_TRUE(window.state().armed);
    EXPECT_TRUE(std::holds_alternative<command::DiscardFile>(window.state().armed->command));
    EXPECT_EQ(window.node("git.discard-file")->label, "Discard file changes");
    window.click({600, 500}); // somewhere in the diff: resets the confirmation
    EXPECT_FALSE(window.state().armed);
    // Armed again, then taken back by Escape. The presses that follow are the first and second of
    // a fresh pair.
    window.click(window.node("git.discard-file")->rect.center());
    EXPECT_TRUE(window.key(vesk_ui::Key::Escape)) << "Escape takes the confirmation back";
    EXPECT_FALSE(window.state().armed);
    window.click(window.node("git.discard-file")->rect.center());
    EXPECT_EQ(repo.read("a.txt"), "changed\n") << "armed again, not discarded";
    window.click(window.node("git.discard-file")->rect.center());
    // The second press in a row discards, so a.txt is back to its committed text and nothing is
    // pending.
    EXPECT_EQ(repo.read("a.txt"), "one\n");
    EXPECT_EQ(window.node("git.status")->label, "0 pending changes");
}

// A file over the display limit shows its counts; "Load anyway" brings its
// whole diff, which stays while the file does, and the file is still
// discarded as shown.
TEST(Window, ALargeFileShowsItsCountsAndItsDiffOnRequest) {
    GitRepo repo;
    std::string before, after;
    // 120,000 lines, every thousandth (i = 0, 1000, …, 119,000) replaced by "changed", give 120
    // changed lines. Each lies 1000 lines from the next, so the whole diff has 120 separate hunks.
    for (int i = 0; i < 120'000; ++i) {
        const std::string line = "line " + std::to_string(i) + " of a file too large to diff\n";
        before += line;
        after += i % 1000 == 0 ? "changed\n" : line;
    }
    repo.commit_file("big.txt", before, "first");
    repo.write("big.txt", after);
    Window window(repo.path().string());
    // Over the display limit, the unstaged diff of big.txt holds no hunks, while the entry still
    // counts +120 −120.
    const FileDiff* counted = find_diff(window.state().diffs, "big.txt", false);
    ASSERT_NE(counted, nullptr);
    EXPECT_EQ(counted->hunks.size(), 0u);
    EXPECT_EQ(window.state().snapshot.unstaged.at(0).additions, 120u);
    EXPECT_EQ(window.state().snapshot.unstaged.at(0).deletions, 120u);
    ASSERT_NE(window.node("git.load-large-diff"), nullptr);

    // wait_idle() lets whatever the load started finish before the hunks are counted.
    ASSERT_TRUE(window.perform("git.load-large-diff"));
    window.wait_idle();
    const FileDiff* whole = find_diff(window.state().diffs, "big.txt", false);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->hunks.size(), 120u);
    EXPECT_EQ(window.node("git.load-large-diff"), nullptr);
    // reload() reads the repository again; big.txt is unchanged, so the whole diff survives it.
    reload(window.state());
    window.render();
    EXPECT_EQ(find_diff(window.state().diffs, "big.txt", false)->hunks.size(), 120u)
        << "kept while the file is unchanged";

    // Two presses in a row discard the file, giving back the 120,000 original lines.
    window.click(window.node("git.discard-file")->rect.center());
    window.click(window.node("git.discard-file")->rect.center());
    EXPECT_EQ(repo.read("big.txt"), before);

    // One line appended makes a different file: 120 changed lines plus the new last line give 121
    // additions, and the diff is counted again without hunks.
    repo.write("big.txt", after + "one more\n");
    reload(window.state());
    window.render();
    const FileDiff* again = find_diff(window.state().diffs, "big.txt", false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->hunks.size(), 0u) << "another change is counted afresh";
    EXPECT_EQ(window.state().snapshot.unstaged.at(0).additions, 121u);

    // Committed, it is counted in the history too, and read whole on request.
    repo.git({"commit", "-qam", "change big"});
    // The reload lets History show the commit just made.
    reload(window.state());
    window.perform("git.screen.history");
    window.wait_idle();
    // Selecting the file in the newest commit shows a note instead of a diff, with the commit's
    // counts of +121 −120.
    window.perform("git.commit-file:big.txt");
    window.wait_idle();
    ASSERT_NE(window.node("git.diff-note"), nullptr);
    EXPECT_EQ(window.node("git.diff-note")->label,
              "Large diff (4.7 MB) \u2014 +121 \u2212120, not shown");
    ASSERT_NE(window.node("git.load-large-diff"), nullptr);
    ASSERT_TRUE(window.perform("git.load-large-diff"));
    window.wait_idle();
    // Loaded in History, the diff has 121 hunks: the 120 changes plus the appended line, which
    // lies 1000 lines past the last change.
    const FileDiff* in_history = selected_commit_diff(window.state());
    ASSERT_NE(in_history, nullptr);
    EXPECT_EQ(in_history->hunks.size(), 121u);
    EXPECT_EQ(window.node("git.load-large-diff"), nullptr);
}

TEST(Window, ADoubleClickIsOneGesture) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    // b1, b2 and b3 point at main's commit, so each is merged.
    repo.git({"branch", "b1"});
    repo.git({"branch", "b2"});
    repo.git({"branch", "b3"});
    repo.write("a.txt", "changed\n");
    repo.write("n1.txt", "1\n");
    repo.write("n2.txt", "2\n");
    repo.write("n3.txt", "3\n");
    Window window(repo.path().string());

    // On a file's "+": the rows move under the pointer after the first click;
    // only the file clicked is staged.
    window.double_click(window.node("git.change.Stage:Untracked:n1.txt")->rect.center());
    // Only n1.txt is in the index. The second press, with click count 2, did not stage the row
    // that moved under the pointer.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "n1.txt\n");

    // On "Discard file": the first click arms, the second does not confirm.
    window.perform("git.change.open:Unstaged:a.txt");
    window.double_click(window.node("git.discard-file")->rect.center());
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
    EXPECT_TRUE(window.state().armed);
    // A separate single press after the double click is its own gesture.
    window.click(window.node("git.discard-file")->rect.center());
    EXPECT_EQ(repo.read("a.txt"), "one\n") << "a separate second press confirms";

    // On a merged branch's delete button: that branch only, not the next one
    // that moves up under the pointer.
    window.key(vesk_ui::Key::None, "3");
    window.double_click(window.node("git.branch.delete:b1")->rect.center());
    // git lists branch names sorted, so b2, b3 and main remain and b1 is gone.
    EXPECT_EQ(repo.git({"branch", "--format=%(refname:short)"}), "b2\nb3\nmain\n");
}

TEST(Window, DeletingABranchThatAloneHoldsCommitsTakesAConfirmingPress) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    // topic gets two commits, t1 and t2, that main lacks. The checkout back to main keeps topic
    // from being the current branch.
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_file("t.txt", "1\n", "t1");
    repo.commit_file("t.txt", "2\n", "t2");
    repo.git({"checkout", "-q", "main"});
    Window window(repo.path().string());
    window.key(vesk_ui::Key::None, "3");
    const vesk_ui::Point button = window.node("git.branch.delete:topic")->rect.center();
    // After the first press git still lists topic, and both the button and the status line give
    // the number of commits at stake.
    window.click(button);
    EXPECT_EQ(repo.git({"branch", "--list", "topic"}), "  topic\n");
    EXPECT_EQ(window.node("git.branch.delete:topic")->label, "Delete and lose 2 commits?");
    EXPECT_EQ(window.node("git.status")->label,
              "branch topic holds 2 commits that no other branch, tag or remote-tracking branch "
              "has; press again to delete it");
    // The node is looked up again because its label changed; this second press deletes.
    window.click(window.node("git.branch.delete:topic")->rect.center());
    EXPECT_EQ(repo.git({"branch", "--list", "topic"}), "");
}

TEST(Window, AHunkPressOnAFileChangedSinceDrawnChangesNothingAndReloads) {
    GitRepo repo;
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "line " + std::to_string(i) + "\n";
    repo.commit_file("a.txt", text, "first");
    // edited() writes "EDIT n" on each listed line and "line n" on the rest, so edited({10})
    // changes one line.
    auto edited = [&](std::initializer_list<int> lines) {
        std::string out;
        for (int i = 0; i < 20; ++i)
            out += (std::count(lines.begin(), lines.end(), i) ? "EDIT " : "line ") +
                   std::to_string(i) + "\n";
        return out;
    };
    repo.write("a.txt", edited({10}));
    Window window(repo.path().string());
    const std::string stale = "a.txt changed since it was shown; nothing was changed";

    // An editor saves between the frame and the confirming press.
    const vesk_ui::Point discard = window.node("git.hunk:0:Discard")->rect.center();
    window.click(discard);
    repo.write("a.txt", edited({10, 11}));
    window.click(discard);
    // The file keeps the outside save, and the status line reports that nothing was changed.
    EXPECT_EQ(repo.read("a.txt"), edited({10, 11}));
    EXPECT_EQ(window.node("git.status")->label, stale);

    // The same for staging, against the reloaded diff.
    const vesk_ui::Point stage = window.node("git.hunk:0:Toggle")->rect.center();
    repo.write("a.txt", edited({10, 11, 12}));
    window.click(stage);
    EXPECT_EQ(repo.git({"diff", "--cached"}), "");
    EXPECT_EQ(window.node("git.status")->label, stale);

    // What it shows now is what a press stages.
    window.click(window.node("git.hunk:0:Toggle")->rect.center());
    // A press on the hunk as now drawn stages the three edited lines, 3 added and 3 removed.
    EXPECT_EQ(repo.git({"diff", "--cached", "--numstat"}), "3\t3\ta.txt\n");
}

// A submodule's change is the commit checked out in it: it is staged whole,
// so its diff offers no hunk, line or discard controls.
TEST(Window, ASubmoduleDiffHasNoHunkControls) {
    GitRepo inner;
    // inner provides the submodule's history. The commit made in sub afterwards changes the commit
    // checked out there, so sub shows as unstaged.
    inner.commit_file("x.txt", "1\n");
    GitRepo repo;
    repo.commit_file("a.txt", "a\n");
    GitRepo sub = test::add_submodule(repo, inner, "sub");
    sub.commit_file("x.txt", "2\n");
    repo.write("a.txt", "b\n");
    Window window(repo.path().string());
    // A plain file first shows that hunk and discard controls appear where a diff allows them.
    window.perform("git.change.open:Unstaged:a.txt");
    EXPECT_NE(window.node("git.hunk:0:Toggle"), nullptr);
    EXPECT_NE(window.node("git.discard-file"), nullptr);
    window.perform("git.change.open:Unstaged:sub");
    // The submodule can still be staged whole from its row.
    ASSERT_NE(window.node("git.change.Stage:Unstaged:sub"), nullptr);
    EXPECT_EQ(window.node("git.hunk:0:Toggle"), nullptr);
    EXPECT_EQ(window.node("git.hunk:0:Discard"), nullptr);
    EXPECT_EQ(window.node("git.discard-file"), nullptr);
    EXPECT_EQ(window.node("git.line:0:1"), nullptr);
}

TEST(Window, HunkAndRowControlsStageThroughTheRepository) {
    GitRepo repo;
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "line " + std::to_string(i) + "\n";
    repo.commit_file("a.txt", text, "first");
    std::string changed = text;
    changed.replace(changed.find("line 2\n"), 7, "LINE 2\n");
    changed.replace(changed.find("line 30\n"), 8, "LINE 30\n");
    repo.write("a.txt", changed);
    Window window(repo.path().string());
    const AccessNode* hunk = window.node("git.hunk:1:Toggle");
    ASSERT_NE(hunk, nullptr);
    EXPECT_EQ(hunk->label, "Stage hunk 2 of 2, lines 28\u201334");
    // Staging the second hunk leaves one change staged and one unstaged, each one line added and
    // one removed.
    window.perform("git.hunk:1:Toggle");
    EXPECT_EQ(repo.git({"diff", "--cached", "--numstat"}), "1\t1\ta.txt\n");
    EXPECT_EQ(repo.git({"diff", "--numstat"}), "1\t1\ta.txt\n");

    ASSERT_NE(window.node("git.change.Unstage:Staged:a.txt"), nullptr);
    // Unstaging the file empties the index; stage-all on Unstaged then takes both changes.
    window.perform("git.change.Unstage:Staged:a.txt");
    EXPECT_EQ(repo.git({"diff", "--cached", "--numstat"}), "");
    window.perform("git.changes.stage-all:Unstaged");
    EXPECT_EQ(repo.git({"diff", "--cached", "--numstat"}), "2\t2\ta.txt\n");
}


// An error in the status line is drawn as one (the theme's error colour and a
// mark) until Escape dismisses it; ordinary status text is not.
TEST(Window, AnErrorInTheStatusLineLooksLikeOneUntilDismissed) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("b.txt", "two\n");
    // An index.lock in .git makes git refuse to write the index, so the staging below fails.
    repo.write(".git/index.lock", "");
    Window window(repo.path().string());
    // The dark theme is the one the harness builds the window with.
    const vesk_ui::Colors colors = vesk_ui::Theme::dark().colors;
    const std::string ordinary = window.node("git.status")->label;
    // draw_log() records and draws a new frame on each call, so every check reads its own frame.
    ASSERT_NE(window.draw_log().find(ordinary), nullptr);
    EXPECT_EQ(window.draw_log().find(ordinary)->color, colors.muted);

    // The action counts as handled though git fails; the failure shows as state().error and in the
    // status label.
    ASSERT_TRUE(window.perform("git.changes.stage-all:Untracked"));
    ASSERT_TRUE(window.state().error);
    const std::string error = window.node("git.status")->label;
    EXPECT_NE(error.find("the index is locked"), std::string::npos) << error;
    // log refers to the harness's last recorded frame. It holds for the checks below, none of
    // which call draw_log() again.
    const vesk_ui::DrawLog& log = window.draw_log();
    ASSERT_NE(log.find(error), nullptr);
    EXPECT_EQ(log.find(error)->color, colors.error);
    ASSERT_NE(log.find("!"), nullptr);
    // The mark is a circle in the danger fill colour, left of where the error text is drawn,
    // together with a drawn "!".
    EXPECT_TRUE(std::any_of(log.circles.begin(), log.circles.end(), [&](const auto& c) {
        return c.color == colors.danger.fill && c.center.x < log.find(error)->pos.x;
    })) << "a mark before the text";

    // Escape clears the error, and the ordinary text is drawn muted once more.
    EXPECT_TRUE(window.key(vesk_ui::Key::Escape));
    EXPECT_FALSE(window.state().error);
    EXPECT_EQ(window.draw_log().find(ordinary)->color, colors.muted);
}

// The region of `command` lies whole inside the scroll area `target`.
bool shown_whole(const DrawOutput& drawn, const Command& command, ScrollTarget target) {
    // For each area of the target, the first region with the command decides, and only its
    // vertical extent is compared. It gives false when no such area or region exists.
    for (const ScrollArea& area : drawn.scroll_areas)
        if (area.target == target)
            for (const Region& region : drawn.regions)
                if (region.command == command)
                    return region.rect.y0 >= area.rect.y0 && region.rect.y1 <= area.rect.y1;
    return false;
}

// Keys move through a change list longer than its area and keep the selected
// row in view; the diff pages and goes to its ends; the list never scrolls
// past its content.
TEST(Window, PagingKeysInTheChangeListAndTheDiff) {
    GitRepo repo;
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "line " + std::to_string(i) + "\n";
    // a.txt is committed empty and then given 200 lines, so it is the one unstaged file, followed
    // by 30 untracked files, f100.txt to f129.txt.
    repo.commit_file("a.txt", "", "first");
    repo.write("a.txt", text);
    for (int i = 0; i < 30; ++i)
        repo.write("f" + std::to_string(100 + i) + ".txt", "x\n");
    // 420 high is too short for all 31 rows, so the list must scroll.
    Window window(repo.path().string(), 900, 420);
    // selected builds the SelectChange command of the current selection, the value that regions
    // and the key focus are compared with.
    auto selected = [&] {
        const StatusEntry* entry = selected_change(window.state());
        return Command(command::SelectChange{window.state().selection->area, entry->path});
    };
    auto in_view = [&] {
        return shown_whole(window.app().drawn(), selected(), ScrollTarget::ChangeList);
    };
    ASSERT_TRUE(in_view());
    // Starting on a.txt, 20 presses run through f100.txt to f119.txt.
    for (int i = 0; i < 20; ++i)
        window.key(vesk_ui::Key::ArrowDown);
    EXPECT_EQ(selected_change(window.state())->path, "f119.txt");
    EXPECT_TRUE(in_view()) << "arrows keep the selected row in view";

    // With the key focus in the list, the paging keys move the selection.
    for (int i = 0; i < 60 && !(window.state().key_focus == selected()); ++i)
        window.key(vesk_ui::Key::Tab);
    // Up to 60 Tab presses are made until the key focus lands on the selected row; this fails if
    // it never did.
    ASSERT_EQ(window.state().key_focus, selected());
    struct Case {
        vesk_ui::Key key;
        std::string path;
    };
    // An empty path marks PageDown, whose target depends on the page height, so only a move of
    // more than two rows is checked. Each case starts where the previous one left the selection.
    for (const Case& c : {Case{vesk_ui::Key::End, "f129.txt"}, Case{vesk_ui::Key::Home, "a.txt"},
                          Case{vesk_ui::Key::PageDown, ""}, Case{vesk_ui::Key::PageUp, "a.txt"}}) {
        window.key(c.key);
        if (!c.path.empty())
            EXPECT_EQ(selected_change(window.state())->path, c.path);
        else
            EXPECT_GT(window.state().selection->index, 2u) << "a page is several rows";
        EXPECT_TRUE(in_view()) << selected_change(window.state())->path;
        EXPECT_EQ(window.state().key_focus, selected()) << "the focus follows the selection";
    }

    // Without it they page the diff of a.txt.
    window.click(window.node("git.status")->rect.center());
    // The press on the status line takes the key focus off the list, so the same keys now scroll
    // the diff.
    ASSERT_FALSE(window.state().key_focus);
    window.key(vesk_ui::Key::PageDown);
    const double page = window.state().diff_scroll;
    // One page is over 100 units of diff_scroll. End goes further, and PageDown from the end
    // leaves it there.
    EXPECT_GT(page, 100);
    window.key(vesk_ui::Key::End);
    const double end = window.state().diff_scroll;
    EXPECT_GT(end, page);
    window.key(vesk_ui::Key::PageDown);
    EXPECT_EQ(window.state().diff_scroll, end) << "End is the end";
    window.key(vesk_ui::Key::Home);
    EXPECT_EQ(window.state().diff_scroll, 0);

    // Scrolling the list far past its end leaves its last rows drawn.
    window.scroll({100, 200}, -500);
    // A wheel of −500 lines in the list goes far past its end, yet the last untracked row is still
    // drawn whole.
    EXPECT_TRUE(shown_whole(window.app().drawn(),
                            command::SelectChange{ChangeArea::Untracked, "f129.txt"},
                            ScrollTarget::ChangeList));
}

// Tab walks the controls in reading order; Enter and Space do what a press
// does; a whole commit needs no pointer.
TEST(Window, StagingAndCommittingWithKeysOnly) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("b.txt", "two\n");
    Window window(repo.path().string());
    // tab_to presses Tab, with the given modifiers, up to 60 times, and reports whether the key
    // focus reached target. The focus stays wherever the walk stopped.
    auto tab_to = [&](const Command& target, vesk_ui::Modifiers modifiers = {}) {
        for (int i = 0; i < 60; ++i) {
            window.key(vesk_ui::Key::Tab, "", modifiers);
            if (window.state().key_focus == target)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(tab_to(command::StageFile{ChangeArea::Untracked, "b.txt"}));
    // Enter on the focused stage control of b.txt stages it, as a press would.
    EXPECT_TRUE(window.key(vesk_ui::Key::Enter));
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b.txt\n");

    ASSERT_TRUE(tab_to(command::FocusInput{Focus::CommitMessage}));
    EXPECT_EQ(window.state().focus, Focus::CommitMessage) << "the input takes the typing focus";
    // Each character goes as its own key event, with the character as its text.
    for (char c : std::string("Add b"))
        window.key(vesk_ui::Key::None, std::string(1, c));
    // Inside the box a Tab is typed as text instead of moving the focus; Backspace then takes it
    // out, leaving "Add b".
    window.key(vesk_ui::Key::Tab, "\t");
    EXPECT_EQ(window.state().commit_input.text(), "Add b\t") << "the message box types a Tab";
    window.key(vesk_ui::Key::Backspace);
    // Escape leaves the box with the key focus on it; Tab goes on from there.
    window.key(vesk_ui::Key::Escape);
    EXPECT_FALSE(window.state().focus);
    EXPECT_EQ(window.state().key_focus, Command(command::FocusInput{Focus::CommitMessage}));
    ASSERT_TRUE(tab_to(command::Commit{}));
    // Shift+Tab goes back the same way, and wraps round past the first control.
    window.key(vesk_ui::Key::Tab);
    // One Tab past Commit and one Shift+Tab back land on Commit again.
    window.key(vesk_ui::Key::Tab, "", {.shift = true});
    EXPECT_EQ(window.state().key_focus, Command(command::Commit{}));
    // Shift+Tab once more leaves Commit for the control before it. From there tab_to with Shift
    // reaches Commit only by going all the way round.
    window.key(vesk_ui::Key::Tab, "", {.shift = true});
    ASSERT_TRUE(tab_to(command::Commit{}, {.shift = true}));

    // Space on the focused Commit button commits. git log and status then show the new commit and
    // a clean tree.
    EXPECT_TRUE(window.key(vesk_ui::Key::Space, " "));
    window.wait_idle(); // the commit is made on a worker
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add b\n");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(Window, LinesArePickedByPressShiftCtrlDragAndKeysAndOnlyTheyAreStaged) {
    GitRepo repo;
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += "line " + std::to_string(i) + "\n";
    repo.commit_file("a.txt", text, "first");
    std::string changed = text;
    for (int i : {3, 4, 5})
        changed.replace(changed.find("line " + std::to_string(i)), 4, "LINE");
    repo.write("a.txt", changed);
    Window window(repo.path().string());
    // Below the header: three lines of context, "-line 3" … "-line 5" at 4–6,
    // "+LINE 3" … "+LINE 5" at 7–9.
    auto at = [&](int position) {
        // at() records a failure and returns a default point when a line has no node, so the
        // lookup never dereferences null.
        const AccessNode* line = window.node("git.line:0:" + std::to_string(position));
        EXPECT_NE(line, nullptr) << position;
        return line ? line->rect.center() : vesk_ui::Point{};
    };
    // picked() joins the positions 4 to 9 whose nodes are selected, so "578" means positions 5, 7
    // and 8.
    auto picked = [&] {
        std::string out;
        for (int position = 4; position <= 9; ++position)
            if (window.node("git.line:0:" + std::to_string(position))->selected)
                out += std::to_string(position);
        return out;
    };
    EXPECT_EQ(window.node("git.line:0:4")->label, "Removed line 4: line 3");
    EXPECT_EQ(window.node("git.line:0:1"), nullptr); // context is not picked

    window.click(at(5));
    EXPECT_EQ(picked(), "5");
    EXPECT_EQ(window.node("git.hunk:0:ToggleLines")->label, "Stage 1 line");
    // Shift extends the pick from 5 to 8, taking 5 to 8. Ctrl then toggles only 6 off.
    window.click(at(8), {.shift = true});
    EXPECT_EQ(picked(), "5678");
    window.click(at(6), {.ctrl = true});
    EXPECT_EQ(picked(), "578");
    // A drag from 9 up to 7 replaces the pick with the range it covered.
    window.drag(at(9), at(7));
    EXPECT_EQ(picked(), "789");
    EXPECT_TRUE(window.key(vesk_ui::Key::Escape));
    EXPECT_EQ(picked(), "");
    EXPECT_EQ(window.node("git.hunk:0:Toggle")->label, "Stage hunk 1 of 1, lines 1\u20139");

    // Shift+Down starts at the first changed line and stretches the pick.
    window.key(vesk_ui::Key::ArrowDown, {}, {.shift = true});
    window.key(vesk_ui::Key::ArrowDown, {}, {.shift = true});
    EXPECT_EQ(picked(), "45");
    window.key(vesk_ui::Key::None, "s");
    EXPECT_EQ(repo.git({"show", ":a.txt"}),
              "line 0\nline 1\nline 2\nline 5\nline 6\nline 7\nline 8\nline 9\n");

    // The file stays selected; from the staged diff, lines are unstaged.
    ASSERT_NE(window.node("git.change.open:Staged:a.txt"), nullptr);
    window.perform("git.change.open:Staged:a.txt");
    window.click(at(4));
    EXPECT_EQ(window.node("git.hunk:0:ToggleLines")->label, "Unstage 1 line");
    window.perform("git.hunk:0:ToggleLines");
    EXPECT_EQ(repo.git({"diff", "--cached", "--numstat"}), "0\t1\ta.txt\n");

    // Discarding lines takes a second press.
    window.perform("git.change.open:Unstaged:a.txt");
    window.click(at(7)); // "+LINE 4"
    const std::string picked_label = window.node("git.line:0:7")->label;
    // The first press arms and names the count; the file is unchanged until the second press.
    window.perform("git.hunk:0:DiscardLines");
    EXPECT_EQ(window.node("git.hunk:0:DiscardLines")->label, "Discard 1 line?");
    EXPECT_EQ(repo.read("a.txt"), changed);
    window.perform("git.hunk:0:DiscardLines");
    EXPECT_NE(repo.read("a.txt"), changed);
    EXPECT_EQ(repo.git({"diff", "--numstat"}), "2\t2\ta.txt\n") << picked_label;
}

TEST(Window, SelectionFollowsTheFileActedOnOrItsNeighbour) {
    GitRepo repo;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        repo.commit_file(name, "one\n");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        repo.write(name, "two\n");
    Window window(repo.path().string());
    // selected names the selected entry with its area, or "none" when nothing is selected.
    auto selected = [&] {
        const StatusEntry* entry = selected_change(window.state());
        return entry ? std::string(entry->area == ChangeArea::Staged ? "staged " : "unstaged ") +
                           entry->path
                     : std::string("none");
    };
    window.perform("git.change.open:Unstaged:b.txt");
    // Staging b.txt while it is open moves the selection with it into the staged list.
    window.perform("git.change.Stage:Unstaged:b.txt");
    EXPECT_EQ(selected(), "staged b.txt");
    window.perform("git.change.open:Unstaged:c.txt");
    // Two performs in a row discard c.txt. It leaves the unstaged list, and the selection falls on
    // a.txt, the one unstaged file left.
    window.perform("git.discard-file");
    window.perform("git.discard-file");
    EXPECT_EQ(repo.read("c.txt"), "one\n");
    EXPECT_EQ(selected(), "unstaged a.txt");
}

TEST(Window, AmendLoadsTheLastMessageAndAsksAgainForAPushedCommit) {
    GitRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.commit_file("b.txt", "b\n", "second\n\nbody");
    // The last commit's author name, email and date, against which the amended commit is compared.
    const std::string author = repo.git({"log", "-1", "--format=%an <%ae> %ad"});
    repo.write("b.txt", "b changed\n");
    repo.git({"add", "b.txt"});
    Window window(repo.path().string());
    ASSERT_NE(window.node("git.changes.amend"), nullptr);
    EXPECT_EQ(window.node("git.changes.amend")->label, "Amend last commit");
    // Switching amend on fills the box with the last commit's whole message, body and trailing
    // newline included.
    window.perform("git.changes.amend");
    EXPECT_TRUE(window.node("git.changes.amend")->selected);
    EXPECT_EQ(window.state().commit_input.text(), "second\n\nbody\n");
    window.perform("git.changes.amend"); // off again: the box as it was
    EXPECT_EQ(window.state().commit_input.text(), "");
    window.perform("git.changes.amend");
    window.state().commit_input.set_text("second, amended");
    window.render();
    window.perform("git.changes.commit");
    window.wait_idle();
    // The amend replaces "second": the log still holds two commits, and the staged b.txt went into
    // the amended one.
    EXPECT_EQ(repo.git({"log", "--format=%s"}), "second, amended\nfirst\n");
    EXPECT_EQ(repo.git({"log", "-1", "--format=%an <%ae> %ad"}), author);
    EXPECT_EQ(repo.git({"diff", "--cached"}), "");

    // A commit the upstream has: the toggle says so and asks again.
    repo.git({"remote", "add", "origin", repo.path().string()});
    // The repository is its own remote. origin/main is set to HEAD and made the upstream, so the
    // last commit counts as pushed.
    repo.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    repo.git({"branch", "-q", "--set-upstream-to=origin/main"});
    reload(window.state());
    window.perform("git.screen.changes");
    // The first press only asks. amend stays off while the label and the status line explain, and
    // the second press turns it on.
    window.perform("git.changes.amend");
    EXPECT_FALSE(window.state().amend);
    EXPECT_EQ(window.node("git.changes.amend")->label, "Amend a pushed commit?");
    EXPECT_EQ(window.node("git.status")->label,
              "the last commit is already on origin/main; press again to amend it");
    window.perform("git.changes.amend");
    EXPECT_TRUE(window.state().amend);

    // A branch without commits has nothing to amend: no toggle.
    GitRepo unborn;
    // A fresh repository has no commit on its branch.
    Window empty(unborn.path().string());
    EXPECT_EQ(empty.node("git.changes.amend"), nullptr);
}

TEST(Window, RenamingABranchThroughTheBranchBar) {
    GitRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.git({"branch", "topic"});
    Window window(repo.path().string());
    window.perform("git.screen.branches");
    ASSERT_NE(window.node("git.branch.rename:topic"), nullptr);
    ASSERT_NE(window.node("git.branch.rename:main"), nullptr); // the current one too
    // Rename loads the branch's name into the input, and the create control becomes the rename
    // control for that branch.
    window.perform("git.branch.rename:topic");
    EXPECT_EQ(window.state().branch_input.text(), "topic");
    EXPECT_EQ(window.node("git.create-branch")->label, "Rename topic");
    window.state().branch_input.set_text("topic-2");
    window.render();
    // Pressing it renames topic to topic-2, and the input empties.
    window.perform("git.create-branch");
    EXPECT_EQ(repo.git({"branch", "--format=%(refname:short)"}), "main\ntopic-2\n");
    EXPECT_TRUE(window.node("git.create-branch")->disabled); // the input is empty again
}

TEST(Window, DroppingAStashTakesASecondPress) {
    GitRepo repo;
    repo.commit_file("a.txt", "a\n", "first");
    repo.write("a.txt", "changed\n");
    Window window(repo.path().string());
    window.perform("git.screen.branches");
    // Stashing returns a.txt to its committed text and makes stash entry 0.
    window.perform("git.stash.save");
    EXPECT_EQ(repo.read("a.txt"), "a\n");
    ASSERT_NE(window.node("git.stash.drop:0"), nullptr);
    // The first press arms and asks, with the stash still listed; the second drops it.
    window.perform("git.stash.drop:0");
    EXPECT_EQ(window.node("git.stash.drop:0")->label, "Drop stash 0?");
    EXPECT_NE(repo.git({"stash", "list"}), "");
    window.perform("git.stash.drop:0");
    EXPECT_EQ(repo.git({"stash", "list"}), "");
}

TEST(Window, ABodyAfterASingleLineBreakIsSetApartFromTheSummary) {
    // Each pair holds what is typed and what separated_summary returns. Only a single line break
    // between summary and body becomes a blank line; the other inputs come back as typed.
    const std::pair<std::string, std::string> cases[] = {
        {"Summary\nBody", "Summary\n\nBody"},
        {"Summary\n\nBody", "Summary\n\nBody"},
        {"Summary\n", "Summary\n"},
        {"Summary", "Summary"},
        {"\nBody", "\nBody"},
    };
    for (const auto& [typed, committed] : cases)
        EXPECT_EQ(separated_summary(typed), committed) << typed;
}

TEST(Window, TheMessageBoxGrowsWrapsUndoesAndSelectsLikeAnEditor) {
    GitRepo repo;
    repo_with_changes(repo, 1);
    repo.git({"add", "-A"});
    Window window(repo.path().string(), 1280, 800);
    // box reads the message box's rect from a fresh tree, so its height follows the growth.
    auto box = [&] { return window.node("git.commit-message")->rect; };
    const vesk_ui::Rect empty = box();
    // A press just inside the empty box gives it the typing focus.
    window.click({empty.x0 + 20, empty.y0 + 12});
    ASSERT_EQ(window.state().focus, Focus::CommitMessage);
    auto type = [&](std::string_view s) {
        for (char c : s)
            window.key(vesk_ui::Key::None, std::string(1, c));
    };
    // Enter with the first modifier flag adds a line break, while plain Enter, at the end,
    // commits. ctrl and ctrl_shift set the second flag, without and with the first.
    auto new_line = [&] { window.key(vesk_ui::Key::Enter, "", {true}); };
    const vesk_ui::Modifiers ctrl{false, true}, ctrl_shift{true, true};

    type("Fix the parser");
    EXPECT_EQ(box().height(), empty.height()) << "one line fits the smallest box";
    // A summary longer than the box is wide wraps, and the box grows with it.
    type(" so that nested quotes inside attribute values no longer end the value early");
    const double wrapped = box().height();
    EXPECT_GT(wrapped, empty.height());
    EXPECT_EQ(window.state().commit_input.text().find('\n'), std::string::npos);
    // Line by line up to eight rows, then the box stays and scrolls.
    std::vector<double> heights;
    // Twelve body lines, each after a line break, with the height read after every one.
    for (int i = 0; i < 12; ++i) {
        new_line();
        type("body line " + std::to_string(i));
        heights.push_back(box().height());
    }
    EXPECT_GT(heights[3], wrapped);
    // heights[3], after four body lines, is already taller than the wrapped summary. The last two
    // heights match once the cap is reached.
    EXPECT_EQ(heights.back(), heights[heights.size() - 2]) << "the growth stops";
    EXPECT_LT(box().y1, window.node("git.changes.commit")->rect.y0) << "above the button";
    const double full = heights.back();
    // At least the summary's two wrapped rows plus twelve body lines: 14.
    const std::size_t rows = window.state().commit_input.row_count(box().width());
    EXPECT_GE(rows, 14u);

    // Undo takes back a word at a time ("11", "line ", "body"), then the
    // line break; redo brings them back (Ctrl+Shift+Z and Ctrl+Y).
    const std::string all = window.state().commit_input.text();
    window.key(vesk_ui::Key::None, "z", ctrl);
    EXPECT_EQ(window.state().commit_input.text(), all.substr(0, all.size() - 2));
    // The loop's three undos take the rest of the last line and its break, back to the text before
    // the final '\n'.
    for (int i = 0; i < 3; ++i)
        window.key(vesk_ui::Key::None, "z", ctrl);
    EXPECT_EQ(window.state().commit_input.text(), all.substr(0, all.rfind('\n')));
    window.key(vesk_ui::Key::None, "z", ctrl_shift);
    // One Ctrl+Shift+Z and three Ctrl+Y redo all four steps, back to the full text.
    for (int i = 0; i < 3; ++i)
        window.key(vesk_ui::Key::None, "y", ctrl);
    EXPECT_EQ(window.state().commit_input.text(), all);

    // Ctrl+A selects everything; a triple click selects the line under the
    // pointer (the box is scrolled to its end: the last line is at the bottom).
    window.key(vesk_ui::Key::None, "a", ctrl);
    EXPECT_EQ(window.state().commit_input.selected_text(), all);
    // 12 units above the box's bottom edge is on its last row.
    window.clicks({box().x0 + 30, box().y1 - 12}, 3);
    EXPECT_EQ(window.state().commit_input.selected_text(), "body line 11");
    // The wheel scrolls the message back to its summary.
    window.scroll({box().x0 + 30, box().y0 + 20}, 20);
    // 20 lines up brings the first row back into view, and a triple click near the top picks that
    // line.
    window.clicks({box().x0 + 30, box().y0 + 12}, 3);
    // The summary wraps, so only its first 14 characters are compared; the scrolling left the box
    // at its capped height.
    EXPECT_EQ(window.state().commit_input.selected_text().substr(0, 14), "Fix the parser");
    EXPECT_EQ(box().height(), full);

    // Enter commits, the body set apart from the summary.
    window.key(vesk_ui::Key::Enter);
    window.wait_idle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%b"}).substr(0, 12), "body line 0\n");
}

TEST(Window, CommitFromTheMessageBoxSwitchesToHistory) {
    GitRepo repo;
    repo_with_changes(repo, 1);
    repo.git({"add", "-A"});
    Window window(repo.path().string());
    // Without a message the button is there, disabled, and pressing it does nothing.
    ASSERT_NE(window.node("git.changes.commit"), nullptr);
    EXPECT_TRUE(window.node("git.changes.commit")->disabled);
    // perform_action is called directly so its false result is seen; nothing is committed.
    EXPECT_FALSE(window.app().perform_action("git.changes.commit", {}));
    window.perform("git.commit-message", AccessActionKind::Focus);
    // The box is focused, then given the message by SetValue, and a frame is drawn before the
    // button is read again.
    window.app().perform_action("git.commit-message", {AccessActionKind::SetValue, "Add a file"});
    window.render();
    ASSERT_NE(window.node("git.changes.commit"), nullptr);
    EXPECT_FALSE(window.node("git.changes.commit")->disabled);
    // Enter in the focused box commits. Afterwards History shows the new commit at index 0 and the
    // box is empty.
    window.key(vesk_ui::Key::Enter);
    window.wait_idle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add a file\n");
    EXPECT_EQ(window.state().screen, Screen::History);
    EXPECT_EQ(window.state().commit_selection, 0u);
    EXPECT_EQ(window.state().commit_input.text(), "");
}

// A slow pre-commit hook holds the commit, not the window: it keeps
// drawing, says it is committing, refuses other local work meanwhile, and
// keeps what is typed into the box while the commit is made.
TEST(Window, ACommitIsMadeWhileTheWindowKeepsDrawing) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    repo.write("b.txt", "new\n");
    repo.git({"add", "a.txt"});
    // The hook loops until go exists, checking every 0.02 s, so the commit finishes only when the
    // file is created.
    const std::filesystem::path go = repo.path() / ".git" / "go";
    repo.write(".git/hooks/pre-commit",
               "#!/bin/sh\nwhile [ ! -e '" + go.string() + "' ]; do sleep 0.02; done\n");
    // owner_all gives the owner read, write and execute, so git can run the hook.
    std::filesystem::permissions(repo.path() / ".git/hooks/pre-commit",
                                 std::filesystem::perms::owner_all);
    Window window(repo.path().string());
    window.perform("git.commit-message", AccessActionKind::Focus);
    window.app().perform_action("git.commit-message", {AccessActionKind::SetValue, "Change a"});
    window.render();
    window.perform("git.changes.commit");
    // A few frames pass while the hook waits; the window keeps drawing and reports the commit in
    // progress.
    for (int i = 0; i < 5; ++i)
        window.render();
    EXPECT_EQ(window.node("git.status")->label, "Committing\u2026");
    EXPECT_TRUE(window.node("git.changes.commit")->disabled);
    // Staging is refused meanwhile with a message, and git status shows a.txt staged and b.txt
    // untracked, as before.
    window.perform("git.change.Stage:Untracked:b.txt");
    EXPECT_EQ(window.node("git.status")->label, "Wait for the commit to finish.");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n?? b.txt\n") << "nothing staged";
    // Text put in the box during the commit must survive the commit's end.
    window.state().commit_input.set_text("Next one");

    // Creating go lets the hook exit; wait_idle() then draws until the commit is done.
    test::write_file(go, "");
    window.wait_idle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Change a\n");
    EXPECT_EQ(window.state().screen, Screen::History);
    EXPECT_EQ(window.state().commit_input.text(), "Next one") << "typed meanwhile: kept";
}

TEST(Window, AMergeWithAConflictIsResolvedAndCommittedFromTheWindow) {
    GitRepo repo;
    repo.commit_file("c.txt", "base\n");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.commit_file("c.txt", "theirs\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("c.txt", "ours\n");
    // check=false because git merge exits with an error on a conflict, leaving the repository
    // mid-merge.
    repo.git({"merge", "other"}, /*check=*/false);
    Window window(repo.path().string());
    EXPECT_EQ(window.node("git.status")->label, "Merging other: 1 conflict");
    ASSERT_NE(window.node("git.change.open:Unstaged:c.txt"), nullptr);
    // "U" marks the conflicted file in its row's label.
    EXPECT_EQ(window.node("git.change.open:Unstaged:c.txt")->label, "Open c.txt diff, U");
    EXPECT_EQ(window.node("git.hunk:0:Toggle"), nullptr) << "a conflict is staged whole";
    EXPECT_EQ(window.node("git.discard-file"), nullptr);
    ASSERT_NE(window.node("git.merge.abort"), nullptr);
    // The box holds the message git prepared, as git's editor would.
    EXPECT_EQ(window.state().commit_input.text(),
              "Merge branch 'other'\n\n# Conflicts:\n#\tc.txt\n");

    // With git's markers still in the file, marking it resolved takes a
    // second press, and Escape takes the first one back.
    window.perform("git.change.Stage:Unstaged:c.txt");
    // Only the label and the status change; git still lists c.txt as unmerged.
    EXPECT_EQ(window.node("git.change.Stage:Unstaged:c.txt")->label, "Mark resolved?");
    EXPECT_EQ(window.node("git.status")->label,
              "c.txt still holds conflict markers; press again to mark it resolved as it is");
    EXPECT_NE(repo.git({"ls-files", "--unmerged"}), "") << "still unmerged";
    window.key(vesk_ui::Key::Escape);
    EXPECT_EQ(window.node("git.change.Stage:Unstaged:c.txt")->label, "Mark c.txt resolved");

    // With no markers left, one press marks c.txt resolved.
    repo.write("c.txt", "both\n");
    ASSERT_NE(window.node("git.change.Stage:Unstaged:c.txt"), nullptr);
    EXPECT_EQ(window.node("git.change.Stage:Unstaged:c.txt")->label, "Mark c.txt resolved");
    window.perform("git.change.Stage:Unstaged:c.txt");
    EXPECT_EQ(window.node("git.status")->label, "Merging other: no conflicts left");

    // An empty message box commits with the message git prepared.
    ASSERT_NE(window.node("git.changes.commit"), nullptr);
    EXPECT_EQ(window.node("git.changes.commit")->label, "Commit the merge");
    // rev-parse output ends in a newline, which stands where %n puts one. The expected text
    // therefore joins the parents' ids and the summary directly.
    const std::string ours = repo.head_id();
    const std::string theirs = repo.git({"rev-parse", "other"});
    window.perform("git.changes.commit");
    window.wait_idle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%P%n%s"}),
              ours + " " + theirs + "Merge branch 'other'\n");
    EXPECT_FALSE(std::filesystem::exists(repo / ".git/MERGE_HEAD"));
    EXPECT_EQ(window.state().screen, Screen::History);
}

// Abort merge takes two presses, then leaves what git merge --abort leaves.
TEST(Window, AbortMergeNeedsASecondPress) {
    GitRepo repo;
    repo.commit_file("c.txt", "base\n");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.commit_file("c.txt", "theirs\n");
    repo.git({"checkout", "-q", "main"});
    repo.commit_file("c.txt", "ours\n");
    // notes.txt is untracked and outside the merge.
    repo.write("notes.txt", "mine\n");
    repo.git({"merge", "other"}, /*check=*/false);
    Window window(repo.path().string());
    ASSERT_NE(window.node("git.merge.abort"), nullptr);
    // The first press only arms; MERGE_HEAD is still there.
    window.perform("git.merge.abort");
    EXPECT_EQ(window.node("git.merge.abort")->label, "Abort merge?");
    EXPECT_TRUE(std::filesystem::exists(repo / ".git/MERGE_HEAD"));
    // The second press aborts: the merge state, the control and the prepared message go, and c.txt
    // is back to our side.
    window.perform("git.merge.abort");
    EXPECT_FALSE(std::filesystem::exists(repo / ".git/MERGE_HEAD"));
    EXPECT_EQ(window.node("git.merge.abort"), nullptr);
    EXPECT_EQ(repo.read("c.txt"), "ours\n");
    EXPECT_EQ(repo.read("notes.txt"), "mine\n");
    EXPECT_EQ(window.state().commit_input.text(), "") << "the merge's message went with it";
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt\n");
}

TEST(Window, OpeningARepositoryFromThePathInput) {
    GitRepo repo;
    repo_with_changes(repo, 1);
    test::TempDir nowhere;
    // Built from an empty Loaded with no path, the window opens with no repository. raw keeps
    // access to the app after the harness takes ownership of it.
    auto app = std::make_unique<GitClientApp>(Loaded{}, std::nullopt, true, "");
    GitClientApp* raw = app.get();
    auto harness = vesk_ui::FrameHarness::new_with_theme(
        std::move(app), 1280, 800, vesk_ui::state::State::create(vesk_ui::ThemeKind::Dark));
    harness.render();
    // Without the Window helper, the tree is read straight from the app after the first frame.
    auto tree = raw->accessibility();
    EXPECT_EQ(tree.description, "Open a repository");
    ASSERT_NE(tree.find("git.open-path"), nullptr);
    ASSERT_NE(tree.find("git.open-title"), nullptr);
    EXPECT_EQ(tree.find("git.open-title")->label, "No repository open");
    ASSERT_NE(tree.find("git.open-repository"), nullptr);
    EXPECT_TRUE(tree.find("git.open-repository")->disabled) << "no path typed";
    // An empty temporary folder holds no repository; the error names the path, and the window
    // stays without one.
    raw->perform_action("git.open-path", {AccessActionKind::SetValue, nowhere.path().string()});
    raw->perform_action("git.open-repository", {});
    EXPECT_EQ(raw->state().error,
              "No Git repository in " + nowhere.path().string() + " or any folder above it");
    EXPECT_TRUE(raw->state().no_repository);

    // The path comes with spaces around it, yet the stored repository_path has none.
    raw->perform_action("git.open-path",
                        {AccessActionKind::SetValue, "  " + repo.path().string() + "  "});
    raw->perform_action("git.open-repository", {});
    EXPECT_FALSE(raw->state().no_repository);
    EXPECT_EQ(raw->state().repository_path, repo.path().string());
    EXPECT_EQ(raw->state().snapshot.untracked.size(), 1u);
    // The repository just opened selects its first untracked file.
    EXPECT_EQ(raw->state().selection, (ChangeSelection{ChangeArea::Untracked, 0}));
}

TEST(Window, FocusReloadKeepsTheSelectedFile) {
    GitRepo repo;
    repo_with_changes(repo, 3);
    Window window(repo.path().string());
    // Two presses from the first untracked file select index 2, new2.txt.
    window.key(vesk_ui::Key::ArrowDown);
    window.key(vesk_ui::Key::ArrowDown);
    ASSERT_EQ(window.state().selection, (ChangeSelection{ChangeArea::Untracked, 2}));
    repo.write("another.txt", "appears outside\n");
    // FocusGained goes straight to the app and reloads it, picking up another.txt. The selection
    // is checked by path, so it must stay on new2.txt whatever its index now is.
    window.app().event(vesk_ui::FocusGained{});
    EXPECT_EQ(window.state().snapshot.untracked.size(), 4u);
    const StatusEntry* selected = selected_change(window.state());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->path, "new2.txt");
}

TEST(Window, ChangesOnDiskAreReloadedOnceTheySettle) {
    GitRepo repo;
    repo_with_changes(repo, 1);
    Window window(repo.path().string());
    // Before any outside change the window asks for no frames, and wake_fd is a non-negative
    // descriptor.
    EXPECT_FALSE(window.app().needs_frames()) << "idle";
    EXPECT_GE(window.app().wake_fd(), 0);
    // A file written two folders deep counts as an outside change.
    repo.write("sub/dir/late.txt", "written by another program\n");
    window.render();
    // After one frame the change is seen and a reload is pending. The loop draws for up to 4 s, 20
    // ms apart, until it has happened.
    EXPECT_TRUE(window.app().needs_frames()) << "a reload is pending";
    for (int i = 0; i < 200 && window.app().needs_frames(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        window.render();
    }
    // Two untracked entries: new0.txt and the new one under sub.
    EXPECT_EQ(window.state().snapshot.untracked.size(), 2u);
    EXPECT_FALSE(window.app().needs_frames());

    // The window's own operations do not cause a second reload.
    window.perform("git.changes.stage-all:Untracked");
    // One frame after staging, nothing is pending and both entries are staged.
    window.render();
    EXPECT_FALSE(window.app().needs_frames());
    EXPECT_EQ(window.state().snapshot.staged.size(), 2u);
}

TEST(Window, LocalOperationsRefuseWhileARemoteOperationRuns) {
    GitRepo repo;
    repo_with_changes(repo, 1);
    Window window(repo.path().string());
    // The job waits on a shared future copied into it; set_value on release lets it return its
    // failure.
    std::promise<void> release;
    auto gate = release.get_future().share();
    // start_job returns whether the job started.
    ASSERT_TRUE(window.state().remote.start_job(
        [gate](const ProgressSink&, const CancelFlag&) {
            gate.wait();
            return std::optional(
                RemoteResult{RemoteResult::Kind::Failure, "git push origin main: no"});
        },
        std::nullopt));
    window.render();
    EXPECT_EQ(window.node("git.status")->label, "Working with remote…");
    EXPECT_EQ(window.tree().description, "Working with remote…");
    // While the job runs, staging is refused with a message in state().error, and nothing reaches
    // the index.
    window.perform("git.changes.stage-all:Untracked");
    EXPECT_EQ(window.state().error, "Wait for the current remote operation to finish.");
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "") << "nothing staged";
    window.key(vesk_ui::Key::None, "3");
    // Fetch is refused for the same reason, though the screen switch before it worked.
    window.perform("git.remote.fetch");
    EXPECT_EQ(window.state().error, "Wait for the current remote operation to finish.");
    EXPECT_EQ(window.state().screen, Screen::Branches) << "navigation still works";

    release.set_value();
    // Up to 500 frames 5 ms apart until the job ends; its failure text then shows in the status
    // line.
    for (int i = 0; i < 500 && window.state().remote.busy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window.render();
    }
    EXPECT_FALSE(window.state().remote.busy());
    EXPECT_EQ(window.node("git.status")->label, "git push origin main: no");
}

TEST(Window, CancelBesideTheProgressStopsTheRemoteOperation) {
    GitRepo repo;
    repo_with_changes(repo, 1);
    Window window(repo.path().string());
    ASSERT_TRUE(window.state().remote.start_job(
        [](const ProgressSink& progress, const CancelFlag& cancel) {
            // The job reports progress once, 1 of 4 objects, then checks the cancel flag every 2
            // ms.
            TransferProgress p;
            p.received_objects = 1;
            p.total_objects = 4;
            progress(p);
            while (!cancel.cancelled())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return std::optional(RemoteResult{RemoteResult::Kind::Cancelled,
                                              "git fetch origin: remote operation cancelled"});
        },
        std::nullopt));
    window.render();
    auto cancel = window.node("git.remote.cancel");
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->label, "Cancel");
    // The press sets the flag the job polls, and the control is gone from the next frame.
    window.perform("git.remote.cancel");
    window.render();
    EXPECT_FALSE(window.node("git.remote.cancel")) << "pressed once, the control goes away";
    for (int i = 0; i < 500 && window.state().remote.busy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window.render();
    }
    EXPECT_FALSE(window.state().remote.busy());
    // The status shows a text other than the one the job returned.
    EXPECT_EQ(window.node("git.status")->label, "Remote operation cancelled.");
    window.perform("git.changes.stage-all:Untracked");
    // Once the job has ended, local staging works again.
    EXPECT_NE(repo.git({"diff", "--cached", "--name-only"}), "") << "no longer busy";
}

} // namespace
} // namespace git_client

namespace git_client {
namespace {

TEST(Window, OnOffControlsAreTogglesThatSayTheirState) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    Window window(repo.path().string());
    // The syntax control has the Toggle role, and selected gives its state; one perform turns the
    // setting off.
    const vesk_ui::AccessNode* syntax = window.node("git.syntax-highlight");
    ASSERT_NE(syntax, nullptr);
    EXPECT_EQ(syntax->role, vesk_ui::AccessRole::Toggle);
    EXPECT_TRUE(syntax->selected); // on by default
    window.perform("git.syntax-highlight");
    EXPECT_FALSE(window.state().settings.working().syntax_highlight);
    EXPECT_FALSE(window.node("git.syntax-highlight")->selected);
    ASSERT_NE(window.node("git.changes.amend"), nullptr);
    // The amend control has the same role.
    EXPECT_EQ(window.node("git.changes.amend")->role, vesk_ui::AccessRole::Toggle);
}

// The labels of the window's nodes in reading order.
std::vector<std::string> reading(const AccessNode& root) {
    // Only the root's direct children are read, in the order the tree lists them.
    std::vector<std::string> labels;
    for (const AccessNode& node : root.children)
        labels.push_back(node.label);
    return labels;
}

// Whether `expected` appear in `labels` in this order (others may lie between).
testing::AssertionResult reads_in_order(const std::vector<std::string>& labels,
                                        const std::vector<std::string>& expected) {
    // at moves past each match, so the next label is looked for only after it, and a label
    // expected twice must occur twice. On a miss, every label is listed in the failure.
    auto at = labels.begin();
    for (const std::string& label : expected) {
        at = std::find(at, labels.end(), label);
        if (at == labels.end()) {
            std::string all;
            for (const std::string& l : labels)
                all += "\n  " + l;
            return testing::AssertionFailure() << "\"" << label << "\" not read in order in:" << all;
        }
        ++at;
    }
    return testing::AssertionSuccess();
}

// Headers with their counts, the branch, the diff's every line and the
// disabled Commit button are read, each where it is drawn.
TEST(Window, TheTreeReadsWhatTheScreenShowsInItsOrder) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\ntwo\nthree\nfour\nfive\n", "first");
    repo.git({"tag", "-a", "v1.0", "-m", "First release"});
    repo.git({"remote", "add", "origin", "https://example.com/team/project.git"});
    repo.write("s.txt", "staged\n");
    repo.git({"add", "s.txt"});
    repo.write("a.txt", "one\ntwo\nTHREE\nfour\nfive\n");
    repo.write("u.txt", "new\n");
    Window window(repo.path().string());
    // Opening a.txt puts its diff, with its hunk and line nodes, after the lists and the commit
    // controls.
    window.perform("git.change.open:Unstaged:a.txt");
    // The header counts, the row letters A, M and ?, and the diff header's "+1 −1" follow the
    // changes made above.
    EXPECT_TRUE(reads_in_order(
        reading(window.tree()),
        {"Staged Changes, 1 file", "Unstage all changes", "Open s.txt diff, A", "Unstage s.txt",
         "Unstaged Changes, 1 file", "Stage all unstaged changes", "Open a.txt diff, M",
         "Stage a.txt", "Untracked Files, 1 file", "Open u.txt diff, ?", "Commit message",
         "Current branch main", "Commit staged changes", "a.txt, +1 \u22121",
         "Discard file changes", "@@ -1,5 +1,5 @@", "Stage hunk 1 of 1, lines 1\u20135",
         "Line 1: one", "Line 2: two", "Removed line 3: three", "Added line 3: THREE",
         "Line 4: four", "Line 5: five"}));
    // The box is empty, so the button is disabled.
    const AccessNode* commit = window.node("git.changes.commit");
    ASSERT_NE(commit, nullptr);
    EXPECT_TRUE(commit->disabled) << "no message yet";

    window.perform("git.screen.branches");
    // rev-parse --short=7 output ends in a newline, and substr keeps the first seven characters.
    // The remote is read with its URL after its name.
    EXPECT_TRUE(reads_in_order(
        reading(window.tree()),
        {"Current branch main, no upstream", "New branch name", "Create branch",
         "Fetch from remote", "Pull from remote", "Push to remote", "Branches, 1",
         "main (current branch), at " + repo.git({"rev-parse", "--short=7", "HEAD"}).substr(0, 7),
         "Tags, 1",
         "v1.0, at " + repo.git({"rev-parse", "--short=7", "v1.0"}).substr(0, 7) +
             ", First release",
         "Stashes, 0", "Stash changes", "Stash changes and untracked files",
         "No stashed changes", "Remotes, 1", "Prune deleted remote branches when fetching",
         "Fetch all remotes", "origin, https://example.com/team/project.git"}));
    EXPECT_TRUE(window.node("git.create-branch")->disabled) << "no name typed";
}

// A card's rows scroll inside it, so every branch can be reached however
// small the window; scrolling far past either end stops there.
TEST(Window, TheBranchesCardScrollsToEveryBranch) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    for (int i = 10; i < 50; ++i)
        repo.git({"branch", "topic-" + std::to_string(i)});
    // 320 by 640 is too small for the 41 branches, topic-10 to topic-49 plus main.
    Window window(repo.path().string(), 320, 640);
    window.perform("git.screen.branches");
    // first and last follow the snapshot's order of branches.
    const std::string first = window.state().snapshot.branches.front().name;
    const std::string last = window.state().snapshot.branches.back().name;
    ASSERT_NE(window.node("git.branch:" + first), nullptr);
    // Rows scrolled outside the card are left out of the tree.
    EXPECT_EQ(window.node("git.branch:" + last), nullptr) << "below the card's end";
    const vesk_ui::Point in_card = window.node("git.branch:" + first)->rect.center();
    // −1000 lines goes far past the end and stops at the last branch, with the first then out of
    // view.
    window.scroll(in_card, -1000);
    ASSERT_NE(window.node("git.branch:" + last), nullptr);
    EXPECT_EQ(window.node("git.branch:" + first), nullptr);
    ASSERT_NE(window.node("git.branch.checkout:" + last), nullptr);
    // The last branch's checkout works by a press where it is drawn after the scroll.
    window.click(window.node("git.branch.checkout:" + last)->rect.center());
    EXPECT_EQ(repo.git({"branch", "--show-current"}), last + "\n");
    // +1000 lines returns to the first branch.
    window.scroll(in_card, 1000);
    EXPECT_NE(window.node("git.branch:" + first), nullptr);
    // From the keyboard: End and Home scroll the card.
    window.key(vesk_ui::Key::End);
    // End and Home reach the card's ends without the wheel.
    EXPECT_NE(window.node("git.branch:" + last), nullptr);
    window.key(vesk_ui::Key::Home);
    EXPECT_NE(window.node("git.branch:" + first), nullptr);
}

TEST(Window, FetchAllRunsOnTheWorkerAndPrunesWhenTheSettingIsOn) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.git({"branch", "gone"});
    test::TempDir servers;
    // Each bare clone, one.git and two.git, becomes a remote. The fetch below creates
    // remote-tracking refs for main and gone from both.
    for (const char* name : {"one", "two"}) {
        const std::string bare = (servers / (std::string(name) + ".git")).string();
        repo.git({"clone", "-q", "--bare", repo.path().string(), bare});
        repo.git({"remote", "add", name, bare});
    }
    repo.git({"fetch", "-q", "--all"});
    // gone is then deleted on both servers, so only a pruning fetch removes its remote-tracking
    // refs.
    for (const char* name : {"one", "two"})
        GitRepo(servers / (std::string(name) + ".git")).git({"branch", "-D", "gone"});
    Window window(repo.path().string());
    window.key(vesk_ui::Key::None, "3");

    // The setting is off until pressed; the press stores it.
    ASSERT_NE(window.node("git.remote.prune"), nullptr);
    EXPECT_FALSE(window.node("git.remote.prune")->selected);
    // The press stores fetch_prune in the working settings, and the node turns selected.
    window.perform("git.remote.prune");
    EXPECT_TRUE(window.state().settings.working().fetch_prune);
    EXPECT_TRUE(window.node("git.remote.prune")->selected);

    // The window goes on while the worker fetches.
    window.perform("git.remote.fetch-all");
    // busy() is already true after the press returns, so the fetch runs outside the call.
    EXPECT_TRUE(window.state().remote.busy());
    for (int i = 0; i < 1000 && window.state().remote.busy(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        window.render();
    }
    EXPECT_FALSE(window.state().remote.busy());
    EXPECT_EQ(window.node("git.status")->label, "fetched one, two");
    // Only main is left under each remote; gone was pruned.
    EXPECT_EQ(repo.git({"for-each-ref", "--format=%(refname)", "refs/remotes"}),
              "refs/remotes/one/main\nrefs/remotes/two/main\n");
}

} // namespace
} // namespace git_client
