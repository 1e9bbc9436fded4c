/*
 * Keeps a pick of changed lines within one hunk of the selected change's diff, and turns it into a
 * StageLines command. Each action checks the pick against the diff on show through
 * current_line_pick, which treats it as absent when the file, staged side, hunk index or hunk
 * digest no longer match. Picked lines are indices into the diff's whole line list, kept in
 * ascending order, with an anchor where a range starts and a cursor where it ends.
 * stage_picked_lines converts them to offsets from the hunk's first line.
 */
#include "app/window/line_pick.h"

#include "app/window/window_ops.h"

#include <algorithm>

namespace git_client {

namespace {

bool is_changed(const DiffLine& line) {
    return line.kind == DiffLineKind::Added || line.kind == DiffLineKind::Removed;
}

// The changed lines of the hunk between two of its lines, both included.
std::vector<std::size_t> changed_between(const FileDiff& diff, std::size_t a, std::size_t b) {
    std::vector<std::size_t> out;
    // Works in either direction: a=12 with b=8 yields the changed lines among 8 to 12, and the
    // bound also stops at the end of the diff's lines.
    for (std::size_t i = std::min(a, b); i <= std::max(a, b) && i < diff.lines.size(); ++i)
        if (is_changed(diff.lines[i]))
            out.push_back(i);
    return out;
}

bool fits(const FileDiff& diff, std::size_t hunk, std::size_t line) {
    // The hunk's first_line never fits, and neither does end_line or anything past it; only
    // changed lines strictly between them do.
    return hunk < diff.hunks.size() && line > diff.hunks[hunk].first_line &&
           line < diff.hunks[hunk].end_line && is_changed(diff.lines[line]);
}

} // namespace

const FileDiff* diff_on_show(const WindowState& state) {
    const StatusEntry* entry = selected_change(state);
    if (!entry)
        return nullptr;
    // The staged side of the selection chooses which of the file's two diffs is shown.
    return find_diff(state.diffs, entry->path, state.selection->area == ChangeArea::Staged);
}

const LinePick* current_line_pick(const WindowState& state) {
    if (!state.line_pick)
        return nullptr;
    const LinePick& pick = *state.line_pick;
    const FileDiff* diff = diff_on_show(state);
    // A different hunk digest means the hunk's content changed since the pick was made, so its
    // line indices no longer apply.
    if (!diff || diff->path != pick.path ||
        (state.selection->area == ChangeArea::Staged) != pick.staged ||
        pick.hunk >= diff->hunks.size() || diff->hunks[pick.hunk].digest != pick.shown)
        return nullptr;
    return &pick;
}

void pick_line(WindowState& state, const command::PickLine& line, vesk_ui::Modifiers modifiers) {
    const FileDiff* diff = diff_on_show(state);
    // The press must name the diff on show, a changed line inside the hunk and the same hunk
    // digest; anything else is ignored.
    if (!diff || diff->path != line.path || !fits(*diff, line.hunk, line.line) ||
        diff->hunks[line.hunk].digest != line.shown)
        return;
    const LinePick* current = current_line_pick(state);
    const bool same_hunk = current && current->hunk == line.hunk;
    if (same_hunk && modifiers.shift) {
        state.line_pick->lines = changed_between(*diff, current->anchor, line.line);
        state.line_pick->cursor = line.line;
        return;
    }
    if (same_hunk && modifiers.ctrl) {
        auto& lines = state.line_pick->lines;
        // A binary search keeps the lines sorted: Ctrl on a picked line removes it, otherwise the
        // line is inserted in order.
        auto at = std::lower_bound(lines.begin(), lines.end(), line.line);
        if (at != lines.end() && *at == line.line)
            lines.erase(at);
        else
            lines.insert(at, line.line);
        // Anchor and cursor both move to the toggled line, so a later Shift range starts there.
        state.line_pick->anchor = state.line_pick->cursor = line.line;
        // Removing the last picked line ends the pick rather than leaving an empty one.
        if (lines.empty())
            state.line_pick.reset();
        return;
    }
    // A plain press on the only picked line takes the pick back.
    if (same_hunk && current->lines == std::vector<std::size_t>{line.line}) {
        state.line_pick.reset();
        return;
    }
    // Any other press, including one in another hunk or with no current pick, starts a fresh pick
    // of that line, with it as anchor and cursor.
    state.line_pick =
        LinePick{line.path, line.staged, line.hunk, line.shown, line.line, line.line, {line.line}};
}

void drag_pick_to(WindowState& state, const command::PickLine& line) {
    const LinePick* current = current_line_pick(state);
    const FileDiff* diff = diff_on_show(state);
    // A drag only reshapes an existing pick within its own hunk; passing over context lines or
    // another hunk leaves it unchanged.
    if (!current || !diff || current->hunk != line.hunk || !fits(*diff, line.hunk, line.line))
        return;
    state.line_pick->lines = changed_between(*diff, current->anchor, line.line);
    state.line_pick->cursor = line.line;
}

bool move_line_pick(WindowState& state, int step, bool extend) {
    const FileDiff* diff = diff_on_show(state);
    // Diffs shown whole only offer no line picking, so the key is not taken.
    if (!diff || diff->whole_only())
        return false;
    const LinePick* current = current_line_pick(state);
    std::optional<std::size_t> next;
    const auto n = diff->lines.size();
    if (!current) {
        // Without a pick, the first changed line whose hunk index is in range is taken.
        for (std::size_t i = 0; i < n && !next; ++i)
            if (is_changed(diff->lines[i]) && diff->lines[i].hunk < diff->hunks.size())
                next = i;
    } else {
        for (std::size_t i = current->cursor; !next;) {
            // Stops before stepping past the last or first line; step is only compared with zero,
            // so any positive step moves one line forward.
            if (step > 0 ? i + 1 >= n : i == 0)
                break;
            i = step > 0 ? i + 1 : i - 1;
            if (is_changed(diff->lines[i]))
                next = i;
        }
        // Held at either end of the file, or of the hunk when extending.
        if (!next || (extend && diff->lines[*next].hunk != current->hunk))
            return true;
    }
    if (!next)
        return false;
    const DiffLine& line = diff->lines[*next];
    const std::uint64_t shown = diff->hunks[line.hunk].digest;
    // extend keeps the anchor and spans to the new line, as Shift does with the mouse.
    if (current && extend) {
        state.line_pick->lines = changed_between(*diff, current->anchor, *next);
        state.line_pick->cursor = *next;
        return true;
    }
    // A plain move may cross into another hunk, starting a pick there with that hunk's digest.
    state.line_pick = LinePick{diff->path, state.selection->area == ChangeArea::Staged,
                               line.hunk, shown, *next, *next, {*next}};
    return true;
}

std::optional<command::StageLines> stage_picked_lines(const WindowState& state) {
    const LinePick* pick = current_line_pick(state);
    const FileDiff* diff = diff_on_show(state);
    if (!pick || !diff || pick->lines.empty())
        return std::nullopt;
    command::StageLines out{pick->path, pick->staged, pick->hunk, pick->shown, {}};
    for (std::size_t line : pick->lines)
        out.lines.push_back(std::uint32_t(line - diff->hunks[pick->hunk].first_line));
    return out;
}

} // namespace git_client
