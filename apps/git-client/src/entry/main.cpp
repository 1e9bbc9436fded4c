// Process entry of Git Client: installs the localisation resources and hands
// the launch description to the UI runtime, which owns the process from then on.

#include "app/localisation.h"
#include "entry/startup.h"
#include "settings/view_settings.h"

#include "vesk_ui/i18n.h"
#include "vesk_ui/launch.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv) {
    using namespace git_client;
    // TLS session secrets are never written to disk: the HTTP library would
    // log them to the file this names, and so would child processes. Removed
    // while the process is still single-threaded.
    ::unsetenv("SSLKEYLOGFILE");
    // The Model Context Protocol server runs without a window or the launch
    // machinery of the runtime.
    if (argc >= 2 && std::string_view(argv[1]) == "--mcp") {
        (void)vesk_ui::i18n::I18nManager::install_system(localisation_resources());
        return serve_mcp(std::vector<std::string>(argv + 2, argv + argc));
    }
    if (auto installed = vesk_ui::i18n::I18nManager::install_system(localisation_resources());
        !installed) {
        std::fprintf(stderr, "Git Client locale initialization failed: %s\n",
                     installed.error().message.c_str());
        return 1;
    }

    vesk_ui::launch::LaunchDescription description;
    description.app_id = kApplicationId;
    description.desktop_id = GIT_CLIENT_DESKTOP_ID;
    description.window_start = start_window;
    description.extra_flags = {"--stage-commit", "--shots-narrow"};
    description.shot_scenes = {"changes", "split",   "history", "history-diff", "history-search",
                               "branches", "commit", "discard", "empty"};
    description.root_widget = [] { return build_app_from_environment(); };
    description.shot_scene = [](std::optional<std::string> scene) {
        return prepare_scene(scene, false);
    };
    description.app_created = [](vesk_ui::App& app) {
        app.set_window_title("Git Client");
        register_settings_decoder(app.action_registry_mut());
    };
    description.extra_flags_handler = handle_extra_flags;
    description.default_width = 1280;
    description.default_height = 800;
    description.may_close = [] { return true; };
    description.persistence = vesk_ui::persist::open;
    description.resizable = true;
    description.start_maximized = false;
    description.remember_geometry = true;
    description.high_dpi = true;
    description.path_env = "GIT_CLIENT_REPO";
    vesk_ui::launch::run_or_exit(std::move(description));
}
