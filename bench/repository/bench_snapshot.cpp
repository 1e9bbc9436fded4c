// Loading the snapshot of a large repository, next to the git commands that
// read the same things.

#include "bench_support.h"

#include "repository/detail/history.h"
#include "repository/detail/open.h"
#include "repository/snapshot.h"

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

} // namespace

BENCHMARK_MAIN();
