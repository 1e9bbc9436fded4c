// Fetching a repository of more than 50 MB from a private sshd on 127.0.0.1:
// the application's SSH transport (through libgit2) against "git fetch" over
// OpenSSH, alternately, from the same server with the same agent key in the
// same run.

#include "ssh_server.h"

#include "../repository/bench_support.h"

#include "repository/detail/git_handles.h"
#include "repository/detail/network_context.h"
#include "ssh_transport/limits.h"
#include "ssh_transport/subtransport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::string kRoot = "/tmp/gc-bench-cache/ssh";

// A repository fetching from `url`, with `ssh_command` (when given) as its
// core.sshCommand.
void fresh_target(const std::string& dir, const std::string& url, const std::string& ssh_command) {
    bench::fresh_fetcher(dir, url);
    if (!ssh_command.empty())
        bench::git(dir, {"config", "core.sshCommand", ssh_command});
}

void BM_FetchOverSsh(benchmark::State& state) {
    git_client::ensure_libgit2();
    git_transport_register("ssh", git_client::ssh_transport_factory, nullptr);
    const std::string repo = bench::random_bare_repository();
    std::string why_not;
    auto server = git_client::test::SshServer::start(why_not);
    if (!server) {
        state.SkipWithError(("sshd cannot run: " + why_not).c_str());
        return;
    }
    git_client::test::SshAgent agent(server->root(), "bench-agent", {server->ed25519_key()});
    setenv("SSH_AUTH_SOCK", agent.socket().c_str(), 1);
    // No system-wide client files on either side (OpenSSH runs with -F /dev/null).
    git_client::testing::set_ssh_system_files(
        {server->root() / "no-ssh_config", server->root() / "no-ssh_known_hosts"});
    const fs::path known_hosts = git_client::test::test_home() / ".ssh" / "known_hosts";
    fs::create_directories(known_hosts.parent_path());
    bench::write_file(known_hosts, "[127.0.0.1]:" + std::to_string(server->port()) + " " +
                                       server->host_key() + "\n");
    const std::string url =
        "ssh://" + server->user() + "@127.0.0.1:" + std::to_string(server->port()) + repo;
    // OpenSSH with the same trust file and the agent only.
    const std::string openssh = "ssh -F /dev/null -o BatchMode=yes -o StrictHostKeyChecking=yes "
                                "-o UserKnownHostsFile=" +
                                known_hosts.string();
    const std::string ours = kRoot + "/ours", theirs = kRoot + "/theirs";
    bool ours_next = true;
    bench::paired(
        state, [&] { bench::fetch_origin_with_libgit2(ours); },
        [&] {
            bench::git(theirs, {"fetch", "-q", "origin"});
        },
        [&] {
            if (ours_next)
                fresh_target(ours, url, "");
            else
                fresh_target(theirs, url, openssh);
            ours_next = !ours_next;
        });
    state.counters["pack_MB"] = bench::kRandomRepositoryMegabytes;
}
BENCHMARK(BM_FetchOverSsh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
