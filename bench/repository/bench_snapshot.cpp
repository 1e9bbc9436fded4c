// Loading the snapshot of a large repository, next to the git commands that
// read the same things.

#include "bench_support.h"

#include "repository/detail/history.h"
#include "repository/detail/open.h"
#include "repository/snapshot.h"
#include "repository/staging.h"

#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace {

void git_equivalent(const std::string& repo) {
    for (std::vector<std::string> args : {
             std::vector<std::string>{"status", "--porcelain=v2"},
             std::vector<std::string>{"diff"},
             std::vector<std::string>{"diff", "--cached"},
             std::vector<std::string>{"log", "-400", "--topo-order"},
             std::vector<std::string>{"for-each-ref"},
         }) {
        args.insert(args.begin(), {"git", "-C", repo});
        bench::run(args);
    }
}

void load(const std::string& repo) {
    auto loaded = git_client::load_snapshot(repo);
    if (!loaded)
        std::fprintf(stderr, "load failed: %s\n", loaded.error().chain().c_str());
    benchmark::DoNotOptimize(loaded);
}

// A reload as the window does it: the previous load's history and diffs at
// hand, taken over where nothing changed.
void load_again(const std::string& repo, const git_client::Loaded& previous) {
    const git_client::PreviousDiffs diffs{&previous.diffs, &previous.sources};
    benchmark::DoNotOptimize(
        git_client::load_snapshot(repo, &previous.snapshot, git_client::kHistoryWindow, &diffs));
}

