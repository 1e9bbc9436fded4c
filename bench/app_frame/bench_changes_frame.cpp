// Frame time of the changes screen: the sidebar beside the diff view of one
// file, drawn through the headless frame harness into a 1280×800 image.
// Diffs of 1,000, 20,000 and 100,000 lines, unified and split, highlighting on
// and off, scrolled to the middle; and a sidebar listing 5,000 changed files.
// The frame time must not grow with the diff's length (goal: at most 8 ms).

#include "app/screens/changes_sidebar.h"
#include "app/screens/diff_view.h"

#include "vesk_ui/app.h"
#include "vesk_ui/frame.h"
#include "vesk_ui/harness.h"

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using namespace git_client;

constexpr std::uint32_t kWidth = 1280;
constexpr std::uint32_t kHeight = 800;
constexpr double kSidebarWidth = 320;

// A C++ file's diff: hunks of 60 lines (a header, context, runs of removed
// and added lines), numbered as git would.
FileDiff make_diff(std::size_t line_count) {
    FileDiff d;
    d.path = "src/engine/renderer.cpp";
    d.language = "cpp";
    std::uint32_t old_no = 1, new_no = 1;
    while (d.lines.size() < line_count) {
        const std::size_t hunk = d.hunks.size();
        DiffHunk h;
        h.first_line = d.lines.size();
        h.old_start = old_no;
        h.new_start = new_no;
        d.lines.push_back({"@@ -" + std::to_string(old_no) + ",40 +" + std::to_string(new_no) +
                               ",40 @@ void Renderer::draw_frame(Frame& frame)",
                           {},
                           {},
                           hunk,
                           DiffLineKind::HunkHeader});
        for (std::size_t i = 1; i < 60 && d.lines.size() < line_count; ++i) {
            const std::string n = std::to_string(d.lines.size());
            switch (i % 10) {
            case 3:
            case 4:
                d.lines.push_back(
                    {"    const double width = measure(\"label " + n + "\", 12.5) * scale; // old",
                     old_no++,
                     {},
                     hunk,
                     DiffLineKind::Removed});
                break;
            case 5:
                d.lines.push_back({"    const double width = measure_styled(\"label " + n +
                                       "\", 12.5) * scale_factor;",
                                   {},
                                   new_no++,
                                   hunk,
                                   DiffLineKind::Added});
                break;
            default:
                d.lines.push_back({"    if (rows[" + n + "].visible && !rows[" + n +
                                       "].empty()) { paint(rows[" + n + "]); }",
                                   old_no++, new_no++, hunk, DiffLineKind::Context});
                break;
            }
        }
        h.end_line = d.lines.size();
        d.hunks.push_back(h);
        old_no += 25;
        new_no += 25;
    }
    return d;
}

RepositorySnapshot make_snapshot(std::size_t files) {
    RepositorySnapshot s;
    s.branch = "feature/faster-frames";
    s.user_name = "Ada Lovelace";
    s.user_email = "ada@example.org";
    for (std::size_t i = 0; i < files; ++i) {
        StatusEntry e;
        e.path = "src/module" + std::to_string(i % 40) + "/part/file" + std::to_string(i) + ".cpp";
        e.additions = std::uint32_t(i % 50);
        e.deletions = std::uint32_t(i % 7);
        e.area = i % 3 == 0   ? ChangeArea::Staged
                 : i % 3 == 1 ? ChangeArea::Unstaged
                              : ChangeArea::Untracked;
        e.kind = e.area == ChangeArea::Untracked ? ChangeKind::Untracked : ChangeKind::Modified;
        (e.area == ChangeArea::Staged     ? s.staged
         : e.area == ChangeArea::Unstaged ? s.unstaged
                                          : s.untracked)
            .push_back(e);
    }
    return s;
}

// One frame of the changes screen: the sidebar (list scrolled to the middle)
// and the diff pane (body scrolled to the middle).
void draw_changes(vesk_ui::Frame& frame, const RepositorySnapshot& snapshot, const FileDiff& diff,
                  DiffDisplay display, double list_scroll) {
    const vesk_ui::Rect sidebar{0, 0, kSidebarWidth, double(kHeight)};
    draw_changes_sidebar(frame, sidebar, list_scroll, snapshot,
                         ChangeSelection{ChangeArea::Unstaged, snapshot.unstaged.size() / 2},
                         "Speed up the frame");
    const double header_height = diff_header_height(frame);
    draw_diff_header(frame, {kSidebarWidth, 0, double(kWidth), header_height}, ChangeArea::Unstaged,
                     &diff, false, true);
    const vesk_ui::Rect body{kSidebarWidth, header_height, double(kWidth), double(kHeight)};
    const double row = diff_metrics(frame, diff).row_height;
    const double content = diff_content_height(diff, display.split, row);
    draw_diff_body(frame, body, (content - body.height()) / 2, diff, display, std::size_t(3), {},
                   false);
}

void run_frames(benchmark::State& state, const RepositorySnapshot& snapshot, const FileDiff& diff,
                DiffDisplay display, double list_scroll) {
    auto harness = vesk_ui::FrameHarness::new_with_theme(
        std::make_unique<vesk_ui::DrawingWidget>([&](vesk_ui::Frame& frame, vesk_ui::Size) {
            draw_changes(frame, snapshot, diff, display, list_scroll);
        }),
        kWidth, kHeight, vesk_ui::state::State::create(vesk_ui::ThemeKind::Dark));
    harness.render(); // warm the font and highlighter caches
    for (auto _ : state)
        harness.render();
    state.counters["diff_lines"] = double(diff.lines.size());
    state.counters["files"] =
        double(snapshot.staged.size() + snapshot.unstaged.size() + snapshot.untracked.size());
}

// Args: diff lines, split (0/1), highlighting (0/1).
void BM_DiffFrame(benchmark::State& state) {
    static const RepositorySnapshot snapshot = make_snapshot(30);
    const FileDiff diff = make_diff(std::size_t(state.range(0)));
    run_frames(state, snapshot, diff, {state.range(1) != 0, state.range(2) != 0}, 0);
}
BENCHMARK(BM_DiffFrame)
    ->ArgNames({"lines", "split", "syntax"})
    ->ArgsProduct({{1000, 20000, 100000}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Args: changed files; the list is scrolled to its middle.
void BM_SidebarFrame(benchmark::State& state) {
    const RepositorySnapshot snapshot = make_snapshot(std::size_t(state.range(0)));
    static const FileDiff diff = make_diff(200);
    run_frames(state, snapshot, diff, {false, true}, double(state.range(0)) * 34 / 2);
}
BENCHMARK(BM_SidebarFrame)->ArgNames({"files"})->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);

// The passes over the whole diff that a frame still makes: the header's line
// statistics and the split row count the window's scroll limit needs.
void BM_WholeDiffPasses(benchmark::State& state) {
    const FileDiff diff = make_diff(std::size_t(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(count_added(diff) + count_removed(diff));
        benchmark::DoNotOptimize(diff_row_count(diff, true));
    }
}
BENCHMARK(BM_WholeDiffPasses)
    ->ArgNames({"lines"})
    ->Arg(20000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// The frame without any screen: the image, its fill and the harness.
void BM_EmptyFrame(benchmark::State& state) {
    auto harness = vesk_ui::FrameHarness::new_with_theme(
        std::make_unique<vesk_ui::DrawingWidget>([](vesk_ui::Frame&, vesk_ui::Size) {}), kWidth,
        kHeight, vesk_ui::state::State::create(vesk_ui::ThemeKind::Dark));
    for (auto _ : state)
        harness.render();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
