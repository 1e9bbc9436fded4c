/*
 * Runs a commit or amend on a Background worker and brings its outcome back into the window state.
 * start_window_commit keeps the job, the box's text and the amend flag in state.committing.
 * follow_window_commit, polled every update, takes the job only once it has finished, and
 * finish_window_commit blocks until then. While state.committing is set, a second start is
 * ignored.
 */
#include "app/window/commit_job.h"

#include "app/window/window_ops.h"
#include "app/window/window_state.h"
#include "repository/commit.h"

#include <utility>

namespace git_client {

void start_window_commit(WindowState& state, std::string message, bool amend) {
    if (window_commit_pending(state))
        return;
    CommitJob commit;
    // The box's text is stored, not `message`, so follow_window_commit can tell whether the box
    // was edited while the worker ran.
    commit.message = state.commit_input.text();
    commit.amend = amend;
    commit.job = Background<Result<std::string>>::start(
        "commit", [repository = *state.repository_path, message = std::move(message),
                   amend](const std::atomic<bool>&, const auto& emit) {
            emit(amend ? amend_commit(repository, message) : create_commit(repository, message));
        });
    state.error.reset();
    state.notice.reset();
    state.committing = std::move(commit);
}

void follow_window_commit(WindowState& state) {
    if (!state.committing || !state.committing->job.finished())
        return;
    CommitJob commit = std::move(*state.committing);
    state.committing.reset();
    auto made = commit.job.take();
    // A finished job that emitted nothing leaves the list empty; the window is reloaded so it
    // shows the repository as it is now.
    if (made.empty()) {
        state.error = "The commit stopped unexpectedly; check the repository before retrying";
        reload(state);
        return;
    }
    // The box is cleared only when show_new_commit returns true and its text still equals what it
    // held when the commit started.
    if (show_new_commit(state, made.front(), commit.amend) &&
        state.commit_input.text() == commit.message)
        state.commit_input.clear();
}

bool window_commit_pending(const WindowState& state) {
    return state.committing.has_value();
}

void finish_window_commit(WindowState& state) {
    // Waits in one-second steps until the job finishes; returns at once when no commit is pending.
    while (state.committing && !state.committing->job.finished())
        state.committing->job.wait(std::chrono::seconds(1));
}

} // namespace git_client
