/*
 * Switches the window between repositories and the open page, and keeps the recent list and the
 * commit draft in the stored document in step with it. Opening refuses while remote work runs,
 * loads a snapshot from a folder, claims the repository for this window when single_instance is
 * set, then resets the per-repository fields and installs the snapshot. show_open_page and
 * back_to_repository flip no_repository, the second only when the first left a repository to
 * return to. sync_commit_draft reads a stored draft the first time it sees a repository and writes
 * the current message on later calls.
 */
#include "app/window/open_ops.h"

#include "settings/commit_drafts.h"

#include "app/window/open_path.h"
#include "app/window/window_ops.h"
#include "repository/open.h"
#include "repository/snapshot.h"
#include "repository/text.h"
#include "settings/recent_repositories.h"

#include <filesystem>

namespace git_client {

namespace {

enum class Typed : bool { No, Yes };

// Takes `repository` for the window (releasing the one it had); false when
// another window has it, which was asked to come forward instead.
bool take_for_window(WindowState& state, const std::string& repository) {
    if (!state.single_instance)
        return true;
    if (state.instance.held() && state.instance.key() == instance_key(repository))
        return true; // this window has it already
    // Claiming comes before anything is installed, so a refusal leaves the current repository in
    // place; on success the new claim replaces the window's previous one.
    auto claim = claim_repository(repository);
    if (!claim) {
        show_open_page(state);
        state.error = claim.error();
        return false;
    }
    state.instance = std::move(*claim);
    return true;
}

void open_repository(WindowState& state, const std::string& path, Typed typed) {
    // While remote work runs, opening another repository is refused and the open page shows why.
    if (remote_busy(state)) {
        show_open_page(state);
        state.error = remote_busy_text();
        return;
    }
    // A file inside a work tree would find its repository, but only folders
    // are offered as repositories.
    std::error_code ec;
    auto loaded = std::filesystem::is_directory(path, ec) ? load_snapshot(path)
                                                          : Result<Loaded>(fail("not a folder"));
    if (!loaded) {
        show_open_page(state);
        // A path not typed by the user is put in the field so it can be corrected; typed text
        // stays as it was.
        if (typed == Typed::No)
            state.path_input.set_text(home_relative(display_path(path)));
        state.error = not_a_repository_reason(path, loaded.error());
        return;
    }
    // The stored path is the work tree folder that workdir_of reports, or the path as given when
    // it reports none.
    std::string repository = workdir_of(path).value_or(path);
    if (!take_for_window(state, repository))
        return;
    state.repository_path = std::move(repository);
    state.no_repository = false;
    state.back_to_repository = false;
    state.error.reset();
    state.completions.clear();
    state.path_input.clear();
    // Each per-repository view field is reset, and the search cleared, before the snapshot is
    // installed, so nothing from the previous repository carries over.
    state.history_limit = kHistoryWindow;
    state.commit_view = CommitView{};
    clear_search(state);
    install_snapshot(state, std::move(*loaded));
    // Set after install_snapshot, so the new repository opens at its first commit with each list
    // at its top.
    state.commit_selection = 0;
    state.commit_scroll = 0;
    state.commit_list_scroll = 0;
    state.changes_scroll = 0;
    show_screen(state, Screen::Changes);
}

} // namespace

void open_repository_at(WindowState& state, const std::string& path) {
    if (!path.empty())
        open_repository(state, path, Typed::No);
}

void open_repository_from_input(WindowState& state) {
    const std::string text(trim(state.path_input.text()));
    if (!text.empty())
        open_repository(state, expand_home(text), Typed::Yes);
}

std::string instance_key(const std::string& repository) {
    std::error_code ec;
    // weakly_canonical resolves the parts that exist, so "/a/b/../b" and "/a/b" give the same key;
    // on error the path is used as given.
    std::string key = std::filesystem::weakly_canonical(repository, ec).string();
    return ec ? repository : key;
}

std::expected<vesk_ui::instance::Claim, std::string>
claim_repository(const std::string& repository) {
    namespace instance = vesk_ui::instance;
    const std::string key = instance_key(repository);
    auto claim = instance::Claim::take(kApplicationId, key);
    if (claim)
        return std::move(*claim);
    // Without a runtime directory there is nothing to coordinate with.
    if (claim.error() == instance::Refusal::Unavailable)
        return instance::Claim();
    // Any other refusal means another window holds the key; it is asked to show itself, with up to
    // three seconds allowed, and the message says whether that worked.
    const bool shown = instance::ask_holder_to_show(kApplicationId, key, std::chrono::seconds(3));
    return std::unexpected(home_relative(display_path(repository)) +
                           " is already open in another window" +
                           (shown ? ", which was brought to the front" : ""));
}

void show_open_page(WindowState& state) {
    // Only a call made while a repository is showing marks it to go back to; repeated calls leave
    // the flag as it was.
    if (!state.no_repository) {
        state.back_to_repository = true;
        state.no_repository = true;
    }
    state.armed.reset();
    state.error.reset();
    state.completions.clear();
    focus_input(state, Focus::RepositoryPath);
}

void back_to_repository(WindowState& state) {
    // Does nothing unless show_open_page left a repository to go back to.
    if (!state.back_to_repository)
        return;
    state.no_repository = false;
    state.back_to_repository = false;
    state.error.reset();
    state.completions.clear();
    focus_input(state, std::nullopt);
}

void complete_path_input(WindowState& state) {
    PathCompletion completion = complete_path(state.path_input.text());
    // The field is only rewritten when completion changed its text.
    if (completion.text != state.path_input.text())
        state.path_input.set_text(completion.text);
    state.completions = std::move(completion.candidates);
    state.error.reset();
}

void sync_recent_repositories(WindowState& state, app_state::Document& document) {
    if (state.repository_path && !state.no_repository &&
        state.recorded_repository != state.repository_path) {
        record_recent_repository(document, *state.repository_path);
        state.recorded_repository = state.repository_path;
    }
    for (const std::string& path : state.forget_recent)
        forget_recent_repository(document, path);
    state.forget_recent.clear();
    // The recent list is read again only while the open page shows and recent_fixed is not set.
    if (!state.no_repository || state.recent_fixed)
        return;
    state.recent.clear();
    for (std::string& path : read_recent_repositories(document)) {
        std::error_code ec;
        const bool folder = std::filesystem::is_directory(path, ec);
        // The flag marks entries whose folder no longer exists or cannot be checked.
        state.recent.push_back({std::move(path), !folder});
    }
}

void sync_commit_draft(WindowState& state, app_state::Document& document) {
    if (!state.repository_path || state.no_repository)
        return;
    const std::string& path = *state.repository_path;
    // On first seeing a repository, the stored draft is read back only into an empty message
    // outside amend, and nothing is written on that call.
    if (state.draft_repository != path) {
        state.draft_repository = path;
        if (auto kept = read_commit_draft(document, path);
            kept && state.commit_input.text().empty() && !state.amend)
            state.commit_input.set_text(*kept);
        return;
    }
    // During amend, the message from before amending is stored, not the text in the field.
    write_commit_draft(document, path,
                       state.amend ? state.message_before_amend : state.commit_input.text());
}

std::string window_title_text(const WindowState& state) {
    // The plain title also stands when the snapshot has no name.
    if (state.no_repository || state.snapshot.name.empty())
        return "Git Client";
    return state.snapshot.name + " — Git Client";
}

} // namespace git_client
