/*
 * Aborts an in-progress merge by resetting only the paths whose index entries differ from HEAD's
 * tree, and checks work-tree files for leftover conflict markers. abort_merge first gathers the
 * touched paths and refuses if any non-conflicted one has unstaged work-tree changes. It then
 * rewrites each touched index entry from HEAD or removes it, and writes the index. Only after that
 * does it take the index lock, check out restored files one at a time and unlink removed ones.
 * Finally finish_merge deletes the merge's state files; nothing is written before the refusal
 * check passes.
 */
#include "repository/merge.h"

#include "repository/detail/head.h"
#include "repository/detail/index_lock.h"
#include "repository/detail/merge_state.h"
#include "repository/detail/open.h"
#include "repository/detail/pathspec.h"
#include "repository/worktree_path.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <string_view>

namespace git_client {

namespace {

constexpr const char* kAbort = "abort the merge";

// Every path whose index entry differs from HEAD's tree, the `conflicts`
// included: what the merge changed in the index.
Result<std::set<std::string>> paths_the_merge_touched(git_repository* repo, git_tree* tree,
                                                      git_index* index,
                                                      const std::set<std::string>& conflicts) {
    // Conflicted paths are counted as touched whether or not the diff lists them.
    std::set<std::string> paths = conflicts;
    git_diff* raw = nullptr;
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    int rc = git_diff_tree_to_index(&raw, repo, tree, index, &options);
    DiffPtr diff(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, kAbort));
    for (size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        // Both sides of each delta go in, so a rename contributes its old and its new path; the
        // set keeps each path once.
        paths.insert(delta->old_file.path);
        paths.insert(delta->new_file.path);
    }
    return paths;
}

// A touched path whose work-tree file would be overwritten or removed with
// something in it that the index does not hold.
Result<std::vector<std::string>> paths_with_later_changes(git_repository* repo,
                                                          const std::set<std::string>& paths,
                                                          const std::set<std::string>& conflicts) {
    std::vector<std::string> changed;
    for (const std::string& path : paths) {
        // Conflicted files are expected to hold edits such as markers or partial resolutions, and
        // they are overwritten regardless.
        if (conflicts.contains(path))
            continue;
        unsigned int flags = 0;
        if (int rc = git_status_file(&flags, repo, path.c_str()); rc < 0) {
            // A path that status cannot find anywhere has no content that could be lost.
            if (rc == GIT_ENOTFOUND)
                continue;
            return std::unexpected(git_failure(rc, kAbort));
        }
        // Only work-tree-versus-index flags count, because those contents would be lost when the
        // file is overwritten or removed; staged differences do not cause a refusal.
        if (flags & (GIT_STATUS_WT_MODIFIED | GIT_STATUS_WT_DELETED | GIT_STATUS_WT_TYPECHANGE |
                     GIT_STATUS_WT_RENAMED | GIT_STATUS_WT_NEW))
            changed.push_back(path);
    }
    return changed;
}

Status unlink_worktree_file(const std::string& workdir, const std::string& path) {
    // The path is checked with is_worktree_relative and has_linked_parent before anything is
    // unlinked.
    if (!is_worktree_relative(path) || has_linked_parent(workdir + "/", path))
        return std::unexpected(Error(kAbort, {path + " is outside the working tree"}));
    const std::string full = workdir + "/" + path;
    // A file that is already missing counts as removed. Then, for workdir /w and path a/b/c.txt,
    // rmdir tries /w/a/b and then /w/a, stopping at the first that fails, for example because it
    // is not empty. /w itself is never tried, because the loop needs dir to be longer than
    // workdir.
    if (::unlink(full.c_str()) != 0 && errno != ENOENT)
        return std::unexpected(Error(kAbort, {"remove " + path + ": " + std::strerror(errno)}));
    // Folders the merge created go with their last file, as git removes them.
    for (std::string dir = full.substr(0, full.rfind('/')); dir.size() > workdir.size();
         dir = dir.substr(0, dir.rfind('/')))
        if (::rmdir(dir.c_str()) != 0)
            break;
    return {};
}

} // namespace

