#include "repository/detail/diff_extract.h"

#include "repository/detail/head.h"
#include "repository/detail/pathspec.h"
#include "repository/text.h"

#include <string_view>
#include <unordered_map>

namespace git_client {

namespace {

// The path a delta is filed under: its new path, else its old path.
std::string_view delta_path(const git_diff_delta* delta) {
    const char* path = delta->new_file.path ? delta->new_file.path : delta->old_file.path;
    return view_of(path);
}

struct PatchTexts {
    std::unordered_map<std::string, std::string> by_path;
    const git_diff_delta* last_delta = nullptr;
    std::string* current = nullptr;
};

int collect_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line,
                 void* payload) {
    auto* texts = static_cast<PatchTexts*>(payload);
    if (delta != texts->last_delta) {
        texts->last_delta = delta;
        texts->current = nullptr;
        std::string_view path = delta ? delta_path(delta) : std::string_view();
        if (!path.empty())
            texts->current = &texts->by_path[std::string(path)];
    }
    if (!texts->current)
        return 0;
    std::string& out = *texts->current;
    switch (line->origin) {
    case GIT_DIFF_LINE_ADDITION:
        out += '+';
        break;
    case GIT_DIFF_LINE_DELETION:
        out += '-';
        break;
    case GIT_DIFF_LINE_CONTEXT:
        out += ' ';
        break;
    case GIT_DIFF_LINE_FILE_HDR:
    case GIT_DIFF_LINE_HUNK_HDR:
    case GIT_DIFF_LINE_BINARY:
    case GIT_DIFF_LINE_CONTEXT_EOFNL:
    case GIT_DIFF_LINE_ADD_EOFNL:
    case GIT_DIFF_LINE_DEL_EOFNL:
        break;
    default:
        out += ' ';
        break;
    }
    // Text that is not UTF-8 is shown with replacement characters, its line
    // end kept so the next line stays a line of its own.
    std::string_view content(line->content, line->content_len);
    if (is_valid_utf8(content))
        out.append(content);
    else
        out.append(lossy_utf8(content));
    return 0;
}

// First index of each path in a status list.
std::unordered_map<std::string_view, size_t> first_by_path(const std::vector<StatusEntry>& list) {
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        index.try_emplace(list[i].path, i);
    return index;
}

StatusEntry* lookup(std::vector<StatusEntry>& list,
                    const std::unordered_map<std::string_view, size_t>& index,
                    std::string_view path) {
    auto it = index.find(path);
    return it == index.end() ? nullptr : &list[it->second];
}

} // namespace

void extract_diffs(git_diff* diff, RepositorySnapshot& snapshot, DiffTable& table, bool staged) {
    PatchTexts texts;
    if (git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, collect_line, &texts) < 0)
        return;

    // The status of the first delta filed under each path.
    std::unordered_map<std::string_view, git_delta_t> first_status;
    const size_t deltas = git_diff_num_deltas(diff);
    first_status.reserve(deltas);
    for (size_t i = 0; i < deltas; ++i) {
        const git_diff_delta* delta = git_diff_get_delta(diff, i);
        first_status.try_emplace(delta_path(delta), delta->status);
    }

    const auto staged_index = first_by_path(snapshot.staged);
    const auto unstaged_index = first_by_path(snapshot.unstaged);
    const auto untracked_index = first_by_path(snapshot.untracked);

    for (auto& [path, text] : texts.by_path) {
        FileDiff file = parse_file_diff(path, language_key(path), text);
        if (auto it = first_status.find(path); it != first_status.end()) {
            if (it->second == GIT_DELTA_ADDED || it->second == GIT_DELTA_UNTRACKED)
                file.is_new = true;
            if (it->second == GIT_DELTA_DELETED)
                file.is_deleted = true;
        }
        StatusEntry* entry = staged ? lookup(snapshot.staged, staged_index, path)
                                    : lookup(snapshot.unstaged, unstaged_index, path);
        if (!entry && !staged)
            entry = lookup(snapshot.untracked, untracked_index, path);
        if (entry) {
            entry->additions = count_added(file);
            entry->deletions = count_removed(file);
        }
        table.insert_or_assign(DiffKey{path, staged}, std::move(file));
    }
}

git_diff_options snapshot_diff_options(bool staged) {
    git_diff_options options = GIT_DIFF_OPTIONS_INIT;
    options.context_lines = 3;
    if (!staged)
        options.flags = GIT_DIFF_INCLUDE_UNTRACKED | GIT_DIFF_RECURSE_UNTRACKED_DIRS;
    return options;
}

Result<FileDiff> current_file_diff(git_repository* repo, const std::string& path, bool staged,
                                   bool untracked_content) {
    ExactPathspec only(path);
    git_diff_options options = snapshot_diff_options(staged);
    options.flags |= GIT_DIFF_DISABLE_PATHSPEC_MATCH;
    if (untracked_content)
        options.flags |= GIT_DIFF_SHOW_UNTRACKED_CONTENT;
    options.pathspec = only.array();
    git_diff* raw = nullptr;
    int rc;
    if (staged) {
        auto tree = head_tree(repo);
        if (!tree)
            return std::unexpected(std::move(tree).error().context("diff of " + path));
        git_tree* base = *tree ? tree->value().get() : nullptr;
        rc = git_diff_tree_to_index(&raw, repo, base, nullptr, &options);
    } else {
        rc = git_diff_index_to_workdir(&raw, repo, nullptr, &options);
    }
    DiffPtr diff(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "diff of " + path));
    RepositorySnapshot unused;
    DiffTable table;
    extract_diffs(diff.get(), unused, table, staged);
    if (auto it = table.find(DiffKey{path, staged}); it != table.end())
        return std::move(it->second);
    return parse_file_diff(path, language_key(path), "");
}

} // namespace git_client
