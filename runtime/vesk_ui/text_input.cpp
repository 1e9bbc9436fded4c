#include "vesk_ui/text_input.h"

#include "vesk_ui/frame_qt.h"
#include "vesk_ui/paint.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/text_qt.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace vesk_ui {

namespace {

constexpr double kPadX = 10, kPadY = 7;

TextRenderer& fallback_renderer() {
    static TextRenderer renderer;
    return renderer;
}

enum class CharClass { Space, Word, Other };

CharClass class_of(QChar c) {
    if (c.isSpace())
        return CharClass::Space;
    if (c.isLetterOrNumber() || c == QChar('_') || c.isMark() || c.isSurrogate())
        return CharClass::Word;
    return CharClass::Other;
}

} // namespace

struct TextInput::Impl {
    std::string id;
    std::string placeholder;
    std::uint8_t kind = 0;
    bool multiline = false;
    double text_size = 13;

    QString text;
    int cursor = 0;
    int anchor = 0;
    QString preedit;
    int preedit_cursor = 0;

    Rect layout;
    bool focused = false;
    bool dragging = false;
    Point pointer{-1e9, -1e9};
    double scroll_x = 0;
    double scroll_y = 0;

    TextStyle style() const { return {text_size, 0, FontFamily::Interface}; }
    // Fonts depend on the style alone, so one process-wide renderer serves
    // every field's measuring.
    const FontEntry& font() const { return font_for(fallback_renderer(), style()); }
    double line_height() const { return font().metrics.height(); }

    QString display(const QString& s) const {
        return kind == TextInput::kPassword ? QString(s.size(), QChar(0x2022)) : s;
    }

    // Grapheme navigation.
    int next_grapheme(int pos) const {
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
        f.setPosition(pos);
        int p = f.toNextBoundary();
        return p < 0 ? int(text.size()) : p;
    }
    int prev_grapheme(int pos) const {
        QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
        f.setPosition(pos);
        int p = f.toPreviousBoundary();
        return p < 0 ? 0 : p;
    }
    int next_word(int pos) const {
        int n = int(text.size());
        while (pos < n && class_of(text[pos]) == CharClass::Space)
            ++pos;
        if (pos < n) {
            CharClass c = class_of(text[pos]);
            while (pos < n && class_of(text[pos]) == c && text[pos] != QChar('\n'))
                ++pos;
        }
        return pos;
    }
    int prev_word(int pos) const {
        while (pos > 0 && class_of(text[pos - 1]) == CharClass::Space)
            --pos;
        if (pos > 0) {
            CharClass c = class_of(text[pos - 1]);
            while (pos > 0 && class_of(text[pos - 1]) == c && text[pos - 1] != QChar('\n'))
                --pos;
        }
        return pos;
    }
    int line_start(int pos) const {
        int i = text.lastIndexOf(QChar('\n'), pos - 1);
        return pos == 0 ? 0 : i + 1;
    }
    int line_end(int pos) const {
        int i = text.indexOf(QChar('\n'), pos);
        return i < 0 ? int(text.size()) : i;
    }
    int line_index(int pos) const { return int(text.left(pos).count(QChar('\n'))); }

