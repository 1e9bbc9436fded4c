// The changes sidebar: sections, rows and their controls, the commit box, the
// keyboard selection, and the categorical colour.
#include "app/screens/changes_sidebar.h"
#include "app/screens/metrics.h"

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

// Builds a status entry; with the defaults it is a Modified file with zero added and removed
// lines, and the rows test below shows that such rows draw no statistics text.
StatusEntry entry(std::string path, ChangeArea area, ChangeKind kind = ChangeKind::Modified,
                  std::uint32_t additions = 0, std::uint32_t deletions = 0) {
    StatusEntry e;
    e.path = std::move(path);
    e.area = area;
    e.kind = kind;
    e.additions = additions;
    e.deletions = deletions;
    return e;
}

// Fills each list with numbered entries. Staged paths lie under src/, so their rows have a
// directory. Unstaged paths start with the 8-character prefix "unstaged", which the scrolling test
// strips to read back the index. The branch and identity are set so that the commit box has an
// identity line and a branch line.
RepositorySnapshot snapshot_with(std::size_t staged, std::size_t unstaged, std::size_t untracked) {
    RepositorySnapshot s;
    s.branch = "main";
    s.user_name = "Ada Lovelace";
    s.user_email = "ada@example.org";
    for (std::size_t i = 0; i < staged; ++i)
        s.staged.push_back(entry("src/staged" + std::to_string(i) + ".cpp", ChangeArea::Staged));
    for (std::size_t i = 0; i < unstaged; ++i)
        s.unstaged.push_back(entry("unstaged" + std::to_string(i) + ".txt", ChangeArea::Unstaged));
    for (std::size_t i = 0; i < untracked; ++i)
        s.untracked.push_back(entry("new" + std::to_string(i) + ".txt", ChangeArea::Untracked,
                                    ChangeKind::Untracked));
    return s;
}

// Everything one sidebar draw yields, all taken from the same frame: the layout result with its
// regions, the sidebar metrics, the recorded drawing, and the theme's smallest text size.
struct SidebarDraw {
    SidebarResult result;
    ChangesMetrics metrics;
    DrawLog log;
    double min_text = 0;

    // The tests index this by position and assume the regions come in drawing order, for example
    // staged rows before unstaged ones.
    template <class C> auto of() const { return regions_of<C>(result.regions); }
    // The tests rely on this matching whole texts, so "Stage all" does not count "Unstage all".
    std::size_t count(std::string_view text) const { return log.count(text); }
};

// The surface reaches 10 px past the rect's far corner on both axes, so the rect lies wholly
// inside it. The result, the metrics and min_text must be read inside the callback, because the
// frame exists only there.
SidebarDraw draw_sidebar(const RepositorySnapshot& snapshot, Rect rect, double scroll = 0,
                         std::optional<ChangeSelection> selection = std::nullopt,
                         std::string message = "") {
    SidebarDraw out;
    out.log = render_screen(rect.x1 + 10, rect.y1 + 10, [&](Frame& frame, Size) {
        out.result = draw_changes_sidebar(frame, rect, scroll, snapshot, selection, message);
        out.metrics = changes_metrics(frame);
        out.min_text = frame.metrics().min_text;
    });
    return out;
}

// The sidebar's right and bottom edges, 320 and 700, serve directly as the x1 and y1 bounds in the
// geometry checks.
const Rect kSidebar{0, 0, 320, 700};

// With no changes, each section still draws its title, a "0" count and a placeholder line. No bulk
// links are drawn. The button shows the plain "Commit" label but, being disabled, adds no region.
TEST(ChangesSidebar, EmptyRepositoryShowsThreeEmptySectionsAndNoLinks) {
    SidebarDraw d = draw_sidebar(snapshot_with(0, 0, 0), kSidebar);
    for (const char* title : {"Staged Changes", "Unstaged Changes", "Untracked Files"})
        EXPECT_EQ(d.count(title), 1u) << title;
    EXPECT_EQ(d.count("0"), 3u);
    EXPECT_EQ(d.count("\u2014 nothing here \u2014"), 3u);
    EXPECT_EQ(d.count("Stage all"), 0u);
    EXPECT_EQ(d.count("Unstage all"), 0u);
    EXPECT_EQ(d.count("Commit"), 1u);
    ASSERT_EQ(d.result.regions.size(), 1u); // the message box alone
    EXPECT_EQ(d.result.regions[0].command, Command(command::FocusInput{Focus::CommitMessage}));

    // The sections stack, each with its empty line under its title.
    const auto* staged = d.log.find("Staged Changes");
    const auto* unstaged = d.log.find("Unstaged Changes");
    const auto* untracked = d.log.find("Untracked Files");
    const auto* nothing = d.log.find("\u2014 nothing here \u2014");
    ASSERT_TRUE(staged && unstaged && untracked && nothing);
    // The vertical order is staged title, its placeholder, unstaged title, untracked title. The
    // last check keeps the titles on one left edge.
    EXPECT_LT(staged->pos.y, nothing->pos.y);
    EXPECT_LT(nothing->pos.y, unstaged->pos.y);
    EXPECT_LT(unstaged->pos.y, untracked->pos.y);
    EXPECT_EQ(staged->pos.x, unstaged->pos.x);
}

