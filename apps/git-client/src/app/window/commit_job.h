#pragma once
// A commit pressed in the window is made on a worker: its hooks (a linter in
// pre-commit may take minutes) and its signing (a signer asking for a
// passphrase) never stop the window from drawing. Meanwhile other local
// operations wait, and the Commit button says it is at work.

#include "app/window/background.h"
#include "repository/error.h"

#include <optional>
#include <string>

namespace git_client {

struct WindowState;

struct CommitJob {
    Background<Result<std::string>> job;
    std::string message; // as the box held it when pressed
    bool amend = false;
};

// Starts committing `message` (amending the last commit with `amend`). The
// box is emptied after the commit only if it still holds what it held now.
void start_window_commit(WindowState& state, std::string message, bool amend);
// Collects the commit's outcome; called every update.
void follow_window_commit(WindowState& state);
bool window_commit_pending(const WindowState& state);
// Waits for a commit still being made (the program is closing: a commit cut
// short would leave the index locked).
void finish_window_commit(WindowState& state);

} // namespace git_client
