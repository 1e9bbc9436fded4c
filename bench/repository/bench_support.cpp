/*
 * Generates the git repositories the benchmarks run against, caches them on disk, runs git as a
 * child process and times paired runs. Each fixture function keeps its directory in a static slot
 * and hands `cached` a generator, which mostly builds the history as a `git fast-import` stream,
 * then records a pristine copy of the index and a ready marker. Later calls, in this process or a
 * later one, skip generation, and benchmarks call `restore_index` to return to that state.
 * `paired` times the in-process code and its git counterpart alternately, with an optional untimed
 * reset before each.
 */
#include "bench_support.h"

#include "bounded_command/bounded_command.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/network_context.h"
#include "repository/error.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace bench {

namespace fs = std::filesystem;

namespace {

// A directory is reused whenever its `.ready` marker exists, so a changed generator only takes
// effect under a new name or after the marker is deleted.
const std::string kCache = "/tmp/gc-bench-cache";

// A fixed environment for git and libgit2: no user or system configuration.
const bool kEnvironment = [] {
    // This lambda runs during static initialisation, before any benchmark, so every git child and
    // libgit2 in this process see the same empty home, fixed identity and C locale; setenv's last
    // argument 1 overrides any value the caller's environment has.
    fs::create_directories(kCache + "/home");
    setenv("HOME", (kCache + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (kCache + "/home/.config").c_str(), 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    setenv("GIT_OPTIONAL_LOCKS", "0", 1); // git status must not rewrite the index
    setenv("GIT_AUTHOR_NAME", "Bench", 1);
    setenv("GIT_AUTHOR_EMAIL", "bench@example.com", 1);
    setenv("GIT_COMMITTER_NAME", "Bench", 1);
    setenv("GIT_COMMITTER_EMAIL", "bench@example.com", 1);
    setenv("LC_ALL", "C", 1);
    // With SIGPIPE ignored, writing input to a child that has closed its end fails with an error
    // instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
    return true;
}();

// Exits with status 2 and no cleanup; a half-built fixture has no `.ready` marker yet, so `cached`
// wipes and rebuilds it on the next run.
void fail(const std::string& what) {
    std::fprintf(stderr, "benchmark setup failed: %s\n", what.c_str());
    std::exit(2);
}

} // namespace

// argv[0] is the program and the rest its arguments; `at(0)` throws on an empty argv. Standard
// output is returned only when `capture` is set, and stderr is shown only when BENCH_STDERR is
// set. A failure to start is fatal, but a non-zero exit status is handed back to the caller
// unchecked.
ProcessResult run(const std::vector<std::string>& argv, const std::string& input, bool capture) {
    auto finished = bounded_command::run(
        {.program = argv.at(0),
         .arguments = {argv.begin() + 1, argv.end()},
         .input = input,
         .output = capture ? bounded_command::Stream::Capture : bounded_command::Stream::Discard,
         .error_output = std::getenv("BENCH_STDERR") ? bounded_command::Stream::Inherit
                                                      : bounded_command::Stream::Discard});
    if (!finished)
        fail("cannot run " + argv[0] + ": " + finished.error().os_error.message());
    return {finished->status, std::move(finished->output)};
}

// The exit statuses of these five commands are ignored; only their running time matters to the
// callers.
void git_snapshot_commands(const std::string& repo) {
    for (std::vector<std::string> args : {
             std::vector<std::string>{"status", "--porcelain=v2", "-uall"},
             std::vector<std::string>{"diff"},
             std::vector<std::string>{"diff", "--cached"},
             std::vector<std::string>{"log", "-400", "--topo-order", "--all"},
             std::vector<std::string>{"for-each-ref"},
         }) {
        args.insert(args.begin(), {"git", "-C", repo});
        run(args);
    }
}

// `args` is taken by value so prefixing `git -C repo` leaves the caller's vector alone. Unlike
// `run`, any non-zero exit is fatal and the failing command line is printed; stdout is returned.
std::string git(const std::string& repo, std::vector<std::string> args, const std::string& input) {
    args.insert(args.begin(), {"git", "-C", repo});
    ProcessResult r = run(args, input, true);
    if (r.status != 0) {
        std::string cmd;
        for (const auto& a : args)
            cmd += " " + a;
        fail(cmd);
    }
    return r.out;
}

// A file that cannot be opened yields an empty string rather than an error.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Parent directories are created first, and an existing file is truncated.
void write_file(const std::string& path, const std::string& content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

namespace {

std::string file_text(std::mt19937& rng, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += "line " + std::to_string(i) + " value " + std::to_string(rng() % 100000) + "\n";
    return text;
}

// An inline fast-import file change; the `data` count is the content's byte length, and it must
// follow a commit header in the stream.
void blob(std::string& stream, const std::string& path, const std::string& content) {
    stream += "M 100644 inline " + path + "\ndata " + std::to_string(content.size()) + "\n" +
              content + "\n";
}

// The message is "commit <mark>\n", e.g. mark 7 gives "data 9" and "commit 7\n". A parent_mark of
// 0 writes no `from` line, which makes the first commit a root.
void commit_header(std::string& stream, const std::string& ref, int mark, long when,
                   int parent_mark) {
    stream += "commit " + ref + "\nmark :" + std::to_string(mark) + "\n";
    stream += "committer Bench <bench@example.com> " + std::to_string(when) + " +0000\n";
    const std::string message = "commit " + std::to_string(mark) + "\n";
    stream += "data " + std::to_string(message.size()) + "\n" + message;
    if (parent_mark)
        stream += "from :" + std::to_string(parent_mark) + "\n";
}

// Builds `dir` by `make` unless a finished copy is cached.
const std::string& cached(const std::string& name, std::string& slot,
                          const std::function<void(const std::string&)>& make) {
    // A non-empty slot means the fixture was prepared earlier in this process; it returns without
    // touching the index.
    if (!slot.empty())
        return slot;
    const std::string dir = kCache + "/" + name;
    const std::string marker = dir + ".ready";
    // Without the marker any leftover directory from an interrupted build is removed and
    // generation starts over.
    if (!fs::exists(marker)) {
        std::fprintf(stderr, "generating %s (once; cached in %s)\n", name.c_str(), dir.c_str());
        fs::remove_all(dir);
        fs::create_directories(dir);
        git(dir, {"init", "-q", "-b", "main"});
        make(dir);
        // Let every file age past the index's time stamp, then refresh it, so
        // neither tool meets racily clean entries.
        sleep(2);
        // Called through `run`, so the command's exit status is not checked.
        run({"git", "-C", dir, "update-index", "-q", "--refresh"});
        // The pristine copy is taken after the refresh and after the generator's own staging, so
        // restoring it brings back exactly that index.
        fs::copy_file(dir + "/.git/index", dir + "/.git/index.pristine",
                      fs::copy_options::overwrite_existing);
        // Written last, so a directory counts as ready only once every step above has finished.
        write_file(marker, "");
    }
    slot = dir;
    // Restoring on first use in a process discards index changes an earlier, interrupted benchmark
    // run may have left.
    restore_index(dir);
    return slot;
}

} // namespace

// Requires a repository built by `cached`; without `.git/index.pristine` the copy throws
// std::filesystem::filesystem_error.
void restore_index(const std::string& repo) {
    fs::copy_file(repo + "/.git/index.pristine", repo + "/.git/index",
                  fs::copy_options::overwrite_existing);
}

// A 20,000-file tree and 5,000 commits, each rewriting two randomly chosen files (possibly the
// same one). Seed 42 makes every build identical.
const std::string& large_repository() {
    static std::string slot;
    return cached("large-v1", slot, [](const std::string& dir) {
        std::mt19937 rng(42);
        constexpr int kFiles = 20000, kCommits = 5000;
        // e.g. i = 4321 gives "d21/sub2/f4321.txt" (4321 / 200 = 21, 4321 % 7 = 2).
        auto path_of = [](int i) {
            return "d" + std::to_string(i / 200) + "/sub" + std::to_string(i % 7) + "/f" +
                   std::to_string(i) + ".txt";
        };
        std::string stream;
        commit_header(stream, "refs/heads/main", 1, 1600000000, 0);
        for (int i = 0; i < kFiles; ++i)
            blob(stream, path_of(i), file_text(rng, 20));
        for (int c = 2; c <= kCommits; ++c) {
            commit_header(stream, "refs/heads/main", c, 1600000000 + c * 60L, c - 1);
            for (int k = 0; k < 2; ++k)
                blob(stream, path_of(static_cast<int>(rng() % kFiles)), file_text(rng, 20));
        }
        // Branch b points at commit 5000 − 20b, so branch149 sits at mark 2020; tags step back by
        // 50 and remote branches by 7.
        for (int b = 0; b < 150; ++b)
            stream += "reset refs/heads/branch" + std::to_string(b) +
                      "\nfrom :" + std::to_string(kCommits - b * 20) + "\n\n";
        for (int t = 0; t < 80; ++t)
            stream += "reset refs/tags/v" + std::to_string(t) +
                      "\nfrom :" + std::to_string(kCommits - t * 50) + "\n\n";
        for (int r = 0; r < 30; ++r)
            stream += "reset refs/remotes/origin/branch" + std::to_string(r) +
                      "\nfrom :" + std::to_string(kCommits - r * 7) + "\n\n";
        git(dir, {"fast-import", "--quiet"}, stream);
        git(dir, {"reset", "-q", "--hard", "main"});
        // 1,000 modified files, 200 of them staged, 100 untracked files.
        std::string staged;
        for (int m = 0; m < 1000; ++m) {
            // Files 3, 23, 43 … 19983; the 200 with m % 5 == 0 are staged.
            int i = m * (kFiles / 1000) + 3;
            const std::string file = dir + "/" + path_of(i);
            std::string text = read_file(file);
            // The new line goes right after the line that crosses the file's midpoint.
            text.insert(text.find('\n', text.size() / 2) + 1,
                        "inserted line " + std::to_string(m) + "\n");
            write_file(file, text);
            if (m % 5 == 0)
                staged += path_of(i) + "\n";
        }
        git(dir, {"add", "--pathspec-from-file=-"}, staged);
        for (int u = 0; u < 100; ++u)
            write_file(dir + "/untracked/u" + std::to_string(u) + ".txt", file_text(rng, 10));
    });
}

// 50,000 commits, each rewriting one of ten files f0 … f9 with the commit's number; commit 1 has
// parent mark 0 and is the root.
const std::string& long_history_repository() {
    static std::string slot;
    return cached("history-v1", slot, [](const std::string& dir) {
        constexpr int kCommits = 50000;
        std::string stream;
        for (int c = 1; c <= kCommits; ++c) {
            commit_header(stream, "refs/heads/main", c, 1500000000 + c * 60L, c - 1);
            blob(stream, "f" + std::to_string(c % 10) + ".txt", std::to_string(c) + "\n");
        }
        git(dir, {"fast-import", "--quiet"}, stream);
        git(dir, {"reset", "-q", "--hard", "main"});
    });
}

namespace {

// Writes the scale history in parts of 50,000 commits, one fast-import run
// each, so the stream never holds the whole history. Every part ends with
// its topic merged, so the next part only continues main.
class ScaleHistory {
public:
    // Keys are counts of commits made, not marks, and a multimap keeps equal keys. For 100,000
    // commits the tags land at 90, 190 … 99,990, feature/n at 100,000 − 40n with its remote 20
    // earlier, old/n at 16,666n, and origin/main three commits before the end.
    ScaleHistory(std::string dir, int commits) : dir_(std::move(dir)), commits_(commits) {
        for (int n = 1; n <= 1000; ++n)
            due_.emplace(commits_ / 1000 * n - 10, "tag:v" + std::to_string(n));
        for (int n = 1; n <= 45; ++n) {
            due_.emplace(commits_ - n * 40, "refs/heads/feature/" + std::to_string(n));
            due_.emplace(commits_ - n * 40 - 20,
                         "refs/remotes/origin/feature/" + std::to_string(n));
        }
        for (int n = 1; n <= 5; ++n)
            due_.emplace(commits_ / 6 * n, "refs/heads/old/" + std::to_string(n));
        due_.emplace(commits_ - 3, "refs/remotes/origin/main");
    }

    // A 1,000,000-commit history is written in 20 fast-import runs; `--force` lets fast-import
    // update refs that already exist from an earlier run without its fast-forward check.
    void write() {
        constexpr int kPart = 50000;
        for (int done = 0; done < commits_; done += kPart) {
            std::string stream;
            part(stream, std::min(kPart, commits_ - done));
            git(dir_, {"fast-import", "--quiet", "--force"}, stream);
        }
    }

private:
    // Spreads the 2000 files over 40 directories, e.g. i = 85 gives "src/m5/file85.txt".
    static std::string path_of(int i) {
        return "src/m" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".txt";
    }

    // One commit on `branch` after `parent` (a mark, or a ref when the part
    // starts), changing one file; returns its mark.
    int commit(std::string& stream, const std::string& branch, const std::string& parent,
               const std::string& merge = {}) {
        // `made_` counts commits across all parts and sets both the message and a timestamp 60
        // seconds after the previous commit, so "change N" is unique over the whole history.
        const int mark = ++mark_;
        ++made_;
        stream += "commit " + branch + "\nmark :" + std::to_string(mark) + "\n";
        stream += "committer Bench <bench@example.com> " +
                  std::to_string(1400000000L + made_ * 60L) + " +0000\n";
        const std::string message = "change " + std::to_string(made_) + "\n";
        stream += "data " + std::to_string(message.size()) + "\n" + message;
        if (!parent.empty())
            stream += "from " + parent + "\n";
        if (!merge.empty())
            stream += "merge " + merge + "\n";
        // The root commit writes all 2000 files; every later commit rewrites one random file,
        // whose first line names the version.
        if (made_ == 1) {
            for (int i = 0; i < kFiles; ++i)
                blob(stream, path_of(i), "file " + std::to_string(i) + "\n" + filler_);
        } else {
            const int file = static_cast<int>(rng_() % kFiles);
            blob(stream, path_of(file),
                 "file " + std::to_string(file) + " version " + std::to_string(made_) + "\n" +
                     filler_);
        }
        return mark;
    }

    void part(std::string& stream, int count) {
        // A later part names the previous run's tip by ref, since marks do not carry over between
        // fast-import runs; `^0` peels it to the commit.
        std::string main = made_ == 0 ? std::string() : "refs/heads/main^0";
        const int end = made_ + count;
        while (made_ < end) {
            // A topic of one to four commits, merged back, every eight or so.
            if (made_ > 0 && end - made_ > 6 && rng_() % 8 == 0) {
                std::string topic = main;
                for (unsigned n = 1 + rng_() % 4; n > 0; --n)
                    topic = ":" + std::to_string(commit(stream, "refs/heads/topic", topic));
                main = ":" + std::to_string(commit(stream, "refs/heads/main", main, topic));
            } else {
                main = ":" + std::to_string(commit(stream, "refs/heads/main", main));
            }
            // Refs are placed only after main commits, so a ref due at a topic commit's count
            // lands on the merge that follows it.
            refs_at(stream, main);
        }
    }

    // The refs due at or before the commit just made, on that commit: tags
    // spread over the whole history, branches near its end and a few far back.
    void refs_at(std::string& stream, const std::string& at) {
        // Pops every entry due by now. Tags alternate by the count left in `due_` after the erase:
        // odd gives a lightweight tag via `reset`, even an annotated tag with a message.
        while (!due_.empty() && due_.begin()->first <= made_) {
            const std::string ref = due_.begin()->second;
            due_.erase(due_.begin());
            if (ref.rfind("tag:", 0) != 0) {
                stream += "reset " + ref + "\nfrom " + at + "\n\n";
            } else if (due_.size() % 2) {
                stream += "reset refs/tags/" + ref.substr(4) + "\nfrom " + at + "\n\n";
            } else {
                const std::string message = "release " + ref.substr(4) + "\n";
                stream += "tag " + ref.substr(4) + "\nfrom " + at +
                          "\ntagger Bench <bench@example.com> " +
                          std::to_string(1400000000L + made_ * 60L) + " +0000\ndata " +
                          std::to_string(message.size()) + "\n" + message;
            }
        }
    }

    static constexpr int kFiles = 2000;
    std::string dir_;
    int commits_;
    int mark_ = 0;
    int made_ = 0;
    // A fixed seed, so every build of a given size produces the same history.
    std::mt19937 rng_{7};
    std::multimap<int, std::string> due_;
    // Twelve lines shared by every blob, after a first line naming the file and version.
    const std::string filler_ = [] {
        std::string text;
        for (int i = 0; i < 12; ++i)
            text +=
                "a line of text that every version of the file keeps, " + std::to_string(i) + "\n";
        return text;
    }();
};

} // namespace

// 100,000 gives "scale-100k-v1" and 1,000,000 "scale-1m-v1"; slots are keyed by the exact commit
// count.
const std::string& scale_repository(int commits) {
    static std::map<int, std::string> slots;
    const std::string name = commits % 1000000 == 0 ? std::to_string(commits / 1000000) + "m"
                                                    : std::to_string(commits / 1000) + "k";
    return cached("scale-" + name + "-v1", slots[commits], [commits](const std::string& dir) {
        ScaleHistory(dir, commits).write();
        // The topic branch only served to build merges and is removed so it is not among the
        // listed branches.
        git(dir, {"update-ref", "-d", "refs/heads/topic"});
        git(dir, {"reset", "-q", "--hard", "main"});
        git(dir, {"pack-refs", "--all"});
        git(dir, {"commit-graph", "write", "--reachable"});
        std::string staged;
        // Twenty work-tree edits appending one line; the five with m = 0, 4, 8, 12, 16 are staged.
        for (int m = 0; m < 20; ++m) {
            const std::string file =
                "src/m" + std::to_string(m) + "/file" + std::to_string(m * 97) + ".txt";
            write_file(dir + "/" + file,
                       read_file(dir + "/" + file) + "a line added in the work tree\n");
            if (m % 4 == 0)
                staged += file + "\n";
        }
        git(dir, {"add", "--pathspec-from-file=-"}, staged);
        for (int u = 0; u < 5; ++u)
            write_file(dir + "/notes/u" + std::to_string(u) + ".txt",
                       "untracked " + std::to_string(u) + "\n");
    });
}

const std::string& hunk_repository() {
    static std::string slot;
    return cached("hunks-v1", slot, [](const std::string& dir) {
        std::string text, changed;
        for (int i = 0; i < 20000; ++i) {
            std::string line = "line " + std::to_string(i) + " of the big file\n";
            text += line;
            changed += i % 40 == 20 ? "changed " + line : line;
        }
        write_file(dir + "/big.txt", text);
        git(dir, {"add", "big.txt"});
        git(dir, {"commit", "-q", "-m", "big"});
        write_file(dir + "/big.txt", changed);
    });
}

// 500 directories of 100 files each: 50,000 untracked files beside one tracked README.
const std::string& untracked_repository() {
    static std::string slot;
    return cached("untracked-v1", slot, [](const std::string& dir) {
        write_file(dir + "/README", "tracked\n");
        git(dir, {"add", "README"});
        git(dir, {"commit", "-q", "-m", "one"});
        for (int d = 0; d < 500; ++d) {
            const std::string folder = dir + "/new/d" + std::to_string(d);
            fs::create_directories(folder);
            for (int f = 0; f < 100; ++f)
                write_file(folder + "/f" + std::to_string(f) + ".txt", "untracked\n");
        }
    });
}

// One million lines where every line differs between the committed and the work-tree version.
const std::string& large_file_repository() {
    static std::string slot;
    return cached("large-file-v1", slot, [](const std::string& dir) {
        std::string before, after;
        for (int i = 0; i < 1'000'000; ++i) {
            const std::string n = std::to_string(i);
            before += "line " + n + " xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
            after += "LINE " + n + " yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy\n";
        }
        write_file(dir + "/big.txt", before);
        git(dir, {"add", "big.txt"});
        git(dir, {"commit", "-q", "-m", "big"});
        write_file(dir + "/big.txt", after);
    });
}

double seconds(const std::function<void()>& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Only the in-process time is reported as iteration time, which needs UseManualTime; git's time
// goes into counters. Resets run before each side and are not timed. E.g. 12 ms against git's 30
// ms gives ratio_to_git 0.4, and the ratio is 0 when git's total is 0.
void paired(benchmark::State& state, const std::function<void()>& ours,
            const std::function<void()>& theirs, const std::function<void()>& reset) {
    double ours_total = 0, git_total = 0;
    for (auto _ : state) {
        if (reset)
            reset();
        double t = seconds(ours);
        state.SetIterationTime(t);
        ours_total += t;
        if (reset)
            reset();
        git_total += seconds(theirs);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["git_ms"] = git_total / n * 1000.0;
    state.counters["ours_ms"] = ours_total / n * 1000.0;
    state.counters["ratio_to_git"] = git_total > 0 ? ours_total / git_total : 0.0;
}

// Sixty commits each add a one-megabyte random blob, so the repacked single pack stays near 60 MB;
// the `complete` marker is written only after the repack.
const std::string& random_bare_repository() {
    static const std::string path = [] {
        const std::string dir = "/tmp/gc-bench-cache/random-60mb";
        const std::string repo = dir + "/big.git";
        if (std::filesystem::exists(repo + "/complete"))
            return repo;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(repo);
        git(repo, {"init", "-q", "--bare", "-b", "main"});
        std::mt19937_64 random(42);
        std::ostringstream stream;
        for (int c = 1; c <= 60; ++c) {
            std::string blob(1'000'000, '\0');
            for (std::size_t i = 0; i + 8 <= blob.size(); i += 8) {
                auto word = random();
                std::memcpy(blob.data() + i, &word, 8);
            }
            // Blob marks are c × 100, up to 6000, so they never collide with commit marks 1 … 60.
            stream << "blob\nmark :" << (c * 100) << "\ndata " << blob.size() << "\n"
                   << blob << "\n";
            stream << "commit refs/heads/main\nmark :" << c << "\n"
                   << "committer Bench <bench@example.com> " << (1600000000 + c * 60) << " +0000\n"
                   << "data 10\ncommit " << c % 100 / 10 << c % 10 << "\n";
            if (c > 1)
                stream << "from :" << (c - 1) << "\n";
            stream << "M 100644 :" << (c * 100) << " data/" << c << ".bin\n\n";
        }
        git(repo, {"fast-import", "--quiet"}, stream.str());
        git(repo, {"repack", "-a", "-d", "-q"});
        write_file(repo + "/complete", "");
        return repo;
    }();
    return path;
}

// Removes `dir`, then creates an empty repository whose origin points at `url`; nothing is fetched
// yet.
void fresh_fetcher(const std::string& dir, const std::string& url) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q", "-b", "main"});
    git(dir, {"remote", "add", "origin", url});
}

// Every failure prints a line and exits with status 2. A null refspec list makes
// `git_remote_fetch` use the remote's configured refspecs, and the fetch runs inside
// `with_network_context` with the repository's configuration.
void fetch_origin_with_libgit2(const std::string& dir) {
    auto fail = [](const std::string& what) {
        std::fprintf(stderr, "fetch: %s\n", what.c_str());
        std::exit(2);
    };
    git_client::ensure_libgit2();
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, dir.c_str()) < 0)
        fail("open");
    git_client::RepositoryPtr repository(raw);
    git_remote* remote_raw = nullptr;
    if (git_remote_lookup(&remote_raw, raw, "origin") < 0)
        fail("remote");
    git_client::RemotePtr remote(remote_raw);
    git_config* config = nullptr;
    if (git_repository_config(&config, raw) < 0)
        fail("config");
    git_fetch_options options = GIT_FETCH_OPTIONS_INIT;
    int code = git_client::with_network_context(git_client::ConfigPtr(config), [&] {
        return git_remote_fetch(remote.get(), nullptr, &options, nullptr);
    });
    if (code < 0)
        fail(git_client::git_error_text(code));
}

} // namespace bench
