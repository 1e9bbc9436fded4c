#pragma once
// Immediate drawing primitives, antialiased, in device-independent pixels.

#include "vesk_ui/geometry.h"

namespace vesk_ui {
class Frame;
}

namespace vesk_ui::paint {

void fill_rect(Frame& frame, Rect r, Color color);
// A rectangle with rounded corners; the radius is limited to half the shorter side.
void fill_round(Frame& frame, Rect r, double radius, Color color);
// Outline of a rounded rectangle, the stroke centred on r's edge.
void stroke_round(Frame& frame, Rect r, double radius, double width, Color color);
void fill_circle(Frame& frame, Point center, double radius, Color color);
// Strokes use round caps and round joins.
void stroke_line(Frame& frame, Point a, Point b, double width, Color color);
void stroke_cubic(Frame& frame, Point from, Point c1, Point c2, Point to, double width,
                  Color color);
// Crisp one-pixel hairlines covering [y, y + 1) resp. [x, x + 1), snapped to
// the device pixel grid.
void hline(Frame& frame, double x0, double x1, double y, Color color);
void vline(Frame& frame, double x, double y0, double y1, Color color);

} // namespace vesk_ui::paint
