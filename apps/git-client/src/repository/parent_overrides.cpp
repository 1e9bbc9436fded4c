/*
 * Collects commits whose parents are replaced, reading the info/grafts and shallow files in the
 * repository's common directory, and answers parent lookups with those replacements before the
 * commit's recorded parents.
 */
#include "repository/detail/parent_overrides.h"

#include <fstream>
#include <sstream>

namespace git_client {

namespace {

bool parse_id(const std::string& text, git_oid& id) {
    // Accepts only a full-length hexadecimal id; shorter prefixes are rejected.
    return text.size() == GIT_OID_HEXSZ && git_oid_fromstr(&id, text.c_str()) == 0;
}

} // namespace

void ParentOverrides::read_file(const std::string& path, bool shallow) {
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string word;
        git_oid commit;
        if (!(words >> word) || !parse_id(word, commit))
            continue;
        std::vector<git_oid> parents;
        bool valid = true;
        // A shallow line lists only the commit, which then gets no parents; a graft line with any
        // bad parent id is dropped whole.
        while (!shallow && valid && words >> word) {
            git_oid parent;
            valid = parse_id(word, parent);
            parents.push_back(parent);
        }
        // A later line for the same commit replaces the earlier one.
        if (valid)
            parents_[commit] = std::move(parents);
    }
}

ParentOverrides ParentOverrides::read(git_repository* repo) {
    const std::string common = git_repository_commondir(repo);
    ParentOverrides overrides;
    overrides.read_file(common + "info/grafts", false);
    // Read second, so a shallow entry overrides a graft for the same commit.
    overrides.read_file(common + "shallow", true);
    return overrides;
}

const std::vector<git_oid>* ParentOverrides::find(const git_oid& id) const {
    // Skips the hash lookup when neither file gave any entry.
    if (parents_.empty())
        return nullptr;
    auto it = parents_.find(id);
    return it == parents_.end() ? nullptr : &it->second;
}

std::vector<git_oid> ParentOverrides::parents_of(const git_commit* commit) const {
    if (const std::vector<git_oid>* replaced = find(*git_commit_id(commit)))
        return *replaced;
    std::vector<git_oid> parents;
    for (unsigned i = 0; i < git_commit_parentcount(commit); ++i)
        parents.push_back(*git_commit_parent_id(commit, i));
    return parents;
}

} // namespace git_client