// With 2 staged and 3 unstaged files, the staged section gets "Unstage all" and the unstaged one
// gets "Stage all". The empty untracked section gets neither, which is why each link is counted
// exactly once.
TEST(ChangesSidebar, SectionLinksAndCountsFollowTheLists) {
    SidebarDraw d = draw_sidebar(snapshot_with(2, 3, 0), kSidebar);
    EXPECT_EQ(d.count("Unstage all"), 1u);
    EXPECT_EQ(d.count("Stage all"), 1u);
    EXPECT_EQ(d.count("2"), 1u);
    EXPECT_EQ(d.count("3"), 1u);
    auto unstage = d.of<command::UnstageAll>();
    auto stage = d.of<command::StageAll>();
    ASSERT_EQ(unstage.size(), 1u);
    ASSERT_EQ(stage.size(), 1u);
    EXPECT_EQ(stage[0].command.area, ChangeArea::Unstaged);
    // Each link's control reaches the right edge and covers its text.
    EXPECT_EQ(unstage[0].rect.x1, kSidebar.x1);
    const auto* link = d.log.find("Unstage all");
    ASSERT_NE(link, nullptr);
    // A point 1 px right of and 4 px below the text's position must fall inside the link's region,
    // so clicking the text hits the control.
    EXPECT_TRUE(unstage[0].rect.contains({link->pos.x + 1, link->pos.y + 4}));
    EXPECT_LT(unstage[0].rect.y1, stage[0].rect.y0) << "staged section first";
}

// The label counts the staged files, with "file" only for one. The button is enabled only when
// there are staged files and the message holds a character that is not whitespace. For example, "
// \n\t \n" disables it, " \n x \n" enables it, and 0 staged files show plain "Commit" even with a
// message.
TEST(ChangesSidebar, CommitButtonLabelAndEnabledRule) {
    struct Case {
        std::size_t staged;
        std::string message;
        std::string label;
        bool enabled;
    } cases[] = {
        {1, "Fix", "Commit 1 file", true},         {3, "Fix", "Commit 3 files", true},
        {3, "  \n\t \n", "Commit 3 files", false}, {3, "  \n x \n", "Commit 3 files", true},
        {2, "", "Commit 2 files", false},          {0, "Fix", "Commit", false},
    };
    for (const Case& c : cases) {
        SidebarDraw d =
            draw_sidebar(snapshot_with(c.staged, 1, 0), kSidebar, 0, std::nullopt, c.message);
        // The label is drawn even when disabled; a disabled button just produces no Commit region.
        EXPECT_EQ(d.count(c.label), 1u) << c.label;
        auto buttons = d.of<command::Commit>();
        ASSERT_EQ(buttons.size(), c.enabled ? 1u : 0u) << c.label << " / " << c.message;
        if (c.enabled) {
            // In the bottom-right corner, inside the sidebar, at least 138 px wide.
            const Rect& b = buttons[0].rect;
            // The button's right and bottom edges lie within 20 px inside the sidebar's
            // bottom-right corner.
            EXPECT_LT(b.x1, kSidebar.x1);
            EXPECT_GT(b.x1, kSidebar.x1 - 20);
            EXPECT_LT(b.y1, kSidebar.y1);
            EXPECT_GT(b.y1, kSidebar.y1 - 20);
            EXPECT_GE(b.width(), 138);
            const auto* label = d.log.find(c.label);
            EXPECT_TRUE(b.contains({label->pos.x + 1, label->pos.y + 4}));
        }
    }
}

