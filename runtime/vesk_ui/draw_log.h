#pragma once
// A record of what one frame drew, for tests and tools that need to see the
// drawing without looking at pixels. The harness attaches one to the frames
// it draws when asked to; the window never does.

#include "vesk_ui/geometry.h"
#include "vesk_ui/text.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vesk_ui {

struct DrawLog {
    struct Text {
        std::string text;
        Point pos; // top-left of the line box
        TextStyle style;
        Color color;
    };
    struct Circle {
        Point center;
        double radius = 0;
        Color color;
    };
    struct Stroke {
        Point from;
        Point to;
        bool curved = false;
        Color color;
    };

    std::vector<Text> texts;     // every text that reached the surface, in drawing order
    std::vector<Circle> circles; // filled circles
    std::vector<Stroke> strokes; // lines and curves

    // The first text equal to `text`, or nullptr.
    const Text* find(std::string_view text) const;
    std::size_t count(std::string_view text) const;
};

} // namespace vesk_ui
