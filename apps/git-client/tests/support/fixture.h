#pragma once
// Test fixtures: temporary directories, child processes and real git repositories
// built with the git CLI in a fixed environment.

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace git_client::test {

namespace fs = std::filesystem;

// A fresh directory under the system temp dir, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

struct ProcessResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct RunOptions {
    fs::path cwd;
    std::map<std::string, std::string> env; // added to / overriding the current environment
    std::vector<std::string> unset_env;
    std::string input;
    std::optional<int> timeout_seconds;
};

// Runs a program (looked up in PATH) without a shell.
ProcessResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// The fixed environment of every test process: HOME in a private temp dir,
// no system or global git configuration, fixed author and committer dates.
// Installed once before the first test runs.
const fs::path& test_home();

// Peak resident memory of this process, in bytes, since the last reset (where
// the kernel allows resetting it; else since the start).
void reset_peak_memory();
std::uint64_t peak_memory();

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view content);
// The lines of `text` (git's one-per-line output) without their line breaks.
std::vector<std::string> lines_of(const std::string& text);

// A real repository made with the git CLI.
class GitRepo {
public:
    // git init -b main, with user.name / user.email set in the repository config
    // unless `with_identity` is false.
    explicit GitRepo(bool with_identity = true);
    // Wraps an existing directory (for clones and bare repositories).
    explicit GitRepo(fs::path existing);

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

    // Runs git in the repository; fails the current test on a non-zero exit
    // unless `check` is false. Returns stdout.
    std::string git(std::initializer_list<std::string> args, bool check = true) const;
    std::string git(const std::vector<std::string>& args, bool check = true) const;
    ProcessResult git_result(const std::vector<std::string>& args,
                             const std::string& input = {}) const;

    void write(const fs::path& rel, std::string_view content) const;
    std::string read(const fs::path& rel) const;
    // Writes the file, stages it and commits it; returns the full commit id.
    std::string commit_file(const fs::path& rel, std::string_view content,
                            const std::string& message = "commit");
    // Commits what is staged (allowing empty commits); returns the full id.
    std::string commit(const std::string& message = "commit");
    std::string head_id() const;

private:
    std::optional<TempDir> owned_;
    fs::path path_;
    int commit_counter_ = 0;
};

// Adds `inner` to `repo` as submodule `name` and commits it; returns the
// submodule's work tree, with an identity for commits made inside it.
GitRepo add_submodule(GitRepo& repo, const GitRepo& inner, const std::string& name);

// A commit object (`git cat-file commit`) without its author and committer
// lines, whose times differ between two programs making the same commit.
std::string commit_without_identity(const GitRepo& repo, const std::string& rev = "HEAD");

// Environment for git commands in tests (fixed dates, no system config).
std::map<std::string, std::string> git_env(int tick = 0);

// The text of a failed result, empty for a success: compared in assertions
// so that a failure shows its message.
template <class R> std::string error_of(const R& r) {
    return r ? std::string() : r.error().display();
}

} // namespace git_client::test