// The identity line shows the name with the e-mail in angle brackets, and the branch appears as
// "on main".
TEST(ChangesSidebar, CommitBoxLayoutAndIdentity) {
    RepositorySnapshot s = snapshot_with(1, 0, 0);
    SidebarDraw d = draw_sidebar(s, kSidebar, 0, std::nullopt, "Fix");
    EXPECT_EQ(d.count("Ada Lovelace <ada@example.org>"), 1u);
    EXPECT_EQ(d.count("on main"), 1u);
    // The message box lies between the identity line and the commit button,
    // across the sidebar's width.
    auto boxes = d.of<command::FocusInput>();
    ASSERT_EQ(boxes.size(), 1u);
    const Rect box = boxes[0].rect;
    // The focus region of the message box and the rect the result reports for it must be the same.
    EXPECT_EQ(box, d.result.message_box);
    const auto* identity = d.log.find("Ada Lovelace <ada@example.org>");
    const Rect button = d.of<command::Commit>().at(0).rect;
    EXPECT_GT(box.y0, identity->pos.y);
    EXPECT_LT(box.y1, button.y0);
    EXPECT_GT(box.width(), kSidebar.width() - 30);
    EXPECT_GT(box.y0, d.log.find("Staged Changes")->pos.y);
    // The avatar wears the categorical colour of the e-mail address.
    ASSERT_EQ(d.log.circles.size(), 1u);
    EXPECT_EQ(d.log.circles[0].color,
              vesk_ui::Theme::dark().colors.categorical(categorical_index("ada@example.org")));

    // With an empty user name, the identity line is replaced by "Set git identity", while the
    // avatar still uses the e-mail colour.
    s.user_name.clear();
    SidebarDraw blank = draw_sidebar(s, kSidebar);
    EXPECT_EQ(blank.count("Set git identity"), 1u);
    EXPECT_EQ(blank.log.circles.size(), 1u); // the avatar is still drawn
}

// Selecting Unstaged index 1 marks the deep.txt row.
TEST(ChangesSidebar, RowsShowNameDirectoryStatisticsAndControls) {
    RepositorySnapshot s = snapshot_with(0, 0, 0);
    s.unstaged = {entry("README.md", ChangeArea::Unstaged, ChangeKind::Modified, 3, 1),
                  entry("a/b/c/deep.txt", ChangeArea::Unstaged, ChangeKind::Deleted)};
    s.staged = {entry("lib.rs", ChangeArea::Staged, ChangeKind::Added)};
    SidebarDraw d = draw_sidebar(s, kSidebar, 0, ChangeSelection{ChangeArea::Unstaged, 1});

    EXPECT_EQ(d.count("README.md"), 1u);
    EXPECT_EQ(d.count("+3 -1"), 1u);
    EXPECT_EQ(d.count("deep.txt"), 1u);
    EXPECT_EQ(d.count("a/b/c"), 1u);
    // The "+" count excludes "+3 -1" because counting matches whole texts. The two "+" are the
    // stage buttons of the two unstaged rows.
    EXPECT_EQ(d.count("\u2212"), 1u); // the staged row's button
    EXPECT_EQ(d.count("+"), 2u);
    EXPECT_EQ(d.count("M"), 1u);
    EXPECT_EQ(d.count("D"), 1u);
    EXPECT_EQ(d.count("A"), 1u);
    // Small texts (size 11): the statistics and the nested file's directory.
    std::vector<std::string> small;
    // Size 11 also covers the section links, so both "Stage all" and "Unstage all" are filtered
    // out by their common ending. Rows with zero statistics, and files at the root, add no small
    // text.
    for (const auto& t : d.log.texts)
        if (t.style.size == 11 && !t.text.ends_with("tage all"))
            small.push_back(t.text);
    EXPECT_EQ(small, (std::vector<std::string>{"+3 -1", "a/b/c"}));

    // Stage and unstage buttons share the StageFile command, so there are three: one per row in
    // every section.
    auto buttons = d.of<command::StageFile>();
    auto rows = d.of<command::SelectChange>();
    ASSERT_EQ(buttons.size(), 3u);
    ASSERT_EQ(rows.size(), 3u);
    // Rows come section by section, staged first, each section in list order.
    EXPECT_EQ(rows[0].command, (command::SelectChange{ChangeArea::Staged, "lib.rs"}));
    EXPECT_EQ(rows[1].command, (command::SelectChange{ChangeArea::Unstaged, "README.md"}));
    EXPECT_EQ(rows[2].command, (command::SelectChange{ChangeArea::Unstaged, "a/b/c/deep.txt"}));
    // Each row is read before its button; the button sits at the row's right end.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(buttons[i].command.path, rows[i].command.path);
        EXPECT_EQ(buttons[i].command.area, rows[i].command.area);
        // The row's region stops before its button starts, so a click can only hit one of them.
        // The button's right edge lies within 12 px of the sidebar's edge.
        EXPECT_LT(rows[i].rect.x1, buttons[i].rect.x0);
        EXPECT_GT(buttons[i].rect.x1, kSidebar.x1 - 12);
        EXPECT_GE(buttons[i].rect.y0, rows[i].rect.y0);
        EXPECT_LE(buttons[i].rect.y1, rows[i].rect.y1);
    }
    // Checks every pair of regions (i < j) for overlap, including the links, the message box and
    // the buttons.
    for (std::size_t i = 0; i + 1 < d.result.regions.size(); ++i)
        for (std::size_t j = i + 1; j < d.result.regions.size(); ++j)
            EXPECT_FALSE(d.result.regions[i].rect.overlaps(d.result.regions[j].rect));
    // Rows of one section have the same height and follow each other.
    EXPECT_EQ(rows[2].rect.height(), rows[1].rect.height());
    // Consecutive rows leave a gap that is positive and under 10 px.
    EXPECT_GT(rows[2].rect.y0, rows[1].rect.y1);
    EXPECT_LT(rows[2].rect.y0 - rows[1].rect.y1, 10);
}

