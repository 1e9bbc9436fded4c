#pragma once
// Adding work-tree files to the index without libgit2's filter set-up for
// each file, where nothing can change a file's content on its way into the
// object database: libgit2 looks up every source of attributes again for
// each file it adds, which costs more than hashing and storing a small file.

#include "repository/error.h"

#include <git2.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace git_client {

class PlainContent {
public:
    // Nothing when the content or the entry of a file could differ from the
    // file as it is: a file of attributes for the whole repository (the
    // system's, the user's, info/attributes), line endings converted by the
    // configuration, modes or names not taken as the file system gives them
    // (core.filemode or core.ignorecase).
    static std::optional<PlainContent> of(git_repository* repo, git_index* index);

    // True when no .gitattributes lies in a folder that holds `path`, the
    // top folder included, neither in the work tree nor in the index.
    bool holds_for(std::string_view path);

private:
    PlainContent(std::string workdir, git_index* index)
        : workdir_(std::move(workdir)), index_(index) {}

    std::string workdir_;
    git_index* index_;
    std::unordered_map<std::string, bool> clear_folders_;
};

// Stores the regular file `path` of the work tree as it is and puts it into
// the index with its stat data, as git_index_add_bypath would for a file no
// filter applies to. False, with nothing changed, when it is no regular file
// or too large to hold in memory, or it cannot be read or changed while it
// was read: the caller then adds it the general way, which streams large
// files and reports what is wrong.
Result<bool> add_plain_file(git_index* index, const std::string& workdir, const char* path);

} // namespace git_client
