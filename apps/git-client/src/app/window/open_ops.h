#pragma once
// The open-repository page: opening a repository from a typed, recent or
// dropped path, the way back to it (Ctrl+O) and away from it (Escape), path
// completion, the recent list kept in the application document, and the
// window title naming what is open.

#include "app/window/window_state.h"

#include "app_state/document.h"

#include <expected>
#include <string>
#include <string_view>

namespace git_client {

// Opens the repository at or above `path` in place of the current one (a
// recent or dropped folder). When it does not open, the page shows the path
// in its input and says why.
void open_repository_at(WindowState& state, const std::string& path);
// The same with the path input's text, trimmed and "~" expanded; the input
// keeps what was typed.
void open_repository_from_input(WindowState& state);

// The name a repository is claimed by: its path with links resolved, so
// every spelling of it names the same repository.
std::string instance_key(const std::string& repository);

// Claims `repository` for this process's window. When another window has
// it, that window is asked to come to the front and the message says so.
std::expected<vesk_ui::instance::Claim, std::string>
claim_repository(const std::string& repository);

// Shows the page with the path input focused, over the repository if one is
// open; back_to_repository() returns to that repository.
void show_open_page(WindowState& state);
void back_to_repository(WindowState& state);

// Tab in the path input: completes it (see complete_path) and lists the
// folders that fit when there are several.
void complete_path_input(WindowState& state);

// Once per update: adds the open repository to the recent list when it is
// new there, writes pending removals, and reads the list (with which entries
// are missing) while the page is shown.
void sync_recent_repositories(WindowState& state, app_state::Document& document);

// Once per update: gives the commit-message box the message kept for the
// repository when it is first shown, and keeps what the box holds (what it
// held before "Amend last commit" was turned on) until it is committed.
void sync_commit_draft(WindowState& state, app_state::Document& document);

// "NAME — Git Client" while a repository is shown, else "Git Client".
std::string window_title_text(const WindowState& state);

} // namespace git_client
