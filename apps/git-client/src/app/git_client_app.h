#pragma once
// The application window: the one object the runtime drives. It owns all
// state (WindowState), draws the frame, interprets input against the controls
// of the last draw, publishes the accessibility tree and the resource tree,
// and executes operations.

#include "app/window/regions.h"
#include "app/window/window_state.h"

#include "vesk_ui/app.h"

namespace git_client {

class GitClientApp final : public vesk_ui::AppWidget {
public:
    // `repository_path` is absent for the demonstration repository;
    // `no_repository` shows the open-repository page with `path_text` in its
    // input.
    GitClientApp(Loaded loaded, std::optional<std::string> repository_path, bool no_repository,
                 std::string path_text);
    // A commit still being made is finished first: cut short, it would leave
    // the index locked.
    ~GitClientApp() override;

    WindowState& state() { return state_; }
    const WindowState& state() const { return state_; }
    // What the last draw showed: the controls input is interpreted against.
    const DrawOutput& drawn() const { return drawn_; }

    std::string type_name() const override { return "GitClientApp"; }
    void update(vesk_ui::UpdateContext& context) override;
    void draw(vesk_ui::Frame& frame, vesk_ui::Size size) override;
    bool event(const vesk_ui::Event& event) override;
    bool needs_frames() const override;
    int wake_fd() const override;
    std::string window_title() const override;
    int show_request_fd() const override;
    std::vector<std::string> protected_directories() const override;
    vesk_ui::AccessNode accessibility() const override;
    bool perform_action(std::string_view node_id, const vesk_ui::AccessAction& action) override;
    std::vector<vesk_actions::Resource>
    resources(const app_state::Document& document) const override;
    std::vector<std::string> handled_operation_kinds() const override;
    vesk_ui::Outcome execute_operation(std::uint8_t requested_class, std::string_view kind,
                                       std::string_view payload) override;
    vesk_ui::Outcome execute_operation_lifecycle(const vesk_ui::LifecycleContext& context,
                                                 std::uint8_t requested_class,
                                                 std::string_view kind,
                                                 std::string_view payload) override;
    std::optional<vesk_ui::LifecycleEvent>
    poll_lifecycle(const vesk_ui::LifecycleContext& context) override;
    bool cancel_lifecycle(const vesk_ui::LifecycleContext& context) override;
    bool answer_credentials(const vesk_ui::LifecycleContext& context,
                            const vesk_ui::CredentialsAnswer* answer) override;

private:
    WindowState state_;
    DrawOutput drawn_;
    vesk_ui::ActionHost* actions_ = nullptr; // the runtime's, from the last update
};

} // namespace git_client
