#include "vesk_ui/qt_app.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace vesk_ui {

namespace {

// The probe connection stays open until Qt has its own: closing the last
// client makes some X servers reset, and a connection made during the reset
// fails.
xcb_connection_t* g_probe = nullptr;

int g_argc = 1;
std::string g_program = "vesk-ui";
std::string g_desktop_id;
char* g_argv[] = {g_program.data(), nullptr};

std::string platform_name() {
    const char* p = std::getenv("QT_QPA_PLATFORM");
    std::string s = p ? p : "";
    // "xcb:option=…" and "wayland;xcb" lists: the first entry decides.
    std::size_t cut = s.find_first_of(":;");
    if (cut != std::string::npos)
        s.resize(cut);
    return s;
}

// Whether a platform plugin for `name` is installed; Qt aborts the process
// when asked for one that is not.
bool plugin_installed(const std::string& name) {
    std::vector<std::filesystem::path> dirs;
    if (const char* extra = std::getenv("QT_PLUGIN_PATH")) {
        std::string list = extra;
        std::size_t start = 0;
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            if (end == std::string::npos)
                end = list.size();
            if (end > start)
                dirs.emplace_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    dirs.emplace_back(QLibraryInfo::location(QLibraryInfo::PluginsPath).toStdString());
    std::string prefix = "libq" + name;
    for (const auto& dir : dirs) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "platforms", ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                return true;
    }
    return false;
}

} // namespace

void set_application_identity(std::string program, std::string desktop_id) {
    if (QCoreApplication::instance() != nullptr || program.empty())
        return;
    g_program = std::move(program);
    g_argv[0] = g_program.data();
    g_desktop_id = std::move(desktop_id);
}

void ensure_gui_app(bool offscreen, bool high_dpi) {
    if (QCoreApplication::instance() != nullptr)
        return;
    QCoreApplication::setApplicationName(QString::fromStdString(g_program));
    if (!g_desktop_id.empty())
        QGuiApplication::setDesktopFileName(QString::fromStdString(g_desktop_id));
    if (offscreen && platform_name().empty())
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Text sizes are pixels: pin the logical resolution so point sizes map
    // exactly, whatever the screen reports.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
    QCoreApplication::setAttribute(high_dpi ? Qt::AA_EnableHighDpiScaling : Qt::AA_DisableHighDpiScaling, true);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
    // Whole-number scales keep text crisp; a display reporting 100 dpi must
    // not blur everything by 4 %.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
    static QGuiApplication* app = new QGuiApplication(g_argc, g_argv);
    (void)app;
    if (g_probe != nullptr) {
        xcb_disconnect(g_probe);
        g_probe = nullptr;
    }
}

bool display_available(std::string& why) {
    std::string platform = platform_name();
    if (!platform.empty() && !plugin_installed(platform)) {
        why = "cannot open display: the platform '" + platform + "' is not installed";
        return false;
    }
    if (platform == "offscreen" || platform == "minimal" || platform == "vnc" ||
        platform == "eglfs" || platform == "linuxfb")
        return true;
    if (platform.rfind("wayland", 0) == 0) {
        const char* wd = std::getenv("WAYLAND_DISPLAY");
        if (wd == nullptr || *wd == '\0') {
            why = "cannot open display: WAYLAND_DISPLAY is not set";
            return false;
        }
        return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        why = "cannot open display: DISPLAY is not set";
        return false;
    }
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    bool ok = conn != nullptr && xcb_connection_has_error(conn) == 0;
    if (ok && g_probe == nullptr)
        g_probe = conn;
    else if (conn != nullptr)
        xcb_disconnect(conn);
    if (!ok)
        why = std::string("cannot open display ") + display;
    return ok;
}

} // namespace vesk_ui
