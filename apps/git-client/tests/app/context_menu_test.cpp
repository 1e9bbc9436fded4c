// The context menu, offscreen on real repositories: opened by a right-click
// or from the keyboard, its items act as the controls they stand for, copy
// to the clipboard, keep discards behind a second choice, and close on
// Escape or a press elsewhere.

#include "support/fixture.h"
#include "window_harness.h"

#include "vesk_ui/clipboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace git_client {
namespace {

using test::GitRepo;
using test::Window;
using vesk_ui::Key;
using Names = std::vector<std::string>;

// Strips only trailing newlines, so git's output can be compared with clipboard text and node ids.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

TEST(ContextMenu, RightClickOnAFileRowOffersItsCommandsAndCopiesItsPath) {
    GitRepo repo;
    repo.commit_file("src/a.c", "one\n", "first");
    repo.write("src/a.c", "changed\n");
    Window window(repo.path().string());
    // The node ids carry the command, the area and the path, so each row and link can be found
    // without knowing the layout.
    const vesk_ui::Rect row = window.node("git.change.open:Unstaged:src/a.c")->rect;
    const vesk_ui::Rect stage_all = window.node("git.changes.stage-all:Unstaged")->rect;

    window.right_click(row.center());
    EXPECT_EQ(window.menu_items(),
              (Names{"Stage the file src/a.c", "Discard the changes of src/a.c",
                     "Copy path of src/a.c"}));
    // A press outside closes the menu and does nothing else, even on a control.
    window.click(stage_all.center());
    EXPECT_TRUE(window.menu_items().empty());
    // The name list of staged files is still empty, so the press that closed the menu did not
    // reach "Stage all" underneath.
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "");

    // The clipboard is seeded first, so the test shows the copy actually replaced it.
    vesk_ui::clipboard::set_text("before");
    window.right_click(row.center());
    window.click(window.node("git.menu.copy-path:src/a.c")->rect.center());
    EXPECT_EQ(vesk_ui::clipboard::text(), "src/a.c");
    EXPECT_TRUE(window.menu_items().empty()) << "choosing an item closes the menu";

    // "Stage" is the row's own command.
    window.right_click(row.center());
    // Enter acts on the highlighted item, which is the first one when the menu opens.
    window.key(Key::Enter);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "src/a.c\n");
    // A staged file is unstaged, and cannot be discarded from the menu.
    window.right_click(window.node("git.change.open:Staged:src/a.c")->rect.center());
    EXPECT_EQ(window.menu_items(), (Names{"Unstage the file src/a.c", "Copy path of src/a.c"}));
}

TEST(ContextMenu, TheMenuKeyOnTheSelectedCommitCopiesItsFullId) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.commit_file("a.txt", "two\n", "second");
    Window window(repo.path().string());
    // The history screen loads before the keys are sent. ArrowDown then selects the second commit,
    // which the test takes to be HEAD~1.
    window.perform("git.screen.history");
    window.wait_idle();
    window.key(Key::ArrowDown);
    const std::string older = trimmed(repo.git({"rev-parse", "HEAD~1"}));
    // With no Tab focus, the Menu key opens the menu for the selected commit.
    ASSERT_EQ(window.state().key_focus, std::nullopt) << "the selection, not a Tab stop";

    window.key(Key::Menu);
    // The item label shows the first 7 characters of the id, while its node id and the copied text
    // carry the full id.
    EXPECT_EQ(window.menu_items(), (Names{"Copy commit id of " + older.substr(0, 7)}));
    const vesk_ui::AccessNode* item = window.node("git.menu.copy-commit-id:" + older);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->focused) << "the first item is highlighted";
    window.key(Key::Enter);
    EXPECT_EQ(vesk_ui::clipboard::text(), older);
    EXPECT_EQ(window.node("git.status")->label, "Copied commit id " + older);

    // Shift+F10 is the same key; Escape closes without acting.
    vesk_ui::clipboard::set_text("before");
    window.key(Key::F10, "", {.shift = true});
    EXPECT_EQ(window.menu_items().size(), 1u);
    window.key(Key::Escape);
    EXPECT_TRUE(window.menu_items().empty());
    EXPECT_EQ(vesk_ui::clipboard::text(), "before");
}

TEST(ContextMenu, DiscardingFromTheMenuTakesASecondChoice) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "changed\n");
    Window window(repo.path().string());
    const vesk_ui::Rect row = window.node("git.change.open:Unstaged:a.txt")->rect;

    window.right_click(row.center());
    // ArrowDown moves to the second item, Discard. Enter on it only arms the discard: the file
    // stays the same and the label gains a "?".
    window.key(Key::ArrowDown);
    window.key(Key::Enter);
    EXPECT_EQ(repo.read("a.txt"), "changed\n") << "the first choice only asks";
    EXPECT_EQ(window.menu_items(), (Names{"Stage the file a.txt", "Discard the changes of a.txt?",
                                          "Copy path of a.txt"}));
    window.key(Key::Escape);
    EXPECT_TRUE(window.menu_items().empty());
    EXPECT_FALSE(window.state().armed) << "Escape takes the question back too";

    // Opened again, the first choice asks again; the second one discards,
    // through the accessibility tree as well.
    window.key(Key::F10, "", {.shift = true});
    window.key(Key::ArrowDown);
    window.key(Key::Enter);
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
    // Performing the armed item through the accessibility tree discards the change, closes the
    // menu and leaves the worktree clean.
    EXPECT_TRUE(window.perform("git.menu.discard:a.txt"));
    EXPECT_EQ(repo.read("a.txt"), "one\n");
    EXPECT_TRUE(window.menu_items().empty());
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

