/*
 * Sets up one test environment per process before any test runs: a private temporary HOME, fixed
 * locale, ignored SIGPIPE and git variables from the invoking shell removed. TempDir and GitRepo
 * build on the same temporary-directory helper, and removal first restores write permission on
 * directories so whole trees can be deleted. run wraps bounded_command and turns every outcome
 * into a shell-like exit status plus captured output. GitRepo sends each git command through run,
 * with author and committer dates taken from git_env and a per-repository commit counter, so the
 * same sequence of commits gives the same ids.
 */
#include "support/fixture.h"

#include "bounded_command/bounded_command.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace git_client::test {

namespace {

// mkdtemp replaces the trailing XXXXXX in place and creates the directory with owner-only access;
// writing through data() is fine because the length never changes. Failure throws instead of
// returning an empty path.
fs::path make_temp_dir() {
    std::string templ = (fs::temp_directory_path() / "gc-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    return fs::path(templ);
}

// Gives the owner full access to every directory so remove_all can delete entries that a test left
// in read-only directories; errors go into ec and are ignored.
void make_writable(const fs::path& root) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinks are skipped so that a link pointing outside the tree cannot have its target's
        // permissions changed.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

// Created on the first call of test_home and destroyed with the other statics at program exit,
// which deletes the whole private home.
struct TestEnvironment {
    fs::path root;
    fs::path home;
    TestEnvironment() {
        root = make_temp_dir();
        home = root / "home";
        fs::create_directories(home / ".config");
        // The final argument 1 overwrites values inherited from the invoking shell, so git reads
        // configuration only from this private home.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        setenv("LC_ALL", "C", 1);
        // A peer that goes away shows up as a failed write, not as the end of
        // the test program.
        signal(SIGPIPE, SIG_IGN);
        // Each of these would otherwise pass from the invoking shell into every child process and
        // change which repository, identity, ssh command or agent is used.
        for (const char* name : {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE", "GIT_CONFIG",
                                 "GIT_CONFIG_GLOBAL", "GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL",
                                 "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL",
                                 "GIT_CLIENT_REPO", "GIT_CLIENT_SAMPLE", "GIT_CLIENT_SCREEN",
                                 "GIT_CLIENT_SPLIT", "GIT_CLIENT_FLAP_OPEN", "GIT_SSH",
                                 "GIT_SSH_COMMAND", "SSH_AUTH_SOCK"})
            unsetenv(name);
    }
    ~TestEnvironment() {
        std::error_code ec;
        make_writable(root);
        fs::remove_all(root, ec);
    }
};

} // namespace

// A function-local static, so the environment is built exactly once, on the first call, whichever
// code calls first.
const fs::path& test_home() {
    static TestEnvironment env;
    return env.home;
}

// Installs the environment before any test (and before libgit2 reads HOME).
static const bool kEnvironmentInstalled = (test_home(), true);

TempDir::TempDir() : path_(make_temp_dir()) {}

// Errors are collected in ec, so a failed removal never throws from the destructor.
TempDir::~TempDir() {
    std::error_code ec;
    make_writable(path_);
    fs::remove_all(path_, ec);
}

// argv.at(0) throws std::out_of_range for an empty argv; without timeout_seconds the time limit is
// 600 s.
ProcessResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    bounded_command::Command command{
        .program = argv.at(0),
        .arguments = {argv.begin() + 1, argv.end()},
        .input = options.input,
        .error_output = bounded_command::Stream::Capture,
        .time_limit = std::chrono::seconds(options.timeout_seconds.value_or(600))};
    if (!options.cwd.empty())
        command.cwd = options.cwd.string();
    for (const auto& [name, value] : options.env)
        command.environment[name] = value;
    // emplace does not overwrite an existing key, so a name that is both in env and in unset_env
    // keeps its value from env.
    for (const auto& name : options.unset_env)
        command.environment.emplace(name, std::nullopt);
    auto finished = bounded_command::run(command);
    if (finished)
        return {finished->status, std::move(finished->output), std::move(finished->error_output)};
    // Failures follow shell conventions: 127 when the program could not start, 128 + SIGKILL for a
    // timeout and -1 for anything else, with the reason in err.
    switch (finished.error().kind) {
    case bounded_command::FailureKind::NotStarted:
        return {127, "", argv[0] + ": " + finished.error().os_error.message()};
    case bounded_command::FailureKind::TimedOut:
        return {128 + SIGKILL, "", argv[0] + ": timed out"};
    default:
        return {-1, "", argv[0] + ": " + finished.error().os_error.message()};
    }
}

