#pragma once
// Draws one screen function offscreen through the runtime's frame harness and
// returns what it drew, so tests can look at texts, circles and strokes.

#include "app/window/regions.h"

#include "vesk_ui/app.h"
#include "vesk_ui/draw_log.h"
#include "vesk_ui/frame.h"
#include "vesk_ui/harness.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace git_client::test {

// The controls among `regions` whose command is a `C`, with their rectangles.
template <class C> struct Found {
    vesk_ui::Rect rect;
    C command;
};
template <class C> std::vector<Found<C>> regions_of(const std::vector<Region>& regions) {
    std::vector<Found<C>> out;
    for (const Region& r : regions)
        if (const C* c = std::get_if<C>(&r.command))
            out.push_back({r.rect, *c});
    return out;
}

using ScreenDrawFn = std::function<void(vesk_ui::Frame&, vesk_ui::Size)>;

// Renders `draw` once into a width × height frame (dark theme) and returns
// the record of what it drew.
inline vesk_ui::DrawLog render_screen(double width, double height, ScreenDrawFn draw) {
    auto widget = std::make_unique<vesk_ui::DrawingWidget>(std::move(draw));
    auto harness = vesk_ui::FrameHarness::new_with_theme(
        std::move(widget), std::uint32_t(width), std::uint32_t(height),
        vesk_ui::state::State::create(vesk_ui::ThemeKind::Dark));
    harness.record_draws();
    harness.render();
    return harness.last_draw();
}

} // namespace git_client::test
