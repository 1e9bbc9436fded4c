/*
 * Reads what a commit changed, for display. diff_commit opens the repository, accepts only a full
 * hex id, takes the parents that ParentOverrides reports, and diffs the first parent's tree, or
 * nothing, to the commit's tree with rename detection. read_commit_changes turns each delta into a
 * StatusEntry and a FileDiff, replacing oversized files with counted summaries and adding a
 * combined diff for merges. read_commit_file_diff runs the same diff limited to one path and its
 * old name, parsing that file in full. An optional atomic flag is polled between deltas and inside
 * libgit2's progress callback to stop early.
 */
#include "repository/commit_changes.h"

#include "repository/detail/combined_diff.h"
#include "repository/detail/diff_extract.h"
#include "repository/detail/fnv.h"
#include "repository/detail/large_diff.h"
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
        // Returning -1 from the progress callback aborts the diff. The lambda captures nothing, so
        // it converts to the plain function pointer libgit2 expects.
        options.progress_cb = [](const git_diff*, const char*, const char*, void* payload) {
            return static_cast<const std::atomic<bool>*>(payload)->load() ? -1 : 0;
        };
        // The payload slot is a void*, so const is cast away. The callback only ever loads from
        // it.
        options.payload = const_cast<std::atomic<bool>*>(cancel);
    }
    return options;
}

// Copies count as additions. Every status not listed, including type changes, counts as a
// modification.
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

// id is used only in error text, to name the commit whose parent failed to load.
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
    // trees owns the parent trees while views lends them as raw pointers, so trees must live until
    // combined_diff returns.
    std::vector<TreePtr> trees;
    std::vector<const git_tree*> views;
    for (const git_oid& parent : parents) {
        trees.push_back(GC_TRY(tree_of(repo, parent, id)));
        views.push_back(trees.back().get());
    }
    // Entries and diffs are pushed in pairs, so equal indices describe the same file.
    for (CombinedFile& file : GC_TRY(combined_diff(repo, tree, views, true, cancel))) {
        changes.combined_files.push_back(std::move(file.entry));
        changes.combined_diffs.push_back(std::move(file.diff));
    }
    return {};
}

} // namespace

namespace {

// A commit and its diff against its first parent (the empty tree for a root
// or a shallow boundary), renames found as git finds them; limited to
// `paths` when any are given.
struct CommitDiff {
    RepositoryPtr repo;
    CommitPtr commit;
    TreePtr tree;
    std::vector<git_oid> parents;
    DiffPtr diff;
};

Result<CommitDiff> diff_commit(const std::string& repo_path, const std::string& id,
                               const std::string& context, const std::atomic<bool>* cancel,
                               std::vector<std::string> paths = {}) {
    CommitDiff out;
    out.repo = GC_TRY(open_for_operation(repo_path));
    git_oid oid;
    // git_oid_fromstrn also accepts prefixes, so the length is checked too. A 7-character id is
    // refused with "not a full commit id".
    if (int rc = git_oid_fromstrn(&oid, id.data(), id.size()); rc < 0 || id.size() != GIT_OID_HEXSZ)
        return std::unexpected(Error(context, {"not a full commit id"}));
    git_commit* raw_commit = nullptr;
    if (int rc = git_commit_lookup(&raw_commit, out.repo.get(), &oid); rc < 0)
        return std::unexpected(git_failure(rc, context));
    out.commit.reset(raw_commit);
    git_tree* raw_tree = nullptr;
    if (int rc = git_commit_tree(&raw_tree, out.commit.get()); rc < 0)
        return std::unexpected(git_failure(rc, context));
    out.tree.reset(raw_tree);
    // The parents as git reads them: none for a root or a shallow boundary.
    out.parents = ParentOverrides::read(out.repo.get()).parents_of(out.commit.get());
    // A null base makes the diff run from nothing, so every file of a root commit shows as added.
    TreePtr base = out.parents.empty() ? TreePtr()
                                       : GC_TRY(tree_of(out.repo.get(), out.parents[0], oid));

    git_diff_options options = commit_diff_options(cancel);
    // specs points into paths, which this function owns by value, so the pointers stay valid
    // through the diff call.
    std::vector<char*> specs;
    for (std::string& path : paths)
        specs.push_back(path.data());
    options.pathspec = {specs.data(), specs.size()};
    // Pathspecs are matched as exact paths, not patterns. Without paths the list is empty and
    // every file is diffed.
    if (!specs.empty())
        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    git_diff* raw_diff = nullptr;
    int rc = git_diff_tree_to_tree(&raw_diff, out.repo.get(), base.get(), out.tree.get(), &options);
    // The diff is wrapped before any check, and cancellation is tested before rc. A cancelled diff
    // therefore reports "cancelled" rather than libgit2's abort error.
    out.diff.reset(raw_diff);
    if (cancelled(cancel))
        return fail("cancelled");
    if (rc < 0)
        return std::unexpected(git_failure(rc, context));
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_RENAMES;
    find.rename_limit = 1000;
    // Renames are found only after the pathspec filter, so a renamed file is paired only when both
    // names were in paths.
    if (rc = git_diff_find_similar(out.diff.get(), &find); rc < 0)
        return std::unexpected(git_failure(rc, context));
    return out;
}

// The old path is the fallback when the delta has no new path.
std::string new_path_of(const git_diff_delta* delta) {
    return std::string(view_of(delta->new_file.path ? delta->new_file.path : delta->old_file.path));
}

} // namespace

