#pragma once
// Runtime-internal: drawing an application into a QImage.

#include "vesk_ui/app.h"
#include "vesk_ui/draw_log.h"
#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

#include <QImage>

namespace vesk_ui {

// Draws `widget` at `size` device-independent pixels and `scale` device
// pixels per unit into a new image (the theme's background behind it);
// `log`, when given, receives what was drawn.
QImage render_to_image(AppWidget& widget, Size size, double scale, const Theme& theme,
                       TextRenderer& text, DrawLog* log = nullptr);
// Draws into an existing painter whose device is `size` × `scale`.
void render_into(QPainter& painter, AppWidget& widget, Size size, double scale, const Theme& theme,
                 TextRenderer& text, DrawLog* log = nullptr);

} // namespace vesk_ui
