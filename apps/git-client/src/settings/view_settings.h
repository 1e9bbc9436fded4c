#pragma once
// The view settings of the diff view, stored in the application document
// under the map "settings".

#include <expected>

#include "actions/action.h"
#include "app_state/document.h"
#include "vesk_actions/registry.h"

namespace git_client {

struct ViewSettings {
    bool split = false;
    bool show_whitespace = false;
    bool syntax_highlight = true;
    bool wrap_lines = false;
    // Fetches remove remote-tracking branches the remote no longer has.
    bool fetch_prune = false;
    bool operator==(const ViewSettings&) const = default;
};

// The "settings" map under the root; a missing key or a value that is not a
// map is replaced by a new empty map first.
std::expected<app_state::MapId, app_state::Error> settings_map(app_state::Document& document);

// settings_map, then the reads; values of another type read as the defaults.
ViewSettings load_settings(app_state::Document& document);
// The same reads without creating anything: the defaults when there is no
// "settings" map.
ViewSettings read_settings(const app_state::Document& document);
// settings_map, then writes every key.
std::expected<void, app_state::Error> save_settings(app_state::Document& document,
                                                    const ViewSettings& settings);
// Writes the one key the action sets.
std::expected<void, app_state::Error> apply_action(app_state::Document& document,
                                                   const GitClientAction& action);

// Decodes a "git_client.action" payload into its apply_action effect.
vesk_actions::Decoder settings_decoder();
// Installs settings_decoder() for "git_client.action".
void register_settings_decoder(vesk_actions::ActionRegistry& registry);

} // namespace git_client
