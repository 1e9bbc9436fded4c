/*
 * Builds and runs the window's context menu. items_for turns the control under the pointer, or the
 * one focused from the keyboard, into MenuItems whose commands are mostly those of controls in the
 * last DrawOutput, so the menu offers only what was drawn. Menus open either at the pointer or
 * below a control, and take keys, presses and hovering. choose_menu_item sends an item's command
 * through dispatch. The menu stays open when dispatch arms that command, and its label then shows
 * the armed prompt. draw_context_menu lays out the box and records its rectangles in the
 * DrawOutput, which menu_press and menu_hover read back on later events.
 */
#include "app/window/context_menu.h"

#include "app/screens/diff_view.h"
#include "app/screens/metrics.h"
#include "app/window/commit_view.h"
#include "app/window/dispatch.h"
#include "app/window/window_ops.h"
#include "repository/text.h"

#include "vesk_ui/paint.h"
#include "vesk_ui/surface.h"
#include "vesk_ui/text.h"

#include <algorithm>
#include <type_traits>

namespace git_client {

namespace {

using vesk_ui::Point;
using vesk_ui::Rect;

// Point size of every item label.
constexpr double kTextSize = 13;
constexpr double kItemPad = 10;  // either side of a label
constexpr double kMenuInset = 4; // between the menu's edge and its items
// The menu is never narrower than this, however short its labels.
constexpr double kMinWidth = 170;
// Gap kept between the menu and the window's edges when it is turned to fit.
constexpr double kWindowMargin = 4;

MenuItem copy_path(const std::string& path) {
    // The display form names the item and its prompt, while the command keeps the raw path.
    const std::string shown = display_path(path);
    return {"Copy path", "git.menu.copy-path:" + shown, "Copy path of " + shown,
            command::CopyPath{path}};
}

const Region* drawn_region(const DrawOutput& drawn, const Command& command) {
    // Finds the first drawn region whose command equals `command`; null when that control was not
    // drawn.
    for (const Region& region : drawn.regions)
        if (region.command == command)
            return &region;
    return nullptr;
}

std::vector<MenuItem> file_items(const WindowState& state, ChangeArea area,
                                 const std::string& path) {
    std::vector<MenuItem> items;
    auto index = find_change(state, area, path);
    // A path not in the area's change list gets no items, so no menu opens.
    if (!index)
        return items;
    const std::string shown = display_path(path);
    const bool conflict = change_list(state, area)[*index].kind == ChangeKind::Conflicted;
    // All three labels carry the same StageFile command; only the text differs, by area and by
    // whether the file is conflicted.
    if (area == ChangeArea::Staged)
        items.push_back({"Unstage", "git.menu.unstage:" + shown, "Unstage the file " + shown,
                         command::StageFile{area, path}});
    else if (conflict)
        items.push_back({"Mark resolved", "git.menu.resolve:" + shown,
                         "Mark the file " + shown + " resolved", command::StageFile{area, path}});
    else
        items.push_back({"Stage", "git.menu.stage:" + shown, "Stage the file " + shown,
                         command::StageFile{area, path}});
    // Discarding acts only while the file's diff is the one known now.
    const FileDiff* diff = find_diff(state.diffs, path, area == ChangeArea::Staged);
    // The discard command carries the diff's digest, so it is tied to the diff known when the menu
    // was built.
    if (state.repository_path && diff && file_discardable(*diff, area))
        items.push_back({"Discard changes", "git.menu.discard:" + shown,
                         "Discard the changes of " + shown,
                         command::DiscardFile{area, path, diff->digest}});
    items.push_back(copy_path(path));
    return items;
}

// Whether `command` is a control of hunk `hunk` of `path`.
bool of_hunk(const Command& command, const std::string& path, std::size_t hunk) {
    // Only the four hunk and line commands carry a path and a hunk index; every other command is
    // not of a hunk.
    return std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::StageHunk> ||
                          std::is_same_v<C, command::DiscardHunk> ||
                          std::is_same_v<C, command::StageLines> ||
                          std::is_same_v<C, command::DiscardLines>)
                return c.path == path && c.hunk == hunk;
            else
                return false;
        },
        command);
}

