#include "repository/staging.h"

#include "repository/detail/head.h"
#include "repository/detail/index_lock.h"
#include "repository/detail/open.h"
#include "repository/detail/pathspec.h"
#include "repository/detail/plain_add.h"
#include "repository/detail/shown_diff.h"
#include "repository/detail/status.h"
#include "repository/open.h"
#include "repository/detail/merge_state.h"
#include "repository/status.h"
#include "repository/worktree_path.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace git_client {

namespace {

Status write_index(git_index* index) {
    if (int rc = git_index_write(index); rc < 0)
        return std::unexpected(git_plain(rc));
    return {};
}

// Puts HEAD's version of the index entries under `path` back, as
// "git reset HEAD -- path" does; the path is matched literally.
Status reset_to_tree(git_repository* repo, git_tree* tree, const std::string& path) {
    const std::string failure = "git reset HEAD -- " + path;
    IndexPtr index = GC_TRY(repository_index(repo));
    if (int rc = git_index_conflict_remove(index.get(), path.c_str());
        rc < 0 && rc != GIT_ENOTFOUND)
        return std::unexpected(git_failure(rc, failure));
    ExactPathspec only(path);
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.flags = GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    options.pathspec = only.array();
    git_diff* raw = nullptr;
    int rc = git_diff_tree_to_index(&raw, repo, tree, index.get(), &options);
    DiffPtr diff(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, failure));
    for (size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        if (delta->status == GIT_DELTA_ADDED) {
            rc = git_index_remove(index.get(), delta->new_file.path, 0);
        } else {
            git_index_entry entry{};
            entry.mode = delta->old_file.mode;
            entry.id = delta->old_file.id;
            entry.path = delta->old_file.path;
            rc = git_index_add(index.get(), &entry);
        }
        if (rc < 0)
            return std::unexpected(git_failure(rc, failure));
    }
    if (rc = git_index_write(index.get()); rc < 0)
        return std::unexpected(git_failure(rc, failure));
    return {};
}

} // namespace

Status stage_file(const std::string& repo_path, const std::string& path) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    IndexPtr index = GC_TRY(repository_index(repo.get()));
    // lstat: a symbolic link is staged as a link even when its target is gone.
    struct stat st;
    const char* workdir = git_repository_workdir(repo.get());
    if (workdir && ::lstat((std::string(workdir) + path).c_str(), &st) == 0) {
        if (int rc = git_index_add_bypath(index.get(), path.c_str()); rc < 0)
            return std::unexpected(git_failure(rc, "git add " + path));
    } else {
        if (int rc = git_index_remove_bypath(index.get(), path.c_str()); rc < 0)
            return std::unexpected(git_failure(rc, "git add (deletion) " + path));
    }
    return write_index(index.get());
}

Status unstage_file(const std::string& repo_path, const std::string& path) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    auto tree = head_tree(repo.get());
    if (!tree)
        return std::unexpected(std::move(tree).error().context("git reset HEAD -- " + path));
    // A staged rename is unstaged whole: the new name leaves the index and
    // the old one comes back, as git restore --staged with both names does.
    if (*tree) {
        if (std::optional<std::string> source = GC_TRY(staged_rename_source(repo.get(), path)))
            GC_TRY(reset_to_tree(repo.get(), tree->value().get(), *source));
        return reset_to_tree(repo.get(), tree->value().get(), path);
    }
    IndexPtr index = GC_TRY(repository_index(repo.get()));
    if (int rc = git_index_remove_bypath(index.get(), path.c_str()); rc < 0)
        return std::unexpected(git_plain(rc));
    return write_index(index.get());
}

