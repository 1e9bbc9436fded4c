#pragma once
// The screens of the window, one row each. A screen is a row here and a file
// of its own that defines its two functions: the tabs, their keys, the
// start-up choice, drawing and the accessibility tree all come from this
// table.

#include "vesk_ui/access.h"
#include "vesk_ui/frame.h"
#include "vesk_ui/geometry.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace git_client {

struct WindowState;
struct DrawOutput;

enum class Screen : std::uint8_t { Changes, History, Branches };

// Draws the screen into `content` from the window state (changing nothing)
// and adds its controls and scroll areas to `out`.
using DrawScreen = void (*)(vesk_ui::Frame& frame, const WindowState& state, vesk_ui::Rect content,
                            DrawOutput& out);
// Adds the screen's content that is not a control (texts, lists) to the
// accessibility tree; its controls come from the regions of the last draw.
using DescribeScreen = void (*)(const WindowState& state, std::vector<vesk_ui::AccessNode>& nodes);

struct ScreenRow {
    Screen id;
    std::string_view label;     // the tab's label
    std::string_view key;       // the key that shows the screen
    std::string_view access_id; // the accessibility id of its tab
    std::string_view start_as;  // the GIT_CLIENT_SCREEN value that starts on it
    // Whether the repository navigation sits beside the content (and over it
    // in a narrow window); otherwise the screen uses the whole width.
    bool has_navigation;
    DrawScreen draw;
    DescribeScreen describe;
};

void draw_changes_screen(vesk_ui::Frame&, const WindowState&, vesk_ui::Rect, DrawOutput&);
void describe_changes_screen(const WindowState&, std::vector<vesk_ui::AccessNode>&);
void draw_history_screen(vesk_ui::Frame&, const WindowState&, vesk_ui::Rect, DrawOutput&);
void describe_history_screen(const WindowState&, std::vector<vesk_ui::AccessNode>&);
void draw_branches_screen(vesk_ui::Frame&, const WindowState&, vesk_ui::Rect, DrawOutput&);
void describe_branches_screen(const WindowState&, std::vector<vesk_ui::AccessNode>&);

inline constexpr std::array kScreens{
    ScreenRow{Screen::Changes, "Changes", "1", "git.screen.changes", "changes", true,
              draw_changes_screen, describe_changes_screen},
    ScreenRow{Screen::History, "History", "2", "git.screen.history", "history", true,
              draw_history_screen, describe_history_screen},
    ScreenRow{Screen::Branches, "Branches & Remotes", "3", "git.screen.branches", "panels", false,
              draw_branches_screen, describe_branches_screen},
};

// The row of screen S; a screen without a row does not compile.
template <Screen S> consteval const ScreenRow& row_of() {
    for (const ScreenRow& row : kScreens)
        if (row.id == S)
            return row;
    throw "every screen needs a row in kScreens";
}

// The switch names every screen, so the compiler (-Wswitch) refuses a screen
// added to the enumeration without a case here.
constexpr const ScreenRow& screen_row(Screen screen) {
    switch (screen) {
    case Screen::Changes:
        return row_of<Screen::Changes>();
    case Screen::History:
        return row_of<Screen::History>();
    case Screen::Branches:
        break;
    }
    return row_of<Screen::Branches>();
}

} // namespace git_client
