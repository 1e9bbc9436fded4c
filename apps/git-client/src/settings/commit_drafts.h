#pragma once
// The commit message being written in each repository, kept in the
// application document under the map "commit_messages" (repository path →
// text) until it is committed, so that a crash or a restart loses nothing
// typed.

#include "app_state/document.h"

#include <optional>
#include <string>
#include <string_view>

namespace git_client {

std::optional<std::string> read_commit_draft(const app_state::Document& document,
                                             const std::string& repository);

// Stores `text` for the repository; an empty text removes the entry. Text
// that is not valid UTF-8 is not kept: the document holds text only.
void write_commit_draft(app_state::Document& document, const std::string& repository,
                        std::string_view text);

} // namespace git_client
