/*
 * Searches the whole history for commits matching a parsed query. DateOrderWalk reads commits
 * lazily in git log order, starting from history_starts. Each commit is first tested against the
 * text, and only then against the path, by comparing the path's tree entry with its first
 * parent's, with parents taken from ParentOverrides. Reference labels are read once, at the first
 * match. The loop checks `cancel` before each commit and reports progress every 1024 commits.
 * Stopping early, by cancel or by `found` returning false, still counts as success.
 */
#include "repository/history_search.h"

#include "repository/detail/git_handles.h"
#include "repository/detail/history.h"
#include "repository/detail/open.h"
#include "repository/detail/parent_overrides.h"
#include "repository/detail/text.h"
#include "repository/text.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace git_client {

namespace {

// Only ASCII letters are folded; bytes of UTF-8 sequences pass through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether `haystack` contains `needle` (already lower-cased), ignoring the
// case of ASCII letters.
bool contains_folded(std::string_view haystack, std::string_view needle) {
    if (needle.empty())
        return true;
    if (haystack.size() < needle.size())
        return false;
    const char first = needle.front();
    // Only start positions where the whole needle still fits are tried. For example, haystack "Fix
    // Bug" (7) and needle "bug" (3) give last = 4, and i = 4 matches.
    const size_t last = haystack.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (lower(haystack[i]) != first)
            continue;
        size_t k = 1;
        while (k < needle.size() && lower(haystack[i + k]) == needle[k])
            ++k;
        if (k == needle.size())
            return true;
    }
    return false;
}

// Accepts lower-case digits only, which suits query text because parse_history_query has already
// lowered it.
bool is_hex(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The entry at `path` in `tree`: its id and mode, or nothing.
std::optional<std::pair<git_oid, git_filemode_t>> entry_at(git_tree* tree, const std::string& path) {
    if (!tree)
        return std::nullopt;
    git_tree_entry* raw = nullptr;
    if (git_tree_entry_bypath(&raw, tree, path.c_str()) < 0)
        return std::nullopt;
    std::pair<git_oid, git_filemode_t> found{*git_tree_entry_id(raw), git_tree_entry_filemode(raw)};
    // The entry returned by bypath is owned by the caller, so its id and mode are copied before it
    // is freed.
    git_tree_entry_free(raw);
    return found;
}

TreePtr tree_of(git_repository* repo, const git_oid& commit_id) {
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, repo, &commit_id) < 0)
        return nullptr;
    CommitPtr commit(raw);
    git_tree* tree = nullptr;
    if (git_commit_tree(&tree, commit.get()) < 0)
        return nullptr;
    return TreePtr(tree);
}

// Whether the commit changed anything at or below `path` against its first
// parent as git reads it (a root against nothing).
bool touches(git_repository* repo, const git_commit* commit, const ParentOverrides& overrides,
             const std::string& path) {
    git_tree* raw = nullptr;
    if (git_commit_tree(&raw, commit) < 0)
        return false;
    TreePtr tree(raw);
    const std::vector<git_oid> parents = overrides.parents_of(commit);
    // The first parent comes from the overrides, so grafts and shallow boundaries decide what
    // counts as the parent. A root commit gets a null tree, and entry_at then reports nothing.
    TreePtr parent_tree = parents.empty() ? nullptr : tree_of(repo, parents.front());
    auto now = entry_at(tree.get(), path);
    auto before = entry_at(parent_tree.get(), path);
    if (!now || !before)
        return now.has_value() != before.has_value();
    // A mode change alone counts, such as the executable bit. For a directory, the tree id differs
    // whenever anything below it changed.
    return !git_oid_equal(&now->first, &before->first) || now->second != before->second;
}

// The commits reachable from `starts`, newest commit date first, ties in the
// order they were reached, as git log lists them; each read once, when first
// reached, so a search that stops early reads only what it looked at.
class DateOrderWalk {
public:
    DateOrderWalk(git_repository* repo, const ParentOverrides& overrides)
        : repo_(repo), overrides_(overrides) {}

    void push(const git_oid& id) {
        // Ids are marked seen before lookup, so a commit reached by several paths is queued once,
        // and a missing commit is not looked up again.
        if (!seen_.insert(id).second)
            return;
        git_commit* raw = nullptr;
        if (git_commit_lookup(&raw, repo_, &id) < 0)
            return; // missing (a shallow or broken history): it ends there
        CommitPtr commit(raw);
        const std::int64_t time = git_commit_time(commit.get());
        queue_.push_back({time, next_++, std::move(commit)});
        // With this comparator the standard max-heap keeps the newest commit on top.
        std::push_heap(queue_.begin(), queue_.end(), later_first);
    }