    double x_in_line(int pos) const {
        int ls = line_start(pos);
        return font().metrics.horizontalAdvance(display(text.mid(ls, pos - ls)));
    }
    // The grapheme boundary of the line starting at `ls` nearest to x.
    int pos_in_line(int ls, double x) const {
        int le = line_end(ls);
        QTextLayout layout(display(text.mid(ls, le - ls)), font().font);
        QTextOption opt;
        opt.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(opt);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid())
            return ls;
        return ls + std::clamp(line.xToCursor(x, QTextLine::CursorBetweenCharacters), 0, le - ls);
    }
    int pos_at(Point pt) const {
        Rect inner = layout.inset(0);
        double x = pt.x - (inner.x0 + kPadX) + scroll_x;
        double y = pt.y - (inner.y0 + kPadY) + scroll_y;
        int line = multiline ? std::max(0, int(std::floor(y / line_height()))) : 0;
        int ls = 0;
        for (int i = 0; i < line; ++i) {
            int e = line_end(ls);
            if (e >= text.size()) {
                break;
            }
            ls = e + 1;
        }
        return pos_in_line(ls, x);
    }

    bool has_selection() const { return cursor != anchor; }
    int sel_start() const { return std::min(cursor, anchor); }
    int sel_end() const { return std::max(cursor, anchor); }

    void move_to(int pos, bool extend) {
        cursor = std::clamp(pos, 0, int(text.size()));
        if (!extend)
            anchor = cursor;
    }
    void erase_selection() {
        if (!has_selection())
            return;
        int s = sel_start();
        text.remove(s, sel_end() - s);
        cursor = anchor = s;
    }
    void insert(QString s) {
        s.remove(QChar('\r'));
        if (!multiline)
            s.replace(QChar('\n'), QChar(' '));
        // Control characters other than line feeds and tabs never enter the text.
        QString clean;
        clean.reserve(s.size());
        for (QChar c : s)
            if (c == QChar('\n') || c == QChar('\t') || (c.unicode() >= 0x20 && c.unicode() != 0x7f))
                clean.append(c);
        erase_selection();
        text.insert(cursor, clean);
        cursor += int(clean.size());
        anchor = cursor;
    }

    bool key(const KeyEvent& k);
    bool pointer_press(const PointerPress& p);
    // Scrolls the text so the cursor stays inside the layout rectangle.
    void scroll_into_view();
};

bool TextInput::Impl::key(const KeyEvent& k) {
    if (k.release || !focused)
        return false;
    const Modifiers& m = k.modifiers;
    bool shift = m.shift;
    bool word = m.ctrl || m.alt;
    QClipboard* clip = QGuiApplication::instance() ? QGuiApplication::clipboard() : nullptr;
    auto lower = [&] { return QString::fromUtf8(k.text.c_str()).toLower(); };
    if (m.ctrl && !m.alt && k.key == Key::None) {
        QString t = lower();
        if (t == "a") {
            anchor = 0;
            cursor = int(text.size());
            return true;
        }
        if ((t == "c" || t == "x") && has_selection()) {
            if (kind != TextInput::kPassword && clip)
                clip->setText(text.mid(sel_start(), sel_end() - sel_start()));
            if (t == "x")
                erase_selection();
            return true;
        }
        if (t == "c" || t == "x")
            return true;
        if (t == "v") {
            if (clip)
                insert(clip->text());
            return true;
        }
        return false;
    }
    if (k.key == Key::Insert && (m.shift || m.ctrl)) {
        if (m.shift && clip)
            insert(clip->text());
        else if (m.ctrl && clip && has_selection() && kind != TextInput::kPassword)
            clip->setText(text.mid(sel_start(), sel_end() - sel_start()));
        return true;
    }
    switch (k.key) {
    case Key::ArrowLeft:
        if (has_selection() && !shift)
            move_to(sel_start(), false);
        else
            move_to(word ? prev_word(cursor) : prev_grapheme(cursor), shift);
        return true;
    case Key::ArrowRight:
        if (has_selection() && !shift)
            move_to(sel_end(), false);
        else
            move_to(word ? next_word(cursor) : next_grapheme(cursor), shift);
        return true;
    case Key::Home:
        move_to(m.ctrl ? 0 : line_start(cursor), shift);
        return true;
    case Key::End:
        move_to(m.ctrl ? int(text.size()) : line_end(cursor), shift);
        return true;
    case Key::ArrowUp:
    case Key::ArrowDown: {
        if (!multiline)
            return false;
        int ls = line_start(cursor);
        double x = x_in_line(cursor);
        if (k.key == Key::ArrowUp) {
            if (ls == 0)
                move_to(0, shift);
            else
                move_to(pos_in_line(line_start(ls - 1), x), shift);
        } else {
            int le = line_end(cursor);
            if (le >= text.size())
                move_to(int(text.size()), shift);
            else
                move_to(pos_in_line(le + 1, x), shift);
        }
        return true;
    }
    case Key::Backspace:
        if (!has_selection())
            anchor = word ? prev_word(cursor) : prev_grapheme(cursor);
        erase_selection();
        return true;
    case Key::Delete:
        if (!has_selection())
            anchor = word ? next_word(cursor) : next_grapheme(cursor);
        erase_selection();
        return true;
    case Key::Enter:
        if (multiline && shift) {
            insert(QStringLiteral("\n"));
            return true;
        }
        return false;
    case Key::Tab:
        // A message keeps the tabs typed into it; a one-line field leaves
        // Tab to the window.
        if (multiline && !m.ctrl && !m.meta && !shift) {
            insert(QStringLiteral("\t"));
            return true;
        }
        return false;
    case Key::Escape:
        return false;
    default:
        break;
    }
    if (m.ctrl || m.meta || k.text.empty())
        return false;
    QString t = QString::fromUtf8(k.text.c_str());
    bool printable = std::any_of(
        t.begin(), t.end(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() != 0x7f; });
    if (!printable)
        return false;
    insert(t);
    return true;
}

