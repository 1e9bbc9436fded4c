#pragma once
// Shared pieces of the repository benchmarks: child processes, generated
// repositories cached under /tmp, and timing against the git CLI.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bench {

struct ProcessResult {
    int status = -1;
    std::string out;
};

// Runs a program without a shell; stdout is captured when `capture` is set,
// else discarded; stderr is discarded.
ProcessResult run(const std::vector<std::string>& argv, const std::string& input = {},
                  bool capture = false);
// Runs git in `repo`, failing loudly on a non-zero exit.
std::string git(const std::string& repo, std::vector<std::string> args,
                const std::string& input = {});

// The git commands that read what the client loads at start: status, both
// diffs, the newest 400 commits in topological order and the references.
void git_snapshot_commands(const std::string& repo);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);

// Generated repositories, made once with git fast-import and kept under
// /tmp/gc-bench-cache so later runs start at once.
//  large: 20,000 tracked files, 5,000 commits, 260 refs, 1,000 files
//         modified in the work tree (200 of them staged), 100 untracked.
const std::string& large_repository();
//  long history: 50,000 linear commits.
const std::string& long_history_repository();
//  hunks: one 20,000-line file whose work-tree version has 500 hunks.
const std::string& hunk_repository();

//  untracked: one commit and 50,000 untracked files in 500 folders.
const std::string& untracked_repository();
//  large file: one 53 MB file of 1,000,000 lines, every line changed in the
//  work tree.
const std::string& large_file_repository();

//  scale: `commits` commits (100,000 or 1,000,000) over 2,000 files, with a
//         topic branch merged back every few commits, 1,000 tags (half of
//         them annotated), 100 branches (local and remote-tracking, a few
//         of them old), packed refs and a commit-graph written with
//         `git commit-graph write --reachable`; 20 files modified in the work
//         tree (5 of them staged) and 5 untracked.
const std::string& scale_repository(int commits);

// Puts back the index a generated repository had when it was made.
void restore_index(const std::string& repo);

double seconds(const std::function<void()>& f);

// A bare repository of 60 commits, each adding 1 MB of random (incompressible)
// bytes, so a fetch moves a pack of about 60 MB; made once with fast-import and
// repacked, alone in its directory (so a server can serve that directory).
const std::string& random_bare_repository();
inline constexpr double kRandomRepositoryMegabytes = 60;

// An empty repository at `dir` (anything there before is removed) whose
// "origin" is `url`.
void fresh_fetcher(const std::string& dir, const std::string& url);

// Fetches "origin" into the repository at `dir` with libgit2 inside the
// network context, so that whatever transport is registered for the remote's
// scheme serves it; exits the benchmark on failure.
void fetch_origin_with_libgit2(const std::string& dir);

// Times `ours` and `git` alternately in the same run. The benchmark's time is
// ours; counters give git's time per iteration and the ratio ours / git.
// `reset` runs untimed before each of the two.
void paired(benchmark::State& state, const std::function<void()>& ours,
            const std::function<void()>& theirs, const std::function<void()>& reset = {});

} // namespace bench
