// Long-running filter processes (filter.<driver>.process): what the client
// stores, shows and restores through one, against git on a copy of the same
// repository; how it fails; and the real large-file store.

#include "repository/detail/filter_process.h"
#include "repository/diff.h"
#include "repository/snapshot.h"
#include "repository/staging.h"

#include "support/fixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace git_client {
namespace {

namespace fs = std::filesystem;
using test::GitRepo;

// A filter process that redacts "secret" when cleaning and restores it when
// smudging. It notes its start and its end (when its input ends) in the
// file named by its argument, and misbehaves for paths that start with "error", "abort", "stall" or
// "flood".
constexpr const char* kRedactProcess = R"(import sys, time
inp, out = sys.stdin.buffer, sys.stdout.buffer
def packet():
    head = inp.read(4)
    if len(head) < 4:
        with open(sys.argv[1], 'a') as log:
            log.write('end\n')
        sys.exit(0)
    n = int(head, 16)
    return None if n == 0 else inp.read(n - 4)
def packets():
    items = []
    while (p := packet()) is not None:
        items.append(p)
    return items
def send(data):
    out.write(b'%04x' % (len(data) + 4) + data)
def line(text):
    send(text.encode() + b'\n')
def flush():
    out.write(b'0000')
    out.flush()
with open(sys.argv[1], 'a') as log:
    log.write('start\n')
packets()
line('git-filter-server'); line('version=2'); flush()
packets()
line('capability=clean'); line('capability=smudge'); flush()
while True:
    header = dict(p.decode().rstrip('\n').split('=', 1) for p in packets())
    content = b''.join(packets())
    path = header['pathname']
    if path.startswith('error'):
        sys.stderr.write('vault is locked for ' + path + '\n'); sys.stderr.flush()
        line('status=error'); flush()
        continue
    if path.startswith('abort'):
        line('status=abort'); flush()
        continue
    if path.startswith('stall'):
        time.sleep(3600)
    line('status=success'); flush()
    if path.startswith('flood'):
        while True:
            send(b'x' * 60000)
    if header['command'] == 'clean':
        content = content.replace(b'secret', b'[redacted]')
    else:
        content = content.replace(b'[redacted]', b'secret')
    for at in range(0, len(content), 60000):
        send(content[at:at + 60000])
    flush()
    flush()
)";

// A repository whose *.txt files go through the redacting process, and a
// copy of it for git to work on.
struct ProcessRepo {
    test::TempDir tools;
    GitRepo repo;
    test::TempDir copy_dir;
    std::optional<GitRepo> copy;

    explicit ProcessRepo(bool required) {
        test::write_file(tools / "redact.py", kRedactProcess);
        repo.git({"config", "filter.redact.process",
                  "python3 " + (tools / "redact.py").string() + " " + (tools / "log").string()});
        // The process is preferred; these would fail if they ran.
        repo.git({"config", "filter.redact.clean", "false"});
        repo.git({"config", "filter.redact.smudge", "false"});
        repo.git({"config", "filter.redact.required", required ? "true" : "false"});
        repo.commit_file(".gitattributes", "*.txt filter=redact\n", "attributes");
    }
    void make_copy() {
        fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
        copy.emplace(copy_dir.path());
    }
    std::string root() const { return repo.path().string(); }
    // What the processes noted so far.
    std::string log() const {
        return fs::exists(tools / "log") ? test::read_file(tools / "log") : std::string();
    }
};

// The hunks of a diff: everything from its first hunk header on.
std::string hunks_of(const std::string& diff) {
    const auto at = diff.find("@@");
    return at == std::string::npos ? std::string() : diff.substr(at);
}

TEST(FilterProcess, StagingDiffAndDiscardMatchGitWithOneProcessPerOperation) {
    ProcessRepo pair(true);
    pair.repo.write("a.txt", "the secret is 42\nnothing else\n");
    pair.repo.write("b.txt", "another secret\n");
    pair.repo.write("c.txt", "no secrets here, secretly\n");
    pair.make_copy();

    // Three files, one process, ended with the operation.
    std::string before = pair.log();
    ASSERT_TRUE(stage_all(pair.root()));
    EXPECT_EQ(pair.log().substr(before.size()), "start\nend\n");
    pair.copy->git({"add", "-A"});
    EXPECT_EQ(pair.repo.git({"ls-files", "-s"}), pair.copy->git({"ls-files", "-s"}));
    EXPECT_EQ(pair.repo.git({"cat-file", "blob", ":a.txt"}),
              "the [redacted] is 42\nnothing else\n");

    pair.repo.commit("redacted");
    pair.copy->commit("redacted");
    pair.repo.write("a.txt", "the secret is 43\nnothing else\n");
    pair.copy->write("a.txt", "the secret is 43\nnothing else\n");
    before = pair.log();
    auto loaded = load_snapshot(pair.root());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(pair.log().substr(before.size()), "start\nend\n");
    const FileDiff* diff = find_diff(loaded->diffs, "a.txt", false);
    ASSERT_NE(diff, nullptr);
    EXPECT_EQ(hunks_of(diff_text(*diff)),
              hunks_of(pair.copy->git({"diff", "--no-color", "--", "a.txt"})));
    EXPECT_NE(diff_text(*diff).find("-the [redacted] is 42"), std::string::npos);

    before = pair.log();
    ASSERT_TRUE(discard_file(pair.root(), "a.txt"));
    EXPECT_EQ(pair.log().substr(before.size()), "start\nend\n");
    pair.copy->git({"checkout", "--", "a.txt"});
    EXPECT_EQ(pair.repo.read("a.txt"), pair.copy->read("a.txt"));
    EXPECT_EQ(pair.repo.read("a.txt"), "the secret is 42\nnothing else\n");
}

