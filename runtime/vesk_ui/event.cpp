/*
 * Maps Key values to names and back through one shared table, so both directions agree; parsing
 * also accepts a few short aliases.
 */
#include "vesk_ui/event.h"

#include <array>
#include <string_view>
#include <utility>

namespace vesk_ui {

namespace {

// The declared size 29 equals the listed entries, so adding a key means raising it; otherwise the
// extra slots would hold null names.
constexpr std::array<std::pair<Key, const char*>, 29> kNames{{
    {Key::Enter, "Enter"},       {Key::Escape, "Escape"},       {Key::ArrowUp, "ArrowUp"},
    {Key::ArrowDown, "ArrowDown"}, {Key::ArrowLeft, "ArrowLeft"}, {Key::ArrowRight, "ArrowRight"},
    {Key::Home, "Home"},         {Key::End, "End"},             {Key::PageUp, "PageUp"},
    {Key::PageDown, "PageDown"}, {Key::Backspace, "Backspace"}, {Key::Delete, "Delete"},
    {Key::Tab, "Tab"},           {Key::Space, "Space"},         {Key::Insert, "Insert"},
    {Key::F1, "F1"},             {Key::F2, "F2"},               {Key::F3, "F3"},
    {Key::F4, "F4"},             {Key::F5, "F5"},               {Key::F6, "F6"},
    {Key::F7, "F7"},             {Key::F8, "F8"},               {Key::F9, "F9"},
    {Key::F10, "F10"},           {Key::F11, "F11"},             {Key::F12, "F12"},
    {Key::Menu, "Menu"},
    {Key::Other, "Other"},
}};

} // namespace

// Keys missing from the table, such as Key::None, give an empty string, never null.
const char* key_name(Key key) {
    for (const auto& [k, n] : kNames)
        if (k == key)
            return n;
    return "";
}

// Matching is case-sensitive: "enter" gives Key::None, while "Enter" and the alias "Return" both
// give Key::Enter.
Key key_from_name(std::string_view name) {
    for (const auto& [k, n] : kNames)
        if (name == n)
            return k;
    // Common aliases.
    if (name == "Return")
        return Key::Enter;
    if (name == "Esc")
        return Key::Escape;
    if (name == "Up")
        return Key::ArrowUp;
    if (name == "Down")
        return Key::ArrowDown;
    if (name == "Left")
        return Key::ArrowLeft;
    if (name == "Right")
        return Key::ArrowRight;
    return Key::None;
}

} // namespace vesk_ui