// The hunk controls drawn for hunk `hunk` of `path`, and its file's path.
// Where the hunk's rows are drawn without its buttons (the split layout, or
// its header scrolled away), `rows` — the hunk as those rows show it — offers
// staging it, and discarding it from the work tree.
std::vector<MenuItem> hunk_items(const DrawOutput& drawn, const std::string& path, bool staged,
                                 std::size_t hunk, const command::StageHunk* rows = nullptr) {
    std::vector<MenuItem> items;
    const std::string shown = display_path(path);
    // Hunks are numbered from one in prompts and from zero in item ids: index 2 gives "hunk 3 of
    // …" and an id starting "2:".
    const std::string which = "hunk " + std::to_string(hunk + 1) + " of " + shown;
    const std::string key = std::to_string(hunk) + ":" + shown;
    // Any control of the hunk counts as drawn, including line controls, so the fallback below is
    // used only when none of them is on screen.
    const bool buttons = std::any_of(drawn.regions.begin(), drawn.regions.end(),
                                     [&](const Region& r) { return of_hunk(r.command, path, hunk); });
    auto stage = [&](const command::StageHunk& c) {
        items.push_back({staged ? "Unstage hunk" : "Stage hunk", "git.menu.stage-hunk:" + key,
                         (staged ? "Unstage " : "Stage ") + which, c});
    };
    auto discard = [&](const command::DiscardHunk& c) {
        items.push_back({"Discard hunk", "git.menu.discard-hunk:" + key, "Discard " + which, c});
    };
    if (!buttons && rows) {
        stage(*rows);
        // The fallback offers discarding only for unstaged hunks, using the `shown` value that
        // `rows` carries.
        if (!staged)
            discard(command::DiscardHunk{path, hunk, rows->shown});
    }
    // The drawn staging controls must match the staged side as well as the path and hunk.
    for (const Region& region : drawn.regions)
        if (const auto* c = std::get_if<command::StageHunk>(&region.command);
            c && c->path == path && c->staged == staged && c->hunk == hunk)
            stage(*c);
    for (const Region& region : drawn.regions)
        if (const auto* c = std::get_if<command::DiscardHunk>(&region.command);
            c && !staged && c->path == path && c->hunk == hunk)
            discard(*c);
    // The copy item comes last, after the hunk actions.
    items.push_back(copy_path(path));
    return items;
}

// The controls drawn for branch `name`, in the order they act least to most.
std::vector<MenuItem> branch_items(const DrawOutput& drawn, const std::string& name) {
    std::vector<MenuItem> items;
    // Each branch action is offered only if its control was drawn, so an action the view did not
    // show is left out of the menu.
    auto offer = [&](const Command& command, const char* label, const char* id, const char* verb) {
        if (drawn_region(drawn, command))
            items.push_back({label, std::string("git.menu.") + id + ":" + name,
                             std::string(verb) + " the branch " + name, command});
    };
    offer(command::CheckoutBranch{name}, "Check out", "checkout", "Check out");
    offer(command::StartRename{name}, "Rename", "rename", "Rename");
    offer(command::DeleteBranch{name}, "Delete", "delete", "Delete");
    return items;
}

MenuItem copy_commit_id(const std::string& id) {
    return {"Copy commit id", "git.menu.copy-commit-id:" + id,
            "Copy commit id of " + id.substr(0, 7), command::CopyCommitId{id}};
}

std::vector<MenuItem> items_for(const WindowState& state, const DrawOutput& drawn,
                                const Command& under) {
    using Items = std::vector<MenuItem>;
    // Any command without a case here gives an empty list, and no menu opens.
    return std::visit(
        Overloaded{
            [&](const command::SelectChange& c) { return file_items(state, c.area, c.path); },
            [&](const command::StageFile& c) { return file_items(state, c.area, c.path); },
            [&](const command::DiscardFile& c) { return file_items(state, c.area, c.path); },
            [&](const command::StageHunk& c) {
                // Only a StageHunk passes itself as `rows`, so only it can offer the hunk from its
                // rows when no buttons are drawn.
                return hunk_items(drawn, c.path, c.staged, c.hunk, &c);
            },
            [&](const command::DiscardHunk& c) { return hunk_items(drawn, c.path, false, c.hunk); },
            [&](const command::PickLine& c) { return hunk_items(drawn, c.path, c.staged, c.hunk); },
            [&](const command::StageLines& c) {
                return hunk_items(drawn, c.path, c.staged, c.hunk);
            },
            [&](const command::DiscardLines& c) {
                return hunk_items(drawn, c.path, false, c.hunk);
            },
            [&](const command::SelectCommit& c) { return Items{copy_commit_id(c.id)}; },
            [&](const command::SelectCommitFile& c) {
                return Items{copy_commit_id(c.id), copy_path(c.path)};
            },
            [&](const command::CheckoutBranch& c) { return branch_items(drawn, c.name); },
            [&](const command::StartRename& c) { return branch_items(drawn, c.name); },
            [&](const command::DeleteBranch& c) { return branch_items(drawn, c.name); },
            [&](const auto&) { return Items{}; },
        },
        under);
}