Status abort_merge(const std::string& repo_path) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    // Only a merge can be aborted here; a rebase, cherry-pick or other state is refused.
    if (read_operation_state(repo.get()).kind != Sequence::Merge)
        return fail("no merge is in progress");
    const std::optional<std::string> workdir = workdir_path(repo.get());
    std::optional<TreePtr> tree = GC_TRY(head_tree(repo.get()));
    // With no HEAD tree there is nothing to restore from, and with no work directory there are no
    // files to reset.
    if (!workdir || !tree)
        return fail("cannot abort a merge into a branch without commits");
    IndexPtr index = GC_TRY(repository_index(repo.get()));
    std::set<std::string> conflicts;
    for (std::string& path : GC_TRY(conflicted_paths(repo.get())))
        conflicts.insert(std::move(path));
    const std::set<std::string> touched =
        GC_TRY(paths_the_merge_touched(repo.get(), tree->get(), index.get(), conflicts));
    const std::vector<std::string> later =
        GC_TRY(paths_with_later_changes(repo.get(), touched, conflicts));
    if (!later.empty())
        return fail("cannot abort the merge: " + listed_paths(later) +
                    (later.size() == 1 ? " has" : " have") +
                    " changes made since the merge that are not staged; stage or discard "
                    "them first");

    // The index first: HEAD's entry for each touched path, or none.
    std::vector<std::string> restore, remove;
    for (const std::string& path : touched) {
        // Conflict stages are dropped first. A path without conflicts reports GIT_ENOTFOUND, which
        // is not an error here.
        if (int rc = git_index_conflict_remove(index.get(), path.c_str());
            rc < 0 && rc != GIT_ENOTFOUND)
            return std::unexpected(git_failure(rc, kAbort));
        git_tree_entry* raw = nullptr;
        int rc = git_tree_entry_bypath(&raw, tree->get(), path.c_str());
        std::unique_ptr<git_tree_entry, decltype(&git_tree_entry_free)> entry(raw,
                                                                             git_tree_entry_free);
        // A path HEAD holds as a blob gets HEAD's mode and id back in the index and is queued for
        // checkout. A path that is absent from HEAD, or is something other than a blob there, is
        // removed from the index and queued for unlinking.
        if (rc == 0 && git_tree_entry_type(entry.get()) == GIT_OBJECT_BLOB) {
            git_index_entry added{};
            added.mode = git_tree_entry_filemode(entry.get());
            added.id = *git_tree_entry_id(entry.get());
            added.path = path.c_str();
            rc = git_index_add(index.get(), &added);
            restore.push_back(path);
        } else {
            rc = git_index_remove(index.get(), path.c_str(), 0);
            if (rc == GIT_ENOTFOUND)
                rc = 0;
            remove.push_back(path);
        }
        if (rc < 0)
            return std::unexpected(git_failure(rc, kAbort));
    }
    // The index is written before any file changes, so a later failure leaves HEAD's index in
    // place while some work-tree files still hold the merge's content.
    if (int rc = git_index_write(index.get()); rc < 0)
        return std::unexpected(git_failure(rc, kAbort));

    // Then the files, from that index, holding its lock as git does while
    // it rewrites files.
    auto lock = IndexLock::acquire(repo.get());
    if (!lock)
        return std::unexpected(std::move(lock).error().context(kAbort));
    for (const std::string& path : restore) {
        git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
        // FORCE overwrites the file even though it differs. DISABLE_PATHSPEC_MATCH makes the path
        // literal, so a name with glob characters matches only itself. DONT_WRITE_INDEX stops
        // checkout from writing the index that the held lock guards. One checkout per path leaves
        // every file outside the touched set alone.
        options.checkout_strategy = GIT_CHECKOUT_FORCE | GIT_CHECKOUT_DISABLE_PATHSPEC_MATCH |
                                    GIT_CHECKOUT_DONT_WRITE_INDEX;
        ExactPathspec only(path);
        options.paths = only.array();
        if (int rc = git_checkout_index(repo.get(), index.get(), &options); rc < 0)
            return std::unexpected(git_failure(rc, kAbort));
    }
    for (const std::string& path : remove)
        GC_TRY(unlink_worktree_file(*workdir, path));
    // The state files are removed last, so any failure above leaves the merge in progress and the
    // abort can be run again.
    return finish_merge(repo.get());
}

bool has_conflict_markers(const std::string& repo_path, const std::string& path) {
    auto repo = open_for_operation(repo_path);
    if (!repo)
        return false;
    const std::optional<std::string> workdir = workdir_path(repo->get());
    if (!workdir || !is_worktree_relative(path))
        return false;
    // The file is opened in binary, and a trailing carriage return is stripped below so that CRLF
    // files match too. An unreadable file yields no lines and therefore false.
    std::ifstream in(*workdir + "/" + path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string_view l = line;
        // Bare "<<<<<<<" and ">>>>>>>" lines count too, so markers without a label are found.
        // "=======" must be the whole line.
        if (l == "=======" || l.starts_with("<<<<<<< ") || l.starts_with(">>>>>>> ") ||
            l == "<<<<<<<" || l == ">>>>>>>")
            return true;
    }
    return false;
}

} // namespace git_client