Result<CommitChanges> read_commit_changes(const std::string& repo_path, const std::string& id,
                                          const std::atomic<bool>* cancel) {
    const std::string context = "changes of commit " + id;
    CommitDiff read = GC_TRY(diff_commit(repo_path, id, context, cancel));
    CommitChanges changes;
    changes.id = id;
    // A merge's files and diffs still compare against the first parent; the combined diff is added
    // separately below.
    changes.merge = read.parents.size() > 1;

    const size_t deltas = git_diff_num_deltas(read.diff.get());
    changes.files.reserve(deltas);
    changes.diffs.reserve(deltas);
    for (size_t i = 0; i < deltas; ++i) {
        if (cancelled(cancel))
            return fail("cancelled");
        git_patch* raw_patch = nullptr;
        if (int rc = git_patch_from_diff(&raw_patch, read.diff.get(), i); rc < 0)
            return std::unexpected(git_failure(rc, context));
        PatchPtr patch(raw_patch);
        const git_diff_delta* delta = git_patch_get_delta(patch.get());
        StatusEntry file;
        file.kind = kind_of(delta->status);
        file.path = new_path_of(delta);
        if (delta->status == GIT_DELTA_RENAMED)
            file.old_path = std::string(view_of(delta->old_file.path));
        size_t added = 0, removed = 0;
        git_patch_line_stats(nullptr, &added, &removed, patch.get());
        // The line counts are narrowed to 32 bits.
        file.additions = static_cast<std::uint32_t>(added);
        file.deletions = static_cast<std::uint32_t>(removed);

        // A large file is counted, and its lines read on request.
        const bool binary = delta->flags & GIT_DIFF_FLAG_BINARY;
        const LargeChange large{delta->old_file.size, delta->new_file.size, file.additions,
                                file.deletions, false};
        // The larger of the two blob sizes decides. A file above kLargeFileLimit on either side is
        // counted from its sizes and line stats and is not parsed.
        FileDiff shown = std::max(large.old_size, large.new_size) > kLargeFileLimit
                             ? counted_file_diff(file.path, large, binary)
                             : GC_TRY(parse_patch(patch.get()));
        shown.path = file.path;
        shown.old_path = file.old_path;
        shown.is_new = delta->status == GIT_DELTA_ADDED;
        shown.is_deleted = delta->status == GIT_DELTA_DELETED;
        shown.is_binary = shown.is_binary || binary;
        if (shown.large) {
            // What was shown: the change between these two blobs.
            Fnv1a digest;
            digest.add(hex_id(delta->old_file.id));
            digest.add(hex_id(delta->new_file.id));
            shown.digest = digest.value;
        }
        changes.files.push_back(std::move(file));
        changes.diffs.push_back(std::move(shown));
    }
    if (changes.merge) {
        git_oid oid = *git_commit_id(read.commit.get());
        GC_TRY(add_combined(read.repo.get(), read.tree.get(), read.parents, oid, changes, cancel));
    }
    return changes;
}

Result<FileDiff> read_commit_file_diff(const std::string& repo_path, const std::string& id,
                                       const std::string& path,
                                       const std::optional<std::string>& old_path) {
    const std::string context = "diff of " + path + " in commit " + id;
    std::vector<std::string> paths{path};
    if (old_path)
        paths.push_back(*old_path);
    CommitDiff read = GC_TRY(diff_commit(repo_path, id, context, nullptr, std::move(paths)));
    // The loop keeps the delta whose new path is path, skipping a separate deletion of old_path
    // when no rename was found. The size limit is not applied here, so the full patch is parsed.
    for (size_t i = 0; i < git_diff_num_deltas(read.diff.get()); ++i) {
        if (new_path_of(git_diff_get_delta(read.diff.get(), i)) != path)
            continue;
        git_patch* raw_patch = nullptr;
        if (int rc = git_patch_from_diff(&raw_patch, read.diff.get(), i); rc < 0)
            return std::unexpected(git_failure(rc, context));
        PatchPtr patch(raw_patch);
        const git_diff_delta* delta = git_patch_get_delta(patch.get());
        FileDiff diff = GC_TRY(parse_patch(patch.get()));
        diff.path = path;
        if (delta->status == GIT_DELTA_RENAMED)
            diff.old_path = std::string(view_of(delta->old_file.path));
        return diff;
    }
    // Returned when the commit leaves path unchanged, or holds it only as an old name.
    return std::unexpected(Error(context, {"the commit does not change it"}));
}

} // namespace git_client