// The menu opened from the keyboard for the control showing `command`, below it.
std::optional<ContextMenu> menu_below(const WindowState& state, const DrawOutput& drawn,
                                      const Command& command) {
    const Region* region = drawn_region(drawn, command);
    if (!region)
        return std::nullopt;
    // The menu's corner is 16 units right of the control's left edge, at its bottom edge.
    return context_menu_for(state, drawn, command, {region->rect.x0 + 16, region->rect.y1});
}

bool armed_item(const WindowState& state, const MenuItem& item) {
    // An item is armed when the pending armed command equals its command; its label then becomes
    // the armed prompt.
    return state.armed && state.armed->command == item.command;
}

} // namespace

std::optional<ContextMenu> context_menu_for(const WindowState& state, const DrawOutput& drawn,
                                            const Command& under, Point at) {
    std::vector<MenuItem> items = items_for(state, drawn, under);
    if (items.empty())
        return std::nullopt;
    // The first item starts as the current one.
    return ContextMenu{at, std::move(items), 0};
}

void open_menu_at_pointer(WindowState& state, const DrawOutput& drawn) {
    // Any open menu and any armed command are cleared before a new menu is chosen, including when
    // no menu results.
    state.menu.reset();
    state.armed.reset();
    if (state.no_repository)
        return;
    // The control under the pointer takes precedence; the menu areas are tried only if it yields
    // no menu.
    if (const Region* region = drawn.region_at(state.pointer))
        state.menu = context_menu_for(state, drawn, region->command, state.pointer);
    for (const Region& area : drawn.menu_areas)
        if (!state.menu && area.rect.contains(state.pointer))
            state.menu = context_menu_for(state, drawn, area.command, state.pointer);
}

bool open_menu_from_keys(WindowState& state, const DrawOutput& drawn) {
    std::optional<ContextMenu> menu;
    // Tried in order: the focused control, then the selected change on the Changes screen, then
    // the selected commit on the History screen.
    if (state.key_focus)
        menu = menu_below(state, drawn, *state.key_focus);
    if (!menu && state.screen == Screen::Changes)
        if (const StatusEntry* entry = selected_change(state))
            menu =
                menu_below(state, drawn, command::SelectChange{state.selection->area, entry->path});
    if (!menu && state.screen == Screen::History)
        if (const HistoryEntry* entry = selected_commit(state))
            menu = menu_below(state, drawn, command::SelectCommit{entry->id});
    // When nothing yields a menu, the state is left as it was and the key is reported as unused.
    if (!menu)
        return false;
    state.armed.reset();
    state.menu = std::move(menu);
    return true;
}

bool is_menu_key(const vesk_ui::KeyEvent& key) {
    const auto& m = key.modifiers;
    // Ctrl, Alt or Meta with the key means it is not the menu key.
    if (m.ctrl || m.alt || m.meta)
        return false;
    return key.key == vesk_ui::Key::Menu || (key.key == vesk_ui::Key::F10 && m.shift);
}

void menu_key(WindowState& state, vesk_ui::ActionHost* actions, const vesk_ui::KeyEvent& key) {
    using vesk_ui::Key;
    // Assumes a menu is open with at least one item; context_menu_for never makes an empty one.
    ContextMenu& menu = *state.menu;
    const std::size_t n = menu.items.size();
    switch (key.key) {
    case Key::ArrowDown:
        menu.current = (menu.current + 1) % n;
        break;
    case Key::ArrowUp:
        // Adding n before subtracting avoids wrapping below zero: with 3 items, Up from 0 gives (0
        // + 3 − 1) % 3 = 2.
        menu.current = (menu.current + n - 1) % n;
        break;
    case Key::Home:
        menu.current = 0;
        break;
    case Key::End:
        menu.current = n - 1;
        break;
    case Key::Enter:
    case Key::Space:
        choose_menu_item(state, actions, menu.current);
        break;
    case Key::Escape:
    // The menu key closes a menu that is already open.
    case Key::Menu:
        state.menu.reset();
        state.armed.reset();
        break;
    default:
        break;
    }
}

