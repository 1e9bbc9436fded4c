#include "app/window/large_diff_load.h"

#include "app/window/window_state.h"
#include "repository/untracked_content.h"

namespace git_client {

namespace {

// The counted diff the load was asked for, when the window still holds it
// (or the whole diff already put in its place).
FileDiff* counted_diff(WindowState& state, const LargeDiffLoad& load) {
    auto it = state.diffs.find(load.key);
    if (it == state.diffs.end() || !it->second.large || it->second.digest != load.shown)
        return nullptr;
    return &it->second;
}

} // namespace

void load_large_diff(WindowState& state, const std::string& path, bool staged,
                     std::uint64_t shown) {
    if (!state.repository_path)
        return;
    LargeDiffLoad load;
    load.key = DiffKey{path, staged};
    load.shown = shown;
    if (!counted_diff(state, load))
        return;
    load.job = Background<Result<FileDiff>>::start(
        "git-large-diff", [repo = *state.repository_path, path, staged](
                              const std::atomic<bool>&,
                              const Background<Result<FileDiff>>::Emit& emit) {
            emit(full_file_diff(repo, path, staged));
        });
    state.large_load = std::move(load);
}

void follow_large_diff(WindowState& state) {
    if (!state.large_load)
        return;
    LargeDiffLoad& load = *state.large_load;
    for (auto& result : load.job.take()) {
        if (result)
            load.diff = std::move(*result);
        else
            load.failure = result.error().display();
    }
    if (load.job.started() && load.job.finished())
        load.job.cancel();
    FileDiff* counted = counted_diff(state, load);
    if (!counted) {
        state.large_load.reset();
        return;
    }
    if (load.failure) {
        state.error = "diff of " + load.key.path + ": " + *load.failure;
        state.large_load.reset();
        return;
    }
    if (!load.diff || !counted->hunks.empty())
        return;
    // The whole diff stands for the counted one: the same counts, and the
    // same digest, so that what acts on the file as shown still does.
    FileDiff whole = std::move(*load.diff);
    load.diff.reset();
    whole.large = counted->large;
    whole.digest = counted->digest;
    *counted = std::move(whole);
}

void take_back_large_diff(WindowState& state) {
    if (!state.large_load || state.large_load->diff)
        return;
    auto it = state.diffs.find(state.large_load->key);
    if (it != state.diffs.end() && it->second.large && !it->second.hunks.empty())
        state.large_load->diff = std::move(it->second);
}

bool large_diff_pending(const WindowState& state) {
    return state.large_load && state.large_load->job.started();
}

} // namespace git_client
