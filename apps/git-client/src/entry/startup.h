#pragma once
// Start-up: which repository the application opens, the scenes of the
// screenshot mode and the application's own command-line flags.

#include "app/git_client_app.h"

#include "vesk_ui/launch.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

// The window state built by the start-up repository choice: the
// demonstration repository, the repository at or above the start path, or
// the no-repository page with the current directory in the path input.
std::unique_ptr<GitClientApp> build_app_from_environment();

// The window's start: the application as build_app_from_environment makes
// it, holding the claim on its repository; or, when another window of the
// user already shows that repository, that window brought to the front and
// nothing opened here.
vesk_ui::launch::WindowStart start_window();

// The application on the repository at or above `start`; null when there
// is none.
std::unique_ptr<GitClientApp> build_app_for(const std::string& start);

// "git-client --mcp [PATH]": serves the repository at or above PATH (or the
// start path) over the Model Context Protocol on stdin/stdout; the exit code.
int serve_mcp(const std::vector<std::string>& args);

// Builds the application for a screenshot scene ("changes", "split",
// "history", "branches", "commit", "discard", "empty"; anything else gives
// the start-up state). `narrow` opens the navigation flap.
std::unique_ptr<GitClientApp> prepare_scene(const std::optional<std::string>& scene, bool narrow);

// Handles "--stage-commit" and "--shots-narrow".
vesk_ui::launch::FlagOutcome handle_extra_flags(const vesk_ui::launch::LaunchArgs& args);

// The repository path of "--stage-commit" and the start-up choice:
// GIT_CLIENT_REPO when set to valid text, else the working directory, else ".".
std::string start_path();

} // namespace git_client
