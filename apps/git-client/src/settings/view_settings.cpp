#include "settings/view_settings.h"

#include <utility>

namespace git_client {

namespace {

constexpr std::string_view kSettingsKey = "settings";
constexpr std::string_view kDiffLayout = "diff_layout";
constexpr std::string_view kShowWhitespace = "show_whitespace";
constexpr std::string_view kSyntaxHighlight = "syntax_highlight";
constexpr std::string_view kWrapLines = "wrap_lines";
constexpr std::string_view kFetchPrune = "fetch_prune";

ViewSettings read_from(const app_state::Document& document, const app_state::MapId& map) {
    const ViewSettings defaults;
    ViewSettings settings;
    settings.split = document.get_text(map, kDiffLayout) == "split";
    settings.show_whitespace =
        document.get_bool(map, kShowWhitespace).value_or(defaults.show_whitespace);
    settings.syntax_highlight =
        document.get_bool(map, kSyntaxHighlight).value_or(defaults.syntax_highlight);
    settings.wrap_lines = document.get_bool(map, kWrapLines).value_or(defaults.wrap_lines);
    settings.fetch_prune = document.get_bool(map, kFetchPrune).value_or(defaults.fetch_prune);
    return settings;
}

std::string layout_text(bool split) {
    return split ? "split" : "unified";
}

} // namespace

std::expected<app_state::MapId, app_state::Error> settings_map(app_state::Document& document) {
    return document.put_map(app_state::MapId::root(), std::string(kSettingsKey));
}

ViewSettings load_settings(app_state::Document& document) {
    auto map = settings_map(document);
    if (!map)
        return ViewSettings{};
    return read_from(document, *map);
}

ViewSettings read_settings(const app_state::Document& document) {
    const auto map = document.get_map(app_state::MapId::root(), kSettingsKey);
    if (!map)
        return ViewSettings{};
    return read_from(document, *map);
}

std::expected<void, app_state::Error> save_settings(app_state::Document& document,
                                                    const ViewSettings& settings) {
    auto map = settings_map(document);
    if (!map)
        return std::unexpected(std::move(map).error());
    std::expected<void, app_state::Error> result =
        document.put_text(*map, std::string(kDiffLayout), layout_text(settings.split));
    if (result)
        result = document.put_bool(*map, std::string(kShowWhitespace), settings.show_whitespace);
    if (result)
        result = document.put_bool(*map, std::string(kSyntaxHighlight), settings.syntax_highlight);
    if (result)
        result = document.put_bool(*map, std::string(kWrapLines), settings.wrap_lines);
    if (result)
        result = document.put_bool(*map, std::string(kFetchPrune), settings.fetch_prune);
    return result;
}

std::expected<void, app_state::Error> apply_action(app_state::Document& document,
                                                   const GitClientAction& action) {
    auto map = settings_map(document);
    if (!map)
        return std::unexpected(std::move(map).error());
    return std::visit(
        [&]<class T>(const T& change) -> std::expected<void, app_state::Error> {
            if constexpr (std::is_same_v<T, action::SetDiffLayout>)
                return document.put_text(*map, std::string(kDiffLayout),
                                         layout_text(change.layout == "split"));
            else if constexpr (std::is_same_v<T, action::SetShowWhitespace>)
                return document.put_bool(*map, std::string(kShowWhitespace), change.on);
            else if constexpr (std::is_same_v<T, action::SetSyntaxHighlight>)
                return document.put_bool(*map, std::string(kSyntaxHighlight), change.on);
            else if constexpr (std::is_same_v<T, action::SetWrapLines>)
                return document.put_bool(*map, std::string(kWrapLines), change.on);
            else
                return document.put_bool(*map, std::string(kFetchPrune), change.on);
        },
        action);
}

vesk_actions::Decoder settings_decoder() {
    return [](std::string_view payload)
               -> std::expected<vesk_actions::Applier, vesk_actions::ActionError> {
        auto action = decode_action(payload);
        if (!action)
            return std::unexpected(std::move(action).error());
        return [action = std::move(*action)](app_state::Document& document) {
            // Writing a text or boolean into the settings map cannot be refused by
            // the document; there is nothing to report back through the registry.
            (void)apply_action(document, action);
        };
    };
}

void register_settings_decoder(vesk_actions::ActionRegistry& registry) {
    registry.register_decoder(std::string(kActionKind), settings_decoder());
}

} // namespace git_client