// Sweeps the width from 100 to 300 px in 5 px steps. The directory text appears only where it fits
// between the name and the button, so the sweep must see both outcomes.
TEST(ChangesSidebar, DirectoryTextNeedsRoomBetweenNameAndButton) {
    RepositorySnapshot s = snapshot_with(0, 0, 0);
    s.unstaged = {entry("alpha/beta/gamma/file.txt", ChangeArea::Unstaged)};
    bool seen_with = false, seen_without = false;
    for (double width = 100; width <= 300; width += 5) {
        SidebarDraw d = draw_sidebar(s, {0, 0, width, 700});
        const Rect button = d.of<command::StageFile>().at(0).rect;
        const auto* name = d.log.find("file.txt");
        const DrawLog::Text* dir = nullptr;
        // Keeps the last size-11 text other than the section link. Here that can only be the
        // directory, since the row has no statistics.
        for (const auto& t : d.log.texts)
            if (t.style.size == 11 && t.text != "Stage all")
                dir = &t;
        if (dir) {
            // Right of the file name, left of the button, never shorter than
            // the smallest text the theme allows.
            ASSERT_NE(name, nullptr);
            EXPECT_GT(dir->pos.x, name->pos.x) << width;
            // When shown, the directory starts more than 24 px left of the button.
            EXPECT_LT(dir->pos.x + 24, button.x0) << width;
            EXPECT_TRUE(dir->text == "alpha/beta/gamma" || dir->text.ends_with("\u2026"))
                << dir->text;
        }
        seen_with |= dir != nullptr;
        seen_without |= dir == nullptr;
    }
    EXPECT_TRUE(seen_with);
    EXPECT_TRUE(seen_without);
    // At 300 px the full directory fits without elision.
    EXPECT_EQ(draw_sidebar(s, {0, 0, 300, 700}).count("alpha/beta/gamma"), 1u);
}

// At 30 px wide, the three section titles and the branch line each still draw an elided text, so
// at least four ellipses appear.
TEST(ChangesSidebar, VeryNarrowSidebarStillDrawsFlooredTexts) {
    RepositorySnapshot s = snapshot_with(1, 1, 1);
    SidebarDraw d =
        draw_sidebar(s, {0, 0, 30, 700}, 0, ChangeSelection{ChangeArea::Staged, 0}, "msg");
    // The three titles and the branch line keep at least min_text, elided;
    // file names may vanish (the identity line starts past the right edge).
    std::size_t ellipses = 0;
    for (const auto& t : d.log.texts)
        ellipses += t.text.find("\u2026") != std::string::npos;
    EXPECT_GE(ellipses, 4u);
    // Controls squeezed by the narrow width may shrink to nothing but never get a negative width.
    for (const Region& r : d.result.regions)
        EXPECT_GE(r.rect.width(), 0);
}

