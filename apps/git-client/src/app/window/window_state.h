#pragma once
// Everything the running application holds: the repository picture, the view
// settings, the remote slot, the text inputs, the current screen and
// selections. Drawing reads it and changes nothing; input changes it.

#include "app/screens/changes_sidebar.h"
#include "app/screens/screens.h"
#include "app/window/command.h"
#include "app/window/commit_job.h"
#include "app/window/commit_view.h"
#include "app/window/history_search.h"
#include "app/window/large_diff_load.h"
#include "app/window/menu.h"
#include "app/window/repository_watcher.h"
#include "repository/lanes.h"
#include "repository/snapshot.h"
#include "settings/settings_sync.h"
#include "transport/remote_worker.h"

#include "vesk_ui/geometry.h"
#include "vesk_ui/instance.h"
#include "vesk_ui/text_input.h"
#include "vesk_ui/widgets.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

// Below this width the repository navigation becomes an overlay.
inline constexpr double kNarrowWidth = 760;
// Width of the overlay navigation; presses to its right close it.
inline constexpr double kNavigationWidth = 320;

// The application's id: the folder of its document and of its instance
// claims.
inline constexpr char kApplicationId[] = "so.vesk.git-client";

// A row of the open-repository page's recent list.
struct RecentRepository {
    std::string path;
    bool missing = false; // no longer a folder
    bool operator==(const RecentRepository&) const = default;
};

// Changed lines picked in one hunk of the diff on show.
struct LinePick {
    std::string path;
    bool staged = false;
    std::size_t hunk = 0;
    std::uint64_t shown = 0; // the hunk's digest when its lines were picked
    std::size_t anchor = 0;  // where Shift+click, a drag and Shift+arrows extend from
    std::size_t cursor = 0;  // the line the arrow keys move from
    std::vector<std::size_t> lines; // ascending indices into the diff's lines
    bool operator==(const LinePick&) const = default;
};

struct WindowState {
    RepositorySnapshot snapshot;
    DiffTable diffs;
    LaneLayout lanes;
    std::optional<std::string> repository_path; // absent for the demonstration repository
    // The open-repository page is shown (instead of the repository, if any).
    bool no_repository = false;
    // The page was opened over a repository, which Escape returns to.
    bool back_to_repository = false;

    // The recently opened repositories as the document lists them (read while
    // the page is shown), the repository last added to that list, and removals
    // for the next update to write.
    std::vector<RecentRepository> recent;
    bool recent_fixed = false; // screenshots: `recent` is not read from the document
    std::optional<std::string> recorded_repository;
    std::vector<std::string> forget_recent;
    // The folder names the last Tab fitted, when it fitted several.
    std::vector<std::string> completions;

    // In the window, a repository is shown by one window at a time: this
    // window's claim on the one it shows (tests and automation claim nothing).
    bool single_instance = false;
    vesk_ui::instance::Claim instance;
    // The time relative commit ages are measured from, in seconds since the
    // epoch: the clock of the last update, or the fixed clock of the
    // demonstration repository.
    std::int64_t now = 0;
    std::optional<std::int64_t> fixed_now;

    Screen screen = Screen::Changes;
    std::optional<ChangeSelection> selection;
    double diff_scroll = 0;
    double changes_scroll = 0;
    std::optional<LinePick> line_pick;
    // A press on a line is held: moving over other lines of its hunk picks
    // the lines in between.
    bool picking_lines = false;
    // The row selected in the history list shown (the window, or the
    // results of a search).
    std::size_t commit_selection = 0;
    double commit_list_scroll = 0;
    double commit_scroll = 0;
    // The rows of the branches, tags, stashes and remotes cards.
    std::array<double, 4> card_scroll{};
    // How many commits the history window holds at most: it grows by a
    // window's worth each time the list is scrolled to its end.
    std::size_t history_limit = kHistoryWindow;
    CommitView commit_view;
    HistorySearch search;
    // What "Go to commit" could not find.
    std::optional<std::string> history_message;
    // The next draw scrolls the history list to show the selected row.
    bool reveal_commit = false;
    // The next draw scrolls the change list to show the selected row.
    bool reveal_change = false;

    std::optional<Focus> focus;
    // The control Tab moved to (drawn with a focus ring; Enter and Space
    // activate it); a pointer press takes it away.
    std::optional<Command> key_focus;
    // A command that waits for its confirming second press.
    std::optional<Armed> armed;
    // The context menu shown over the window: it takes the keys and the
    // next press.
    std::optional<ContextMenu> menu;
    // The command the last single press carried out: the second click of a
    // double click acts on nothing else.
    std::optional<Command> last_press;
    // The untracked file whose content was last read for the diff view.
    std::optional<std::string> content_loaded;
    // The whole diff of a large file, read when asked for.
    std::optional<LargeDiffLoad> large_load;
    // What the diffs were made from, for the next reload to reuse them.
    DiffSources diff_sources;
    // The commit being made, pressed in the window.
    std::optional<CommitJob> committing;
    std::optional<std::string> error;
    // What the last remote operation reports when it went well (which
    // remotes were fetched); shown until the next command.
    std::optional<std::string> notice;

    SettingsSync settings;

    vesk_ui::FlapState navigation{true};
    RemoteWorker remote;

    // The branch the branch-name input renames, while it does.
    std::optional<std::string> renaming;
    // The repository whose kept commit message the box was given.
    std::optional<std::string> draft_repository;
    // "Amend last commit" is on; the message the box held before it was.
    bool amend = false;
    std::string message_before_amend;

    vesk_ui::TextInput commit_input;
    // The merge message last put into the empty commit box, so it is put
    // there once per merge and committed as git's own when left unchanged.
    std::string prefilled_message;
    vesk_ui::TextInput branch_input;
    vesk_ui::TextInput path_input;
    vesk_ui::TextInput search_input;

    // The remote operation waits for the user to sign in: its question, and
    // the dialog's fields.
    std::optional<PendingSignIn> sign_in;
    vesk_ui::TextInput sign_in_user;
    vesk_ui::TextInput sign_in_password;

    // Changes made on disk by other programs, reloaded once they settle.
    RepositoryWatcher watcher;
    std::string watched_path;
    struct PendingChange {
        std::chrono::steady_clock::time_point first;
        std::chrono::steady_clock::time_point last;
    };
    std::optional<PendingChange> external_change;

    vesk_ui::Size window{1280, 800};
    double scale = 1;
    vesk_ui::Point pointer;
    // The control under the pointer.
    std::optional<Command> hovered;

    WindowState();
};

} // namespace git_client
