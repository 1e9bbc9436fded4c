#pragma once
// Runtime-internal: the application's accessibility tree published through
// Qt's accessibility interfaces, which the platform hands on to the desktop's
// accessibility bus (AT-SPI on X11).

#include <functional>
#include <memory>

class QWindow;

namespace vesk_ui {

class AppHost;

// One per window; the window's accessible is the root of the application's
// tree, and each node below it gets an accessible of its own, kept while the
// node is drawn. The tree is read only once something has asked for it, so a
// window nobody inspects does no extra work.
class AccessBridge {
public:
    // `after_action` runs after an assistive technology performed an action
    // (the window draws anew, which brings the changed tree).
    AccessBridge(QWindow& window, AppHost& host, std::function<void()> after_action);
    ~AccessBridge();
    AccessBridge(const AccessBridge&) = delete;
    AccessBridge& operator=(const AccessBridge&) = delete;

    // After every frame: takes the tree of what was just drawn and tells the
    // listeners what changed.
    void frame_drawn();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vesk_ui
