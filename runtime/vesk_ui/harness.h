#pragma once
// Headless rendering of one application widget to PNG, without a window.
// Needs no display: the runtime uses the offscreen platform when no
// application object exists yet.

#include "vesk_ui/app.h"
#include "vesk_ui/draw_log.h"
#include "vesk_ui/theme.h"

#include "app_state/document.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vesk_ui::state {

// The runtime state a headless frame is drawn with.
class State {
public:
    static State create(ThemeKind theme);
    // Spelled as the screenshot code names it; the same as create().
    static State new_state(ThemeKind theme) { return create(theme); }
    const Theme& theme() const { return theme_; }
    double scale = 1.0;

private:
    explicit State(Theme theme) : theme_(theme) {}
    Theme theme_;
};

} // namespace vesk_ui::state

namespace vesk_ui {

class AppHost;

// An application that only draws, with a given function: for tests and
// benchmarks of drawing code.
class DrawingWidget final : public AppWidget {
public:
    using DrawFn = std::function<void(Frame&, Size)>;
    explicit DrawingWidget(DrawFn draw) : draw_(std::move(draw)) {}
    std::string type_name() const override { return "DrawingWidget"; }
    void update(UpdateContext&) override {}
    void draw(Frame& frame, Size size) override { draw_(frame, size); }
    bool event(const Event&) override { return false; }

private:
    DrawFn draw_;
};

class FrameHarness {
public:
    // The widget is drawn at width × height device-independent pixels with
    // an in-memory application document.
    static FrameHarness new_with_theme(std::unique_ptr<AppWidget> widget, std::uint32_t width,
                                       std::uint32_t height, const state::State& state);
    ~FrameHarness();
    FrameHarness(FrameHarness&&) noexcept;
    FrameHarness& operator=(FrameHarness&&) noexcept;

    // Updates the widget (letting animations settle, at most a few virtual
    // seconds), draws it and writes a PNG. The error names the path.
    std::expected<void, std::string> render_png(const std::filesystem::path& path);
    // The same image as PNG bytes.
    std::expected<std::string, std::string> render_png_bytes();

    AppWidget& widget();
    app_state::Document& document();
    // The runtime side the application-created hook receives (title, action
    // registry), for tests that register decoders as the program does.
    App& app();
    // The same update and draw without writing anything (tests, benchmarks).
    void render();
    // Delivers an event to the widget; returns what the widget answered.
    bool send(const Event& event);

    // From now on every render records what it drew (texts, circles,
    // strokes); last_draw() is the record of the latest one.
    void record_draws() { recording_ = true; }
    const DrawLog& last_draw() const { return log_; }

private:
    explicit FrameHarness(std::unique_ptr<AppHost> host, Size size, double scale);
    std::unique_ptr<AppHost> host_;
    Size size_;
    double scale_ = 1.0;
    bool recording_ = false;
    DrawLog log_;
};

} // namespace vesk_ui
