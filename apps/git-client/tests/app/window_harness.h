#pragma once
// A whole window offscreen on a repository on disk: frames, pointer and key
// input, the accessibility tree and its actions.

#include "app/git_client_app.h"
#include "app/localisation.h"
#include "repository/snapshot.h"
#include "settings/view_settings.h"

#include "vesk_ui/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace git_client::test {

using vesk_ui::AccessAction;
using vesk_ui::AccessActionKind;
using vesk_ui::AccessNode;

// A window on a repository, drawn at a given size.
class Window {
public:
    Window(const std::string& path, std::uint32_t width = 1280, std::uint32_t height = 800)
        : harness_(make(path, width, height)) {
        (void)vesk_ui::i18n::I18nManager::install_system(localisation_resources());
        register_settings_decoder(harness_.app().action_registry_mut());
        harness_.render();
    }
    GitClientApp& app() { return static_cast<GitClientApp&>(harness_.widget()); }
    WindowState& state() { return app().state(); }
    void render() { harness_.render(); }
    // Draws frames until the navigation's slide animation has finished.
    void settle() {
        for (int i = 0; i < 400 && state().navigation.animating(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            render();
        }
    }
    void click(vesk_ui::Point p) {
        harness_.send(vesk_ui::PointerMove{p.x, p.y});
        harness_.send(vesk_ui::PointerPress{});
        harness_.send(vesk_ui::PointerRelease{});
        render();
    }
    void click(vesk_ui::Point p, vesk_ui::Modifiers modifiers) {
        harness_.send(vesk_ui::PointerMove{p.x, p.y});
        harness_.send(vesk_ui::PointerPress{vesk_ui::PointerButton::Primary, 1, modifiers});
        harness_.send(vesk_ui::PointerRelease{});
        render();
    }
    // A press of the secondary button, as a right-click opening a menu.
    void right_click(vesk_ui::Point p) {
        harness_.send(vesk_ui::PointerMove{p.x, p.y});
        harness_.send(vesk_ui::PointerPress{vesk_ui::PointerButton::Secondary});
        harness_.send(vesk_ui::PointerRelease{vesk_ui::PointerButton::Secondary});
        render();
    }
    void drag(vesk_ui::Point from, vesk_ui::Point to) {
        harness_.send(vesk_ui::PointerMove{from.x, from.y});
        harness_.send(vesk_ui::PointerPress{});
        render();
        harness_.send(vesk_ui::PointerMove{to.x, to.y});
        harness_.send(vesk_ui::PointerRelease{});
        render();
    }
    // A double click as the window system delivers it: a press, then the
    // second press with its click count.
    void double_click(vesk_ui::Point p) {
        harness_.send(vesk_ui::PointerMove{p.x, p.y});
        harness_.send(vesk_ui::PointerPress{vesk_ui::PointerButton::Primary, 1});
        harness_.send(vesk_ui::PointerRelease{});
        render();
        harness_.send(vesk_ui::PointerPress{vesk_ui::PointerButton::Primary, 2});
        harness_.send(vesk_ui::PointerRelease{});
        render();
    }
    // `count` presses in a row at one place, each with its click count
    // (3: a triple click).
    void clicks(vesk_ui::Point p, std::uint8_t count) {
        harness_.send(vesk_ui::PointerMove{p.x, p.y});
        for (std::uint8_t i = 1; i <= count; ++i) {
            harness_.send(vesk_ui::PointerPress{vesk_ui::PointerButton::Primary, i});
            harness_.send(vesk_ui::PointerRelease{});
            render();
        }
    }
    bool key(vesk_ui::Key key, std::string text = {}, vesk_ui::Modifiers modifiers = {}) {
        vesk_ui::KeyEvent event;
        event.key = key;
        event.text = std::move(text);
        event.modifiers = modifiers;
        bool handled = harness_.send(event);
        render();
        return handled;
    }
    // Draws frames until the window has nothing more to do (a commit's
    // changes read, a search ended), at most a few seconds.
    void wait_idle() {
        for (int i = 0; i < 1000 && app().needs_frames(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            render();
        }
    }
    void scroll(vesk_ui::Point p, double lines) {
        harness_.send(vesk_ui::PointerMove{p.x, p.y});
        vesk_ui::Scroll event;
        event.dy = lines;
        event.lines = true;
        harness_.send(event);
        render();
    }
    // What the next frame draws (texts, circles, strokes).
    const vesk_ui::DrawLog& draw_log() {
        harness_.record_draws();
        render();
        return harness_.last_draw();
    }
    AccessNode tree() { return app().accessibility(); }
    // The names of the open context menu's items, in order; empty when closed.
    std::vector<std::string> menu_items() {
        std::vector<std::string> names;
        if (const AccessNode* menu = node("git.menu"))
            for (const AccessNode& item : menu->children)
                names.push_back(item.label);
        return names;
    }
    const AccessNode* node(const std::string& id) {
        tree_ = tree();
        return tree_.find(id);
    }
    bool perform(const std::string& id, AccessActionKind kind = AccessActionKind::Default) {
        bool handled = app().perform_action(id, AccessAction{kind, {}});
        render();
        return handled;
    }

private:
    static vesk_ui::FrameHarness make(const std::string& path, std::uint32_t w, std::uint32_t h) {
        auto loaded = load_snapshot(path);
        EXPECT_TRUE(loaded);
        auto app = std::make_unique<GitClientApp>(std::move(*loaded), path, false, "");
        return vesk_ui::FrameHarness::new_with_theme(
            std::move(app), w, h, vesk_ui::state::State::create(vesk_ui::ThemeKind::Dark));
    }
    vesk_ui::FrameHarness harness_;
    AccessNode tree_;
};

} // namespace git_client::test
