// The real program from process start to its first automation answer, and
// to its first frame drawn offscreen, on repositories with a long history,
// next to the git commands that read the same facts.

#include "../repository/bench_support.h"

#include "posix/child.h"
#include "posix/fd.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void fail(const char* what) {
    std::fprintf(stderr, "benchmark failed: %s\n", what);
    std::exit(2);
}

// Starts `git-client --automation` on `repo`, sends one request and returns
// once the answer line has arrived; the process is then told to stop and
// reaped outside the timed part.
struct Client {
    std::optional<vesk_posix::Child> child;
    vesk_posix::Fd in;
    vesk_posix::Fd out;
};

Client start_client(const std::string& repo) {
    auto to_child = vesk_posix::make_pipe();
    auto from_child = vesk_posix::make_pipe();
    if (!to_child || !from_child)
        fail("pipe");
    auto child = vesk_posix::spawn({.program = GIT_CLIENT_BINARY,
                                    .arguments = {"--automation"},
                                    .environment = {{"GIT_CLIENT_REPO", repo},
                                                    {"QT_QPA_PLATFORM", "offscreen"}},
                                    .input = vesk_posix::Stream::to(to_child->read),
                                    .output = vesk_posix::Stream::to(from_child->write),
                                    .error_output = vesk_posix::Stream::null()});
    if (!child)
        fail("cannot start the program");
    return {std::move(*child), std::move(to_child->write), std::move(from_child->read)};
}

// "resources" is answered from the loaded state; "accessibility" first lays
// out and draws a frame offscreen, so fonts, syntax definitions and the
// runtime's start-up are in its time too.
std::string first_answer(const Client& c, const std::string& method) {
    const std::string request = R"({"jsonrpc":"2.0","id":1,"method":")" + method + "\"}\n";
    if (!vesk_posix::write_all(c.in.get(), request))
        fail("write");
    std::string answer;
    char buf[65536];
    while (answer.find('\n') == std::string::npos) {
        ssize_t n = read(c.out.get(), buf, sizeof buf);
        if (n <= 0)
            fail("the program ended without an answer");
        answer.append(buf, static_cast<size_t>(n));
    }
    return answer;
}

void stop(Client& c) {
    c.in.reset();
    char buf[65536];
    while (read(c.out.get(), buf, sizeof buf) > 0) {
    }
    c.out.reset();
    c.child->wait();
}

void start_to_first_answer(benchmark::State& state, const std::string& repo,
                           const std::string& method = "resources") {
    size_t answer_bytes = 0;
    double ours_total = 0, git_total = 0;
    for (auto _ : state) {
        Client client;
        const double ours = bench::seconds([&] {
            client = start_client(repo);
            answer_bytes = first_answer(client, method).size();
        });
        stop(client);
        state.SetIterationTime(ours);
        ours_total += ours;
        git_total += bench::seconds([&] { bench::git_snapshot_commands(repo); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["git_ms"] = git_total / n * 1000.0;
    state.counters["ours_ms"] = ours_total / n * 1000.0;
    state.counters["ratio_to_git"] = ours_total / git_total;
    state.counters["answer_bytes"] = static_cast<double>(answer_bytes);
}

void BM_StartToFirstAnswerLarge(benchmark::State& state) {
    start_to_first_answer(state, bench::large_repository());
}
BENCHMARK(BM_StartToFirstAnswerLarge)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_StartToFirstAnswer100k(benchmark::State& state) {
    start_to_first_answer(state, bench::scale_repository(100000));
}
BENCHMARK(BM_StartToFirstAnswer100k)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_StartToFirstFrameLarge(benchmark::State& state) {
    start_to_first_answer(state, bench::large_repository(), "accessibility");
}
BENCHMARK(BM_StartToFirstFrameLarge)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_StartToFirstFrame100k(benchmark::State& state) {
    start_to_first_answer(state, bench::scale_repository(100000), "accessibility");
}
BENCHMARK(BM_StartToFirstFrame100k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToFirstAnswer1M(benchmark::State& state) {
    start_to_first_answer(state, bench::scale_repository(1000000));
}
BENCHMARK(BM_StartToFirstAnswer1M)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
