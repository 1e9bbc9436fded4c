/*
 * Checks run end to end with sh and a few plain programs: captured output and exit status, large
 * input and output, start failures, the inclusive output limit, group kill on timeout, return
 * despite a descendant holding standard output, SIGPIPE in the child, and the directory,
 * environment and standard error options. Scripts that start background sleeps write their pid to
 * a TempFile, and process_running reads /proc to see whether that pid is still live. Environment
 * variables and the SIGPIPE disposition set for a test are restored after the call.
 */
#include "bounded_command/bounded_command.h"
#include "posix/fd.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using bounded_command::FailureKind;
using Clock = std::chrono::steady_clock;

// Defaults give 1 MiB of output and ten seconds; $$ in a script is the shell that run spawned.
bounded_command::Result sh(const std::string& script, std::string_view input = {},
                           std::size_t limit = 1 << 20,
                           std::chrono::milliseconds time = 10s) {
    return bounded_command::run("sh", {"-c", script}, input, limit, time);
}

// Alive and not a zombie.
bool process_running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The state letter sits two places after the last ')', which is searched from the right
    // because the command name may hold ')'. A zombie, state Z, counts as not running.
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

struct TempFile {
    std::filesystem::path path;
    TempFile() {
        // mkstemp replaces the XXXXXX in templ and creates the file without execute permission,
        // which StartFailuresTellNotFoundApart relies on.
        std::string templ = (std::filesystem::temp_directory_path() / "bc-XXXXXX").string();
        vesk_posix::Fd created(mkstemp(templ.data()));
        path = templ;
    }
    ~TempFile() { std::filesystem::remove(path); }
};

TEST(BoundedCommand, FinishedRunsReportOutputAndExitStatus) {
    struct Case {
        std::string script;
        std::string input;
        bool success;
        std::string output;
    } cases[] = {
        {"cat", "line one\nline two\n", true, "line one\nline two\n"},
        {"echo out; echo err >&2", "", true, "out\n"},
        {"echo partial; exit 3", "", false, "partial\n"},
        {"kill -TERM $$", "", false, ""},
        // The child ignores its input: feeding it must not raise SIGPIPE here.
        {"exit 0", std::string(1 << 20, 'x'), true, ""},
    };
    for (const auto& c : cases) {
        auto result = sh(c.script, c.input);
        ASSERT_TRUE(result.has_value()) << c.script;
        EXPECT_EQ(result->success, c.success) << c.script;
        EXPECT_EQ(result->output, c.output) << c.script;
    }
}

TEST(BoundedCommand, LargeInputAndOutputFlowWithoutDeadlock) {
    // 3 MiB, well past a pipe buffer both ways, so the run ends only if writing and reading
    // interleave; the limit equals the size, which is allowed.
    std::string input(3 << 20, 'a');
    for (std::size_t i = 0; i < input.size(); i += 4096)
        input[i] = '\n';
    auto result = bounded_command::run("cat", {}, input, input.size(), 20s);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->output, input);
}

TEST(BoundedCommand, StartFailuresTellNotFoundApart) {
    auto missing = bounded_command::run("gc-no-such-program-here", {}, "", 100, 5s);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, FailureKind::NotStarted);
    EXPECT_TRUE(missing.error().not_found());

    TempFile not_executable;
    // The file exists but cannot be executed, so the error is EACCES, which not_found rejects.
    auto denied = bounded_command::run(not_executable.path.string(), {}, "", 100, 5s);
    ASSERT_FALSE(denied.has_value());
    EXPECT_EQ(denied.error().kind, FailureKind::NotStarted);
    EXPECT_FALSE(denied.error().not_found());
    EXPECT_EQ(denied.error().os_error, std::errc::permission_denied);
}

TEST(BoundedCommand, OutputLimitIsInclusive) {
    auto exact = sh("head -c 1000 /dev/zero", {}, 1000);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->output.size(), 1000u);

    auto over = sh("head -c 1001 /dev/zero", {}, 1000);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().kind, FailureKind::OutputTooLarge);

    // yes never stops, so only the limit ends this run.
    auto endless = sh("yes", {}, 4096);
    ASSERT_FALSE(endless.has_value());
    EXPECT_EQ(endless.error().kind, FailureKind::OutputTooLarge);
}