    // The next commit, its parents queued; null at the end.
    CommitPtr next() {
        if (queue_.empty())
            return nullptr;
        std::pop_heap(queue_.begin(), queue_.end(), later_first);
        CommitPtr commit = std::move(queue_.back().commit);
        queue_.pop_back();
        // Parents are queued only when their child is taken, so the walk reads ahead by one
        // generation at most.
        for (const git_oid& parent : overrides_.parents_of(commit.get()))
            push(parent);
        return commit;
    }

private:
    struct Queued {
        std::int64_t time;
        std::uint64_t order;
        CommitPtr commit;
    };
    // The heap's top is the newest, and of equal dates the first reached.
    static bool later_first(const Queued& a, const Queued& b) {
        // For equal times, the larger order ranks lower. For example, orders 3 and 5 at the same
        // time leave 3 on top.
        return a.time != b.time ? a.time < b.time : a.order > b.order;
    }

    git_repository* repo_;
    const ParentOverrides& overrides_;
    std::vector<Queued> queue_;
    std::unordered_set<git_oid, OidHash, OidEqual> seen_;
    std::uint64_t next_ = 0;
};

} // namespace

HistoryQuery parse_history_query(std::string_view typed) {
    HistoryQuery query;
    size_t pos = 0;
    while (pos < typed.size()) {
        const size_t start = typed.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos)
            break;
        size_t end = typed.find_first_of(" \t", start);
        if (end == std::string_view::npos)
            end = typed.size();
        std::string_view word = typed.substr(start, end - start);
        pos = end;
        // Comparing the five-letter prefix folded makes "PATH:" and "Path:" work as well.
        if (word.size() >= 5 && contains_folded(word.substr(0, 5), "path:")) {
            std::string path(word.substr(5));
            // Trailing slashes are dropped but a lone "/" is kept, so that it can clear the path
            // below. For example, "path:./src/" becomes "src".
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            while (path.starts_with("./"))
                path.erase(0, 2);
            if (path.empty() || path == "/")
                query.path.reset();
            else
                query.path = path;
            continue;
        }
        if (!query.text.empty())
            query.text += ' ';
        for (char c : word)
            query.text += lower(c);
    }
    return query;
}

bool query_is_empty(const HistoryQuery& query) {
    return query.text.empty() && !query.path;
}

bool text_matches(const HistoryQuery& query, std::string_view id, std::string_view author_name,
                  std::string_view author_email, std::string_view message) {
    const std::string_view text = query.text;
    if (text.empty())
        return true;
    // A hex text of at least four characters also matches as an id prefix. Shorter or non-hex text
    // is only searched for inside the fields.
    if (text.size() >= 4 && is_hex(text) && id.starts_with(text))
        return true;
    return contains_folded(message, text) || contains_folded(author_name, text) ||
           contains_folded(author_email, text);
}

Status search_history(const std::string& repo_path, const HistoryQuery& query,
                      const std::atomic<bool>& cancel,
                      const std::function<bool(HistoryEntry)>& found,
                      const std::function<void(SearchProgress)>& progress) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    git_repository* r = repo.get();
    const ParentOverrides overrides = ParentOverrides::read(r);
    DateOrderWalk walk(r, overrides);
    for (const git_oid& id : history_starts(r))
        walk.push(id);
    LabelMap labels;
    // Labels are read lazily, so a search that finds nothing never reads them.
    bool labels_read = false;

    SearchProgress figures;
    char hex[GIT_OID_HEXSZ + 1];
    for (;;) {
        // Cancelling returns success, like a normal end.
        if (cancel.load(std::memory_order_relaxed))
            return {};
        CommitPtr commit = walk.next();
        if (!commit)
            break;
        const git_oid id = *git_commit_id(commit.get());
        // Counts every commit looked at, matches or not, and reports each time the count reaches a
        // multiple of 1024.
        if (++figures.scanned % 1024 == 0 && progress)
            progress(figures);
        git_oid_tostr(hex, sizeof hex, &id);
        const git_signature* author = git_commit_author(commit.get());
        // A commit without a readable author is matched with empty name and e-mail.
        if (!text_matches(query, hex, author ? view_of(author->name) : std::string_view(),
                          author ? view_of(author->email) : std::string_view(),
                          view_of(git_commit_message(commit.get()))))
            continue;
        // The path test needs tree lookups, so it runs only on commits whose text already matched.
        if (query.path && !touches(r, commit.get(), overrides, *query.path))
            continue;
        if (!labels_read) {
            labels = read_labels(r);
            labels_read = true;
        }
        HistoryEntry entry = history_entry(commit.get(), id, overrides);
        if (auto it = labels.find(entry.id); it != labels.end())
            entry.labels = it->second;
        if (!found(std::move(entry)))
            return {};
    }
    // The final figures are reported only after a complete walk, not after cancel or an early
    // stop.
    if (progress)
        progress(figures);
    return {};
}

} // namespace git_client
