#pragma once
// Searching the whole history, not only the window: commits whose message,
// author name or e-mail contains the text, or whose id starts with it, and
// with a "path:" term only those that changed something at or below that
// path. Case is ignored (ASCII letters).

#include "repository/error.h"
#include "repository/history.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace git_client {

struct HistoryQuery {
    std::string text;                // lower-cased; empty matches every commit
    std::optional<std::string> path; // "path:" term, without trailing "/"

    bool operator==(const HistoryQuery&) const = default;
};

// Reads a query typed into the search field: a "path:" word anywhere gives
// the path (the last one wins); the other words, joined by single spaces, the
// text. A query with neither is empty.
HistoryQuery parse_history_query(std::string_view typed);
bool query_is_empty(const HistoryQuery& query);

// Whether a commit's texts match the query's text (the path is not looked
// at): `id` is its full hex id, `message` its whole message.
bool text_matches(const HistoryQuery& query, std::string_view id, std::string_view author_name,
                  std::string_view author_email, std::string_view message);

struct SearchProgress {
    size_t scanned = 0; // commits looked at so far
};

// Walks every commit the history can show, newest commit time first, and
// calls `found` with each match (labels filled). Stops when `found` returns
// false or `cancel` is set; `progress` is called now and then. Fails only
// when the repository cannot be opened.
Status search_history(const std::string& repo_path, const HistoryQuery& query,
                      const std::atomic<bool>& cancel,
                      const std::function<bool(HistoryEntry)>& found,
                      const std::function<void(SearchProgress)>& progress = {});

} // namespace git_client
