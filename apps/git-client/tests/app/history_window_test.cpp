// The history screen of a whole window on real repositories: a commit's
// files read off the UI thread and a file's diff, the search through the
// whole history (compared with git log), the window growing past its first
// commits, going to a commit, and the same through the operations.

#include "actions/operation.h"
#include "actions/validation.h"
#include "app/window/commit_view.h"
#include "app/window/history_ops.h"
#include "app/window/history_search.h"
#include "support/fixture.h"
#include "window_harness.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace git_client {
namespace {

using test::GitRepo;
using test::lines_of;
using test::Window;

// Collects ids in order, for comparing with git's one-hash-per-line output.
std::vector<std::string> ids_of(std::span<const HistoryEntry> history) {
    std::vector<std::string> out;
    for (const HistoryEntry& e : history)
        out.push_back(e.id);
    return out;
}

// A linear history of `count` commits written with fast-import: commit i
// changes "dir<i % 3>/file.txt", its message is "<word i> number i".
void write_history(const GitRepo& repo, int count) {
    // Words of mixed case cycled by i % 4, so the searches below test matching that ignores case.
    static const char* kWords[] = {"Fix", "add", "REFACTOR", "docs"};
    std::string stream;
    for (int i = 1; i <= count; ++i) {
        const std::string path = "dir" + std::to_string(i % 3) + "/file.txt";
        const std::string content = "version " + std::to_string(i) + "\n";
        const std::string message = std::string(kWords[i % 4]) + " number " + std::to_string(i) + "\n";
        // Every fifth commit has a second author, which the author search finds.
        const char* author = i % 5 == 0 ? "Grace Hopper <grace@navy.example>"
                                        : "Test User <test@example.com>";
        // Marks let each commit name its parent with "from :<i-1>"; commit times are one minute
        // apart, so commit order matches number order.
        stream += "commit refs/heads/main\nmark :" + std::to_string(i) + "\n";
        stream += std::string("author ") + author + " " + std::to_string(1600000000 + i * 60) +
                  " +0000\n";
        stream += "committer Test User <test@example.com> " +
                  std::to_string(1600000000 + i * 60) + " +0000\n";
        stream += "data " + std::to_string(message.size()) + "\n" + message;
        // Commit 1 has no "from" line, so it is the root.
        if (i > 1)
            stream += "from :" + std::to_string(i - 1) + "\n";
        stream += "M 100644 inline " + path + "\ndata " + std::to_string(content.size()) + "\n" +
                  content + "\n";
    }
    // A non-zero status fails the test and prints git's error output.
    auto r = repo.git_result({"fast-import", "--quiet"}, stream);
    ASSERT_EQ(r.status, 0) << r.err;
    // fast-import only moves the ref, so the work tree and index are reset to main afterwards.
    repo.git({"reset", "-q", "--hard", "main"});
}

TEST(HistoryWindow, SelectingACommitShowsItsFilesAndAFileItsDiff) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\ntwo\nthree\n", "first");
    repo.write("a.txt", "one\n2\nthree\n");
    repo.write("b.txt", "bee\n");
    repo.git({"add", "-A"});
    const std::string second = repo.commit("second");
    Window window(repo.path().string());
    // No commit changes are being read before the History screen is opened.
    EXPECT_FALSE(commit_changes_pending(window.state())) << "nothing is read before History";