bool TextInput::Impl::pointer_press(const PointerPress& p) {
    if (p.button != PointerButton::Primary || layout.empty() || !layout.contains(pointer))
        return false;
    focused = true;
    int pos = pos_at(pointer);
    if (p.clicks >= 3) {
        anchor = multiline ? line_start(pos) : 0;
        cursor = multiline ? line_end(pos) : int(text.size());
    } else if (p.clicks == 2) {
        anchor =
            prev_word(pos < text.size() && class_of(text[pos]) == CharClass::Word ? pos + 1 : pos);
        cursor = next_word(anchor);
    } else {
        move_to(pos, false);
        dragging = true;
    }
    preedit.clear();
    return true;
}

TextInput TextInput::local() {
    return TextInput();
}

TextInput::TextInput() : impl_(std::make_unique<Impl>()) {}
TextInput::~TextInput() = default;
TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;

TextInput TextInput::with_id(std::string id) && {
    impl_->id = std::move(id);
    return std::move(*this);
}
TextInput TextInput::with_placeholder(std::string p) && {
    impl_->placeholder = std::move(p);
    return std::move(*this);
}
TextInput TextInput::with_kind(std::uint8_t kind) && {
    impl_->kind = kind;
    return std::move(*this);
}
TextInput TextInput::with_multiline(bool m) && {
    impl_->multiline = m;
    return std::move(*this);
}
TextInput TextInput::with_text_size(double size) && {
    impl_->text_size = size > 0 ? size : 13;
    return std::move(*this);
}

const std::string& TextInput::id() const {
    return impl_->id;
}
const std::string& TextInput::placeholder() const {
    return impl_->placeholder;
}
std::uint8_t TextInput::kind() const {
    return impl_->kind;
}
bool TextInput::multiline() const {
    return impl_->multiline;
}
void TextInput::set_layout(Rect r) {
    if (impl_->layout == r)
        return;
    impl_->layout = r;
    impl_->scroll_into_view();
}
Rect TextInput::layout() const {
    return impl_->layout;
}

void TextInput::Impl::scroll_into_view() {
    if (layout.empty())
        return;
    const FontEntry& fe = font();
    double lh = fe.metrics.height();
    double cx = x_in_line(cursor) + (preedit.isEmpty() ? 0 : fe.metrics.horizontalAdvance(preedit));
    double cy = multiline ? line_index(cursor) * lh : 0;
    double w = std::max(layout.width() - 2 * kPadX, 1.0);
    if (cx - scroll_x > w - 2)
        scroll_x = cx - w + 2;
    if (cx - scroll_x < 0)
        scroll_x = cx;
    scroll_x = std::max(scroll_x, 0.0);
    if (multiline) {
        double h = std::max(layout.height() - 2 * kPadY, lh);
        if (cy + lh - scroll_y > h)
            scroll_y = cy + lh - h;
        if (cy - scroll_y < 0)
            scroll_y = cy;
    } else {
        scroll_y = 0;
    }
}