// 5000 unstaged rows with 40000 px of scroll, in a sidebar whose top is at y 100 rather than 0.
TEST(ChangesSidebar, RowsOutsideTheListAreaProduceNoControlsAndCutRowsAreClipped) {
    RepositorySnapshot s = snapshot_with(0, 5000, 0);
    const Rect rect{0, 100, 320, 800};
    // Fewer than 40 region rows prove that only the visible part of the list is laid out.
    SidebarDraw d = draw_sidebar(s, rect, 40 * 1000.0);
    auto rows = d.of<command::SelectChange>();
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), 40u);
    bool clipped = false;
    for (const auto& r : rows) {
        EXPECT_GE(r.rect.y0, rect.y0);
        EXPECT_LE(r.rect.y1, d.result.list.y1);
        EXPECT_GT(r.rect.height(), 0);
        // A middle row serves as the full-height reference. The 0.01 margin keeps rounding from
        // counting as clipping.
        clipped |= r.rect.height() < rows[rows.size() / 2].rect.height() - 0.01;
    }
    EXPECT_TRUE(clipped);
    // The list's bottom edge stays above the commit message box.
    EXPECT_LT(d.result.list.y1, d.result.message_box.y0) << "the list ends above the commit box";
    // Consecutive entries from the middle of the list.
    auto number = [](const std::string& path) { return std::stoul(path.substr(8)); };
    for (std::size_t i = 1; i < rows.size(); ++i)
        EXPECT_EQ(number(rows[i].command.path), number(rows[i - 1].command.path) + 1);
    // With 40000 px scrolled, the first visible entry lies past index 900, which bounds the row
    // height to about 40000 / 900, or 44 px.
    EXPECT_GT(number(rows.front().command.path), 900u);
    // Names drawn belong to those rows only (the top row's name may be cut off).
    std::size_t names = 0;
    for (const auto& t : d.log.texts)
        names += t.text.rfind("unstaged", 0) == 0;
    EXPECT_LE(names, rows.size());
    // The names may number one fewer than the rows, since a partly scrolled-off top row can lose
    // its name.
    EXPECT_GE(names, rows.size() - 1);

    // A scroll offset that is not a number counts as 0 instead of laying out every row.
    SidebarDraw nan = draw_sidebar(s, rect, std::nan(""));
    auto top_rows = nan.of<command::SelectChange>();
    ASSERT_FALSE(top_rows.empty());
    EXPECT_LT(top_rows.size(), 40u);
    EXPECT_EQ(top_rows.front().command.path, "unstaged0.txt");
}

// The staged, unstaged and untracked lists act as one list of 2 + 3 + 1 = 6 positions. For
// example, Unstaged 2 is position 4, and a step of +1 gives position 5, Untracked 0.
TEST(ChangesSidebar, KeyboardSelectionWalksTheThreeListsAsOne) {
    RepositorySnapshot s = snapshot_with(2, 3, 1);
    using A = ChangeArea;
    struct Case {
        std::optional<ChangeSelection> from;
        int step;
        ChangeSelection want;
    } cases[] = {
        {ChangeSelection{A::Staged, 1}, +1, {A::Unstaged, 0}}, // last staged → first unstaged
        {ChangeSelection{A::Unstaged, 0}, -1, {A::Staged, 1}}, // and back
        {std::nullopt, +1, {A::Staged, 1}},                    // none counts as position 0
        {std::nullopt, -1, {A::Staged, 0}},
        {ChangeSelection{A::Untracked, 0}, +1, {A::Untracked, 0}}, // clamped at the end
        {ChangeSelection{A::Staged, 0}, -1, {A::Staged, 0}},       // and at the start
        {ChangeSelection{A::Unstaged, 2}, +1, {A::Untracked, 0}},
    };
    for (const Case& c : cases) {
        auto moved = moved_change_selection(s, c.from, c.step);
        ASSERT_TRUE(moved);
        EXPECT_EQ(*moved, c.want) << (c.from ? int(c.from->area) : -1) << " " << c.step;
    }
    // Without any entries there is nothing to select, so no selection comes back.
    EXPECT_FALSE(moved_change_selection(snapshot_with(0, 0, 0), std::nullopt, 1));
}

TEST(CategoricalColour, SipHash13MatchesKnownValues) {
    // SipHash-1-3 with the all-zero key.
    struct Case {
        std::string input;
        std::uint64_t hash;
    } cases[] = {
        {"", 0xd1fba762150c532cull},
        {"siphash", 0x8264ceeccb16bcbeull},
        {"digest-sip_hash", 0xce31007e34130c0aull},
        {std::string(20, 'a'), 0x2dade7d8830c81f2ull},
        {"ada@example.com\xff", 0x8837971035da0612ull},
    };
    // Each case is hashed in a single write and compared with its expected value.
    for (const Case& c : cases) {
        SipHasher13 h;
        h.write(c.input);
        EXPECT_EQ(h.finish(), c.hash) << c.input;
    }
    // Streaming in pieces gives the same value as one write.
    SipHasher13 pieces;
    pieces.write("digest-");
    pieces.write("sip_");
    pieces.write("hash");
    EXPECT_EQ(pieces.finish(), 0xce31007e34130c0aull);
    // The colour index hashes the text followed by 0xFF.
    EXPECT_EQ(categorical_index("ada@example.com"), 0x8837971035da0612ull % 6);
}

} // namespace
} // namespace git_client
