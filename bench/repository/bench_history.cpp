// Reading history beyond the window: the first matches of a search through
// the whole generated 100,000-commit history next to git log --grep, and a
// commit's changes next to git show --numstat.

#include "bench_support.h"

#include "repository/commit_changes.h"
#include "repository/history_search.h"

#include <atomic>
#include <cstdio>

namespace {

// The first 50 commits whose message holds `text`, case ignored.
void search_first_50(benchmark::State& state, const std::string& text) {
    const std::string& repo = bench::scale_repository(100000);
    const git_client::HistoryQuery query = git_client::parse_history_query(text);
    std::size_t found = 0;
    bench::paired(
        state,
        [&] {
            std::atomic<bool> cancel{false};
            found = 0;
            auto searched = git_client::search_history(repo, query, cancel,
                                                       [&](git_client::HistoryEntry entry) {
                                                           benchmark::DoNotOptimize(entry);
                                                           return ++found < 50;
                                                       });
            if (!searched)
                std::fprintf(stderr, "search failed: %s\n", searched.error().chain().c_str());
        },
        [&] {
            bench::run({"git", "-C", repo, "log", "--all", "-i", "--grep=" + text, "-n", "50",
                        "--format=%H"});
        });
    state.counters["found"] = static_cast<double>(found);
}

// Matches from the newest commits on.
void BM_SearchFirst50Common100k(benchmark::State& state) {
    search_first_50(state, "Change 9");
}
BENCHMARK(BM_SearchFirst50Common100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// Eleven matches spread through the whole history: every commit is read.
void BM_SearchWholeHistory100k(benchmark::State& state) {
    search_first_50(state, "CHANGE 4242");
}
BENCHMARK(BM_SearchWholeHistory100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The files and diffs of the newest commit.
void BM_CommitChanges100k(benchmark::State& state) {
    const std::string& repo = bench::scale_repository(100000);
    const std::string id = bench::git(repo, {"rev-parse", "HEAD"}).substr(0, 40);
    bench::paired(
        state,
        [&] {
            auto changes = git_client::read_commit_changes(repo, id);
            benchmark::DoNotOptimize(changes);
        },
        [&] {
            bench::run({"git", "-C", repo, "show", "--numstat", "--format=", id});
            bench::run({"git", "-C", repo, "diff-tree", "-p", "-M", "--root", id});
        });
}
BENCHMARK(BM_CommitChanges100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