Status discard_file(const std::string& repo_path, const std::string& path,
                    std::optional<Shown> shown) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    GC_TRY(refuse_unmerged(repo.get(), path));
    GC_TRY(refuse_submodule(repo.get(), path));
    const bool untracked = is_untracked(repo.get(), path);
    if (shown) {
        FileDiff now = GC_TRY(shown_file_diff(repo.get(), path, false));
        if (now.digest != shown->digest)
            return std::unexpected(Error::changed_since_shown(path));
    }
    if (untracked) {
        const char* workdir = git_repository_workdir(repo.get());
        if (!workdir)
            return {};
        const std::string failure = "remove untracked " + path;
        if (!is_worktree_relative(path) || has_linked_parent(workdir, path))
            return std::unexpected(Error(failure, {"path is outside the working tree"}));
        const std::string full = std::string(workdir) + path;
        struct stat st;
        if (::lstat(full.c_str(), &st) != 0)
            return {};
        if (S_ISDIR(st.st_mode))
            return std::unexpected(Error(failure, {"is a directory"}));
        if (::unlink(full.c_str()) != 0)
            return std::unexpected(Error(failure, {std::strerror(errno)}));
        return {};
    }
    const std::string failure = "git restore " + path;
    // Hold the index lock while files are rewritten from the index, as git
    // does: nothing changes while another program is working on the index.
    auto lock = IndexLock::acquire(repo.get());
    if (!lock)
        return std::unexpected(std::move(lock).error().context(failure));
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    // Literal path matching: discarding "*.txt" must not touch other files.
    options.checkout_strategy =
        GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH | GIT_CHECKOUT_DONT_WRITE_INDEX;
    ExactPathspec only(path);
    options.paths = only.array();
    if (int rc = git_checkout_index(repo.get(), nullptr, &options); rc < 0)
        return std::unexpected(git_failure(rc, failure));
    return {};
}

// Records every working-tree change in the index, as adding all paths and
// then updating all entries would, from one diff: libgit2's add-all walks and
// hashes the whole working tree once more for each of the two steps.
Status stage_all(const std::string& repo_path) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    IndexPtr index = GC_TRY(repository_index(repo.get()));
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS |
                    GIT_DIFF_INCLUDE_TYPECHANGE | GIT_DIFF_SKIP_BINARY_CHECK;
    git_diff* raw = nullptr;
    int rc = git_diff_index_to_workdir(&raw, repo.get(), index.get(), &options);
    DiffPtr diff(raw);
    if (rc < 0)
        return std::unexpected(git_plain(rc));
    // Where no filter can apply, changed and new files are stored as they
    // are; anything else is added the general way.
    std::optional<PlainContent> plain = PlainContent::of(repo.get(), index.get());
    const std::string workdir = plain ? git_repository_workdir(repo.get()) : "";
    for (size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        if (delta->status == GIT_DELTA_DELETED) {
            rc = git_index_remove_bypath(index.get(), delta->old_file.path);
        } else {
            const char* path = delta->new_file.path;
            const bool simple =
                delta->status == GIT_DELTA_MODIFIED || delta->status == GIT_DELTA_UNTRACKED;
            bool added = false;
            if (plain && simple && plain->holds_for(path))
                added = GC_TRY(add_plain_file(index.get(), workdir, path));
            rc = added ? 0 : git_index_add_bypath(index.get(), path);
        }
        if (rc < 0)
            return std::unexpected(git_plain(rc));
    }
    return write_index(index.get());
}

Status unstage_all(const std::string& repo_path) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    auto commit = head_commit(repo.get());
    if (!commit)
        return std::unexpected(std::move(commit).error().context("git reset HEAD"));
    if (*commit) {
        if (int rc = git_reset(repo.get(), reinterpret_cast<git_object*>(commit->value().get()),
                               GIT_RESET_MIXED, nullptr);
            rc < 0)
            return std::unexpected(git_failure(rc, "git reset HEAD"));
        return {};
    }
    IndexPtr index = GC_TRY(repository_index(repo.get()));
    if (int rc = git_index_clear(index.get()); rc < 0)
        return std::unexpected(git_plain(rc));
    return write_index(index.get());
}

} // namespace git_client
