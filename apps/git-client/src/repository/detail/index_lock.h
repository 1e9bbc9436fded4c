#pragma once
// The index lock that git takes while it rewrites the index or files from it.

#include "repository/error.h"

#include <git2.h>

#include <string>

namespace git_client {

// Holds "<git dir>/index.lock" for its lifetime. Creating it fails when
// another program holds it, so nothing is changed under that program.
class [[nodiscard]] IndexLock {
public:
    static Result<IndexLock> acquire(git_repository* repo);
    IndexLock(IndexLock&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    IndexLock& operator=(IndexLock&&) = delete;
    IndexLock(const IndexLock&) = delete;
    ~IndexLock();

private:
    explicit IndexLock(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// Fails when another program holds the index lock. For operations whose
// libgit2 calls rewrite work-tree files before they lock the index.
Status ensure_index_unlocked(git_repository* repo);

} // namespace git_client
