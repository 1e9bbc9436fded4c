#pragma once
// Narrowing HEAD-to-index comparisons with the index's cache of tree ids
// (its TREE extension): a folder whose cached id is the id HEAD has for it
// holds no staged change, so neither its tree nor its entries need to be
// read. git status skips such folders the same way.

#include <git2.h>

#include <optional>
#include <string>
#include <vector>

namespace git_client {

// The paths, sorted, in which `index` can differ from `head`: every file
// path of HEAD and of the index outside the folders the cache shows
// unchanged. Nothing when the index on disk is not the one loaded, or has
// no cache or a form not read here (version 4, split, sparse): the caller
// then compares everything.
std::optional<std::vector<std::string>> staged_candidates(git_repository* repo, git_index* index,
                                                          git_tree* head);

} // namespace git_client
