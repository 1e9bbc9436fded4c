/*
 * Builds the window's accessibility tree from the current state and the regions and reading nodes
 * recorded by the last draw, and carries accessibility actions back into the app. `control_node`
 * maps each command to the id, role, name and selection its control publishes. `region_node` and
 * `read_node` add the drawn rectangle, focus and disabled state, and `window_accessibility`
 * arranges them under one root together with status, sign-in, screen and menu nodes.
 * `perform_window_action` finds the node by id, either among the open menu's items or among the
 * drawn regions, and dispatches the same command a press would. Ids are rebuilt from commands on
 * every call, so `drawn` must come from a draw of the same state for the lookups to match.
 */
#include "app/window/window_access.h"

#include "app/screens/diff_view.h"
#include "app/screens/history_screen.h"
#include "app/window/commit_view.h"
#include "app/window/context_menu.h"
#include "app/window/dispatch.h"
#include "app/window/line_pick.h"
#include "app/window/sign_in.h"
#include "app/window/window_ops.h"
#include "repository/text.h"

#include <algorithm>
#include <string>

namespace git_client {

namespace {

// "hunk 2 of 5, lines 10–14": the hunk's place in the diff shown and the
// lines it spans in the file as it is now (as it was, for a hunk that only
// removes lines).
std::string hunk_name(const WindowState& state, std::size_t hunk) {
    // The hunk index is zero-based, so the number shown is one higher: hunk 1 reads "hunk 2".
    std::string name = "hunk " + std::to_string(hunk + 1);
    // With no diff on show, or an index past its hunks, only the bare number can be given.
    const FileDiff* diff = diff_on_show(state);
    if (!diff || hunk >= diff->hunks.size())
        return name;
    name += " of " + std::to_string(diff->hunks.size());
    const DiffHunk& shown = diff->hunks[hunk];
    // The first pass reads the hunk's lines by their numbers in the current file. A hunk that only
    // removes lines has no such numbers, so the second pass falls back to the old numbers.
    for (const bool now : {true, false}) {
        std::optional<std::uint32_t> first, last;
        // The loop stops at the hunk's end and also at the end of the diff's lines, so a hunk that
        // reaches past them is never read out of range.
        for (std::size_t i = shown.first_line; i < shown.end_line && i < diff->lines.size(); ++i) {
            const auto number = now ? diff->lines[i].new_line : diff->lines[i].old_line;
            // Lines that do not exist on this side (added lines on the old side, removed lines on
            // the new side) carry no number and are skipped.
            if (!number)
                continue;
            first = first.value_or(*number);
            last = *number;
        }
        if (first)
            return name + (*first == *last ? ", line " + std::to_string(*first)
                                           : ", lines " + std::to_string(*first) + "\u2013" +
                                                 std::to_string(*last));
    }
    // Reached only when neither side has a numbered line, which leaves a name like "hunk 2 of 5".
    return name;
}

using vesk_ui::AccessNode;
using vesk_ui::AccessRole;

// The word goes into change ids such as "git.change.open:Staged:…". Untracked, and any value not
// listed, falls through to "Untracked".
const char* area_word(ChangeArea area) {
    switch (area) {
    case ChangeArea::Staged:
        return "Staged";
    case ChangeArea::Unstaged:
        return "Unstaged";
    case ChangeArea::Untracked:
        break;
    }
    return "Untracked";
}

// An input field's published id and its spoken name.
struct InputNode {
    const char* id;
    const char* label;
};

// `HistorySearch`, and any focus not listed, falls through to the history search field.
InputNode input_node(const WindowState& state, Focus focus) {
    switch (focus) {
    case Focus::CommitMessage:
        return {"git.commit-message", "Commit message"};
    case Focus::BranchName:
        return {"git.new-branch-name", "New branch name"};
    case Focus::RepositoryPath:
        return {"git.open-path", "Repository path"};
    case Focus::SignInUser:
        return {"git.sign-in.user", "User name"};
    case Focus::SignInPassword:
        return {"git.sign-in.password",
                state.sign_in && state.sign_in->request.key ? "Passphrase" : "Password or token"};
    case Focus::HistorySearch:
        break;
    }
    return {"git.history-search", "Search history"};
}

// Push, and any kind not listed, falls through to the push id. `remote_label` below follows the
// same pattern for the spoken name.
const char* remote_id(RemoteKind kind) {
    switch (kind) {
    case RemoteKind::Fetch:
        return "git.remote.fetch";
    case RemoteKind::FetchAll:
        return "git.remote.fetch-all";
    case RemoteKind::Pull:
        return "git.remote.pull";
    case RemoteKind::Push:
        break;
    }
    return "git.remote.push";
}

const char* remote_label(RemoteKind kind) {
    switch (kind) {
    case RemoteKind::Fetch:
        return "Fetch from remote";
    case RemoteKind::FetchAll:
        return "Fetch all remotes";
    case RemoteKind::Pull:
        return "Pull from remote";
    case RemoteKind::Push:
        break;
    }
    return "Push to remote";
}

// The node of the control that does `command`, drawn at `rect`.
std::optional<AccessNode> command_node(const WindowState& state, const Command& command,
                                       vesk_ui::Rect rect) {
    // Commands that publish no control yield nothing here, so their regions drop out of the tree.
    auto control = control_node(state, command);
    if (!control)
        return std::nullopt;
    AccessNode node;
    node.id = std::move(control->id);
    node.role = control->role;
    node.label = std::move(control->label);
    node.selected = control->selected;
    node.rect = rect;
    return node;
}

// The node of one control of the last draw.
std::optional<AccessNode> region_node(const WindowState& state, const Region& region) {
    // An input region takes its whole node from the input itself, so that node carries the input's
    // own text state. Only the id and rectangle are replaced, keeping the id the same one
    // `control_node` gives for that focus command.
    if (const auto* focus = std::get_if<command::FocusInput>(&region.command)) {
        InputNode in = input_node(state, focus->input);
        AccessNode node = input_of(state, focus->input).access_node(in.label);
        node.id = in.id;
        node.rect = region.rect;
        return node;
    }
    auto node = command_node(state, region.command, region.rect);
    if (!node)
        return std::nullopt;
    // A control is focused when its command equals the command Tab moved the keyboard focus to.
    node->focused = state.key_focus == region.command;
    // Three controls are shown disabled. A remote run is disabled while another operation is busy.
    // Sign-in submit is disabled for a password request (neither a key nor a host key) while the
    // user name is empty. Open repository is disabled while the path is blank after trimming.
    node->disabled =
        (std::holds_alternative<command::RunRemote>(region.command) && state.remote.busy()) ||
        (std::holds_alternative<command::SignIn>(region.command) && state.sign_in &&
         !state.sign_in->request.key && !state.sign_in->request.host_key &&
         state.sign_in_user.text().empty()) ||
        (std::holds_alternative<command::OpenRepository>(region.command) &&
         trim(state.path_input.text()).empty());
    return node;
}

// A text as drawn, or a control drawn disabled.
std::optional<AccessNode> read_node(const WindowState& state, const ReadNode& read) {
    // Enabled reading nodes are published exactly as drawn.
    if (!read.disabled)
        return read.node;
    // A disabled control is rebuilt from its command, so its id and label match those of the live
    // control, while keeping the drawn rectangle. A command with no published control yields
    // nothing.
    auto node = command_node(state, *read.disabled, read.node.rect);
    if (node)
        node->disabled = true;
    return node;
}

// The open context menu and its items; an item waiting for its confirming
// choice asks.
std::optional<AccessNode> menu_node(const WindowState& state, const DrawOutput& drawn) {
    // Without an open menu there is no node at all, not even an empty one.
    if (!state.menu)
        return std::nullopt;
    AccessNode menu;
    menu.id = "git.menu";
    menu.role = AccessRole::Menu;
    menu.label = "Context menu";
    menu.rect = drawn.menu;
    for (std::size_t i = 0; i < state.menu->items.size(); ++i) {
        const MenuItem& item = state.menu->items[i];
        AccessNode node;
        node.id = item.access_id;
        node.role = AccessRole::MenuItem;
        // An item is armed when the pending confirmation holds its exact command. Its name then
        // ends with "?", marking that the next choice confirms it.
        const bool armed = state.armed && state.armed->command == item.command;
        node.label = armed ? item.access_label + "?" : item.access_label;
        // Focus follows the menu's current item index.
        node.focused = i == state.menu->current;
        // Items beyond the rectangles the draw recorded keep a default rectangle instead of being
        // read out of range.
        if (i < drawn.menu_items.size())
            node.rect = drawn.menu_items[i];
        menu.children.push_back(std::move(node));
    }
    return menu;
}

} // namespace

// The overload set must cover every command alternative, or `std::visit` fails to compile.
// `perform_window_action` matches ids against these, and the first drawn region whose id matches
// receives an action. Ids therefore carry a path, name or index wherever one command type appears
// more than once.
std::optional<ControlNode> control_node(const WindowState& state, const Command& command) {
    using Node = std::optional<ControlNode>;
    return std::visit(
        Overloaded{
            [&](const command::FocusInput& c) -> Node {
                InputNode in = input_node(state, c.input);
                return ControlNode{in.id, AccessRole::TextField, in.label};
            },
            [&](const command::SignIn&) -> Node {
                // The submit label follows what the sign-in asks for. A host key wins over a key
                // request, and a plain password request reads "Sign in".
                const SignInRequest* asked = state.sign_in ? &state.sign_in->request : nullptr;
                return ControlNode{"git.sign-in.submit", AccessRole::Button,
                                   asked && asked->host_key ? "Trust this host"
                                   : asked && asked->key    ? "Unlock"
                                                            : "Sign in"};
            },
            [&](const command::CancelSignIn&) -> Node {
                return ControlNode{"git.sign-in.cancel", AccessRole::Button, "Cancel sign-in"};
            },
            [&](const command::OpenRepository&) -> Node {
                return ControlNode{"git.open-repository", AccessRole::Button, "Open repository"};
            },
            [&](const command::OpenRecent& c) -> Node {
                // A recent entry publishes only while its path is still in the recent list.
                // Otherwise the region is left out.
                for (const RecentRepository& recent : state.recent)
                    if (recent.path == c.path)
                        return ControlNode{"git.recent.open:" + c.path, AccessRole::ListItem,
                                           recent.missing ? "Open " + c.path + " (not found)"
                                                          : "Open " + c.path};
                return std::nullopt;
            },
            [&](const command::ForgetRecent& c) -> Node {
                return ControlNode{"git.recent.remove:" + c.path, AccessRole::Button,
                                   "Remove " + c.path + " from the recent repositories"};
            },
            [&](const command::ToggleNavigation&) -> Node {
                return ControlNode{"git.navigation-toggle", AccessRole::Button,
                                   navigation_visible(state) ? "Hide repository navigation"
                                                             : "Show repository navigation"};
            },
            [&](const command::CloseNavigation&) -> Node { return std::nullopt; },
            [&](const command::ShowScreen& c) -> Node {
                const ScreenRow& row = screen_row(c.screen);
                // A tab is selected when its screen is the one shown.
                return ControlNode{std::string(row.access_id), AccessRole::Tab,
                                   std::string(row.label), state.screen == c.screen};
            },
            [&](const command::ToggleDiffLayout&) -> Node {
                return ControlNode{"git.diff-layout", AccessRole::Button, "Diff layout"};
            },
            [&](const command::ToggleFetchPrune&) -> Node {
                return ControlNode{"git.remote.prune", AccessRole::Toggle,
                                   "Prune deleted remote branches when fetching",
                                   state.settings.working().fetch_prune};
            },
            [&](const command::ToggleSyntax&) -> Node {
                return ControlNode{"git.syntax-highlight", AccessRole::Toggle,
                                   "Syntax highlighting",
                                   state.settings.working().syntax_highlight};
            },
            [&](const command::SelectChange& c) -> Node {
                // A change no longer in its list publishes nothing. Its index is also what the
                // selection is compared against.
                auto index = find_change(state, c.area, c.path);
                if (!index)
                    return std::nullopt;
                // The label ends with the change letter of the entry's kind.
                const StatusEntry& entry = change_list(state, c.area)[*index];
                const std::string shown = display_path(c.path);
                return ControlNode{
                    "git.change.open:" + std::string(area_word(c.area)) + ":" + shown,
                    AccessRole::ListItem,
                    "Open " + shown + " diff, " + std::string(change_letter(entry.kind)),
                    state.selection == ChangeSelection{c.area, *index}};
            },
            [&](const command::StageFile& c) -> Node {
                // A file in the staged area is offered for unstaging, and any other area for
                // staging. The verb is part of the id as well, as in
                // "git.change.Stage:Unstaged:src/a.c".
                const std::string verb = c.area == ChangeArea::Staged ? "Unstage" : "Stage";
                auto index = find_change(state, c.area, c.path);
                const bool conflict =
                    index && change_list(state, c.area)[*index].kind == ChangeKind::Conflicted;
                // Label priority is the armed prompt first, then the conflict wording, then the
                // plain verb. The armed check compares the whole command, so only this file's
                // control shows the prompt.
                const bool armed = state.armed && state.armed->command == Command(c);
                const std::string shown = display_path(c.path);
                return ControlNode{"git.change." + verb + ":" + area_word(c.area) + ":" + shown,
                                   AccessRole::Button,
                                   armed      ? state.armed->prompt
                                   : conflict ? "Mark " + shown + " resolved"
                                              : verb + " " + shown};
            },
            [&](const command::AbortMerge& c) -> Node {
                const bool armed = state.armed && state.armed->command == Command(c);
                return ControlNode{"git.merge.abort", AccessRole::Button,
                                   armed ? state.armed->prompt : "Abort merge"};
            },
            [&](const command::StageAll& c) -> Node {
                return ControlNode{"git.changes.stage-all:" + std::string(area_word(c.area)),
                                   AccessRole::Button,
                                   c.area == ChangeArea::Untracked ? "Stage all untracked files"
                                                                   : "Stage all unstaged changes"};
            },
            [&](const command::UnstageAll&) -> Node {
                return ControlNode{"git.changes.unstage-all:Staged", AccessRole::Button,
                                   "Unstage all changes"};
            },
            [&](const command::Commit&) -> Node {
                // While a merge is in progress the same control names the commit of the merge.
                return ControlNode{"git.changes.commit", AccessRole::Button,
                                   state.snapshot.operation.kind == Sequence::Merge
                                       ? "Commit the merge"
                                       : "Commit staged changes"};
            },
            [&](const command::ToggleAmend& c) -> Node {
                const bool armed = state.armed && state.armed->command == Command(c);
                ControlNode node{"git.changes.amend", AccessRole::Toggle,
                                 armed ? state.armed->prompt : "Amend last commit", state.amend};
                return node;
            },
            [&](const command::DiscardFile&) -> Node {
                return ControlNode{"git.discard-file", AccessRole::Button, "Discard file changes"};
            },
            [&](const command::LoadLargeDiff& c) -> Node {
                return ControlNode{"git.load-large-diff", AccessRole::Button,
                                   "Load the whole diff of " + c.path};
            },
            [&](const command::StageHunk& c) -> Node {
                // The id uses the hunk index, while the spoken name gives the hunk's position and
                // line span from `hunk_name`.
                return ControlNode{"git.hunk:" + std::to_string(c.hunk) + ":Toggle",
                                   AccessRole::Button,
                                   (c.staged ? "Unstage " : "Stage ") + hunk_name(state, c.hunk)};
            },
            [&](const command::DiscardHunk& c) -> Node {
                return ControlNode{"git.hunk:" + std::to_string(c.hunk) + ":Discard",
                                   AccessRole::Button, "Discard " + hunk_name(state, c.hunk)};
            },
            [&](const command::PickLine& c) -> Node {
                const FileDiff* diff = diff_on_show(state);
                // Both the line and the hunk are checked against the diff before either is
                // indexed.
                if (!diff || c.line >= diff->lines.size() || c.hunk >= diff->hunks.size())
                    return std::nullopt;
                const LinePick* pick = current_line_pick(state);
                // `std::binary_search` needs the pick's lines kept in ascending order.
                const bool picked = pick && std::binary_search(pick->lines.begin(),
                                                               pick->lines.end(), c.line);
                return ControlNode{"git.line:" + std::to_string(c.hunk) + ":" +
                                       std::to_string(c.line - diff->hunks[c.hunk].first_line),
                                   AccessRole::ListItem, diff_line_reading(diff->lines[c.line]),
                                   picked};
            },
            [&](const command::StageLines& c) -> Node {
                return ControlNode{"git.hunk:" + std::to_string(c.hunk) + ":ToggleLines",
                                   AccessRole::Button,
                                   (c.staged ? "Unstage " : "Stage ") +
                                       line_count_text(c.lines.size())};
            },
            [&](const command::DiscardLines& c) -> Node {
                const bool armed = state.armed && state.armed->command == Command(c);
                return ControlNode{"git.hunk:" + std::to_string(c.hunk) + ":DiscardLines",
                                   AccessRole::Button,
                                   armed ? "Discard " + line_count_text(c.lines.size()) + "?"
                                         : "Discard " + line_count_text(c.lines.size())};
            },
            [&](const command::SelectCommit& c) -> Node {
                // A commit is found by id in the history as shown, and it is selected when its
                // position there equals the commit selection.
                const auto history = shown_history(state);
                for (std::size_t i = 0; i < history.size(); ++i) {
                    const HistoryEntry& e = history[i];
                    if (e.id == c.id)
                        return ControlNode{"git.commit:" + e.id, AccessRole::ListItem,
                                           e.summary + " by " + e.author_name + ", " +
                                               commit_age(e, state.now),
                                           i == state.commit_selection};
                }
                return std::nullopt;
            },
            [&](const command::SelectCommitFile& c) -> Node {
                const std::string shown = display_path(c.path);
                // Pressing an open file closes its diff, so the label and the selected flag both
                // follow whether the file is the one open.
                const bool open = state.commit_view.file == c.path;
                return ControlNode{"git.commit-file:" + shown, AccessRole::ListItem,
                                   (open ? "Close the diff of " : "Show the diff of ") + shown,
                                   open};
            },
            [&](const command::ToggleCombined&) -> Node {
                // The label names the diff a press would switch to, and the selected flag reflects
                // the combined diff being on now.
                return ControlNode{"git.commit-combined", AccessRole::Button,
                                   state.commit_view.combined
                                       ? "Show the diff against the first parent"
                                       : "Show the combined diff",
                                   state.commit_view.combined};
            },
            [&](const command::ClearSearch&) -> Node {
                return ControlNode{"git.history-search.clear", AccessRole::Button,
                                   "Clear the search"};
            },
            [&](const command::RunRemote& c) -> Node {
                return ControlNode{remote_id(c.kind), AccessRole::Button, remote_label(c.kind)};
            },
            [&](const command::CancelRemote&) -> Node {
                return ControlNode{"git.remote.cancel", AccessRole::Button,
                                   remote_cancel_label()};
            },
            [&](const command::CheckoutBranch& c) -> Node {
                return ControlNode{"git.branch.checkout:" + c.name, AccessRole::Button,
                                   "Check out " + c.name};
            },
            [&](const command::DeleteBranch& c) -> Node {
                // Armed, the control asks for the confirming press.
                const bool armed = state.armed && state.armed->command == Command(c);
                return ControlNode{"git.branch.delete:" + c.name, AccessRole::Button,
                                   armed ? state.armed->prompt : "Delete " + c.name};
            },
            [&](const command::ApplyStash& c) -> Node {
                return ControlNode{"git.stash.apply:" + std::to_string(c.index), AccessRole::Button,
                                   "Apply stash " + std::to_string(c.index)};
            },
            [&](const command::SaveStash& c) -> Node {
                return ControlNode{c.untracked ? "git.stash.save-untracked" : "git.stash.save",
                                   AccessRole::Button,
                                   c.untracked ? "Stash changes and untracked files"
                                               : "Stash changes"};
            },
            [&](const command::PopStash& c) -> Node {
                return ControlNode{"git.stash.pop:" + std::to_string(c.index), AccessRole::Button,
                                   "Pop stash " + std::to_string(c.index)};
            },
            [&](const command::DropStash& c) -> Node {
                const bool armed = state.armed && state.armed->command == Command(c);
                // An armed drop asks for its confirming press by ending in "?".
                return ControlNode{"git.stash.drop:" + std::to_string(c.index), AccessRole::Button,
                                   armed ? "Drop stash " + std::to_string(c.index) + "?"
                                         : "Drop stash " + std::to_string(c.index)};
            },
            [&](const command::CreateBranch&) -> Node {
                // While a branch is being renamed, the same button names the rename.
                return ControlNode{"git.create-branch", AccessRole::Button,
                                   state.renaming ? "Rename " + *state.renaming : "Create branch"};
            },
            [&](const command::StartRename& c) -> Node {
                return ControlNode{"git.branch.rename:" + c.name, AccessRole::Button,
                                   "Rename " + c.name};
            },
            // Only context-menu items carry these; the menu publishes them.
            [&](const command::CopyPath&) -> Node { return std::nullopt; },
            [&](const command::CopyCommitId&) -> Node { return std::nullopt; },
        },
        command);
}

// Children are ordered as follows: open-page message, status, sign-in, drawn controls with their
// reading nodes, the screen's own description, and the menu last.
AccessNode window_accessibility(const WindowState& state, const DrawOutput& drawn) {
    AccessNode root;
    root.id = "git";
    root.role = AccessRole::Window;
    root.label = "Git Client";
    if (state.remote.running())
        root.description = remote_running_text();
    else if (state.no_repository)
        root.description = "Open a repository";
    else
        root.description = "Repository changes, history, branches and remotes";

    // On the open page, what the last attempt or Tab said.
    if (state.no_repository && (state.error || !state.completions.empty())) {
        // The error from the last attempt wins over the folder completions. Completions are listed
        // with a trailing "/", as in "Folders: src/ docs/".
        AccessNode message;
        message.id = "git.open-message";
        message.role = AccessRole::Status;
        if (state.error) {
            message.label = *state.error;
        } else {
            message.label = "Folders:";
            for (const std::string& name : state.completions)
                message.label += " " + display_path(name) + "/";
        }
        // The value repeats the label so the message reads the same either way.
        message.value = message.label;
        root.children.push_back(std::move(message));
    }
    // The draw records no status rectangle while the navigation overlay is shown, so the status
    // node is absent then.
    if (!drawn.status.empty()) {
        AccessNode status;
        status.id = "git.status";
        status.role = AccessRole::Status;
        status.label = status.value = status_line_text(state);
        status.rect = drawn.status;
        root.children.push_back(std::move(status));
    }
    describe_sign_in(state, root.children);
    // The controls, and between them what is drawn to be read.
    std::size_t read = 0;
    // Reading nodes are assumed ordered by `before`. Each call emits those not yet emitted whose
    // `before` is at most `index`. With reading nodes before 0 and 2 and three regions, the first
    // goes ahead of region 0 and the second ahead of region 2.
    auto read_up_to = [&](std::size_t index) {
        for (; read < drawn.reading.size() && drawn.reading[read].before <= index; ++read)
            if (auto node = read_node(state, drawn.reading[read]))
                root.children.push_back(std::move(*node));
    };
    for (std::size_t i = 0; i < drawn.regions.size(); ++i) {
        read_up_to(i);
        if (auto node = region_node(state, drawn.regions[i]))
            root.children.push_back(std::move(*node));
    }
    // Reading nodes placed after the last control are emitted last.
    read_up_to(drawn.regions.size());
    // Behind the sign-in dialog nothing can be reached.
    if (!state.no_repository && !state.sign_in)
        screen_row(state.screen).describe(state, root.children);
    // The menu is appended after everything else, so it comes last in the tree.
    if (auto menu = menu_node(state, drawn))
        root.children.push_back(std::move(*menu));
    return root;
}

bool perform_window_action(WindowState& state, const DrawOutput& drawn,
                           vesk_ui::ActionHost* actions, std::string_view node_id,
                           const vesk_ui::AccessAction& action) {
    using Kind = vesk_ui::AccessActionKind;
    // The open menu's items are checked first. A matching item accepts only the default action,
    // and any other kind fails without closing the menu.
    if (state.menu) {
        for (std::size_t i = 0; i < state.menu->items.size(); ++i)
            if (state.menu->items[i].access_id == node_id) {
                if (action.kind != Kind::Default)
                    return false;
                choose_menu_item(state, actions, i);
                return true;
            }
        // Acting on anything else leaves the menu.
        state.menu.reset();
    }
    // The menu has already been closed when this scan begins, so a node id that matches nothing
    // still leaves the menu closed.
    for (const Region& region : drawn.regions) {
        // Ids are recomputed from the current state and compared exactly. A command whose control
        // is not published can never be reached this way.
        auto control = control_node(state, region.command);
        if (!control || control->id != node_id)
            continue;
        // For an input, a default, focus or press action moves the keyboard focus to it. Every
        // other kind is passed to the input itself, which reports whether it handled the action.
        if (const auto* focus = std::get_if<command::FocusInput>(&region.command)) {
            if (action.kind == Kind::Default || action.kind == Kind::Focus ||
                action.kind == Kind::Press) {
                focus_input(state, focus->input);
                return true;
            }
            return input_of(state, focus->input).perform_action(action);
        }
        // Other controls accept only the default action, which dispatches the same command a press
        // on the region would.
        if (action.kind != Kind::Default)
            return false;
        dispatch(state, actions, region.command);
        return true;
    }
    // An id not found among the menu items or the drawn regions is not handled.
    return false;
}

} // namespace git_client