// If the kernel refuses the write, nothing reports it, and peak_memory keeps counting from the
// start of the process.
void reset_peak_memory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A line such as "VmHWM:   12345 kB" gives stoull(" 12345 kB") = 12345, which is 12641280 bytes; 0
// when the line is absent.
std::uint64_t peak_memory() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:"))
            return std::stoull(line.substr(6)) * 1024; // in kB
    }
    return 0;
}

// A missing file gives an empty string, since the stream yields no bytes.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// getline removes '\n' but keeps a '\r'; "a\n\nb\n" gives {"a", "", "b"} with no empty last entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

void write_file(const fs::path& path, std::string_view content) {
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// git refuses the local file transport for submodules by default, so it is allowed only for this
// one command.
GitRepo add_submodule(GitRepo& repo, const GitRepo& inner, const std::string& name) {
    repo.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q",
              inner.path().string(), name});
    repo.commit("add " + name);
    repo.git({"-C", name, "config", "user.name", "T"});
    repo.git({"-C", name, "config", "user.email", "t@example.org"});
    return GitRepo(repo / name);
}

// Each slice keeps its '\n', so the tree, parent, blank separator and message lines come back byte
// for byte.
std::string commit_without_identity(const GitRepo& repo, const std::string& rev) {
    std::string object = repo.git({"cat-file", "commit", rev});
    std::string kept;
    size_t pos = 0;
    while (pos < object.size()) {
        size_t end = object.find('\n', pos);
        end = end == std::string::npos ? object.size() : end + 1;
        std::string_view line(object.data() + pos, end - pos);
        if (!line.starts_with("author ") && !line.starts_with("committer "))
            kept += line;
        pos = end;
    }
    return kept;
}

// tick 3 gives a time 180 seconds after the base.
std::map<std::string, std::string> git_env(int tick) {
    // A fixed clock: commit n is made at 2024-01-01 00:00 UTC + n minutes.
    std::string date = "@" + std::to_string(1704067200 + 60 * tick) + " +0000";
    return {{"GIT_AUTHOR_DATE", date}, {"GIT_COMMITTER_DATE", date}};
}

// test_home() runs first so HOME and the cleared variables are in place before the first git
// command.
GitRepo::GitRepo(bool with_identity) {
    test_home();
    owned_.emplace();
    path_ = owned_->path() / "repo";
    fs::create_directories(path_);
    git({"init", "-q", "-b", "main"});
    if (with_identity) {
        git({"config", "user.name", "Test User"});
        git({"config", "user.email", "test@example.com"});
    }
}

// owned_ stays empty, so this wrapper never deletes the directory.
GitRepo::GitRepo(fs::path existing) : path_(std::move(existing)) { test_home(); }

// Every command uses the dates of the current commit_counter_, not only commit.
ProcessResult GitRepo::git_result(const std::vector<std::string>& args,
                                  const std::string& input) const {
    std::vector<std::string> argv{"git"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = path_;
    options.env = git_env(commit_counter_);
    options.input = input;
    return run(argv, options);
}

// ADD_FAILURE marks the test failed but lets it continue, and stdout is returned even then.
std::string GitRepo::git(const std::vector<std::string>& args, bool check) const {
    ProcessResult r = git_result(args);
    if (check && r.status != 0) {
        std::string cmd;
        for (const auto& a : args)
            cmd += " " + a;
        ADD_FAILURE() << "git" << cmd << " failed (" << r.status << "): " << r.err;
    }
    return r.out;
}

std::string GitRepo::git(std::initializer_list<std::string> args, bool check) const {
    return git(std::vector<std::string>(args), check);
}

void GitRepo::write(const fs::path& rel, std::string_view content) const {
    write_file(path_ / rel, content);
}

std::string GitRepo::read(const fs::path& rel) const { return read_file(path_ / rel); }

std::string GitRepo::commit_file(const fs::path& rel, std::string_view content,
                                 const std::string& message) {
    write(rel, content);
    git({"add", "--", rel.string()});
    return commit(message);
}

std::string GitRepo::commit(const std::string& message) {
    // Incremented before committing, so the first commit gets tick 1.
    ++commit_counter_;
    git({"commit", "-q", "--allow-empty", "-m", message});
    return head_id();
}

// rev-parse output ends in a line break, which is removed so the id can be compared directly.
std::string GitRepo::head_id() const {
    std::string id = git({"rev-parse", "HEAD"});
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    return id;
}

} // namespace git_client::test
