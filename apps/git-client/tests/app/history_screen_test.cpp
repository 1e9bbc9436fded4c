/*
 * Tests the history screen's drawing functions by rendering them into a recording frame and
 * checking the logged texts, circles and strokes against exact coordinates and theme colours.
 * draw_list and draw_details wrap draw_history_list and draw_commit_details with the fixed clock
 * kNow, so relative ages never depend on the real time. The list tests cover which rows are drawn
 * and clickable, the width of the lane column, commit dots, graph edges, lane colours and how ref
 * chips push the summary down. Other tests cover the list width rule, the commit details pane and
 * commit_date. Any change to layout constants shows up here as changed numbers.
 */
#include "app/screens/history_screen.h"

#include "screen_harness.h"

#include "vesk_ui/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace git_client {
namespace {

using test::render_screen;
using vesk_ui::DrawLog;
using vesk_ui::Frame;
using vesk_ui::Rect;
using vesk_ui::Size;

// Fixed "now" passed to every draw call; commit() dates entries three hours before it, which is
// why the tests expect the age text "3 hr ago".
constexpr std::int64_t kNow = 1'700'000'000;

// Builds one entry with a full-length id, a fixed author and time kNow − 3 h. The default single
// parent makes a normal commit; an empty list makes a root and two parents make a merge.
HistoryEntry commit(std::string summary, std::vector<std::string> parents = {"p1"},
                    std::vector<RefLabel> labels = {}) {
    HistoryEntry e;
    // All entries share this id unless a test overwrites it.
    e.id = "0123456789abcdef0123456789abcdef01234567";
    e.summary = std::move(summary);
    e.author_name = "Ada Lovelace";
    e.author_email = "ada@example.org";
    e.time = kNow - 3 * 3600;
    e.parents = std::move(parents);
    e.labels = std::move(labels);
    return e;
}

// Keeps what draw_history_list returned (rows and metrics) together with the log of what it drew.
struct ListDraw {
    HistoryListResult result;
    DrawLog trace;
};

// The render surface is 10 px larger than the rect on the right and bottom, so any clipping the
// tests see comes from the list rect and not from the surface edge. The selection defaults to the
// first row.
ListDraw draw_list(Rect rect, double scroll, const std::vector<HistoryEntry>& history,
                   const LaneLayout& lanes, std::size_t lane_count, std::size_t selected = 0) {
    ListDraw out;
    // The lambda captures out by reference, so the result is stored while render_screen is
    // drawing.
    out.trace = render_screen(rect.x1 + 10, rect.y1 + 10, [&](Frame& f, Size) {
        out.result = draw_history_list(f, rect, scroll, history, lanes, lane_count, selected, kNow);
    });
    return out;
}

TEST(HistoryList, OnlyRowsInViewAreDrawnAndClickable) {
    // Thirty identical commits whose ids are then made distinct, so each row's SelectCommit
    // differs. The 39 leading 'a's make the seven-character short id of every row "aaaaaaa", which
    // is counted below.
    std::vector<HistoryEntry> history(30, commit("work"));
    for (std::size_t i = 0; i < history.size(); ++i)
        history[i].id = std::string(39, 'a') + char('a' + i % 26) + std::to_string(i);
    Rect rect{10, 20, 510, 420};
    // A scroll of 100 with rows at least 68 px tall leaves the top row partly above the list;
    // there are no lanes and one lane column.
    ListDraw d = draw_list(rect, 100, history, {}, 1);
    const HistoryMetrics& m = d.result.metrics;
    EXPECT_GE(m.chip_height, 18);
    EXPECT_GE(m.row_height, 68);

    // The rows in view, clipped to the list, in order, each selecting its commit.
    const auto& rows = d.result.rows;
    // A 400 px tall list with rows of at least 68 px can overlap only five to seven rows.
    ASSERT_GE(rows.size(), 5u);
    EXPECT_LT(rows.size(), 8u);
    EXPECT_EQ(rows.front().rect.y0, rect.y0) << "the first row is cut by the top edge";
    EXPECT_EQ(rows.back().rect.y1, rect.y1) << "the last row is cut by the bottom edge";
    // Because the scroll exceeds one row height, history[0] is out of view and the first visible
    // row is history[1], so rows[1] must select history[2].
    EXPECT_EQ(rows[1].command, Command(command::SelectCommit{history[2].id}))
        << "scrolled by more than one row";
    // Visible rows are in order and do not overlap, with at most 8 px of gap between one row's
    // bottom and the next row's top.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        EXPECT_GE(rows[i].rect.y0, rows[i - 1].rect.y1);
        EXPECT_LE(rows[i].rect.y0 - rows[i - 1].rect.y1, 8);
    }
    // Only rows overlapping the list are drawn: at most one short id per row
    // in view (the top row's is cut off).
    std::size_t ids = 0;
    // Counts drawn short ids; the clipped top row may lose its id, hence a range of rows−1 to
    // rows.
    for (const auto& t : d.trace.texts)
        ids += t.text == "aaaaaaa" ? 1 : 0;
    EXPECT_LE(ids, rows.size());
    EXPECT_GE(ids, rows.size() - 1);
}

