#pragma once
// The search of the history screen: what is typed in its field is looked
// for through the whole history on a worker; results arrive while it goes
// on, and typing again drops the search under way for a new one.

#include "app/window/background.h"
#include "repository/history.h"
#include "repository/history_search.h"
#include "repository/lanes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace git_client {

struct WindowState;

// What a search sends back now and then.
struct SearchBatch {
    std::vector<HistoryEntry> found;
    std::size_t scanned = 0;
    bool done = false;
    std::optional<std::string> error;
};

struct HistorySearch {
    // At most this many results are kept; the search stops there.
    static constexpr std::size_t kMaxResults = 10000;
    std::string typed; // the field's text the results are for
    HistoryQuery query;
    std::vector<HistoryEntry> results; // newest first
    LaneLayout lanes;
    std::size_t scanned = 0;
    bool searching = false;
    std::optional<std::string> error;
    Background<SearchBatch> job;
};

// Whether the list shows the results of a search.
bool search_active(const WindowState& state);
// Searches for `typed` (the field's text); an empty query ends the search.
void start_search(WindowState& state, const std::string& typed);
// Follows the field (a changed text starts a new search) and collects what
// the search under way has found. Called every update.
void follow_search(WindowState& state);
bool search_pending(const WindowState& state);
// Empties the field and shows the history window again.
void clear_search(WindowState& state);
// "Searching… 12 found", "12 commits found", "No commits found".
std::string search_status_text(const WindowState& state);

} // namespace git_client
