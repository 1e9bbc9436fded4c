#pragma once
// The repositories opened lately, kept in the application document under the
// map "recent_repositories": each path maps to the sequence number of its
// latest opening, so the order holds however quickly they were opened.

#include "app_state/document.h"

#include <cstddef>
#include <string>
#include <vector>

namespace git_client {

inline constexpr std::size_t kMaxRecentRepositories = 10;

// Most recent first, at most kMaxRecentRepositories; entries that are not
// numbers are ignored.
std::vector<std::string> read_recent_repositories(const app_state::Document& document);

// Puts `path` first (adding it or moving it up) and drops the oldest beyond
// the limit. A path that is not valid UTF-8 is not kept: the document holds
// text only.
void record_recent_repository(app_state::Document& document, const std::string& path);

void forget_recent_repository(app_state::Document& document, const std::string& path);

} // namespace git_client
