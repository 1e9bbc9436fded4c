#pragma once
// The interface through which the runtime drives an application: the window,
// the headless harness and the automation server all call these hooks.

#include "vesk_ui/access.h"
#include "vesk_ui/event.h"
#include "vesk_ui/geometry.h"

#include "app_state/document.h"
#include "vesk_actions/action.h"
#include "vesk_actions/registry.h"
#include "vesk_actions/resource.h"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vesk_ui {

class Frame;

namespace i18n {
class I18nManager;
}

// Where the application reports a change the user made in the window as a
// typed action; the runtime decodes it with the registry and applies it to the
// application document (which it then saves).
class ActionHost {
public:
    virtual ~ActionHost() = default;
    virtual std::expected<void, vesk_actions::ActionError>
    report_typed_action(std::string_view source_node, std::string_view source_label,
                        std::string_view kind, const nlohmann::json& value) = 0;
};

struct UpdateContext {
    double dt = 0;     // seconds since the previous update (0 for the first)
    Size window;       // device-independent pixels
    double scale = 1;  // device pixels per device-independent pixel
    app_state::Document& document;
    ActionHost& actions;
    const i18n::I18nManager& i18n;
};

// The 16-byte identifier of one lifecycle-aware invocation.
using LifecycleContext = std::array<std::uint8_t, 16>;

struct Outcome {
    enum class Kind : std::uint8_t { NotHandled, Done, Failed, Started };
    Kind kind = Kind::NotHandled;
    std::string message; // Failed only
    // Done only: what the operation answers, as JSON text; empty for none.
    std::string result;

    static Outcome not_handled() { return {Kind::NotHandled, {}, {}}; }
    static Outcome done() { return {Kind::Done, {}, {}}; }
    static Outcome done_with(std::string result) { return {Kind::Done, {}, std::move(result)}; }
    static Outcome failed(std::string message) { return {Kind::Failed, std::move(message), {}}; }
    static Outcome started() { return {Kind::Started, {}, {}}; }
    bool operator==(const Outcome&) const = default;
};

// What an invocation waiting for the user to sign in asks for.
struct CredentialsRequest {
    std::string host;                    // what to sign in to
    std::optional<std::string> username; // known beforehand, if any
    bool refused = false;                // the previous answer was refused
    std::optional<std::string> key;      // asks for this key file's passphrase (as the password)
    // Asks whether to trust a server's key of this type and fingerprint; an
    // answer trusts it.
    std::optional<std::pair<std::string, std::string>> host_key;
};

// An answer to such a request; the password is wiped when it goes away.
struct CredentialsAnswer {
    std::string username;
    std::string password;
    CredentialsAnswer(std::string u, std::string p);
    CredentialsAnswer(CredentialsAnswer&&) = delete;
    ~CredentialsAnswer();
};

struct LifecycleEvent {
    // CredentialsNeeded: the invocation waits until answer_credentials().
    enum class Kind : std::uint8_t { Running, Completed, Failed, CredentialsNeeded };
    Kind kind = Kind::Running;
    std::string code;    // Running and Failed ("git.remote", "git.remote_failed")
    std::string text;    // Running: what is going on; Failed: the message; Completed: a report, if any
    std::optional<double> progress;          // 0 … 1 when known
    std::optional<std::uint64_t> completed_units;
    std::optional<std::uint64_t> total_units;
    std::optional<CredentialsRequest> credentials; // CredentialsNeeded only

    static LifecycleEvent running(std::string code, std::string text) {
        return {Kind::Running, std::move(code), std::move(text), {}, {}, {}, {}};
    }
    static LifecycleEvent completed(std::string report = {}) {
        return {Kind::Completed, {}, std::move(report), {}, {}, {}, {}};
    }
    static LifecycleEvent failed(std::string code, std::string message) {
        return {Kind::Failed, std::move(code), std::move(message), {}, {}, {}, {}};
    }
    static LifecycleEvent credentials_needed(std::string code, std::string text,
                                             CredentialsRequest request) {
        LifecycleEvent event{
            Kind::CredentialsNeeded, std::move(code), std::move(text), {}, {}, {}, {}};
        event.credentials = std::move(request);
        return event;
    }
};

// Requested operation classes.
inline constexpr std::uint8_t kClassChangesState = 1;
inline constexpr std::uint8_t kClassNavigation = 2;

class AppWidget {
public:
    virtual ~AppWidget() = default;

    virtual std::string type_name() const = 0;

    // Before every frame (and before every automation answer).
    virtual void update(UpdateContext& context) = 0;
    virtual void draw(Frame& frame, Size size) = 0;
    // True when the event was handled.
    virtual bool event(const Event& event) = 0;
    // True while an animation or a background operation wants more frames;
    // the window then keeps updating (about 20 times a second at least).
    virtual bool needs_frames() const { return false; }
    // A file descriptor that becomes readable when something outside the
    // window wants an update (for example a file-system watch); -1 for none.
    // The window wakes up and runs an update when it is readable; reading it
    // is the application's business, in its update hook.
    virtual int wake_fd() const { return -1; }

    // The listening socket of the application's instance claim (see
    // instance.h): when another launch asks through it, the window comes to
    // the front and answers. -1 for none; asked after every event and
    // update.
    virtual int show_request_fd() const { return -1; }

    // The window title the application wants now; empty keeps the title set
    // at start. Asked after every update.
    virtual std::string window_title() const { return {}; }

    // Folders whose files a screenshot must never replace (the data the
    // application works on that a stray image would corrupt).
    virtual std::vector<std::string> protected_directories() const { return {}; }

    virtual AccessNode accessibility() const { return {}; }
    virtual bool perform_action(std::string_view node_id, const AccessAction& action) {
        (void)node_id;
        (void)action;
        return false;
    }

    virtual std::vector<vesk_actions::Resource> resources(const app_state::Document& document) const {
        (void)document;
        return {};
    }
    virtual std::vector<std::string> handled_operation_kinds() const { return {}; }
    virtual Outcome execute_operation(std::uint8_t requested_class, std::string_view kind,
                                      std::string_view payload) {
        (void)requested_class;
        (void)kind;
        (void)payload;
        return Outcome::not_handled();
    }
    virtual Outcome execute_operation_lifecycle(const LifecycleContext& context,
                                                std::uint8_t requested_class,
                                                std::string_view kind, std::string_view payload) {
        (void)context;
        return execute_operation(requested_class, kind, payload);
    }
    virtual std::optional<LifecycleEvent> poll_lifecycle(const LifecycleContext& context) {
        (void)context;
        return std::nullopt;
    }
    // Asks the started invocation `context` to stop; its outcome still
    // arrives through poll_lifecycle. False when nothing of that context runs.
    virtual bool cancel_lifecycle(const LifecycleContext& context) {
        (void)context;
        return false;
    }
    // Answers the credentials the invocation `context` waits for (nothing:
    // the user declined). False when it waits for none.
    virtual bool answer_credentials(const LifecycleContext& context,
                                    const CredentialsAnswer* answer) {
        (void)context;
        (void)answer;
        return false;
    }
};

// What the application-created hook receives.
class App {
public:
    virtual ~App() = default;
    virtual void set_window_title(std::string title) = 0;
    virtual vesk_actions::ActionRegistry& action_registry_mut() = 0;
};

} // namespace vesk_ui