TEST(HistoryList, TextColumnReservesAtLeastOneLane) {
    struct Case {
        std::size_t lane_count;
        double text_x;
    };
    // The text starts at x 48 for one lane and at 84 for three lanes, so each extra lane adds 18
    // px. A lane count of zero gives the same 48 as one.
    for (Case c : {Case{0, 48}, Case{1, 48}, Case{3, 84}}) {
        // A single root commit with an empty lane layout.
        std::vector<HistoryEntry> history{commit("only commit", {})};
        ListDraw d = draw_list({0, 0, 600, 300}, 0, history, {}, c.lane_count);
        const auto* author = d.trace.find("Ada Lovelace");
        ASSERT_NE(author, nullptr);
        EXPECT_DOUBLE_EQ(author->pos.x, c.text_x) << "lane count " << c.lane_count;
    }
}

TEST(HistoryList, MergeDotsAreLargerWithARaisedCentre) {
    std::vector<HistoryEntry> history{commit("merge", {"a", "b"}), commit("normal", {"c"}),
                                      commit("root", {})};
    LaneLayout lanes;
    lanes.lanes = {0, 1}; // the root row is beyond the lane list: lane 0
    lanes.lane_count = 2;
    ListDraw d = draw_list({0, 0, 600, 400}, 0, history, lanes, 2);
    auto colors = vesk_ui::Theme::dark().colors;
    double h = d.result.metrics.row_height;

    const auto& dots = d.trace.circles;
    // Four circles: the merge draws an outer dot of radius 6.5 plus an inner dot of radius 2 in
    // the raised colour, and the normal and root commits draw one dot of radius 5 each. Lane 0's
    // centre is at x 25 and lane 1's at 43, again 18 px apart.
    ASSERT_EQ(dots.size(), 4u);
    EXPECT_DOUBLE_EQ(dots[0].radius, 6.5);
    EXPECT_DOUBLE_EQ(dots[1].radius, 2);
    EXPECT_EQ(dots[1].color, colors.raised);
    EXPECT_DOUBLE_EQ(dots[0].center.x, 25);
    // The dot is centred vertically in its row.
    EXPECT_DOUBLE_EQ(dots[0].center.y, h / 2);

    EXPECT_DOUBLE_EQ(dots[2].radius, 5);
    EXPECT_DOUBLE_EQ(dots[2].center.x, 43);
    EXPECT_EQ(dots[2].color, colors.palette[0]);

    EXPECT_DOUBLE_EQ(dots[3].radius, 5);
    EXPECT_DOUBLE_EQ(dots[3].center.x, 25);
    EXPECT_EQ(dots[3].color, colors.graph_a);
}

