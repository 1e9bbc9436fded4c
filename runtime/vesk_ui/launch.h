#pragma once
// Process entry into the runtime: the application describes itself once and
// hands control over; the runtime parses the command line and runs the
// window, the screenshot mode or the automation server.
//
//   PROGRAM [PATH] [--theme dark|light] [--size WxH]
//           [--screenshot-dir DIR [--scene NAME]] [--automation]
//           [APPLICATION FLAGS WITH VALUES] | --help | --version

#include "vesk_ui/app.h"
#include "vesk_ui/theme.h"

#include "app_state/document.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_ui::persist {

// The application document for an application id (see app_state::Document::open).
app_state::Document open(std::string_view app_id);

} // namespace vesk_ui::persist

namespace vesk_ui::launch {

class LaunchArgs {
public:
    // The value given to a flag ("--stage-commit", "--theme", "--scene",
    // "--screenshot-dir", "--size"), or nothing when it was not given.
    std::optional<std::string> value(std::string_view flag) const;
    bool has(std::string_view flag) const;

    std::optional<std::string> path;
    bool help = false;
    bool version = false;
    bool automation = false;
    ThemeKind theme = ThemeKind::Dark;
    std::optional<Size> size;
    std::optional<std::string> screenshot_dir;
    std::optional<std::string> scene;

    std::map<std::string, std::string, std::less<>> values; // every flag with a value
};

// Parses the arguments after the program name. `extra_flags` are the
// application's own flags, each taking one value ("--flag VALUE" or
// "--flag=VALUE"). An error is a one-line message for the usage error.
std::expected<LaunchArgs, std::string> parse_args(const std::vector<std::string>& args,
                                                  const std::vector<std::string>& extra_flags);
std::string usage(std::string_view program, const std::vector<std::string>& extra_flags,
                  const std::vector<std::string>& scenes);

struct FlagOutcome {
    enum class Kind : std::uint8_t { NotHandled, Handled, Failure };
    Kind kind = Kind::NotHandled;
    std::string message;

    static FlagOutcome not_handled() { return {Kind::NotHandled, {}}; }
    static FlagOutcome handled() { return {Kind::Handled, {}}; }
    static FlagOutcome failure(std::string message) { return {Kind::Failure, std::move(message)}; }
};

using WidgetFactory = std::function<std::unique_ptr<AppWidget>()>;

// What the window mode starts with: the widget, or a launch handed over to
// another running instance (which showed its window instead): the program
// then ends with status 0 after printing `handed_over`.
struct WindowStart {
    std::unique_ptr<AppWidget> widget;
    std::string handed_over;
};
using WindowFactory = std::function<WindowStart()>;
using SceneFactory = std::function<std::unique_ptr<AppWidget>(std::optional<std::string> scene)>;

struct LaunchDescription {
    std::string app_id;
    // The desktop entry's id (its file name without ".desktop"), which the
    // window names to the desktop; empty for none.
    std::string desktop_id;
    // Desktop-integration lists; kept for the desktop entry, unused by the loop.
    std::vector<std::string> desktop_categories;
    std::vector<std::string> mime_types;
    std::vector<std::string> url_schemes;
    std::vector<std::string> extra_flags;
    std::vector<std::string> shot_scenes;
    WidgetFactory root_widget;
    // The window mode's start when it differs from root_widget (optional).
    WindowFactory window_start;
    SceneFactory shot_scene;
    std::function<void(App&)> app_created;
    std::function<FlagOutcome(const LaunchArgs&)> extra_flags_handler;
    std::uint32_t default_width = 1280;
    std::uint32_t default_height = 800;
    // Asked when the user closes the window; false keeps it open.
    std::function<bool()> may_close;
    std::function<app_state::Document(std::string_view app_id)> persistence = persist::open;
    bool resizable = true;
    bool start_maximized = false;
    bool remember_geometry = true; // window size and position kept in the document
    bool high_dpi = true;          // follow the display scale
    // Our own: the environment variable that receives the positional PATH.
    std::string path_env;
};

// Runs the program and ends the process with its exit status: 0 on success,
// 1 on a failure (display unavailable, failing flag handler, rendering
// failure), 2 on a usage error.
[[noreturn]] void run_or_exit(LaunchDescription description);
// The same, returning the status instead of exiting (for tests and embedding).
int run(LaunchDescription description, const std::vector<std::string>& args);

// The theme the screenshot mode uses for these arguments.
ThemeKind shot_theme(const LaunchArgs& args);

} // namespace vesk_ui::launch
