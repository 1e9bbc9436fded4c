// Staging one hunk of a large file and staging everything in a large
// repository, next to git doing the same on the same data.

#include "bench_support.h"

#include "repository/staging.h"

#include <cstdio>

namespace {

void check(const git_client::Status& status) {
    if (!status)
        std::fprintf(stderr, "operation failed: %s\n", status.error().chain().c_str());
}

// Hunk `k` of a unified diff with its file header.
std::string hunk_patch(const std::string& patch, size_t k) {
    size_t first = patch.find("\n@@");
    std::string header = patch.substr(0, first + 1);
    size_t start = first + 1;
    for (size_t i = 0; i < k; ++i)
        start = patch.find("\n@@", start) + 1;
    size_t end = patch.find("\n@@", start);
    return header +
           patch.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

void BM_StageHunk500(benchmark::State& state) {
    const std::string& repo = bench::hunk_repository();
    const size_t k = 250;
    bench::paired(
        state, [&] { check(git_client::stage_hunk(repo, "big.txt", k)); },
        [&] {
            // git's way: print the diff, cut out hunk k, apply it to the index.
            std::string patch = bench::git(repo, {"diff", "-U3", "--", "big.txt"});
            bench::git(repo, {"apply", "--cached"}, hunk_patch(patch, k));
        },
        [&] { bench::restore_index(repo); });
    bench::restore_index(repo);
}
BENCHMARK(BM_StageHunk500)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StageAllLarge(benchmark::State& state) {
    const std::string& repo = bench::large_repository();
    bench::paired(
        state, [&] { check(git_client::stage_all(repo)); },
        [&] {
            bench::git(repo, {"add", "-A"});
        },
        [&] { bench::restore_index(repo); });
    bench::restore_index(repo);
}
BENCHMARK(BM_StageAllLarge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A 53 MB file with every line changed, staged whole.
void BM_StageLargeFile(benchmark::State& state) {
    const std::string& repo = bench::large_file_repository();
    bench::paired(
        state, [&] { check(git_client::stage_file(repo, "big.txt")); },
        [&] { bench::git(repo, {"add", "big.txt"}); }, [&] { bench::restore_index(repo); });
    bench::restore_index(repo);
}
BENCHMARK(BM_StageLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