void BM_LoadSnapshotLarge(benchmark::State& state) {
    const std::string& repo = bench::large_repository();
    {
        auto loaded = git_client::load_snapshot(repo);
        if (loaded) {
            const auto& s = loaded->snapshot;
            state.counters["staged"] = static_cast<double>(s.staged.size());
            state.counters["unstaged"] = static_cast<double>(s.unstaged.size());
            state.counters["untracked"] = static_cast<double>(s.untracked.size());
            state.counters["branches"] = static_cast<double>(s.branches.size());
        }
    }
    bench::paired(
        state, [&] { load(repo); }, [&] { git_equivalent(repo); });
}
BENCHMARK(BM_LoadSnapshotLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The reload after a local operation in the 20k-file repository with its
// 1,000 changed files: the diffs of the files that did not change are taken
// over. Next to git's status and diffs of the same state.
void BM_ReloadLarge(benchmark::State& state) {
    const std::string& repo = bench::large_repository();
    auto previous = git_client::load_snapshot(repo);
    if (!previous)
        state.SkipWithError("load failed");
    bench::paired(
        state, [&] { load_again(repo, *previous); },
        [&] {
            bench::run({"git", "-C", repo, "status", "--porcelain=v2"});
            bench::run({"git", "-C", repo, "diff"});
            bench::run({"git", "-C", repo, "diff", "--cached"});
        });
}
BENCHMARK(BM_ReloadLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A reload (the history kept) with 50,000 untracked files, next to git
// status listing them.
void BM_ReloadUntracked50k(benchmark::State& state) {
    const std::string& repo = bench::untracked_repository();
    auto first = git_client::load_snapshot(repo);
    if (!first)
        return state.SkipWithError(first.error().chain().c_str());
    state.counters["untracked"] = static_cast<double>(first->snapshot.untracked.size());
    bench::paired(
        state,
        [&] {
            auto again = git_client::load_snapshot(repo, &first->snapshot);
            benchmark::DoNotOptimize(again);
        },
        [&] { bench::git(repo, {"status", "--porcelain=v2", "-uall"}); });
}
BENCHMARK(BM_ReloadUntracked50k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The snapshot of a 53 MB change with every line changed: counted, not
// diffed. Peak resident memory of the process is reported (run alone to
// read it as this case's).
void BM_LoadSnapshotLargeFile(benchmark::State& state) {
    const std::string& repo = bench::large_file_repository();
    bench::paired(
        state, [&] { load(repo); }, [&] { bench::git(repo, {"diff", "--numstat"}); });
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_LoadSnapshotLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadSnapshotLongHistory(benchmark::State& state) {
    const std::string& repo = bench::long_history_repository();
    bench::paired(
        state, [&] { load(repo); }, [&] { git_equivalent(repo); });
}
BENCHMARK(BM_LoadSnapshotLongHistory)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The history window alone: libgit2's sorted walk reads the whole history
// before it returns the first commit.
void history_window(benchmark::State& state, const std::string& repo) {
    bench::paired(
        state,
        [&] {
            auto opened = git_client::open_for_operation(repo);
            auto history = git_client::read_history(opened->get());
            benchmark::DoNotOptimize(history);
        },
        [&] {
            bench::run({"git", "-C", repo, "log", "-400", "--topo-order", "--branches", "--remotes",
                        "HEAD"});
        });
}

void BM_HistoryWindowLarge(benchmark::State& state) {
    history_window(state, bench::large_repository());
}
BENCHMARK(BM_HistoryWindowLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HistoryWindow50k(benchmark::State& state) {
    history_window(state, bench::long_history_repository());
}
BENCHMARK(BM_HistoryWindow50k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A long history with merges, many tags and a commit-graph: the window is
// walked through the graph, so its cost follows the window.
void history_window_all(benchmark::State& state, const std::string& repo) {
    size_t rows = 0;
    bench::paired(
        state,
        [&] {
            auto opened = git_client::open_for_operation(repo);
            auto history = git_client::read_history(opened->get());
            rows = history.size();
            benchmark::DoNotOptimize(history);
        },
        [&] {
            bench::run({"git", "-C", repo, "log", "-400", "--topo-order", "--all"});
        });
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_HistoryWindow100k(benchmark::State& state) {
    history_window_all(state, bench::scale_repository(100000));
}
BENCHMARK(BM_HistoryWindow100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HistoryWindow1M(benchmark::State& state) {
    history_window_all(state, bench::scale_repository(1000000));
}
BENCHMARK(BM_HistoryWindow1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The whole snapshot in process, next to the same git command set as the
// start-up benchmark.
void load_scale(benchmark::State& state, const std::string& repo) {
    bench::paired(
        state, [&] { load(repo); },
        [&] { bench::git_snapshot_commands(repo); });
}

void BM_LoadSnapshot100k(benchmark::State& state) {
    load_scale(state, bench::scale_repository(100000));
}
BENCHMARK(BM_LoadSnapshot100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Staging one file in the long history, then the reload the window does
// after it: with HEAD and the references unchanged the history window is
// kept, so the reload costs about what git's status does.
void BM_ReloadAfterStaging100k(benchmark::State& state) {
    const std::string& repo = bench::scale_repository(100000);
    const std::string file = "src/m1/file97.txt";
    auto previous = git_client::load_snapshot(repo);
    if (!previous)
        state.SkipWithError("load failed");
    bench::paired(
        state, [&] { load_again(repo, *previous); },
        [&] {
            bench::run({"git", "-C", repo, "status", "--porcelain=v2"});
        },
        [&] {
            bench::restore_index(repo);
            bench::git(repo, {"add", file});
        });
    bench::restore_index(repo);
}
BENCHMARK(BM_ReloadAfterStaging100k)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The whole operation as the window runs it, stage and reload, next to
// `git add` and `git status`.
void BM_StageOneFileAndReload100k(benchmark::State& state) {
    const std::string& repo = bench::scale_repository(100000);
    const std::string file = "src/m1/file97.txt";
    auto previous = git_client::load_snapshot(repo);
    if (!previous)
        state.SkipWithError("load failed");
    bench::paired(
        state,
        [&] {
            if (!git_client::stage_file(repo, file))
                std::fprintf(stderr, "staging failed\n");
            load_again(repo, *previous);
        },
        [&] {
            bench::git(repo, {"add", file});
            bench::run({"git", "-C", repo, "status", "--porcelain=v2"});
        },
        [&] { bench::restore_index(repo); });
    bench::restore_index(repo);
}
BENCHMARK(BM_StageOneFileAndReload100k)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

BENCHMARK_MAIN();