    // The key "2" opens the History screen; wait_idle lets the background read of the selected
    // commit finish.
    window.key(vesk_ui::Key::None, "2");
    window.wait_idle();
    const CommitChanges* changes = changes_of(window.state(), second);
    ASSERT_NE(changes, nullptr);
    // a.txt was modified with one line changed (+1 −1) and b.txt was added; a.txt comes first.
    ASSERT_EQ(changes->files.size(), 2u);
    EXPECT_EQ(changes->files[0].path, "a.txt");
    EXPECT_EQ(changes->files[0].additions, 1u);
    EXPECT_EQ(changes->files[0].deletions, 1u);
    const auto* details = window.node("git.commit-details");
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->label, "second");
    // The accessibility value starts with the commit line followed by the author line.
    EXPECT_TRUE(details->value.starts_with("commit " + second + "\nauthor Test User <test@example.com>, "))
        << details->value;

    // The file rows are controls; one press shows the diff, a second closes it.
    window.render();
    const auto* row = window.node("git.commit-file:b.txt");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->selected);
    window.perform("git.commit-file:b.txt");
    const FileDiff* diff = selected_commit_diff(window.state());
    ASSERT_NE(diff, nullptr);
    EXPECT_TRUE(diff->is_new);
    EXPECT_EQ(count_added(*diff), 1u);
    EXPECT_TRUE(window.node("git.commit-file:b.txt")->selected);
    // The diff view has no hunk buttons for a commit.
    EXPECT_EQ(window.node("git.hunk:0:Toggle"), nullptr);
    // Escape closes the diff and clears the selected file.
    window.key(vesk_ui::Key::Escape);
    EXPECT_EQ(selected_commit_diff(window.state()), nullptr);

    // The older commit: its changes are read when it is selected.
    window.key(vesk_ui::Key::ArrowDown);
    window.wait_idle();
    const CommitChanges* first = changes_of(window.state(), window.state().snapshot.history[1].id);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->files.size(), 1u);
    EXPECT_EQ(first->files[0].kind, ChangeKind::Added);
}

TEST(HistoryWindow, AMergeShowsItsCombinedDiffOnRequest) {
    GitRepo repo;
    repo.commit_file("f.txt", "one\ntwo\nthree\n", "base");
    repo.git({"checkout", "-q", "-b", "other"});
    repo.commit_file("side.txt", "side\n", "theirs alone");
    repo.commit_file("f.txt", "one\ntwo\nTHREE\n", "other");
    repo.git({"checkout", "-q", "-"});
    repo.commit_file("f.txt", "ONE\ntwo\nthree\n", "mine");
    // A merge with the "ours" strategy, hand-edited afterwards. side.txt is taken from the other
    // branch, so it is new against the first parent but equal to the second parent's version.
    repo.git({"merge", "-q", "--no-commit", "-s", "ours", "other"});
    repo.write("f.txt", "ONE\ntwo\nTHREE\nfour\n");
    repo.git({"checkout", "other", "--", "side.txt"});
    repo.git({"add", "f.txt"});
    const std::string merge = repo.commit("merge");
    Window window(repo.path().string());
    window.key(vesk_ui::Key::None, "2");
    window.wait_idle();
    ASSERT_EQ(selected_commit(window.state())->id, merge);
    const auto* toggle = window.node("git.commit-combined");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->label, "Show the combined diff");
    EXPECT_NE(window.node("git.commit-file:side.txt"), nullptr) << "against the first parent";

    window.perform("git.commit-combined");
    EXPECT_EQ(window.node("git.commit-combined")->label, "Show the diff against the first parent");
    // The combined diff leaves out side.txt, which matches one parent, while f.txt differs from
    // both.
    EXPECT_EQ(window.node("git.commit-file:side.txt"), nullptr) << "the same as one parent";
    window.perform("git.commit-file:f.txt");
    const FileDiff* diff = selected_commit_diff(window.state());
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(diff->combined_parents, 2u);
    // The combined diff text must equal git's own --cc output for the merge.
    const std::string git = repo.git({"diff-tree", "--no-commit-id", "--cc", "-p", merge});
    EXPECT_EQ(diff_text(*diff), git);
}

TEST(HistoryWindow, MovingQuicklyReadsOnlyWhereTheSelectionRests) {
    GitRepo repo;
    write_history(repo, 60);
    Window window(repo.path().string());
    window.key(vesk_ui::Key::None, "2");
    // Forty quick presses with no waiting in between; only the commit where the selection stops
    // must have its changes read.
    for (int i = 0; i < 40; ++i)
        window.key(vesk_ui::Key::ArrowDown);
    window.wait_idle();
    const HistoryEntry* selected = selected_commit(window.state());
    ASSERT_NE(selected, nullptr);
    // Index 40 of 60 newest-first is commit 20, and 20 % 4 = 0 gives "Fix".
    EXPECT_EQ(selected->summary, "Fix number 20");
    ASSERT_NE(changes_of(window.state(), selected->id), nullptr);
    // Cached changes stay bounded by CommitView::kRecent.
    EXPECT_LE(window.state().commit_view.recent.size(), CommitView::kRecent);
}

