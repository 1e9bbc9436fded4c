#pragma once
// GitClientAction: a change of one stored setting, with its JSON form.

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "vesk_actions/action.h"

namespace git_client {

inline constexpr std::string_view kActionKind = "git_client.action";

namespace action {

struct SetDiffLayout {
    std::string layout; // "split" selects side by side; anything else unified
    bool operator==(const SetDiffLayout&) const = default;
};
struct SetShowWhitespace {
    bool on = false;
    bool operator==(const SetShowWhitespace&) const = default;
};
struct SetSyntaxHighlight {
    bool on = false;
    bool operator==(const SetSyntaxHighlight&) const = default;
};
struct SetWrapLines {
    bool on = false;
    bool operator==(const SetWrapLines&) const = default;
};
struct SetFetchPrune {
    bool on = false;
    bool operator==(const SetFetchPrune&) const = default;
};

} // namespace action

using GitClientAction = std::variant<action::SetDiffLayout, action::SetShowWhitespace,
                                     action::SetSyntaxHighlight, action::SetWrapLines,
                                     action::SetFetchPrune>;

// The layout action the application builds from a split flag: "split" or "unified".
action::SetDiffLayout diff_layout_action(bool split);

std::expected<std::string, std::string> action_text(const GitClientAction& action);
// The same structure as a JSON value, as reported for a change made in the window.
nlohmann::json action_json(const GitClientAction& action);

// The action under the kind "git_client.action"; a failure carries
// "vesk.invalid_arguments".
vesk_actions::EncodeResult encode_action(const GitClientAction& action);

// Strict decoding of a "git_client.action" payload. A refusal carries the code
// "vesk.invalid_payload" and a message naming the kind and the reader's error.
std::expected<GitClientAction, vesk_actions::ActionError> decode_action(std::string_view text);

} // namespace git_client
