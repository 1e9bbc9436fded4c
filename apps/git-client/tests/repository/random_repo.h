#pragma once
// Seeded random repositories for differential tests against the git CLI:
// committed files of several shapes, then staged and working-tree changes on
// top (edits at random places, files without a final newline, CRLF files,
// deletions, renames, executable-bit changes, untracked files in new folders,
// a binary file, names with spaces and non-ASCII characters).

#include "support/fixture.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace git_client::test {

class RandomRepo {
public:
    explicit RandomRepo(unsigned seed);

    GitRepo& repo() { return repo_; }
    std::string path() const { return repo_.path().string(); }

private:
    std::string random_line();
    std::string random_text(size_t lines);
    std::string edit(const std::string& text);
    std::string fresh_name(const std::string& dir);

    std::mt19937 rng_;
    GitRepo repo_;
    std::vector<std::string> tracked_;
    int names_ = 0;
};

// The bytes of `file`, or nothing when it does not exist.
std::optional<std::string> read_if_exists(const fs::path& file);
// Writes `content` to `file`, or removes it when nothing.
void restore_file(const fs::path& file, const std::optional<std::string>& content);

// The hunks of a unified diff of one file: the header text before the first
// "@@" line, and each hunk's text.
struct PatchHunks {
    std::string header;
    std::vector<std::string> hunks;
};
PatchHunks split_patch(const std::string& patch);

} // namespace git_client::test
