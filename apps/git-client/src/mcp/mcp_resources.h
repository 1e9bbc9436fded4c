#pragma once
// The repository as the application shows it, as resources: JSON documents
// of the status lists, the history window and the references, a file's diff
// as text/x-diff, a commit, and PNG images of the screens.

#include "app/window/window_state.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace git_client::mcp {

// Renders screen `screen` ("changes", "history", "branches") as PNG bytes.
using ScreenRenderer = std::function<std::expected<std::string, std::string>(std::string_view)>;

// The "resources/list" entries for the state shown now.
nlohmann::json resource_list(const WindowState& state);
// The "resources/templates/list" entries.
nlohmann::json resource_templates();

// The "contents" of resources/read for `uri`; nothing for an unknown URI.
std::optional<nlohmann::json> read_resource(const WindowState& state, std::string_view uri,
                                            const ScreenRenderer& render);

// Percent-encodes a path for a URI (its slashes kept); the reverse.
std::string encode_path(std::string_view path);
std::optional<std::string> decode_path(std::string_view text);

} // namespace git_client::mcp
