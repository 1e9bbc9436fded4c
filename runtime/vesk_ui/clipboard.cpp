/*
 * Wraps the Qt application clipboard for UTF-8 text, treating a missing QGuiApplication as no
 * clipboard, so writes fail and reads come back empty.
 */
#include "vesk_ui/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace vesk_ui::clipboard {

namespace {

// Checks for an application instance first, because the Qt clipboard belongs to it.
QClipboard* system_clipboard() {
    return QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

bool set_text(std::string_view text) {
    QClipboard* clip = system_clipboard();
    if (!clip)
        return false;
    clip->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    return true;
}

std::string text() {
    QClipboard* clip = system_clipboard();
    return clip ? clip->text().toStdString() : std::string();
}

} // namespace vesk_ui::clipboard