TEST(HistoryWindow, SearchFindsWhatGitLogFinds) {
    GitRepo repo;
    write_history(repo, 500);
    Window window(repo.path().string());
    // The first load is capped at kHistoryWindow commits, but the search runs over the whole
    // history.
    ASSERT_EQ(window.state().snapshot.history.size(), kHistoryWindow);
    window.key(vesk_ui::Key::None, "2");
    // "/" moves focus into the search field.
    window.key(vesk_ui::Key::None, "/");
    EXPECT_EQ(window.state().focus, Focus::HistorySearch);

    struct Case {
        std::string typed;
        std::vector<std::string> git_args;
    };
    // Plain words match messages while ignoring case, a word that matches an author matches by
    // author, and a "path:" token limits results to that path. Each case gives the git log
    // arguments that should find the same commits in the same order.
    const std::vector<Case> cases{
        {"fix number 1", {"--grep=fix number 1", "-i"}},
        {"GRACE", {"--author=grace", "-i"}},
        {"number 7 path:dir1", {"--grep=number 7", "--", "dir1"}},
        {"path:dir2/file.txt refactor", {"--grep=refactor", "-i", "--", "dir2/file.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        window.state().search_input.set_text(c.typed);
        window.render();
        window.wait_idle();
        EXPECT_TRUE(search_active(window.state()));
        std::vector<std::string> args{"log", "--format=%H", "--all"};
        args.insert(args.end(), c.git_args.begin(), c.git_args.end());
        const auto expected = lines_of(repo.git(args));
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(ids_of(window.state().search.results), expected);
        EXPECT_EQ(ids_of(shown_history(window.state())), expected);
        // The status line counts results, with a singular form for one.
        const std::string found = std::to_string(expected.size()) +
                                  (expected.size() == 1 ? " commit found" : " commits found");
        EXPECT_EQ(search_status_text(window.state()), found);
        const auto* status = window.node("git.history-search.status");
        ASSERT_NE(status, nullptr);
        EXPECT_EQ(status->value, found);
    }

    // A hash prefix; typing again drops the search under way.
    const std::string root = lines_of(repo.git({"rev-list", "--max-parents=0", "HEAD"}))[0];
    window.state().search_input.set_text("number");
    window.render();
    window.state().search_input.set_text(root.substr(0, 8));
    window.render();
    window.wait_idle();
    EXPECT_EQ(ids_of(window.state().search.results), std::vector<std::string>{root});
    // The root lies outside the loaded window, yet finding it selects it.
    EXPECT_EQ(selected_commit(window.state())->id, root) << "outside the window, found";

    // Escape ends the search: the list is back to the loaded window and the status node is gone.
    window.key(vesk_ui::Key::Escape);
    EXPECT_FALSE(search_active(window.state()));
    EXPECT_EQ(shown_history(window.state()).size(), kHistoryWindow);
    EXPECT_EQ(window.node("git.history-search.status"), nullptr);
}

// The layout switch and syntax toggle appear only where they act, and at the
// smallest width the screen tabs stay whole inside the window.
TEST(HistoryWindow, TheDiffToolbarOnlyWhereItActsAndTabsFitANarrowWindow) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    // At each width, screen 1 (with a work-tree change to a.txt) and History with a file open show
    // the diff toolbar; History without a file and screen 3 do not.
    for (double width : {1280.0, 320.0}) {
        Window window(repo.path().string(), std::uint32_t(width), 600);
        struct Case {
            const char* key;
            bool file;
            bool toolbar;
        };
        for (const Case& c : {Case{"1", false, true}, Case{"2", false, false},
                              Case{"2", true, true}, Case{"3", false, false}}) {
            window.key(vesk_ui::Key::None, c.key);
            window.wait_idle();
            if (c.file) {
                ASSERT_TRUE(window.perform("git.commit-file:a.txt"));
                window.wait_idle();
            }
            EXPECT_EQ(window.node("git.syntax-highlight") != nullptr, c.toolbar)
                << width << " screen " << c.key << (c.file ? " with a file" : "");
            double previous_end = 0;
            // The three screen tabs are laid out left to right without overlap and end at least 12
            // px inside the window, even at 320 px.
            for (const char* id :
                 {"git.screen.changes", "git.screen.history", "git.screen.branches"}) {
                const vesk_ui::AccessNode* tab = window.node(id);
                ASSERT_NE(tab, nullptr) << id;
                EXPECT_GE(tab->rect.x0, previous_end) << width << " " << id;
                EXPECT_LE(tab->rect.x1, width - 12) << width << " " << id;
                previous_end = tab->rect.x1;
            }
        }
    }
}

// Arrows and the paging keys keep the selected commit in view.
TEST(HistoryWindow, KeysKeepTheSelectedCommitInView) {
    GitRepo repo;
    write_history(repo, 60);
    Window window(repo.path().string(), 900, 420);
    window.key(vesk_ui::Key::None, "2");
    WindowState& state = window.state();
    // Looks up the commit list's scroll area and the drawn region whose command selects the
    // current commit, and checks that the region lies wholly inside the area.
    auto in_view = [&] {
        const Command row = command::SelectCommit{selected_commit(state)->id};
        for (const ScrollArea& area : window.app().drawn().scroll_areas)
            if (area.target == ScrollTarget::CommitList)
                for (const Region& region : window.app().drawn().regions)
                    if (region.command == row)
                        return region.rect.y0 >= area.rect.y0 && region.rect.y1 <= area.rect.y1;
        return false;
    };
    for (int i = 0; i < 12; ++i)
        window.key(vesk_ui::Key::ArrowDown);
    // Twelve presses from the first row give index 12.
    EXPECT_EQ(state.commit_selection, 12u);
    EXPECT_TRUE(in_view());
    struct Case {
        vesk_ui::Key key;
        std::string summary;
    };
    // End selects the oldest commit, Home the newest, and PageUp and PageDown move more than two
    // rows; after each key the selection must stay in view.
    for (const Case& c : {Case{vesk_ui::Key::End, "add number 1"},
                          Case{vesk_ui::Key::PageUp, ""},
                          Case{vesk_ui::Key::Home, "Fix number 60"},
                          Case{vesk_ui::Key::PageDown, ""}}) {
        const std::size_t before = state.commit_selection;
        window.key(c.key);
        if (!c.summary.empty())
            EXPECT_EQ(selected_commit(state)->summary, c.summary);
        else
            EXPECT_GT(std::max(before, state.commit_selection) -
                          std::min(before, state.commit_selection),
                      2u)
                << "a page is several rows";
        EXPECT_TRUE(in_view()) << selected_commit(state)->summary;
    }
}

TEST(HistoryWindow, TheEndOfTheListLoadsMoreAndGoToCommitLoadsUntilShown) {
    GitRepo repo;
    write_history(repo, 1000);
    Window window(repo.path().string());
    window.key(vesk_ui::Key::None, "2");
    WindowState& state = window.state();
    const LaneLayout before = state.lanes;
    // Of 1000 commits, 400 are loaded at first.
    ASSERT_EQ(state.snapshot.history.size(), 400u);

    // Scrolling past the end of the list.
    const vesk_ui::Point list{100, 400};
    // Scrolls down, at most 20 times, until the end of the list loads the next 400.
    for (int i = 0; i < 20 && state.snapshot.history.size() == 400u; ++i)
        window.scroll(list, -2000);
    ASSERT_EQ(state.snapshot.history.size(), 800u);
    // The loaded order matches git's topological order for the first 800 commits.
    EXPECT_EQ(ids_of(state.snapshot.history),
              lines_of(repo.git({"log", "-800", "--topo-order", "--all", "--format=%H"})));
    // The lanes of rows already shown do not change when more rows load.
    EXPECT_EQ(std::vector(state.lanes.lanes.begin(), state.lanes.lanes.begin() + 400),
              before.lanes);
    // A linear history of 800 commits has 799 edges, including the edge that joins the old last
    // row to the new rows.
    EXPECT_EQ(state.lanes.edges.size(), 799u) << "the line goes on through the old end";

    // By reference and by id, however far down.
    EXPECT_TRUE(go_to_commit(state, "main~950"));
    EXPECT_EQ(selected_commit(state)->summary, "REFACTOR number 50");
    EXPECT_EQ(state.snapshot.history.size(), 1000u);
    // An unknown name returns false, sets the message and leaves the selection where it was.
    EXPECT_FALSE(go_to_commit(state, "no-such-ref"));
    ASSERT_TRUE(state.history_message);
    EXPECT_EQ(*state.history_message, "no commit named no-such-ref");
    EXPECT_EQ(selected_commit(state)->summary, "REFACTOR number 50") << "nothing moved";
}

TEST(HistoryWindow, OperationsAnswerWithTheCommitsFilesDiffsAndSearchResults) {
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "one\ntwo\n");
    repo.write("b.bin", std::string("\0\1\2", 3));
    repo.git({"add", "-A"});
    const std::string second = repo.commit("second change");
    Window window(repo.path().string());
    // Sends the operation text through the app, renders so that the nodes reflect it, and returns
    // the outcome.
    auto execute = [&](const GitClientOperation& op) {
        auto outcome = window.app().execute_operation(
            kNavigationClass, kOperationKind, *operation_text(op));
        window.render();
        return outcome;
    };

    auto opened = execute(operation::OpenCommit{second});
    ASSERT_EQ(opened.kind, vesk_ui::Outcome::Kind::Done) << opened.message;
    const auto files = nlohmann::json::parse(opened.result);
    EXPECT_EQ(files["id"], second);
    // Each file row gives kind letter and counts; the binary file is flagged and counts zero.
    EXPECT_EQ(files["files"], nlohmann::json::parse(
                                  R"([{"path":"a.txt","kind":"M","additions":1,"deletions":0},
                                      {"path":"b.bin","kind":"A","additions":0,"deletions":0,
                                       "binary":true}])"));
    EXPECT_EQ(window.state().screen, Screen::History);

    auto file = execute(operation::OpenCommitFile{second, "a.txt"});
    ASSERT_EQ(file.kind, vesk_ui::Outcome::Kind::Done) << file.message;
    EXPECT_EQ(nlohmann::json::parse(file.result)["diff"].get<std::string>(),
              diff_text(*selected_commit_diff(window.state())));
    // The returned diff is the selected diff's text and contains the added line.
    EXPECT_NE(file.result.find("+two"), std::string::npos);
    auto missing = execute(operation::OpenCommitFile{second, "nope.txt"});
    EXPECT_EQ(missing.message, "the commit did not change nope.txt");

    // The search ignores case, and "complete" reports that the whole history was searched.
    auto searched = execute(operation::SearchHistory{"FIRST"});
    ASSERT_EQ(searched.kind, vesk_ui::Outcome::Kind::Done) << searched.message;
    const auto found = nlohmann::json::parse(searched.result);
    EXPECT_EQ(found["found"], 1);
    EXPECT_EQ(found["complete"], true);
    EXPECT_EQ(found["commits"][0]["summary"], "first");
    // The resource tree lists the results while the search is shown.
    const auto roots = window.app().resources(app_state::Document());
    ASSERT_EQ(roots.size(), 1u);
    const auto* search = vesk_actions::find_resource(roots, "git_client.search");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->label, "Search: FIRST");
    ASSERT_EQ(search->children.size(), 1u);
    EXPECT_EQ(search->children[0].label, "first");
    execute(operation::SearchHistory{""});
    EXPECT_EQ(vesk_actions::find_resource(window.app().resources(app_state::Document()),
                                          "git_client.search"),
              nullptr);
}

} // namespace
} // namespace git_client