TEST(HistoryList, EdgesAreStraightWithinALaneCurvedAcrossAndSkippedWhenOutside) {
    std::vector<HistoryEntry> history(40, commit("c"));
    LaneLayout lanes;
    lanes.lanes.assign(40, 0);
    lanes.lane_count = 3;
    // Each edge reads as {from row, from lane, to row, to lane}; the test checks below that the
    // second edge runs from x 25 (lane 0) to x 61 (lane 2, 25 + 2 × 18).
    lanes.edges = {
        {0, 0, 1, 0},   // same lane: straight
        {1, 0, 3, 2},   // across lanes: curve, colour of the larger lane
        {20, 0, 21, 0}, // both ends below the list
        {2, 1, 30, 1},  // crosses the list: drawn although both rows are far apart
    };
    ListDraw d = draw_list({0, 0, 600, 500}, 0, history, lanes, 3);
    auto colors = vesk_ui::Theme::dark().colors;
    // Only three strokes: the edge between rows 20 and 21 lies wholly below the 500 px list, so it
    // is not drawn.
    ASSERT_EQ(d.trace.strokes.size(), 3u);
    EXPECT_FALSE(d.trace.strokes[0].curved);
    EXPECT_TRUE(d.trace.strokes[1].curved);
    // The curve across lanes 0→2 takes lane 2's colour, palette[1].
    EXPECT_EQ(d.trace.strokes[1].color, colors.palette[1]);
    EXPECT_DOUBLE_EQ(d.trace.strokes[1].from.x, 25);
    EXPECT_DOUBLE_EQ(d.trace.strokes[1].to.x, 61);
    EXPECT_FALSE(d.trace.strokes[2].curved);

    // Scrolled far down, the early edges are above the list and skipped; the
    // long one still crosses it.
    ListDraw scrolled = draw_list({0, 0, 600, 500}, 1800, history, lanes, 3);
    ASSERT_EQ(scrolled.trace.strokes.size(), 1u);
    EXPECT_LT(scrolled.trace.strokes[0].from.y, 0);
    EXPECT_GT(scrolled.trace.strokes[0].to.y, 0);
    EXPECT_LT(scrolled.trace.strokes[0].to.y, 500);
}

TEST(HistoryList, LaneColoursCycleThroughSixDistinctOnes) {
    auto c = vesk_ui::Theme::light().colors;
    // Lane 0 is graph_a, colours repeat every six lanes, and the six colours of one cycle differ
    // pairwise.
    EXPECT_EQ(lane_color(c, 0), c.graph_a);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(lane_color(c, k + 6), lane_color(c, k)) << k;
        for (std::size_t j = 0; j < k; ++j)
            EXPECT_NE(lane_color(c, j), lane_color(c, k)) << j << " " << k;
    }
}

TEST(HistoryList, SummaryPlacementFollowsTheChips) {
    // A 200-character ref name that cannot fit in the 420 px list.
    const std::string long_name(200, 'x');
    std::vector<HistoryEntry> history{
        commit("no refs"),
        commit("long ref", {"p"}, {{long_name, RefLabelKind::LocalBranch}}),
        commit("many refs", {"p"},
               {{"HEAD", RefLabelKind::Head},
                {"main", RefLabelKind::LocalBranch},
                {"origin/main", RefLabelKind::RemoteBranch},
                {"v1.0", RefLabelKind::Tag},
                {long_name, RefLabelKind::LocalBranch},
                {"after-the-long-one", RefLabelKind::LocalBranch}}),
    };
    Rect rect{0, 0, 420, 400};
    ListDraw d = draw_list(rect, 0, history, {}, 1);
    const HistoryMetrics& m = d.result.metrics;
    auto colors = vesk_ui::Theme::dark().colors;

    // Without refs the summary sits on the first line beside the short id.
    const auto* plain = d.trace.find("no refs");
    ASSERT_NE(plain, nullptr);
    // With no chips, the summary sits on the first text line at y 10, in the one-lane text column
    // at x 48.
    EXPECT_DOUBLE_EQ(plain->pos.y, 10);
    EXPECT_DOUBLE_EQ(plain->pos.x, 48);

    // One over-long ref is elided into the room left, and the summary moves below.
    const DrawLog::Text* chip = nullptr;
    for (const auto& t : d.trace.texts)
        if (t.text.starts_with("xxx"))
            chip = &t;
    ASSERT_NE(chip, nullptr);
    // The chip label is cut and ends with an ellipsis.
    EXPECT_TRUE(chip->text.ends_with("…"));
    EXPECT_LT(chip->text.size(), long_name.size());
    const auto* moved = d.trace.find("long ref");
    ASSERT_NE(moved, nullptr);
    // The summary moves onto its own line below the chips but stays inside the second row
    // (row_step + row_height).
    EXPECT_GE(moved->pos.y, chip->pos.y + m.chip_height - 4) << "below the chip";
    EXPECT_LT(moved->pos.y, m.row_step + m.row_height);

    // Several refs: the ones that fit are drawn whole, the first that does not
    // fit ends the chips.
    ASSERT_NE(d.trace.find("HEAD"), nullptr);
    // Chip text colours follow the ref kind: head, tag and local branch each have their own theme
    // pair.
    EXPECT_EQ(d.trace.find("HEAD")->color, colors.head_chip.text);
    ASSERT_NE(d.trace.find("v1.0"), nullptr);
    EXPECT_EQ(d.trace.find("v1.0")->color, colors.tag_chip.text);
    EXPECT_EQ(d.trace.find("main")->color, colors.branch_chip.text);
    // The long name does not fit in the third row and ends that row's chips, so the later short
    // ref is never drawn even though it might fit.
    EXPECT_EQ(d.trace.find("after-the-long-one"), nullptr);
    std::size_t long_chips = 0;
    for (const auto& t : d.trace.texts)
        long_chips += t.text.starts_with("xxx") ? 1 : 0;
    EXPECT_EQ(long_chips, 1u);
    const auto* many = d.trace.find("many refs");
    ASSERT_NE(many, nullptr);
    // The summary of "many refs" sits at the same offset from its row top as that of "long ref",
    // so both were moved below their chips.
    EXPECT_EQ(many->pos.y - 2 * m.row_step, moved->pos.y - m.row_step);

    // The meta line follows the summary; the age, measured when drawn, is prefixed.
    ASSERT_NE(d.trace.find("·  3 hr ago"), nullptr);
    EXPECT_GT(d.trace.find("·  3 hr ago")->pos.x, 48);
    EXPECT_GT(d.trace.find("·  3 hr ago")->pos.y, plain->pos.y);
}