void TextInput::draw(Frame& f, Rect r) const {
    const Impl& d = *impl_;
    if (r.empty() || !f.visible(r))
        return;
    const Colors& c = f.colors();
    surface::card(f, r, 6, c.raised);
    if (d.focused)
        paint::stroke_round(f, r.inset(0.75), 5.5, 1.5, c.accent);

    const FontEntry& fe = d.font();
    double lh = fe.metrics.height();
    Rect inner{r.x0 + kPadX, r.y0 + kPadY, r.x1 - kPadX, r.y1 - kPadY};
    if (!d.multiline) // centre a single line vertically
        inner = {inner.x0, r.y0 + (r.height() - lh) / 2, inner.x1, r.y0 + (r.height() + lh) / 2};
    double cx =
        d.x_in_line(d.cursor) + (d.preedit.isEmpty() ? 0 : fe.metrics.horizontalAdvance(d.preedit));
    double cy = d.multiline ? d.line_index(d.cursor) * lh : 0;

    f.push_clip({r.x0 + 2, r.y0 + 1, r.x1 - 2, r.y1 - 1});
    QPainter& p = painter_of(f);
    double ox = inner.x0 - d.scroll_x, oy = inner.y0 - d.scroll_y;
    if (d.text.isEmpty() && d.preedit.isEmpty()) {
        f.text().draw_with(f, d.placeholder, {inner.x0, inner.y0}, d.style(),
                           c.muted.with_alpha(160));
    } else {
        // Selection, then text, line by line.
        int ls = 0, line = 0;
        p.setFont(fe.font);
        for (;;) {
            int le = d.line_end(ls);
            double y = oy + line * lh;
            if (y < r.y1 && y + lh > r.y0) {
                if (d.has_selection() && d.sel_start() <= le && d.sel_end() >= ls) {
                    int s = std::max(d.sel_start(), ls), e = std::min(d.sel_end(), le);
                    double sx = fe.metrics.horizontalAdvance(d.display(d.text.mid(ls, s - ls)));
                    double ex = fe.metrics.horizontalAdvance(d.display(d.text.mid(ls, e - ls)));
                    if (d.sel_end() > le && le < d.text.size())
                        ex += fe.metrics.horizontalAdvance(QChar(' '));
                    paint::fill_rect(f, {ox + sx, y, ox + ex, y + lh},
                                     c.accent.with_alpha(d.focused ? 90 : 50));
                }
                QString shown = d.display(d.text.mid(ls, le - ls));
                if (!d.preedit.isEmpty() && d.cursor >= ls && d.cursor <= le) {
                    int at = d.cursor - ls;
                    QString before = shown.left(at);
                    double bx = fe.metrics.horizontalAdvance(before);
                    double pw = fe.metrics.horizontalAdvance(d.preedit);
                    p.setPen(to_qcolor(c.primary));
                    p.drawText(QPointF(ox, y + fe.metrics.ascent()), before);
                    p.drawText(QPointF(ox + bx, y + fe.metrics.ascent()), d.preedit);
                    p.drawText(QPointF(ox + bx + pw, y + fe.metrics.ascent()), shown.mid(at));
                    paint::fill_rect(f, {ox + bx, y + lh - 1.5, ox + bx + pw, y + lh - 0.5},
                                     c.primary);
                } else {
                    p.setPen(to_qcolor(c.primary));
                    p.drawText(QPointF(ox, y + fe.metrics.ascent()), shown);
                }
            }
            if (le >= d.text.size())
                break;
            ls = le + 1;
            ++line;
        }
        p.setPen(Qt::NoPen);
    }
    if (d.focused) {
        double x = ox + cx;
        if (!d.preedit.isEmpty())
            x = ox + d.x_in_line(d.cursor) +
                fe.metrics.horizontalAdvance(
                    d.preedit.left(std::clamp(d.preedit_cursor, 0, int(d.preedit.size()))));
        double y = oy + cy;
        paint::fill_rect(f, {x, y + 1, x + 1.5, y + lh - 1}, c.accent);
    }
    f.pop_clip();
}

