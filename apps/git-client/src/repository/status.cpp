#include "repository/status.h"

#include "repository/detail/cache_tree.h"
#include "repository/detail/diff_extract.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/head.h"
#include "repository/detail/pathspec.h"
#include "repository/detail/status.h"
#include "repository/detail/untracked.h"
#include "repository/text.h"

#include <algorithm>

namespace git_client {

std::string_view change_letter(ChangeKind kind) {
    static constexpr std::string_view kLetters[] = {"A", "M", "D", "R", "?", "U", "T"};
    return kLetters[static_cast<size_t>(kind)];
}

namespace {

// The path both entries of one status record are filed under, as git status
// names them: the path in the index (a staged rename's new name).
std::string_view entry_path(const git_status_entry& entry) {
    if (entry.head_to_index)
        return view_of(entry.head_to_index->new_file.path);
    if (entry.index_to_workdir)
        return view_of(entry.index_to_workdir->old_file.path);
    return {};
}

// A rename with an edit is a rename, as git lists it.
std::optional<ChangeKind> index_kind(unsigned status) {
    if (status & GIT_STATUS_INDEX_RENAMED)
        return ChangeKind::Renamed;
    if (status & GIT_STATUS_INDEX_NEW)
        return ChangeKind::Added;
    if (status & GIT_STATUS_INDEX_MODIFIED)
        return ChangeKind::Modified;
    if (status & GIT_STATUS_INDEX_DELETED)
        return ChangeKind::Deleted;
    if (status & GIT_STATUS_INDEX_TYPECHANGE)
        return ChangeKind::TypeChanged;
    return std::nullopt;
}

std::optional<ChangeKind> workdir_kind(unsigned status) {
    if (status & GIT_STATUS_WT_MODIFIED)
        return ChangeKind::Modified;
    if (status & GIT_STATUS_WT_DELETED)
        return ChangeKind::Deleted;
    if (status & GIT_STATUS_WT_TYPECHANGE)
        return ChangeKind::TypeChanged;
    return std::nullopt;
}

// Files the entries of `list` into `lists`: their staged side, their
// work-tree side or both.
void file_entries(git_status_list* list, bool staged_side, bool workdir_side,
                  StatusLists& lists) {
    const size_t count = git_status_list_entrycount(list);
    for (size_t i = 0; i < count; ++i) {
        const git_status_entry* entry = git_status_byindex(list, i);
        if (!entry)
            continue;
        // Names that are not UTF-8 are listed too (shown escaped): whatever
        // the index can take is shown before it is staged.
        std::string_view path = entry_path(*entry);
        if (path.empty())
            continue;
        const unsigned status = entry->status;
        auto make = [&](ChangeArea area, ChangeKind kind) {
            StatusEntry e;
            e.path = std::string(path);
            e.area = area;
            e.kind = kind;
            return e;
        };
        // A conflicted path is neither staged nor changed: it is listed once,
        // with the work-tree changes, until the user stages its resolution.
        if (status & GIT_STATUS_CONFLICTED) {
            if (workdir_side)
                lists.unstaged.push_back(make(ChangeArea::Unstaged, ChangeKind::Conflicted));
            continue;
        }
        if (auto kind = staged_side ? index_kind(status) : std::nullopt) {
            lists.staged.push_back(make(ChangeArea::Staged, *kind));
            if (*kind == ChangeKind::Renamed)
                lists.staged.back().old_path = entry->head_to_index->old_file.path;
        }
        if (!workdir_side)
            continue;
        if (status & GIT_STATUS_WT_NEW)
            lists.untracked.push_back(make(ChangeArea::Untracked, ChangeKind::Untracked));
        else if (auto kind = workdir_kind(status))
            lists.unstaged.push_back(make(ChangeArea::Unstaged, *kind));
    }
}

// The paths where HEAD and the index can differ, from the index just read
// (see cache_tree.h); nothing when everything must be compared.
std::optional<std::vector<std::string>> staged_candidates_now(git_repository* repo) {
    git_index* raw = nullptr;
    if (git_repository_index(&raw, repo) < 0)
        return std::nullopt;
    IndexPtr index(raw);
    if (git_index_read(index.get(), false) < 0)
        return std::nullopt;
    auto tree = head_tree(repo);
    if (!tree || !*tree)
        return std::nullopt;
    return staged_candidates(repo, index.get(), tree->value().get());
}

// The status lists; without `recurse`, an untracked folder is listed as
// the folder ("new/").
StatusLists status_lists(git_repository* repo, bool recurse) {
    StatusLists lists;
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    // As git status: a file moved in the work tree is a deletion and an
    // untracked file until the move is staged.
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RENAMES_HEAD_TO_INDEX;
    if (recurse)
        options.flags |= GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS;
    auto run = [&](const git_status_options& o, bool staged_side, bool workdir_side) {
        git_status_list* raw = nullptr;
        int rc = git_status_list_new(&raw, repo, &o);
        StatusListPtr list(raw);
        if (rc == 0)
            file_entries(list.get(), staged_side, workdir_side, lists);
        return rc == 0;
    };
    // HEAD is compared with the index only where its cache of trees does
    // not show them equal; both sides then read the index just checked.
    std::optional<std::vector<std::string>> staged = staged_candidates_now(repo);
    if (!staged) {
        if (!run(options, true, true))
            return {};
    } else {
        options.flags |= GIT_STATUS_OPT_NO_REFRESH;
        if (!staged->empty()) {
            ExactPathList only(std::move(*staged));
            git_status_options index_side = options;
            index_side.show = GIT_STATUS_SHOW_INDEX_ONLY;
            index_side.flags |= GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
            index_side.pathspec = only.array();
            if (!run(index_side, true, false))
                return {};
        }
        git_status_options workdir_side = options;
        workdir_side.show = GIT_STATUS_SHOW_WORKDIR_ONLY;
        if (!run(workdir_side, false, true))
            return {};
    }
    // Conflicts lead the unstaged list: the window shows them first, in a
    // section of their own.
    std::stable_partition(lists.unstaged.begin(), lists.unstaged.end(),
                          [](const StatusEntry& e) { return e.kind == ChangeKind::Conflicted; });
    return lists;
}

} // namespace

StatusLists read_status(git_repository* repo) {
    // The files inside untracked folders are listed by our own walk, which
    // needs no stat data for them.
    StatusLists lists = status_lists(repo, false);
    std::vector<std::string> folders;
    for (const StatusEntry& entry : lists.untracked)
        if (entry.path.ends_with('/'))
            folders.push_back(entry.path);
    if (folders.empty())
        return lists;
    std::optional<std::vector<std::string>> below = untracked_below(repo, folders);
    if (!below)
        return status_lists(repo, true);
    std::erase_if(lists.untracked, [](const StatusEntry& e) { return e.path.ends_with('/'); });
    for (std::string& path : *below) {
        StatusEntry entry;
        entry.path = std::move(path);
        entry.area = ChangeArea::Untracked;
        entry.kind = ChangeKind::Untracked;
        lists.untracked.push_back(std::move(entry));
    }
    // In libgit2's order: by path, byte by byte.
    std::sort(lists.untracked.begin(), lists.untracked.end(),
              [](const StatusEntry& a, const StatusEntry& b) { return a.path < b.path; });
    return lists;
}

Status refuse_submodule(git_repository* repo, const std::string& path) {
    git_index* raw = nullptr;
    if (git_repository_index(&raw, repo) < 0)
        return {};
    IndexPtr index(raw);
    const git_index_entry* entry = git_index_get_bypath(index.get(), path.c_str(), 0);
    if (entry && entry->mode == GIT_FILEMODE_COMMIT)
        return fail(display_path(path) + " is a submodule: change the commit it has checked "
                                         "out inside it, then stage it here");
    return {};
}

Result<DiffPtr> staged_diff_with_renames(git_repository* repo, git_tree* head,
                                         const ExactPathList* only) {
    git_diff_options options = snapshot_diff_options(true);
    if (only) {
        options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
        options.pathspec = only->array();
    }
    git_diff* raw = nullptr;
    int rc = git_diff_tree_to_index(&raw, repo, head, nullptr, &options);
    DiffPtr diff(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "diff HEAD..index"));
    // As the status list finds them: by the configuration (diff.renames).
    git_diff_find_options find = GIT_DIFF_FIND_OPTIONS_INIT;
    find.flags = GIT_DIFF_FIND_BY_CONFIG;
    if (rc = git_diff_find_similar(diff.get(), &find); rc < 0)
        return std::unexpected(git_failure(rc, "find renames in HEAD..index"));
    return diff;
}

