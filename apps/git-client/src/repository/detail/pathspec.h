#pragma once
// Path lists for libgit2 calls that must touch exactly the paths named.

#include <git2.h>

#include <string>
#include <vector>

namespace git_client {

// A path list naming exactly `path`, for calls made with
// GIT_DIFF_DISABLE_PATHSPEC_MATCH or GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH.
// libgit2 narrows its walk to the list's common prefix with backslash
// escapes removed, which would skip a name containing "\"; a second entry
// ".git", which names nothing libgit2 ever lists, keeps that prefix free of
// backslashes.
class ExactPathspec {
public:
    explicit ExactPathspec(const std::string& path);
    ExactPathspec(const ExactPathspec&) = delete;
    ExactPathspec& operator=(const ExactPathspec&) = delete;

    const git_strarray& array() const { return array_; }

private:
    std::string path_;
    std::string guard_ = ".git";
    char* strings_[2];
    git_strarray array_;
};

// A path list naming exactly `paths` (at least one), as ExactPathspec does
// for one.
class ExactPathList {
public:
    explicit ExactPathList(std::vector<std::string> paths);
    ExactPathList(const ExactPathList&) = delete;
    ExactPathList& operator=(const ExactPathList&) = delete;

    const git_strarray& array() const { return array_; }

private:
    std::vector<std::string> paths_;
    std::string guard_ = ".git";
    std::vector<char*> strings_;
    git_strarray array_;
};

} // namespace git_client
