#include "repository/commit_changes.h"

#include "repository/detail/combined_diff.h"
#include "repository/detail/diff_extract.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/open.h"
#include "repository/detail/parent_overrides.h"
#include "repository/detail/text.h"
#include "repository/text.h"
#include "repository/untracked_content.h"

namespace git_client {

namespace {

// git's defaults for a commit's diff: three lines of context, the indent
// heuristic, and renames among up to 1000 files at 50% similarity.
git_diff_options commit_diff_options(const std::atomic<bool>* cancel) {
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.context_lines = 3;
    options.flags = GIT_DIFF_INDENT_HEURISTIC;
    if (cancel) {
        options.progress_cb = [](const git_diff*, const char*, const char*, void* payload) {
            return static_cast<const std::atomic<bool>*>(payload)->load() ? -1 : 0;
        };
        options.payload = const_cast<std::atomic<bool>*>(cancel);
    }
    return options;
}

ChangeKind kind_of(git_delta_t status) {
    switch (status) {
    case GIT_DELTA_ADDED:
    case GIT_DELTA_COPIED:
        return ChangeKind::Added;
    case GIT_DELTA_DELETED:
        return ChangeKind::Deleted;
    case GIT_DELTA_RENAMED:
        return ChangeKind::Renamed;
    default:
        return ChangeKind::Modified;
    }
}

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load();
}

Result<TreePtr> tree_of(git_repository* repo, const git_oid& parent, const git_oid& id) {
    git_commit* raw_parent = nullptr;
    if (int rc = git_commit_lookup(&raw_parent, repo, &parent); rc < 0)
        return std::unexpected(git_failure(rc, "read the parent of " + hex_id(id)));
    CommitPtr parent_commit(raw_parent);
    git_tree* raw_tree = nullptr;
    if (int rc = git_commit_tree(&raw_tree, parent_commit.get()); rc < 0)
        return std::unexpected(git_failure(rc, "read the parent of " + hex_id(id)));
    return TreePtr(raw_tree);
}

// A merge's combined diff into `changes`.
Status add_combined(git_repository* repo, const git_tree* tree, std::span<const git_oid> parents,
                    const git_oid& id, CommitChanges& changes, const std::atomic<bool>* cancel) {
    std::vector<TreePtr> trees;
    std::vector<const git_tree*> views;
    for (const git_oid& parent : parents) {
        trees.push_back(GC_TRY(tree_of(repo, parent, id)));
        views.push_back(trees.back().get());
    }
    for (CombinedFile& file : GC_TRY(combined_diff(repo, tree, views, true, cancel))) {
        changes.combined_files.push_back(std::move(file.entry));
        changes.combined_diffs.push_back(std::move(file.diff));
    }
    return {};
}

} // namespace

Result<CommitChanges> read_commit_changes(const std::string& repo_path, const std::string& id,
                                          const std::atomic<bool>* cancel) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    const std::string context = "changes of commit " + id;
    git_oid oid;
    if (int rc = git_oid_fromstrn(&oid, id.data(), id.size()); rc < 0 || id.size() != GIT_OID_HEXSZ)
        return std::unexpected(Error(context, {"not a full commit id"}));
    git_commit* raw_commit = nullptr;
    if (int rc = git_commit_lookup(&raw_commit, repo.get(), &oid); rc < 0)
        return std::unexpected(git_failure(rc, context));
    CommitPtr commit(raw_commit);
    git_tree* raw_tree = nullptr;
    if (int rc = git_commit_tree(&raw_tree, commit.get()); rc < 0)
        return std::unexpected(git_failure(rc, context));
    TreePtr tree(raw_tree);

    CommitChanges changes;
    changes.id = id;
    // The parents as git reads them: none for a root or a shallow boundary.
    const std::vector<git_oid> parents = ParentOverrides::read(repo.get()).parents_of(commit.get());
    changes.merge = parents.size() > 1;
    TreePtr base = parents.empty() ? TreePtr() : GC_TRY(tree_of(repo.get(), parents[0], oid));

    git_diff_options options = commit_diff_options(cancel);
    git_diff* raw_diff = nullptr;
    int rc = git_diff_tree_to_tree(&raw_diff, repo.get(), base.get(), tree.get(), &options);
    DiffPtr diff(raw_diff);
    if (cancelled(cancel))
        return fail("cancelled");
    if (rc < 0)
        return std::unexpected(git_failure(rc, context));
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_RENAMES;
    find.rename_limit = 1000;
    if (rc = git_diff_find_similar(diff.get(), &find); rc < 0)
        return std::unexpected(git_failure(rc, context));

    const size_t deltas = git_diff_num_deltas(diff.get());
    changes.files.reserve(deltas);
    changes.diffs.reserve(deltas);
    for (size_t i = 0; i < deltas; ++i) {
        if (cancelled(cancel))
            return fail("cancelled");
        git_patch* raw_patch = nullptr;
        if (rc = git_patch_from_diff(&raw_patch, diff.get(), i); rc < 0)
            return std::unexpected(git_failure(rc, context));
        PatchPtr patch(raw_patch);
        const git_diff_delta* delta = git_patch_get_delta(patch.get());
        StatusEntry file;
        file.kind = kind_of(delta->status);
        file.path = std::string(view_of(delta->new_file.path ? delta->new_file.path
                                                             : delta->old_file.path));
        if (delta->status == GIT_DELTA_RENAMED)
            file.old_path = std::string(view_of(delta->old_file.path));
        size_t added = 0, removed = 0;
        git_patch_line_stats(nullptr, &added, &removed, patch.get());
        file.additions = static_cast<std::uint32_t>(added);
        file.deletions = static_cast<std::uint32_t>(removed);

        const std::uint64_t size = std::max(delta->old_file.size, delta->new_file.size);
        FileDiff shown = size > kLargeFileLimit ? oversized_file_diff(file.path, size)
                                                       : GC_TRY(parse_patch(patch.get()));
        shown.path = file.path;
        shown.old_path = file.old_path;
        shown.is_new = delta->status == GIT_DELTA_ADDED;
        shown.is_deleted = delta->status == GIT_DELTA_DELETED;
        shown.is_binary = shown.is_binary || (delta->flags & GIT_DIFF_FLAG_BINARY);
        changes.files.push_back(std::move(file));
        changes.diffs.push_back(std::move(shown));
    }
    if (changes.merge)
        GC_TRY(add_combined(repo.get(), tree.get(), parents, oid, changes, cancel));
    return changes;
}

} // namespace git_client