TEST(HistoryListWidth, WideNarrowAndRevealed) {
    // The second argument scales the width: 0.5 halves the value of 1 and 0 gives no list. At 700
    // the expected width is W − 320 = 380, as the inline comment notes.
    EXPECT_DOUBLE_EQ(history_list_width(1000, 1), 560);
    EXPECT_DOUBLE_EQ(history_list_width(800, 1), 448);
    EXPECT_DOUBLE_EQ(history_list_width(700, 1), 380); // W − 320 wins over 420
    EXPECT_DOUBLE_EQ(history_list_width(1000, 0.5), 280);
    EXPECT_DOUBLE_EQ(history_list_width(1000, 0), 0);
}

// Draws the details pane at scroll 0 with kNow; the surface ends exactly at the rect's right and
// bottom edges.
DrawLog draw_details(const HistoryEntry& entry, Rect rect = {100, 0, 700, 600}) {
    return render_screen(rect.x1, rect.y1,
                         [&](Frame& f, Size) { draw_commit_details(f, rect, 0, entry, kNow); });
}

TEST(CommitDetails, FieldsOfAMergeWithRefsAndBody) {
    HistoryEntry e = commit("Merge topic", {"aaaa", "bbbb"},
                            {{"main", RefLabelKind::LocalBranch}, {"v2", RefLabelKind::Tag}});
    e.body = "Line one of the body.\n\nSecond paragraph.";
    DrawLog t = draw_details(e);
    // Labels start 20 px inside the rect (100 + 20), and values sit in a column 70 px to the right
    // of them.
    const double x = 120;
    ASSERT_NE(t.find("commit"), nullptr);
    EXPECT_DOUBLE_EQ(t.find("commit")->pos.x, x);
    const auto* id = t.find("0123456789abcdef0123456789abcdef01234567");
    ASSERT_NE(id, nullptr);
    EXPECT_DOUBLE_EQ(id->pos.x, x + 70);
    EXPECT_DOUBLE_EQ(id->pos.y, t.find("commit")->pos.y);
    ASSERT_NE(t.find("parents"), nullptr);
    ASSERT_NE(t.find("aaaa, bbbb"), nullptr);
    ASSERT_NE(t.find("refs"), nullptr);
    ASSERT_NE(t.find("main, v2"), nullptr);
    // The date in full, then how long ago.
    const std::string date = "2023-11-14 19:13 +0000  \u00b7  3 hr ago";
    ASSERT_NE(t.find(date), nullptr);
    // Field rows in order, one label column, one value column.
    std::vector<std::string> labels = {"commit", "date", "parents", "refs"};
    for (std::size_t i = 1; i < labels.size(); ++i) {
        EXPECT_GT(t.find(labels[i])->pos.y, t.find(labels[i - 1])->pos.y) << labels[i];
        EXPECT_EQ(t.find(labels[i])->pos.x, x) << labels[i];
    }
    EXPECT_EQ(t.find(date)->pos.x, id->pos.x);
    EXPECT_EQ(t.find(date)->pos.y, t.find("date")->pos.y);
    // With empty committer fields the committer row is left out.
    EXPECT_EQ(t.find("committer"), nullptr) << "the author committed";
    // Author block above the fields: name beside the avatar, e-mail below it.
    EXPECT_GT(t.find("Ada Lovelace")->pos.x, x + 32);
    EXPECT_GT(t.find("ada@example.org")->pos.y, t.find("Ada Lovelace")->pos.y);
    EXPECT_GT(t.find("commit")->pos.y, t.find("ada@example.org")->pos.y);
    // The body comes last.
    ASSERT_NE(t.find(e.body), nullptr);
    // The body is drawn as one text, more than one field row (22 px) below the last field.
    EXPECT_GT(t.find(e.body)->pos.y, t.find("refs")->pos.y + 22);
}