bool TextInput::handle_event(const Event& event) {
    bool changed = handle(event);
    if (changed)
        impl_->scroll_into_view();
    return changed;
}

bool TextInput::handle(const Event& event) {
    Impl& d = *impl_;
    if (const auto* m = std::get_if<PointerMove>(&event)) {
        d.pointer = {m->x, m->y};
        if (d.dragging && d.focused) {
            d.move_to(d.pos_at(d.pointer), true);
            return true;
        }
        return false;
    }
    if (const auto* p = std::get_if<PointerPress>(&event))
        return d.pointer_press(*p);
    if (std::holds_alternative<PointerRelease>(event)) {
        bool was = d.dragging;
        d.dragging = false;
        return was;
    }
    if (const auto* k = std::get_if<KeyEvent>(&event))
        return d.key(*k);
    if (const auto* pe = std::get_if<ImePreedit>(&event)) {
        if (!d.focused)
            return false;
        d.preedit = to_qstring(pe->text);
        d.preedit_cursor = pe->cursor;
        return true;
    }
    if (const auto* ic = std::get_if<ImeCommit>(&event)) {
        if (!d.focused)
            return false;
        d.preedit.clear();
        d.insert(to_qstring(ic->text));
        return true;
    }
    return false;
}

bool TextInput::perform_action(const AccessAction& a) {
    bool done = perform(a);
    if (done)
        impl_->scroll_into_view();
    return done;
}

bool TextInput::perform(const AccessAction& a) {
    Impl& d = *impl_;
    switch (a.kind) {
    case AccessActionKind::Default:
    case AccessActionKind::Focus:
    case AccessActionKind::Press:
        focus();
        return true;
    case AccessActionKind::Blur:
        blur();
        return true;
    case AccessActionKind::SetValue:
        set_text(a.value);
        return true;
    case AccessActionKind::ReplaceSelection:
        d.insert(to_qstring(a.value));
        return true;
    case AccessActionKind::SelectAll:
        select_all();
        return true;
    }
    return false;
}

std::string TextInput::text() const {
    return to_std(impl_->text);
}

void TextInput::set_text(std::string_view text) {
    Impl& d = *impl_;
    d.text.clear();
    d.cursor = d.anchor = 0;
    d.preedit.clear();
    d.insert(to_qstring(text));
    d.scroll_x = d.scroll_y = 0;
    d.scroll_into_view();
}

bool TextInput::focused() const {
    return impl_->focused;
}
void TextInput::focus() {
    impl_->focused = true;
}
void TextInput::blur() {
    impl_->focused = false;
    impl_->dragging = false;
    impl_->preedit.clear();
}

std::size_t TextInput::cursor() const {
    return std::size_t(impl_->text.left(impl_->cursor).toUtf8().size());
}
std::size_t TextInput::anchor() const {
    return std::size_t(impl_->text.left(impl_->anchor).toUtf8().size());
}
std::string TextInput::selected_text() const {
    const Impl& d = *impl_;
    return to_std(d.text.mid(d.sel_start(), d.sel_end() - d.sel_start()));
}
void TextInput::select_all() {
    impl_->anchor = 0;
    impl_->cursor = int(impl_->text.size());
}
std::string TextInput::preedit() const {
    return to_std(impl_->preedit);
}

AccessNode TextInput::access_node(std::string label) const {
    AccessNode n;
    n.id = impl_->id;
    n.role = AccessRole::TextField;
    n.label = std::move(label);
    n.description = impl_->placeholder;
    n.value = impl_->kind == TextInput::kPassword ? std::string() : text();
    n.rect = impl_->layout;
    n.focused = impl_->focused;
    return n;
}

} // namespace vesk_ui
