#pragma once
// Parents that git reads in place of a commit's own: none for the commits
// the shallow file lists (their parents were never fetched), and the listed
// ones for the commits in info/grafts.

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

private:
    void read_file(const std::string& path, bool shallow);

    std::unordered_map<std::string, std::vector<git_oid>> parents_; // by raw id bytes
};

} // namespace git_client