TEST(BoundedCommand, TimeLimitKillsTheWholeProcessGroup) {
    TempFile pid_file;
    auto start = Clock::now();
    // The 300 ms limit passes long before either 30 s sleep ends.
    auto result = sh("sleep 30 & echo $! > '" + pid_file.path.string() + "'; sleep 30", {},
                     1000, 300ms);
    EXPECT_LT(Clock::now() - start, 3s);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, FailureKind::TimedOut);

    std::ifstream in(pid_file.path);
    pid_t grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    // Up to about two seconds for the killed grandchild to vanish; as a zombie it already counts
    // as gone.
    for (int i = 0; i < 100 && process_running(grandchild); ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(process_running(grandchild));
}

TEST(BoundedCommand, DescendantHoldingStdoutDoesNotBlockTheRun) {
    TempFile pid_file;
    auto start = Clock::now();
    // The background sleep keeps the stdout pipe open after the shell exits; run must still return
    // once the shell is reaped.
    auto result = sh("sleep 30 & echo $! > '" + pid_file.path.string() + "'; echo done", {},
                     1000, 10s);
    EXPECT_LT(Clock::now() - start, 3s);
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->output, "done\n");

    pid_t grandchild = 0;
    std::ifstream(pid_file.path) >> grandchild;
    // run returned normally, so nothing killed the grandchild; the test ends it.
    if (grandchild > 0)
        ::kill(grandchild, SIGKILL);
}

TEST(BoundedCommand, ChildStartsWithDefaultSigpipe) {
    // The runner blocks SIGPIPE in its own thread and this process may ignore
    // it; the child must still start with it neither blocked nor ignored.
    auto previous = signal(SIGPIPE, SIG_IGN);
    // grep reads its own /proc status, so it reports the masks of the started child; bit SIGPIPE -
    // 1 of each hex mask is SIGPIPE.
    auto result = bounded_command::run("grep", {"-E", "^Sig(Blk|Ign)", "/proc/self/status"}, "",
                                       1000, 10s);
    signal(SIGPIPE, previous);
    ASSERT_TRUE(result.has_value());
    std::istringstream lines(result->output);
    std::string name, mask;
    int seen = 0;
    while (lines >> name >> mask) {
        ++seen;
        EXPECT_EQ(std::stoull(mask, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << name;
    }
    // Both lines must appear, or the loop checked nothing.
    EXPECT_EQ(seen, 2);
}

TEST(BoundedCommand, CommandsChooseDirectoryEnvironmentAndStandardError) {
    TempFile marker;
    const std::string dir = marker.path.parent_path().string();
    ::setenv("GC_BOUNDED_KEPT", "kept", 1);
    ::setenv("GC_BOUNDED_REMOVED", "present", 1);
    // KEPT shows that untouched variables pass through, SET is added, and REMOVED, given nullopt,
    // must be absent for ${...-removed} to print removed.
    auto result = bounded_command::run(
        {.program = "sh",
         .arguments = {"-c", "pwd; echo \"$GC_BOUNDED_KEPT $GC_BOUNDED_SET "
                             "${GC_BOUNDED_REMOVED-removed}\"; echo oops >&2; exit 4"},
         .cwd = dir,
         .environment = {{"GC_BOUNDED_SET", "set"}, {"GC_BOUNDED_REMOVED", std::nullopt}},
         .error_output = bounded_command::Stream::Capture,
         .time_limit = 10s});
    ::unsetenv("GC_BOUNDED_KEPT");
    ::unsetenv("GC_BOUNDED_REMOVED");
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->output, dir + "\nkept set removed\n");
    EXPECT_EQ(result->error_output, "oops\n");
    EXPECT_FALSE(result->success);
    EXPECT_EQ(result->status, 4);

    // Standard error joined to standard output keeps the order of writes,
    // and the output limit covers both.
    const std::string both = "echo one; echo two >&2; echo three";
    auto joined = bounded_command::run({.program = "sh",
                                        .arguments = {"-c", both},
                                        .error_output = bounded_command::Stream::WithOutput,
                                        .time_limit = 10s});
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(joined->output, "one\ntwo\nthree\n");
    EXPECT_EQ(joined->error_output, "");
    // yes writes only to standard error here, yet reaches the 4096 limit because it shares the
    // output pipe.
    auto flood = bounded_command::run({.program = "sh",
                                       .arguments = {"-c", "yes >&2"},
                                       .error_output = bounded_command::Stream::WithOutput,
                                       .output_limit = 4096,
                                       .time_limit = 10s});
    ASSERT_FALSE(flood.has_value());
    EXPECT_EQ(flood.error().kind, FailureKind::OutputTooLarge);

    auto killed = sh("kill -KILL $$");
    ASSERT_TRUE(killed.has_value());
    // Death by a signal is reported as 128 plus its number.
    EXPECT_EQ(killed->status, 128 + SIGKILL);
}

} // namespace