Result<std::optional<std::string>> staged_rename_source(git_repository* repo,
                                                        const std::string& path) {
    auto tree = head_tree(repo);
    if (!tree)
        return std::unexpected(std::move(tree).error());
    if (!*tree)
        return std::optional<std::string>();
    DiffPtr diff = GC_TRY(staged_diff_with_renames(repo, tree->value().get()));
    for (size_t i = 0; i < git_diff_num_deltas(diff.get()); ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
        if (delta->status == GIT_DELTA_RENAMED && view_of(delta->new_file.path) == path)
            return std::optional<std::string>(delta->old_file.path);
    }
    return std::optional<std::string>();
}

Status refuse_staged_rename(git_repository* repo, const std::string& path) {
    // What cannot be read here fails the operation itself, with its own
    // context.
    auto source = staged_rename_source(repo, path);
    if (source && *source)
        return fail(display_path(path) + " is staged as a rename of " + display_path(**source) +
                    ": unstage it whole");
    return {};
}

bool is_untracked(git_repository* repo, const std::string& path) {
    // A status list over exactly this path: git_status_file narrows its walk
    // with backslash escapes removed and misses names containing a backslash.
    ExactPathspec only(path);
    git_status_options options = GIT_STATUS_OPTIONS_INIT;
    options.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
                    GIT_STATUS_OPT_DISABLE_PATHSPEC_MATCH;
    options.pathspec = only.array();
    git_status_list* raw = nullptr;
    int rc = git_status_list_new(&raw, repo, &options);
    StatusListPtr list(raw);
    if (rc < 0)
        return false;
    for (size_t i = 0; i < git_status_list_entrycount(list.get()); ++i) {
        const git_status_entry* entry = git_status_byindex(list.get(), i);
        const git_diff_delta* delta =
            entry->index_to_workdir ? entry->index_to_workdir : entry->head_to_index;
        if (!delta || view_of(delta->new_file.path) != path)
            continue;
        return (entry->status & GIT_STATUS_WT_NEW) && !(entry->status & GIT_STATUS_INDEX_NEW);
    }
    return false;
}

} // namespace git_client
