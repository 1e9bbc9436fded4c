#pragma once
// Runtime-internal: the Qt side of Frame. Only runtime sources include this.

#include "vesk_ui/draw_log.h"
#include "vesk_ui/frame.h"
#include "vesk_ui/text.h"

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <vector>

namespace vesk_ui {

struct Frame::Impl {
    QPainter* painter = nullptr;
    Size size;
    double scale = 1.0;
    Theme theme;
    TextRenderer* text = nullptr;
    std::vector<Rect> clips;
    DrawLog* log = nullptr; // set while a harness records the frame
};

// A frame drawing through `painter`, whose device is already scaled so that
// one unit is one device-independent pixel.
Frame make_frame(QPainter& painter, Size size, double scale, const Theme& theme,
                 TextRenderer& text);

inline QColor to_qcolor(Color c) {
    return QColor(c.r, c.g, c.b, c.a);
}
inline QRectF to_qrect(Rect r) {
    return QRectF(r.x0, r.y0, r.width(), r.height());
}
inline QPainter& painter_of(Frame& f) {
    return *f.impl().painter;
}
inline DrawLog* log_of(Frame& f) {
    return f.impl().log;
}

} // namespace vesk_ui
