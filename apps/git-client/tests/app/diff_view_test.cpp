// The diff view: header texts and the discard-file button, the unified and
// split bodies, hunk buttons, split pairing, gutters and the toolbar control.
#include "app/screens/diff_view.h"

#include "screen_harness.h"

#include "vesk_ui/text.h"
#include "vesk_ui/theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace git_client {
namespace {

using test::regions_of;
using test::render_screen;
using vesk_ui::DrawLog;
using vesk_ui::Frame;
using vesk_ui::Rect;
using vesk_ui::Size;

// Builds one diff line. Numbers left empty mean that side has no line; the hunk index defaults to
// 0.
DiffLine line(DiffLineKind kind, std::string text, std::optional<std::uint32_t> old_line,
              std::optional<std::uint32_t> new_line, std::size_t hunk = 0) {
    DiffLine l;
    l.kind = kind;
    l.text = std::move(text);
    l.old_line = old_line;
    l.new_line = new_line;
    l.hunk = hunk;
    return l;
}

// A file with `hunks` hunks, each a header, a context line, two removed and
// one added line, numbered from `first`.
FileDiff sample_diff(std::size_t hunks = 2, std::uint32_t first = 1) {
    FileDiff d;
    d.path = "src/main.cpp";
    d.language = "cpp";
    // o and n are the next old and new line numbers. Each hunk uses three old numbers (context and
    // two removed lines) and two new ones (context and the added line), then both skip 10. With
    // first = 1, the second hunk's header reads "@@ -14,3 +13,2 @@". The hunk's first_line and
    // end_line form a half-open range of indices into d.lines, here 0–5 and 5–10.
    std::uint32_t o = first, n = first;
    for (std::size_t h = 0; h < hunks; ++h) {
        DiffHunk hunk;
        hunk.first_line = d.lines.size();
        d.lines.push_back(
            line(DiffLineKind::HunkHeader,
                 "@@ -" + std::to_string(o) + ",3 +" + std::to_string(n) + ",2 @@ int main()", {},
                 {}, h));
        d.lines.push_back(line(DiffLineKind::Context, "int x = 1;", o++, n++, h));
        d.lines.push_back(line(DiffLineKind::Removed, "int y = 2;", o++, {}, h));
        d.lines.push_back(line(DiffLineKind::Removed, "int z = 3;", o++, {}, h));
        d.lines.push_back(line(DiffLineKind::Added, "int w = 4;", {}, n++, h));
        hunk.end_line = d.lines.size();
        d.hunks.push_back(hunk);
        o += 10;
        n += 10;
    }
    return d;
}

std::size_t count(const DrawLog& log, std::string_view text) {
    return log.count(text);
}

struct BodyDraw {
    DiffBodyResult result;
    DrawLog trace;
};

const Rect kBody{0, 40, 900, 640};

// The surface is exactly body.x1 by body.y1, so the body rect fits inside it. Hovered, armed and
// picked refer to hunk and line indices.
BodyDraw draw_body(const FileDiff& diff, DiffDisplay display, bool staged = false,
                   double scroll = 0, std::optional<std::size_t> hovered = {},
                   std::optional<std::size_t> armed = {}, Rect body = kBody,
                   std::vector<std::size_t> picked = {}) {
    BodyDraw out;
    out.trace = render_screen(body.x1, body.y1, [&](Frame& frame, Size) {
        out.result =
            draw_diff_body(frame, body, scroll, diff, display, hovered, armed, staged, picked);
    });
    return out;
}

struct HeaderDraw {
    Rect button;
    DrawLog trace;
};

// The header gets the full 800 px width and the height that diff_header_height gives for this
// frame.
HeaderDraw draw_header(std::optional<ChangeArea> area, const FileDiff* diff, bool armed,
                       bool repository) {
    HeaderDraw out;
    out.trace = render_screen(800, 60, [&](Frame& frame, Size) {
        Rect rect{0, 0, 800, diff_header_height(frame)};
        out.button = draw_diff_header(frame, rect, area, diff, armed, repository);
    });
    return out;
}

TEST(DiffPairing, RunsOfRemovedAndAddedLinesShareRows) {
    using K = DiffLineKind;
    auto lines_of = [](std::vector<K> kinds) {
        std::vector<DiffLine> out;
        for (K k : kinds)
            out.push_back(line(k, "x", {}, {}));
        return out;
    };
    // both(i) is for lines shown on both sides: headers, context and meta lines. pair places
    // removed lines on the left and added lines on the right.
    auto both = [](std::size_t i) { return SplitRow{i, i}; };
    auto pair = [](std::optional<std::size_t> l, std::optional<std::size_t> r) {
        return SplitRow{l, r};
    };
    struct Case {
        const char* name;
        std::vector<K> kinds;
        std::vector<SplitRow> rows;
    } cases[] = {
        {"three removed, one added",
         {K::Removed, K::Removed, K::Removed, K::Added},
         {pair(0, 3), pair(1, {}), pair(2, {})}},
        {"added after context is right-only", {K::Context, K::Added}, {both(0), pair({}, 1)}},
        {"one removed, three added",
         {K::HunkHeader, K::Removed, K::Added, K::Added, K::Added, K::Context},
         {both(0), pair(1, 2), pair({}, 3), pair({}, 4), both(5)}},
        {"removed run without additions",
         {K::Removed, K::Removed, K::Meta},
         {pair(0, {}), pair(1, {}), both(2)}},
        {"additions only pair with the run right before them",
         {K::Removed, K::Context, K::Added, K::Removed, K::Added},
         {pair(0, {}), both(1), pair({}, 2), pair(3, 4)}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<DiffLine> lines = lines_of(c.kinds);
        EXPECT_EQ(split_rows(lines), c.rows) << c.name;
        FileDiff d;
        d.lines = lines;
        // In the split layout, the row count must equal the number of paired rows.
        EXPECT_EQ(diff_row_count(d, true), c.rows.size()) << c.name;
    }
}

TEST(DiffMetricsTest, GuttersReserveTwoDigitsAndWidenForLargeLineNumbers) {
    FileDiff small = sample_diff(1, 1);
    // Two hunks starting at 12330: the second hunk's old numbers reach 12345, which needs five
    // digits.
    FileDiff large = sample_diff(2, 12330); // reaches line 12345
    DiffMetrics ms, ml;
    double w5 = 0;
    render_screen(100, 100, [&](Frame& frame, Size) {
        ms = diff_metrics(frame, small);
        ml = diff_metrics(frame, large);
        // The width of five zeros at size 12.5 is the check's unit for one five-digit number.
        w5 = frame.text().measure_styled("00000", 12.5).width;
    });
    EXPECT_EQ(ms.digits, 2u);
    EXPECT_EQ(ml.digits, 5u);
    EXPECT_GT(ml.gutter_end, ms.gutter_end);
    // The new column's right edge lies more than one five-digit width past the old column's, so
    // the two columns cannot overlap.
    EXPECT_GT(ml.new_right, ml.old_right + w5) << "the columns do not overlap";
    EXPECT_GE(ms.row_height, 18);

    // Five-digit numbers end exactly at their column's right edge.
    BodyDraw d = draw_body(large, {false, false});
    std::size_t old_numbers = 0, new_numbers = 0;
    // Assumes each five-digit number is as wide as "00000", so its left position plus that width,
    // relative to the body, gives its right edge.
    for (const auto& t : d.trace.texts)
        if (t.text.size() == 5 && t.text.find_first_not_of("0123456789") == std::string::npos) {
            const double right = t.pos.x + w5 - kBody.x0;
            old_numbers += std::abs(right - ml.old_right) < 0.01;
            new_numbers += std::abs(right - ml.new_right) < 0.01;
        }
    EXPECT_EQ(old_numbers, 6u); // per hunk: the context and two removed lines
    EXPECT_EQ(new_numbers, 4u); // per hunk: the context and the added line
}

// A binary file and a file with no lines each draw a single notice 24 px inside the body's corner,
// in both layouts, with no controls.
TEST(DiffBody, BinaryAndEmptyFilesShowOnlyTheirNotice) {
    FileDiff binary = sample_diff();
    binary.is_binary = true;
    FileDiff empty;
    empty.path = "empty.txt";
    struct Case {
        const FileDiff* diff;
        const char* text;
    } cases[] = {{&binary, "Binary file \u2014 no textual diff"},
                 {&empty, "No changes to display"}};
    for (const Case& c : cases)
        for (bool split : {false, true}) {
            BodyDraw d = draw_body(*c.diff, {split, true});
            ASSERT_EQ(d.trace.texts.size(), 1u) << c.text;
            EXPECT_EQ(d.trace.texts[0].text, c.text);
            EXPECT_EQ(d.trace.texts[0].pos.x, kBody.x0 + 24);
            EXPECT_EQ(d.trace.texts[0].pos.y, kBody.y0 + 24);
            EXPECT_TRUE(d.result.regions.empty());
        }
    // The binary file's content height is just the 8 px base, with no rows counted; compare 8 plus
    // 20001 rows of 20 px for the large diff.
    EXPECT_EQ(diff_content_height(binary, false, 20), 8);
}

// Buttons appear only in the unified layout. Unstaged hunks get Stage and Discard; staged hunks
// get only Unstage. An armed hunk shows "Discard?".
TEST(DiffBody, HunkButtonsFollowTheAreaArmingAndLayout) {
    FileDiff diff = sample_diff(2);
    struct Case {
        const char* name;
        bool staged;
        bool split;
        std::optional<std::size_t> armed;
        std::vector<std::string> labels; // in drawing order
        std::vector<Command> commands;   // of the buttons
        std::vector<std::size_t> picked = {};
    } cases[] = {
        {"unstaged",
         false,
         false,
         {},
         {"Stage hunk", "Discard", "Stage hunk", "Discard"},
         {command::StageHunk{"src/main.cpp", false, 0}, command::DiscardHunk{"src/main.cpp", 0},
          command::StageHunk{"src/main.cpp", false, 1}, command::DiscardHunk{"src/main.cpp", 1}}},
        {"staged",
         true,
         false,
         {},
         {"Unstage hunk", "Unstage hunk"},
         {command::StageHunk{"src/main.cpp", true, 0},
          command::StageHunk{"src/main.cpp", true, 1}}},
        {"armed second hunk",
         false,
         false,
         1,
         {"Stage hunk", "Discard", "Stage hunk", "Discard?"},
         {command::StageHunk{"src/main.cpp", false, 0}, command::DiscardHunk{"src/main.cpp", 0},
          command::StageHunk{"src/main.cpp", false, 1}, command::DiscardHunk{"src/main.cpp", 1}}},
        // Lines 7 and 9 are "int y = 2;" and "int w = 4;" of the second hunk.
        {"lines picked in the second hunk",
         false,
         false,
         1,
         {"Stage hunk", "Discard", "Stage 2 lines", "Discard?"},
         {command::StageHunk{"src/main.cpp", false, 0}, command::DiscardHunk{"src/main.cpp", 0},
          command::StageLines{"src/main.cpp", false, 1, 0, {2, 4}},
          command::DiscardLines{"src/main.cpp", 1, 0, {2, 4}}},
         {7, 9}},
        {"split", false, true, {}, {}, {}},
    };
    for (const Case& c : cases) {
        BodyDraw d = draw_body(diff, {c.split, false}, c.staged, 0, {}, c.armed, kBody, c.picked);
        std::vector<std::string> labels;
        for (const auto& t : d.trace.texts)
            if (t.style.size == 11)
                labels.push_back(t.text);
        EXPECT_EQ(labels, c.labels) << c.name;
        std::vector<Command> buttons;
        std::vector<std::size_t> lines;
        // Line-pick regions are kept apart from the hunk buttons, so each list can be compared on
        // its own.
        for (const Region& r : d.result.regions) {
            if (const auto* pick = std::get_if<command::PickLine>(&r.command))
                lines.push_back(pick->line);
            else
                buttons.push_back(r.command);
        }
        EXPECT_EQ(buttons, c.commands) << c.name;
        // Every added and removed line can be picked, in the unified layout.
        const std::vector<std::size_t> pickable =
            c.split ? std::vector<std::size_t>() : std::vector<std::size_t>({2, 3, 4, 7, 8, 9});
        EXPECT_EQ(lines, pickable) << c.name;
    }
    // Geometry: the first button ends `gap` before the right edge, the next one
    // `gap` to its left; both inset 2 px in the header row; the header text is
    // elided to end `gap` before the leftmost.
    BodyDraw d = draw_body(diff, {false, false});
    const Region& toggle = d.result.regions[0];
    const Region& discard = d.result.regions[1];
    const double h = d.result.metrics.row_height;
    // The first button is the stage toggle and the second the discard button; the checks here pin
    // the gap at 8 px.
    EXPECT_DOUBLE_EQ(toggle.rect.x1, kBody.x1 - 8);
    EXPECT_DOUBLE_EQ(discard.rect.x1, toggle.rect.x0 - 8);
    EXPECT_DOUBLE_EQ(toggle.rect.y0, kBody.y0 + 2);
    EXPECT_DOUBLE_EQ(toggle.rect.y1, kBody.y0 + h - 2);
    // In a body 330 px wide, every header text must be elided. At least one elided header must
    // start left of the discard button.
    BodyDraw narrow = draw_body(diff, {false, false}, false, 0, {}, {}, {0, 40, 330, 640});
    const auto& left = narrow.result.regions[1].rect;
    for (const auto& t : narrow.trace.texts)
        if (t.text.rfind("@@", 0) == 0 && !t.text.ends_with("\u2026"))
            ADD_FAILURE() << "header text not elided: " << t.text;
    bool elided = false;
    for (const auto& t : narrow.trace.texts)
        elided |= t.text.ends_with("\u2026") && t.pos.x < left.x0;
    EXPECT_TRUE(elided);
}

// Starting at 7: the context line is old 7 and new 7, the removed lines are old 8 and 9, and the
// added line is new 8.
TEST(DiffBody, UnifiedRowsCarryNumbersSignsAndText) {
    FileDiff diff = sample_diff(1, 7);
    BodyDraw d = draw_body(diff, {false, false});
    const DiffMetrics& m = d.result.metrics;
    const auto* context = d.trace.find("int x = 1;");
    const auto* removed = d.trace.find("int z = 3;");
    const auto* added = d.trace.find("int w = 4;");
    ASSERT_TRUE(context && removed && added);
    // One row per line, in file order, the code in one column after the gutter.
    EXPECT_EQ(added->pos.x, context->pos.x);
    EXPECT_GT(added->pos.x, kBody.x0 + m.gutter_end);
    // The added line sits one row below the second removed line, which sits two rows below the
    // context line.
    EXPECT_NEAR(added->pos.y - removed->pos.y, m.row_height, 0.01);
    EXPECT_NEAR(removed->pos.y - context->pos.y, 2 * m.row_height, 0.01);
    EXPECT_EQ(added->color, vesk_ui::Theme::dark().colors.primary); // highlighting off
    // One "+" for the added line and two "-" for the removed ones. Counting matches whole texts,
    // so code such as "int x = 1;" does not add to these counts.
    EXPECT_EQ(count(d.trace, "+"), 1u);
    EXPECT_EQ(count(d.trace, "-"), 2u);
    const auto* plus = d.trace.find("+");
    EXPECT_EQ(plus->pos.y, added->pos.y);
    EXPECT_LT(plus->pos.x, added->pos.x);
    // The context line shows both numbers, the removed lines the old one only.
    EXPECT_EQ(count(d.trace, "7"), 2u);
    EXPECT_EQ(count(d.trace, "8"), 2u); // old 8 (removed) and new 8 (added)
    EXPECT_EQ(count(d.trace, "9"), 1u);
}

// The split layout draws no signs and, in this diff, no regions at all: no hunk buttons and no
// line picks.
TEST(DiffBody, SplitCellsUseTheirSideAndNoSigns) {
    FileDiff diff = sample_diff(1, 7);
    BodyDraw d = draw_body(diff, {true, true});
    const DiffMetrics& m = d.result.metrics;
    const double mid = (kBody.x0 + kBody.x1) / 2;
    EXPECT_EQ(count(d.trace, "+"), 0u);
    EXPECT_EQ(count(d.trace, "-"), 0u);
    EXPECT_TRUE(d.result.regions.empty());
    // Header and context lines appear on both sides, highlighted as plain text.
    EXPECT_EQ(count(d.trace, "int x = 1;"), 2u);
    const auto* removed = d.trace.find("int y = 2;");
    const auto* added = d.trace.find("int w = 4;");
    ASSERT_TRUE(removed && added);
    // Old text in the left half, new text at the same place in the right half.
    EXPECT_LT(removed->pos.x, mid);
    // Right-side text sits as far from the middle as left-side text sits from the body's left
    // edge.
    EXPECT_DOUBLE_EQ(added->pos.x - mid, removed->pos.x - kBody.x0);
    EXPECT_DOUBLE_EQ(removed->pos.y, added->pos.y); // first pair shares a row
    EXPECT_EQ(added->color, vesk_ui::Theme::dark().colors.syntax);
    const auto* second = d.trace.find("int z = 3;");
    // The second removed line has no added partner, so it takes the next row.
    EXPECT_DOUBLE_EQ(second->pos.y, removed->pos.y + m.row_height);
}

TEST(DiffBody, OnlyVisibleRowsAreDrawn) {
    FileDiff diff;
    diff.path = "big.txt";
    diff.language = "txt";
    diff.lines.push_back(line(DiffLineKind::HunkHeader, "@@ -1,20000 +1,20000 @@", {}, {}));
    // One header and 20000 lines, every third of them Added. The hunk spans indices 0 to 20001.
    diff.hunks.push_back({"", 0, 20001, 1, 1});
    for (std::uint32_t i = 1; i <= 20000; ++i)
        diff.lines.push_back(line(i % 3 ? DiffLineKind::Context : DiffLineKind::Added,
                                  "line " + std::to_string(i), i, i));
    for (bool split : {false, true}) {
        // 180000 px of scroll. Split layouts draw context lines on both sides, so the drawn texts
        // are bounded by twice the visible rows.
        const double scroll = 10000 * 18.0;
        BodyDraw d = draw_body(diff, {split, true}, false, scroll);
        const double h = d.result.metrics.row_height;
        const std::size_t visible = std::size_t(kBody.height() / h) + 2;
        std::size_t texts = 0;
        for (const auto& t : d.trace.texts)
            texts += t.text.rfind("line ", 0) == 0;
        EXPECT_GT(texts, 0u) << split;
        EXPECT_LE(texts, 2 * visible) << split;
        // Line index 0 is the header, so row k holds "line k". The check looks for the row just
        // after the top one, which shows the scroll offset was applied.
        const std::size_t first = std::size_t(scroll / h); // row index at the top
        EXPECT_TRUE(d.trace.find("line " + std::to_string(first + 1)))
            << split << " missing line " << first + 1;
        // Only the lines drawn can be picked.
        EXPECT_LE(d.result.regions.size(), split ? 0 : visible) << split;
    }
    // The unified height is 8 px plus 20001 rows at the given 20 px row height.
    EXPECT_EQ(diff_content_height(diff, false, 20), 8 + 20001 * 20.0);

    // A scroll offset that is not a number shows the top instead of every row.
    BodyDraw nan = draw_body(diff, {false, false}, false, std::nan(""));
    EXPECT_TRUE(nan.trace.find("line 1"));
    EXPECT_LT(nan.trace.texts.size(), 300u);
}

// A Discard button appears only for unstaged or untracked files in a real repository, with a "?"
// once armed. Staged files, or the demonstration mode (repository false), show none. A rename
// shows the old and new path joined by an arrow.
TEST(DiffHeader, TitleStatisticsAndDiscardButton) {
    FileDiff diff = sample_diff(1);
    FileDiff renamed = diff;
    renamed.old_path = "src/old.cpp";
    struct Case {
        const char* name;
        ChangeArea area;
        const FileDiff* diff;
        bool armed;
        bool repository;
        const char* title;
        const char* button; // nullptr when no button
    } cases[] = {
        {"unstaged", ChangeArea::Unstaged, &diff, false, true, "src/main.cpp", "Discard file"},
        {"armed", ChangeArea::Untracked, &diff, true, true, "src/main.cpp", "Discard file?"},
        {"staged", ChangeArea::Staged, &diff, false, true, "src/main.cpp", nullptr},
        {"demonstration", ChangeArea::Unstaged, &diff, false, false, "src/main.cpp", nullptr},
        {"rename", ChangeArea::Staged, &renamed, false, true, "src/old.cpp  \u2192  src/main.cpp",
         nullptr},
    };
    for (const Case& c : cases) {
        HeaderDraw d = draw_header(c.area, c.diff, c.armed, c.repository);
        EXPECT_EQ(count(d.trace, c.title), 1u) << c.name;
        // The statistics use a minus sign, not a hyphen, with two spaces between the counts.
        EXPECT_EQ(count(d.trace, "+1  \u22122"), 1u) << c.name;
        EXPECT_EQ(d.button.empty(), c.button == nullptr) << c.name;
        if (c.button) {
            EXPECT_EQ(count(d.trace, c.button), 1u) << c.name;
            // Left of the statistics, inside the header.
            const auto* stats = d.trace.find("+1  \u22122");
            EXPECT_LT(d.button.x1, stats->pos.x) << c.name;
            EXPECT_GT(d.button.y0, 0) << c.name;
        }
    }
    // With no file, the header shows only the prompt, 16 px in, and no button.
    HeaderDraw none = draw_header(std::nullopt, nullptr, false, true);
    ASSERT_EQ(none.trace.texts.size(), 1u);
    EXPECT_EQ(none.trace.texts[0].text, "Select a file to view its diff");
    EXPECT_EQ(none.trace.texts[0].pos.x, 16);
    EXPECT_TRUE(none.button.empty());
}

TEST(DiffSyntax, HighlightedLinesColourKeywordsAndCommentsApart) {
    const vesk_ui::Colors c = vesk_ui::Theme::dark().colors;
    // A highlighted C++ line is drawn in pieces that join to the whole line.
    FileDiff diff = sample_diff(1);
    // Replaces the context line with a line that has both a keyword and a trailing comment.
    diff.lines[1].text = "return 42; // done";
    BodyDraw d = draw_body(diff, {false, true});
    std::string joined;
    double y = -1;
    // Collects size-12.5 code texts right of the gutter on the row that starts with "return".
    // Pieces must join back into the original line.
    for (const auto& t : d.trace.texts)
        if (t.pos.x >= kBody.x0 + d.result.metrics.gutter_end + 14 && (y < 0 || t.pos.y == y) &&
            t.style.size == 12.5 && t.text.find("@@") == std::string::npos &&
            (joined.size() || t.text.rfind("return", 0) == 0)) {
            y = t.pos.y;
            joined += t.text;
        }
    EXPECT_EQ(joined, "return 42; // done");
    const auto* comment = d.trace.find("// done");
    const auto* keyword = d.trace.find("return "); // the blank after it joins its run
    ASSERT_TRUE(comment && keyword);
    EXPECT_EQ(comment->color, c.muted);
    EXPECT_NE(keyword->color, c.primary);
    EXPECT_NE(keyword->color, comment->color);
    // Unknown classes fall back to the primary text colour.
    EXPECT_EQ(token_color(c, 200), c.primary);
}

TEST(DiffToolbar, SegmentsSitSideBySide) {
    DiffToolbarRects rects;
    DiffToolbarSize size;
    DrawLog trace = render_screen(400, 60, [&](Frame& frame, Size) {
        size = diff_toolbar_size(frame.text(), 32);
        // The true and false arguments select Split and leave Syntax off, as the colours checked
        // below show.
        rects = draw_diff_toolbar(frame, {20, 0, 400, 60}, size, true, false);
    });
    // Both 32 px high, centred in the 60 px slot, the switch first, 12 px apart.
    EXPECT_EQ(rects.layout_switch.x0, 20);
    // 14 is (60 − 32) / 2, which centres the 32 px controls in the 60 px slot.
    EXPECT_EQ(rects.layout_switch.y0, 14);
    EXPECT_EQ(rects.layout_switch.height(), 32);
    EXPECT_EQ(rects.syntax_toggle.x0, rects.layout_switch.x1 + 12);
    EXPECT_EQ(rects.syntax_toggle.y0, 14);
    // The syntax toggle ends exactly at the toolbar's measured width from its left edge at 20.
    EXPECT_EQ(rects.syntax_toggle.x1, 20 + size.width());
    ASSERT_TRUE(trace.find("Unified") && trace.find("Split") && trace.find("Syntax"));
    // The active segment's label is white; the inactive Unified label and the off Syntax label are
    // muted.
    EXPECT_EQ(trace.find("Split")->color, vesk_ui::kWhite);
    EXPECT_EQ(trace.find("Unified")->color, vesk_ui::Theme::dark().colors.muted);
    EXPECT_EQ(trace.find("Syntax")->color, vesk_ui::Theme::dark().colors.muted);
}

} // namespace
} // namespace git_client
