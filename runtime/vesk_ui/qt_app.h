#pragma once
// Runtime-internal: the one QGuiApplication of the process.

#include <string>

namespace vesk_ui {

// How the desktop knows the program, set before the QGuiApplication exists:
// the program name (the window class the launcher's StartupWMClass names)
// and the desktop entry's id without ".desktop".
void set_application_identity(std::string program, std::string desktop_id);

// Makes sure a QGuiApplication exists. When none does yet and `offscreen`
// is set, the offscreen platform is chosen (unless QT_QPA_PLATFORM names
// one). Applies the runtime's process-wide Qt settings first.
void ensure_gui_app(bool offscreen, bool high_dpi = true);

// Whether a display for the window can be opened; when not, `why` says so.
// Checked before Qt is asked, because Qt aborts the process otherwise.
bool display_available(std::string& why);

} // namespace vesk_ui
