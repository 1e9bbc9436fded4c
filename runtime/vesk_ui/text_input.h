#pragma once
// An editable text field. The application draws it where its layout puts it
// (draw), tells it that rectangle afterwards (set_layout: pointer presses and
// scrolling follow it) and passes it events (handle_event); focus is set by
// the application. Single-line by default; with multi-line
// enabled Shift+Enter inserts a line break (plain Enter is left to the
// application); its lines wrap at the field's width and the wheel scrolls
// them. Every edit can be undone (Ctrl+Z) and redone (Ctrl+Shift+Z, Ctrl+Y);
// typing and erasing go back a word at a time. No length limit.
//
// Kinds are hints (kText … kFilePath); a password is shown as dots and never
// copied.

#include "vesk_ui/access.h"
#include "vesk_ui/event.h"
#include "vesk_ui/geometry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vesk_ui {

class Frame;

class TextInput {
public:
    struct Impl;

    static constexpr std::uint8_t kText = 0;
    static constexpr std::uint8_t kName = 1; // a name or identifier
    static constexpr std::uint8_t kEmail = 2;
    static constexpr std::uint8_t kNumber = 3;
    static constexpr std::uint8_t kPassword = 4;
    static constexpr std::uint8_t kSearch = 5;
    static constexpr std::uint8_t kFilePath = 6;

    // A field whose state lives in this object.
    static TextInput local();
    TextInput with_id(std::string id) &&;
    TextInput with_placeholder(std::string placeholder) &&;
    TextInput with_kind(std::uint8_t kind) &&;
    TextInput with_multiline(bool multiline) &&;
    TextInput with_text_size(double size) &&;
    // Multi-line fields: the first line is marked (a message's summary), and
    // its length in columns is shown once it passes `soft`, stronger past
    // `hard`. Lines then wrap short of a gutter that holds the count.
    TextInput with_first_line_limits(int soft, int hard) &&;

    TextInput();
    ~TextInput();
    TextInput(TextInput&&) noexcept;
    TextInput& operator=(TextInput&&) noexcept;
    TextInput(const TextInput&) = delete;
    TextInput& operator=(const TextInput&) = delete;

    const std::string& id() const;
    const std::string& placeholder() const;
    std::uint8_t kind() const;
    bool multiline() const;

    // The rectangle the field occupies (an empty rect hides it: it ignores
    // pointer presses). Keeps the cursor in view within it.
    void set_layout(Rect rect);
    Rect layout() const;
    // The number of drawn rows the text takes in a field `field_width` wide
    // (its lines wrapped; at least 1).
    std::size_t row_count(double field_width) const;
    // Draws the field into `rect`; changes nothing.
    void draw(Frame& frame, Rect rect) const;

    // True when the event changed the field or was consumed by it. Key events
    // are only taken while focused; releases are never taken.
    bool handle_event(const Event& event);
    // Accessibility actions: focus, press and default focus; set_value,
    // replace_selection, select_all, blur.
    bool perform_action(const AccessAction& action);

    std::string text() const;
    void set_text(std::string_view text); // cursor to the end, selection cleared
    void clear() { set_text(""); }
    // Empties the field, overwriting its text and edit history first (for
    // secrets; a password field keeps no history anyway).
    void wipe();

    bool focused() const;
    void focus();
    void blur();

    // Cursor and selection anchor as byte offsets into text().
    std::size_t cursor() const;
    std::size_t anchor() const;
    std::string selected_text() const;
    void select_all();
    // The composition text of an input method in progress ("" when none).
    std::string preedit() const;

    // An accessibility node for the field (role text field, value = text).
    AccessNode access_node(std::string label) const;

private:
    bool handle(const Event& event);
    bool perform(const AccessAction& action);
    std::unique_ptr<Impl> impl_;
};

} // namespace vesk_ui
