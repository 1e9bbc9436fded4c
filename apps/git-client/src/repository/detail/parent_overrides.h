#pragma once
// Parents that git reads in place of a commit's own: none for the commits
// the shallow file lists (their parents were never fetched), and the listed
// ones for the commits in info/grafts.

#include "repository/detail/git_handles.h"

#include <git2.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace git_client {

class ParentOverrides {
public:
    // Reads info/grafts, then the shallow file, which wins where both name
    // a commit. Malformed lines are skipped, as git skips them.
    static ParentOverrides read(git_repository* repo);

    bool empty() const { return parents_.empty(); }
    // The parents git reads for `id`; nothing when they are the commit's own.
    const std::vector<git_oid>* find(const git_oid& id) const;
    // The parents git reads for `commit`: those given here, else its own.
    std::vector<git_oid> parents_of(const git_commit* commit) const;

private:
    void read_file(const std::string& path, bool shallow);

    std::unordered_map<git_oid, std::vector<git_oid>, OidHash, OidEqual> parents_;
};

} // namespace git_client
