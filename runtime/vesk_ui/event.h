#pragma once
// Input events delivered to the application. Positions are device-independent
// pixels (the window divides device positions by the display scale).

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vesk_ui {

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle };

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool meta = false;
    bool operator==(const Modifiers&) const = default;
};

struct PointerMove {
    double x = 0;
    double y = 0;
};

// A press acts at the position of the last PointerMove; the window always
// sends a move first when the pointer position changed.
struct PointerPress {
    PointerButton button = PointerButton::Primary;
    int clicks = 1; // 2 for a double click, 3 for a triple click
    Modifiers modifiers; // held at the press (Shift+click extends a selection)
};

struct PointerRelease {
    PointerButton button = PointerButton::Primary;
};

// Positive dy scrolls content up (wheel away from the user). Pixel deltas are
// device pixels; line deltas count lines (the receiver picks a line height).
struct Scroll {
    double dx = 0;
    double dy = 0;
    bool lines = false;
};

enum class Key : std::uint8_t {
    None, // a key event carrying only text
    Enter,
    Escape,
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Home,
    End,
    PageUp,
    PageDown,
    Backspace,
    Delete,
    Tab,
    Space,
    Insert,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Menu, // the context-menu key
    Other,
};

struct KeyEvent {
    Key key = Key::None;
    std::string text; // the characters the key produces ("a", "A", "1"), may be empty
    Modifiers modifiers;
    // The one flag that makes the application ignore a key event. Auto-repeat
    // presses are not releases and are delivered with `repeat` set.
    bool release = false;
    bool repeat = false;
};

// Input-method composition in progress (shown, not yet part of the text).
struct ImePreedit {
    std::string text;
    int cursor = 0; // in characters within `text`
};

struct ImeCommit {
    std::string text;
};

struct FocusGained {};
struct FocusLost {};

struct WindowResized {
    double width = 0;
    double height = 0;
};

// Files or folders dropped on the window (local paths, in the order given;
// the pointer position arrives as a PointerMove first).
struct FilesDropped {
    std::vector<std::string> paths;
};

using Event = std::variant<PointerMove, PointerPress, PointerRelease, Scroll, KeyEvent, ImePreedit,
                           ImeCommit, FocusGained, FocusLost, WindowResized, FilesDropped>;

// The key name used on the automation channel and in diagnostics ("Enter",
// "ArrowUp", "F5"); "" for Key::None.
const char* key_name(Key key);
// The inverse of key_name; Key::None for an unknown name.
Key key_from_name(std::string_view name);

} // namespace vesk_ui
