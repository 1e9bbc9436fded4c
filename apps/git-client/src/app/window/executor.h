#pragma once
// Validation and execution of GitClientOperation requests from the runtime:
// the plain path, and the lifecycle path that may start a remote operation
// and report its outcome later.

#include "app/window/window_state.h"

#include "vesk_ui/app.h"

namespace git_client {

vesk_ui::Outcome execute_plain(WindowState& state, std::uint8_t requested_class,
                               std::string_view kind, std::string_view payload);

vesk_ui::Outcome execute_lifecycle(WindowState& state, const vesk_ui::LifecycleContext& context,
                                   std::uint8_t requested_class, std::string_view kind,
                                   std::string_view payload);

std::optional<vesk_ui::LifecycleEvent>
poll_lifecycle_event(WindowState& state, const vesk_ui::LifecycleContext& context);

} // namespace git_client
