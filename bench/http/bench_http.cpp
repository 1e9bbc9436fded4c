// Fetching a repository of more than 50 MB from "git http-backend" on
// 127.0.0.1: the application's HTTP transport (through libgit2) against
// "git fetch", alternately, from the same server in the same run.

#include "git_http_server.h"

#include "../repository/bench_support.h"

#include "http_transport/http_factory.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/network_context.h"

#include <git2/sys/transport.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::string kRoot = "/tmp/gc-bench-cache/http";

void BM_FetchOverHttp(benchmark::State& state) {
    git_client::ensure_libgit2();
    git_transport_register("http", git_client::http_transport_factory, nullptr);
    const std::string repo = bench::random_bare_repository();
    git_client::test::GitHttpServer server(fs::path(repo).parent_path());
    const std::string url = server.url("/" + fs::path(repo).filename().string());
    const std::string ours = kRoot + "/ours", theirs = kRoot + "/theirs";
    bool ours_next = true;
    bench::paired(
        state, [&] { bench::fetch_origin_with_libgit2(ours); },
        [&] {
            bench::git(theirs, {"fetch", "-q", "origin"});
        },
        [&] {
            bench::fresh_fetcher(ours_next ? ours : theirs, url);
            ours_next = !ours_next;
        });
    state.counters["pack_MB"] = bench::kRandomRepositoryMegabytes;
}
BENCHMARK(BM_FetchOverHttp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
