/*
 * Turns a risk class into the markings an ActionSpec carries, and builds operation actions from
 * encoded operations. operation_action encodes the operation first, then passes whichever spec it
 * built through with_risk.
 */
#include "actions/risk.h"

namespace git_client {

using vesk_actions::ActionSpec;
using vesk_actions::Risk;

ActionSpec with_risk(ActionSpec spec, Risk risk) {
    // Read only clears changes_state, and Standard only sets it; neither touches the elevated or
    // reversible markings.
    switch (risk) {
    case Risk::Read:
        return std::move(spec).changes_state(false);
    case Risk::Low:
        return std::move(spec).changes_state(true).elevated(false);
    case Risk::Reversible:
        return std::move(spec).changes_state(true).reversible().elevated(false);
    case Risk::Standard:
        return std::move(spec).changes_state(true);
    case Risk::Destructive:
        return std::move(spec).changes_state(true).destructive();
    }
    return spec;
}

ActionSpec operation_action(std::string id, std::string label, const GitClientOperation& op) {
    auto encoded = encode_operation(op);
    // If encoding fails, the action is still built, as an encoded action whose encoder returns the
    // captured error on every call. The failure therefore shows when the action is invoked, not
    // when it is built.
    ActionSpec spec =
        encoded ? ActionSpec::fixed(std::move(id), std::move(label), std::move(*encoded))
                : ActionSpec::encoded(std::move(id), std::move(label), std::string(kOperationKind),
                                      [error = encoded.error()](const vesk_actions::ActionArgs&) {
                                          return vesk_actions::EncodeResult(std::unexpect, error);
                                      });
    return with_risk(std::move(spec), operation_risk(op));
}

} // namespace git_client