TEST(ContextMenu, HunkAndBranchMenusOfferTheControlsDrawnForThem) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\ntwo\nthree\n", "first");
    repo.git({"branch", "feature"});
    repo.write("a.txt", "one\n2\nthree\n");
    Window window(repo.path().string());

    // Any row of a hunk opens the hunk's menu: a changed line, a context
    // line, its header beside the buttons.
    vesk_ui::Rect added;
    // Finds the added line of hunk 0 by its id prefix and its label. Its rect and row height
    // locate the other rows of the hunk.
    for (const vesk_ui::AccessNode& node : window.tree().children)
        if (node.id.starts_with("git.line:0:") && node.label.starts_with("Added"))
            added = node.rect;
    ASSERT_FALSE(added.empty());
    const double row = added.height();
    // The points tried are the added row itself, one and a half rows below it (the context line
    // "three"), and two and a half rows above it at 150 px in, which is the hunk header.
    for (vesk_ui::Point at :
         {added.center(), vesk_ui::Point{added.center().x, added.y0 + row * 1.5},
          vesk_ui::Point{added.x0 + 150, added.y0 - row * 2.5}}) {
        window.right_click(at);
        EXPECT_EQ(window.menu_items(),
                  (Names{"Stage hunk 1 of a.txt", "Discard hunk 1 of a.txt", "Copy path of a.txt"}))
            << at.x << "," << at.y;
        window.key(Key::Escape);
    }
    // The split layout draws no hunk buttons: its rows' menu stages the hunk.
    window.perform("git.diff-layout");
    ASSERT_TRUE(window.state().settings.working().split);
    const vesk_ui::AccessNode* split_line = nullptr;
    for (const vesk_ui::AccessNode& node : window.tree().children)
        if (node.label == "Added line 2: 2")
            split_line = window.node(node.id);
    ASSERT_NE(split_line, nullptr);
    window.right_click(split_line->rect.center());
    EXPECT_EQ(window.menu_items(),
              (Names{"Stage hunk 1 of a.txt", "Discard hunk 1 of a.txt", "Copy path of a.txt"}));
    window.key(Key::Enter);
    // The cached diff matching the diff against HEAD, with an empty worktree diff, shows the whole
    // hunk was staged.
    EXPECT_EQ(repo.git({"diff", "--cached"}), repo.git({"diff", "HEAD"}));
    EXPECT_EQ(repo.git({"diff"}), "");
    // Restores the unstaged state, the unified layout and the open file, so the same menu can be
    // tried on the unified row.
    window.perform("git.change.Unstage:Staged:a.txt");
    ASSERT_EQ(repo.git({"diff", "--cached"}), "");
    window.perform("git.diff-layout");
    window.perform("git.change.open:Unstaged:a.txt");

    window.right_click(added.center());
    window.key(Key::Enter);
    EXPECT_EQ(repo.git({"diff", "--cached"}), repo.git({"diff", "HEAD"}));
    EXPECT_EQ(repo.git({"diff"}), "");

    window.perform("git.screen.branches");
    window.right_click(window.node("git.branch.checkout:feature")->rect.center());
    EXPECT_EQ(window.menu_items(),
              (Names{"Check out the branch feature", "Rename the branch feature",
                     "Delete the branch feature"}));
    window.click(window.node("git.menu.checkout:feature")->rect.center());
    EXPECT_EQ(repo.git({"branch", "--show-current"}), "feature\n");
}

// The whole of a commit with keys only, staging through the menu of the row
// Tab reached.
TEST(ContextMenu, ACommitWithKeysOnlyThroughTheMenu) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("b.txt", "two\n");
    Window window(repo.path().string());
    // Presses Tab up to 60 times until the focus lands on the target control, and reports whether
    // it ever did.
    auto tab_to = [&](const Command& target) {
        for (int i = 0; i < 60; ++i) {
            window.key(Key::Tab);
            if (window.state().key_focus == target)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(tab_to(command::SelectChange{ChangeArea::Untracked, "b.txt"}));
    window.key(Key::Menu);
    EXPECT_EQ(window.menu_items().front(), "Stage the file b.txt");
    // Space, like Enter, acts on the highlighted first item.
    window.key(Key::Space);
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "b.txt\n");

    ASSERT_TRUE(tab_to(command::FocusInput{Focus::CommitMessage}));
    // Each character is sent as text with Key::None, which types it into the focused message box.
    for (char c : std::string("Add b"))
        window.key(Key::None, std::string(1, c));
    // Escape leaves the message box while keeping its text, which the commit later uses as its
    // subject.
    window.key(Key::Escape);
    ASSERT_TRUE(tab_to(command::Commit{}));
    window.key(Key::Enter);
    window.wait_idle();
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "Add b\n");
    EXPECT_EQ(repo.git({"show", "--name-only", "--format=", "HEAD"}), "b.txt\n");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

} // namespace
} // namespace git_client
