/*
 * Runs the history screen's search. start_search resets every result field, then either filters
 * the in-memory history at once when no repository path is set, or starts a background job that
 * scans the repository. The job emits SearchBatch values at most every kBatchInterval, plus a
 * final one marked done. follow_search, called each update, restarts the search when the field's
 * text differs from the text searched, appends each batch's entries, keeps the largest scanned
 * count and lays out lanes again when results grew.
 */
#include "app/window/history_search.h"

#include "app/window/commit_view.h"
#include "app/window/window_state.h"

#include <chrono>

namespace git_client {

namespace {

// How often a running search hands over what it has found.
constexpr auto kBatchInterval = std::chrono::milliseconds(30);

void show_results_from_top(WindowState& state) {
    state.commit_list_scroll = 0;
    select_commit_row(state, 0);
}

} // namespace

bool search_active(const WindowState& state) {
    return !query_is_empty(state.search.query);
}

void start_search(WindowState& state, const std::string& typed) {
    HistorySearch& search = state.search;
    search.typed = typed;
    search.query = parse_history_query(typed);
    search.results.clear();
    search.lanes = LaneLayout{};
    search.scanned = 0;
    search.error.reset();
    // Any job from the previous search is cancelled, even when the new query is empty and nothing
    // else starts.
    search.job.cancel();
    search.searching = false;
    show_results_from_top(state);
    if (query_is_empty(search.query))
        return;
    if (!state.repository_path) {
        // The demonstration history is all there is: search it here.
        for (const HistoryEntry& entry : state.snapshot.history) {
            const std::string message = entry.summary + "\n\n" + entry.body;
            // A query without a path accepts every entry; with path "src", files "src" and
            // "src/a.cpp" pass but "srcx" does not, because the prefix must end in a slash.
            bool path_ok = !search.query.path;
            for (const StatusEntry& file : entry.files)
                path_ok = path_ok || file.path == *search.query.path ||
                          file.path.starts_with(*search.query.path + "/");
            if (path_ok && text_matches(search.query, entry.id, entry.author_name,
                                        entry.author_email, message))
                search.results.push_back(entry);
        }
        // The local search finishes here, so searching stays false and scanned counts every entry.
        search.scanned = state.snapshot.history.size();
        search.lanes = layout_lanes(search.results);
        return;
    }
    search.searching = true;
    search.job = Background<SearchBatch>::start(
        "git-search", [path = *state.repository_path, query = search.query](
                          const std::atomic<bool>& cancelled,
                          const Background<SearchBatch>::Emit& emit) {
            SearchBatch batch;
            std::size_t kept = 0;
            auto last = std::chrono::steady_clock::now();
            auto flush = [&](bool force) {
                const auto now = std::chrono::steady_clock::now();
                if (!force && now - last < kBatchInterval)
                    return;
                last = now;
                // The argument is built before the exchange, so the emitted batch carries the
                // found entries, and the empty one left behind keeps the current scanned count.
                emit(std::exchange(batch, SearchBatch{{}, batch.scanned}));
            };
            auto searched = search_history(
                path, query, cancelled,
                [&](HistoryEntry entry) {
                    batch.found.push_back(std::move(entry));
                    flush(false);
                    // Returning false stops the scan once kMaxResults entries were kept; kept
                    // counts across batches, unlike batch.found, which is emptied on each flush.
                    return ++kept < HistorySearch::kMaxResults;
                },
                [&](SearchProgress progress) {
                    batch.scanned = progress.scanned;
                    flush(false);
                });
            // A failed search still ends in a forced done batch, so follow_search stops waiting
            // for it.
            if (!searched)
                batch.error = searched.error().display();
            batch.done = true;
            flush(true);
        });
}

void follow_search(WindowState& state) {
    HistorySearch& search = state.search;
    // Comparing with typed lets typing alone drive new searches; an unchanged field starts nothing
    // here.
    if (state.search_input.text() != search.typed)
        start_search(state, state.search_input.text());
    if (!search.job.started())
        return;
    bool grew = false;
    for (SearchBatch& batch : search.job.take()) {
        grew = grew || !batch.found.empty();
        for (HistoryEntry& entry : batch.found)
            search.results.push_back(std::move(entry));
        // max keeps the scanned count from ever going down between batches.
        search.scanned = std::max(search.scanned, batch.scanned);
        if (batch.error)
            search.error = batch.error;
        if (batch.done)
            search.searching = false;
    }
    // Lanes are laid out again over all results only when some batch added entries.
    if (grew)
        search.lanes = layout_lanes(search.results);
    // Once the done batch is taken, nothing more is expected, so the job is cancelled.
    if (!search.searching)
        search.job.cancel();
}

bool search_pending(const WindowState& state) {
    return state.search.searching;
}

void clear_search(WindowState& state) {
    state.search_input.clear();
    start_search(state, "");
}

std::string search_status_text(const WindowState& state) {
    const HistorySearch& search = state.search;
    if (search.error)
        return *search.error;
    const std::size_t n = search.results.size();
    const std::string count =
        std::to_string(n) + (n == 1 ? " commit found" : " commits found");
    if (search.searching)
        return "Searching\u2026 " + count;
    if (n == 0)
        return "No commits found";
    // Reaching the cap means the scan stopped early, so the count is given as the first ones
    // found.
    if (n >= HistorySearch::kMaxResults)
        return "The first " + count;
    return count;
}

} // namespace git_client