TEST(CommitDetails, DatesInTheirTimeZoneAndACommitterWhoIsNotTheAuthor) {
    struct Case {
        std::int64_t time;
        int offset;
        const char* text;
    };
    // commit_date takes seconds and an offset in minutes and prints local time with ±HHMM. The
    // cases cover the epoch, positive and negative (half-hour) offsets, a leap day and a time
    // before the epoch.
    for (const Case& c : {Case{0, 0, "1970-01-01 00:00 +0000"},
                          Case{1'699'989'200, 60, "2023-11-14 20:13 +0100"},
                          Case{1'699'989'200, -330, "2023-11-14 13:43 -0530"},
                          Case{951'782'400, 0, "2000-02-29 00:00 +0000"},
                          Case{-86'400, 0, "1969-12-31 00:00 +0000"}})
        EXPECT_EQ(commit_date(c.time, c.offset), c.text);

    HistoryEntry e = commit("Applied", {"aaaa"});
    // An author time one day before the commit time puts the author's date, "yesterday", in the
    // date row. The committer row then shows the committer with the commit time.
    e.author_time = e.time - 86400;
    e.committer_name = "Grace Hopper";
    e.committer_email = "grace@example.org";
    DrawLog t = draw_details(e);
    ASSERT_NE(t.find("committer"), nullptr);
    EXPECT_GT(t.find("committer")->pos.y, t.find("date")->pos.y);
    EXPECT_NE(t.find("Grace Hopper <grace@example.org>, 2023-11-14 19:13 +0000"), nullptr);
    EXPECT_NE(t.find("2023-11-13 19:13 +0000  \u00b7  yesterday"), nullptr);
    // With a single parent the label is the singular "parent".
    EXPECT_NE(t.find("parent"), nullptr);
}

TEST(CommitDetails, RootCommitWithoutBodyGoesStraightToChangedFilesWithZeroCounts) {
    HistoryEntry e = commit("Initial commit", {});
    // Each file entry is path, an empty field, additions, deletions, area and kind; README.md has
    // zero counts.
    e.files = {{"README.md", {}, 0, 0, ChangeArea::Staged, ChangeKind::Added},
               {"src/main.cpp", {}, 12, 3, ChangeArea::Staged, ChangeKind::Modified}};
    Rect rect{100, 0, 700, 600};
    DrawLog t = draw_details(e, rect);
    EXPECT_EQ(t.find("parents"), nullptr);
    EXPECT_EQ(t.find("refs"), nullptr);
    const auto* title = t.find("Changed files");
    ASSERT_NE(title, nullptr);
    // Right after the last field row, date.
    EXPECT_GT(title->pos.y, t.find("date")->pos.y + 22);
    EXPECT_LT(title->pos.y, t.find("date")->pos.y + 60);

    auto colors = vesk_ui::Theme::dark().colors;
    // Zero counts are still drawn as "+0 -0".
    const auto* zero = t.find("+0 -0");
    ASSERT_NE(zero, nullptr);
    EXPECT_GT(zero->pos.y, title->pos.y);
    const auto* counts = t.find("+12 -3");
    ASSERT_NE(counts, nullptr);
    EXPECT_GT(counts->pos.y, zero->pos.y);
    // Counts sit 1 px below the path's y and end before the right padding. The kind letter is
    // coloured by kind (A palette[0], M palette[1]), and the path starts after an 18 px letter
    // column.
    EXPECT_EQ(counts->pos.y, t.find("src/main.cpp")->pos.y + 1);
    EXPECT_LT(counts->pos.x, rect.x1 - 20);
    const auto* letter = t.find("A");
    ASSERT_NE(letter, nullptr);
    EXPECT_EQ(letter->color, colors.palette[0]);
    EXPECT_EQ(t.find("M")->color, colors.palette[1]);
    EXPECT_DOUBLE_EQ(t.find("src/main.cpp")->pos.x, rect.x0 + 20 + 18);
}

} // namespace
} // namespace git_client
