#include "repository/history.h"

#include "repository/detail/git_handles.h"
#include "repository/detail/history.h"
#include "repository/detail/refs.h"
#include "repository/detail/text.h"
#include "repository/refs.h"
#include "repository/text.h"

#include <limits>
#include <unordered_map>

namespace git_client {

namespace {

using LabelMap = std::unordered_map<std::string, std::vector<RefLabel>>;

// Labels of every reference with a direct target, filed under that target;
// HEAD first.
LabelMap read_labels(git_repository* repo) {
    LabelMap labels;
    {
        git_reference* raw = nullptr;
        int rc = git_repository_head(&raw, repo);
        ReferencePtr head(raw);
        if (rc == 0)
            if (const git_oid* target = git_reference_target(head.get()))
                labels[hex_id(*target)].push_back(RefLabel{"HEAD", RefLabelKind::Head});
    }
    git_reference_iterator* raw_iter = nullptr;
    int rc = git_reference_iterator_new(&raw_iter, repo);
    ReferenceIteratorPtr iter(raw_iter);
    if (rc < 0)
        return labels;
    for (;;) {
        git_reference* raw_ref = nullptr;
        rc = git_reference_next(&raw_ref, iter.get());
        ReferencePtr ref(raw_ref);
        if (rc == GIT_ITEROVER)
            break;
        if (rc < 0)
            continue;
        const git_oid* target = git_reference_target(ref.get());
        if (!target)
            continue;
        std::string_view shorthand = view_of(git_reference_shorthand(ref.get()));
        if (shorthand.empty() || shorthand == "HEAD")
            continue;
        std::string_view name = view_of(git_reference_name(ref.get()));
        RefLabelKind kind = name.starts_with("refs/tags/")      ? RefLabelKind::Tag
                            : name.starts_with("refs/remotes/") ? RefLabelKind::RemoteBranch
                                                                : RefLabelKind::LocalBranch;
        labels[hex_id(*target)].push_back(RefLabel{lossy_utf8(shorthand), kind});
    }
    return labels;
}

void push_branch_tips(git_revwalk* walk, git_repository* repo, git_branch_t which) {
    for_each_branch(repo, which, [&](git_reference* ref, git_branch_t) {
        if (const git_oid* target = git_reference_target(ref))
            git_revwalk_push(walk, target);
    });
}

HistoryEntry make_entry(const git_commit* commit, const git_oid& id) {
    HistoryEntry entry;
    entry.id = hex_id(id);
    entry.summary = lossy_utf8(view_of(git_commit_summary(const_cast<git_commit*>(commit))));
    entry.body = message_body(lossy_utf8(view_of(git_commit_message(commit))));
    if (const git_signature* author = git_commit_author(commit)) {
        std::string_view name = view_of(author->name);
        std::string_view email = view_of(author->email);
        entry.author_name = is_valid_utf8(name) ? std::string(name) : "?";
        entry.author_email = is_valid_utf8(email) ? std::string(email) : std::string();
    } else {
        entry.author_name = "?";
    }
    entry.time = git_commit_time(commit);
    const unsigned parents = git_commit_parentcount(commit);
    entry.parents.reserve(parents);
    for (unsigned i = 0; i < parents; ++i)
        if (const git_oid* parent = git_commit_parent_id(commit, i))
            entry.parents.push_back(hex_id(*parent));
    return entry;
}

} // namespace

std::string message_body(std::string_view message) {
    size_t nl = message.find('\n');
    if (nl == std::string_view::npos)
        return {};
    return std::string(trim(message.substr(nl + 1)));
}

std::vector<HistoryEntry> read_history(git_repository* repo) {
    std::vector<HistoryEntry> history;
    LabelMap labels = read_labels(repo);

    git_revwalk* raw_walk = nullptr;
    int rc = git_revwalk_new(&raw_walk, repo);
    RevwalkPtr walk(raw_walk);
    if (rc < 0)
        return history;
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    if (git_revwalk_push_head(walk.get()) < 0)
        push_branch_tips(walk.get(), repo, GIT_BRANCH_LOCAL);
    push_branch_tips(walk.get(), repo, GIT_BRANCH_ALL);

    history.reserve(kHistoryWindow);
    for (size_t taken = 0; taken < kHistoryWindow; ++taken) {
        git_oid id;
        rc = git_revwalk_next(&id, walk.get());
        if (rc == GIT_ITEROVER)
            break;
        if (rc < 0)
            continue;
        git_commit* raw_commit = nullptr;
        int found = git_commit_lookup(&raw_commit, repo, &id);
        CommitPtr commit(raw_commit);
        if (found < 0)
            continue;
        HistoryEntry entry = make_entry(commit.get(), id);
        if (auto it = labels.find(entry.id); it != labels.end())
            entry.labels = it->second;
        history.push_back(std::move(entry));
    }
    return history;
}

} // namespace git_client