void menu_press(WindowState& state, const DrawOutput& drawn, vesk_ui::ActionHost* actions) {
    // The item rectangles are the ones recorded by the last draw_context_menu.
    for (std::size_t i = 0; i < drawn.menu_items.size(); ++i)
        if (drawn.menu_items[i].contains(state.pointer)) {
            choose_menu_item(state, actions, i);
            return;
        }
    // A press inside the menu but between items, such as in its inset, leaves it open.
    if (drawn.menu.contains(state.pointer))
        return;
    state.menu.reset();
    state.armed.reset();
}

void menu_hover(WindowState& state, const DrawOutput& drawn) {
    for (std::size_t i = 0; i < drawn.menu_items.size(); ++i)
        if (drawn.menu_items[i].contains(state.pointer) && i < state.menu->items.size())
            state.menu->current = i;
}

void choose_menu_item(WindowState& state, vesk_ui::ActionHost* actions, std::size_t index) {
    if (!state.menu || index >= state.menu->items.size())
        return;
    state.menu->current = index;
    // The command is held by value because dispatch gets the whole state and may replace the menu.
    const Command command = state.menu->items[index].command;
    dispatch(state, actions, command);
    // When dispatch armed this same command, the menu stays open so the armed prompt can be
    // confirmed with a second choice.
    if (!(state.armed && state.armed->command == command))
        state.menu.reset();
}

void draw_context_menu(vesk_ui::Frame& frame, const WindowState& state, vesk_ui::Size size,
                       DrawOutput& out) {
    if (!state.menu)
        return;
    const auto& colors = frame.colors();
    auto& text = frame.text();
    const ContextMenu& menu = *state.menu;
    auto label_of = [&](const MenuItem& item) {
        return armed_item(state, item) ? state.armed->prompt : item.label;
    };
    const double line = lh(text, kTextSize, 0);
    // Each row is the label's line height plus 12 units of padding.
    const double row = line + 12;
    double width = kMinWidth;
    for (const MenuItem& item : menu.items)
        width = std::max(width, text.measure_weighted(label_of(item), kTextSize, 0).width +
                                    2 * (kItemPad + kMenuInset));
    const double height = row * double(menu.items.size()) + 2 * kMenuInset;
    // It opens to the right of and below its corner, and turns where the
    // window ends.
    double x = menu.at.x, y = menu.at.y;
    // For example, with a window 800 wide, a corner at x = 700 and a width of 170, 870 exceeds
    // 796, so x becomes max(4, 530) = 530.
    if (x + width > size.width - kWindowMargin)
        x = std::max(kWindowMargin, x - width);
    if (y + height > size.height - kWindowMargin)
        y = std::max(kWindowMargin, y - height);
    const Rect box{x, y, x + width, y + height};
    // A rounded fill in the background color, 3 units larger than the card, is painted first and
    // separates the card from what is under it.
    vesk_ui::paint::fill_round(frame, box.inset(-3), 11, colors.background);
    vesk_ui::surface::card(frame, box, 8, colors.panel);
    out.menu = box;
    // The item rectangles are rebuilt each frame in item order, so index i matches menu.items[i]
    // for presses and hovering.
    out.menu_items.clear();
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const MenuItem& item = menu.items[i];
        const Rect r{x + kMenuInset, y + kMenuInset + row * double(i), x + width - kMenuInset,
                     y + kMenuInset + row * double(i + 1)};
        const bool armed = armed_item(state, item);
        // An armed item is painted in the danger colors and a heavier weight, and this takes
        // precedence over the current-item highlight.
        if (armed)
            vesk_ui::paint::fill_round(frame, r, 5, colors.danger.fill);
        else if (i == menu.current)
            vesk_ui::paint::fill_round(frame, r, 5, colors.selected());
        text.draw_text_weighted(frame, label_of(item), {r.x0 + kItemPad, r.y0 + (row - line) / 2},
                                kTextSize, armed ? 1 : 0,
                                armed ? colors.danger.text : colors.primary);
        out.menu_items.push_back(r);
    }
}

} // namespace git_client
