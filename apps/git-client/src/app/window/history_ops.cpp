/*
 * Grows the history window by reloading history with a larger commit limit, then either swaps in
 * the new commits and lanes or reloads the whole snapshot when the history key changed. Loading
 * more adds kHistoryWindow to the limit. Going to a commit resolves the revision, then doubles the
 * limit until the commit is listed, the list stops growing or the limit reaches kMostCommits.
 */
#include "app/window/history_ops.h"

#include "app/window/window_ops.h"
#include "repository/snapshot.h"
#include "repository/text.h"

namespace git_client {

namespace {

// Far beyond any window people scroll through; going to a commit stops here.
constexpr std::size_t kMostCommits = 1u << 22;

// Replaces the window by one of `limit` commits. A repository whose
// references moved meanwhile is reloaded whole instead.
bool grow_window(WindowState& state, std::size_t limit) {
    auto window = load_history(*state.repository_path, limit);
    if (!window)
        return false;
    state.history_limit = limit;
    if (window->history_key != state.snapshot.history_key) {
        reload_keeping_selection(state);
        return true;
    }
    state.snapshot.history = std::move(window->history);
    state.lanes = refresh_lanes(state.snapshot);
    return true;
}

} // namespace

bool history_has_more(const WindowState& state) {
    // A window holding fewer commits than its limit was cut short by the history's end, so only a
    // full window suggests there may be more.
    return state.repository_path && state.snapshot.history.size() >= state.history_limit;
}

bool load_more_history(WindowState& state) {
    if (!history_has_more(state))
        return false;
    const std::size_t before = state.snapshot.history.size();
    // True only when commits were actually added: with 200 listed and a limit of 200, this reloads
    // with a limit of 200 + kHistoryWindow and compares the counts.
    return grow_window(state, state.history_limit + kHistoryWindow) &&
           state.snapshot.history.size() > before;
}

bool go_to_commit(WindowState& state, const std::string& revision) {
    const std::string wanted(trim(revision));
    // Without a repository the trimmed revision is matched as typed against the listed ids.
    std::string id = wanted;
    if (state.repository_path) {
        auto resolved = resolve_commit(*state.repository_path, wanted);
        if (!resolved) {
            state.history_message = resolved.error().display();
            return false;
        }
        id = *resolved;
    }
    auto listed = [&] {
        for (std::size_t i = 0; i < state.snapshot.history.size(); ++i)
            if (state.snapshot.history[i].id == id)
                return true;
        return false;
    };
    // Doubling reaches far commits in few reloads: from a limit of 1000, ten reloads reach
    // 1,024,000.
    while (!listed() && history_has_more(state) && state.history_limit < kMostCommits) {
        const std::size_t before = state.snapshot.history.size();
        if (!grow_window(state, state.history_limit * 2) ||
            state.snapshot.history.size() == before)
            break;
    }
    if (!listed()) {
        state.history_message = "commit " + id.substr(0, 12) + " is not in the history shown";
        return false;
    }
    state.history_message.reset();
    clear_search(state);
    select_commit_id(state, id);
    return true;
}

} // namespace git_client