// A required driver refuses with the process's message and stages nothing,
// also when the process stalls or floods its output and is stopped at the
// limits; an optional one stores the content as git add does: unchanged after
// "error", and unchanged for every later file after "abort".
TEST(FilterProcess, AnswersOtherThanSuccess) {
    FilterLimits limits;
    limits.time = std::chrono::seconds(2);
    limits.output = 1 << 20;
    limits.shutdown = std::chrono::milliseconds(200);
    ScopedFilterLimits scoped(limits);
    struct Case {
        bool required;
        std::vector<std::string> files;
        std::string refusal;     // how the failure starts; empty: staged as git stages
        std::string last_stored; // then: what the last file's blob holds
    };
    const Case cases[] = {
        {true,
         {"error.txt"},
         "error.txt: clean filter 'redact' failed: vault is locked for error.txt"},
        {true,
         {"stall.txt"},
         "stall.txt: clean filter 'redact' failed: the filter process did not finish in time"},
        {true,
         {"flood.txt"},
         "flood.txt: clean filter 'redact' failed: the filter process wrote more than 1048576 "
         "bytes"},
        {true,
         {"abort.txt", "b.txt"},
         "abort.txt: clean filter 'redact' failed: the filter process answered status=abort"},
        // The process serves the next file after an error, but is not asked
        // again after an abort.
        {false, {"error.txt", "b.txt"}, "", "a [redacted]\n"},
        {false, {"abort.txt", "b.txt", "c.txt"}, "", "a secret\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.front() + (c.required ? " required" : " optional"));
        ProcessRepo pair(c.required);
        for (const auto& file : c.files)
            pair.repo.write(file, "a secret\n");
        pair.make_copy();
        const auto started = std::chrono::steady_clock::now();
        auto staged = stage_all(pair.root());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        if (c.refusal.empty()) {
            ASSERT_TRUE(staged) << staged.error().chain();
            pair.copy->git({"add", "-A"});
            EXPECT_EQ(pair.repo.git({"ls-files", "-s"}), pair.copy->git({"ls-files", "-s"}));
            EXPECT_EQ(pair.repo.git({"cat-file", "blob", ":" + c.files.front()}), "a secret\n");
            EXPECT_EQ(pair.repo.git({"cat-file", "blob", ":" + c.files.back()}), c.last_stored);
            continue;
        }
        ASSERT_FALSE(staged);
        EXPECT_EQ(staged.error().display().substr(0, c.refusal.size()), c.refusal);
        EXPECT_EQ(pair.repo.git({"ls-files"}), ".gitattributes\n");
    }
}

// The real large-file store: its process stores a pointer as git add does
// and restores the content on discard.
TEST(FilterProcess, LargeFileStore) {
    if (test::run({"git", "lfs", "version"}).status != 0)
        GTEST_SKIP() << "git-lfs is not installed";
    GitRepo repo;
    repo.git({"lfs", "install", "--local"});
    repo.git({"lfs", "track", "*.bin"});
    repo.git({"add", ".gitattributes"});
    repo.commit("track");
    const std::string content("\x00\x01 large binary\n", 16);
    repo.write("data.bin", content);
    test::TempDir copy_dir;
    fs::copy(repo.path(), copy_dir.path(), fs::copy_options::recursive);
    GitRepo copy(copy_dir.path());

    ASSERT_TRUE(stage_file(repo.path().string(), "data.bin"));
    copy.git({"add", "data.bin"});
    EXPECT_EQ(repo.git({"ls-files", "-s"}), copy.git({"ls-files", "-s"}));
    EXPECT_EQ(repo.git({"cat-file", "blob", ":data.bin"}).substr(0, 42),
              "version https://git-lfs.github.com/spec/v1");

    repo.commit("data");
    repo.write("data.bin", "changed\n");
    ASSERT_TRUE(discard_file(repo.path().string(), "data.bin"));
    EXPECT_EQ(repo.read("data.bin"), content);
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "");
}

} // namespace
} // namespace git_client
