#pragma once
// The markings that publish an operation's risk class.

#include <string>

#include "actions/operation.h"
#include "vesk_actions/action.h"

namespace git_client {

// Gives `spec` the markings of `risk`.
vesk_actions::ActionSpec with_risk(vesk_actions::ActionSpec spec, vesk_actions::Risk risk);

// An action that sends `op` as a fixed payload, marked with its risk class.
// If `op` cannot be encoded, invoking the action reports that failure.
vesk_actions::ActionSpec operation_action(std::string id, std::string label,
                                          const GitClientOperation& op);

} // namespace git_client
