/*
 * Reads what the window lists about references: the text for HEAD, local and remote-tracking
 * branches with their upstreams and ahead/behind counts, tags with their targets and annotation
 * messages, and remotes with display URLs. Names that are not valid UTF-8 are skipped or replaced.
 * Each libgit2 handle is wrapped in its owning pointer as soon as it is returned, so early returns
 * free it.
 */
#include "repository/refs.h"

#include "repository/detail/config_value.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/refs.h"
#include "repository/detail/remote_config.h"
#include "repository/detail/text.h"
#include "repository/text.h"

#include <algorithm>
#include <limits>

namespace git_client {

std::string current_branch_text(git_repository* repo) {
    git_reference* raw = nullptr;
    int rc = git_repository_head(&raw, repo);
    ReferencePtr head(raw);
    // Any failure to resolve HEAD, an unborn branch included, gives the no-commits text.
    if (rc < 0)
        return "(no commits yet)";
    if (git_reference_is_branch(head.get())) {
        std::string_view name = view_of(git_reference_shorthand(head.get()));
        // A branch name that is not valid UTF-8 is shown as "HEAD".
        return is_valid_utf8(name) ? std::string(name) : "HEAD";
    }
    // A detached HEAD shows the short id of the commit it points at.
    if (const git_oid* target = git_reference_target(head.get()))
        return "detached @ " + short_id(*target);
    return "detached @ HEAD";
}

namespace {

std::uint32_t clamp32(size_t n) {
    // Saturates, so a count above 4294967295 is shown as that maximum instead of wrapping.
    return static_cast<std::uint32_t>(
        std::min<size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

void for_each_branch(git_repository* repo, git_branch_t which,
                     const std::function<void(git_reference*, git_branch_t)>& visit) {
    git_branch_iterator* raw_iter = nullptr;
    int rc = git_branch_iterator_new(&raw_iter, repo, which);
    BranchIteratorPtr iter(raw_iter);
    if (rc < 0)
        return;
    for (;;) {
        git_reference* raw_ref = nullptr;
        git_branch_t type;
        rc = git_branch_next(&raw_ref, &type, iter.get());
        // Wrapped before rc is checked, so the reference is freed on every path.
        ReferencePtr ref(raw_ref);
        if (rc == GIT_ITEROVER)
            break;
        // Branches that fail to load are skipped; only GIT_ITEROVER ends the loop.
        if (rc == 0)
            visit(ref.get(), type);
    }
}

std::vector<BranchEntry> read_branches(git_repository* repo, const std::string& current) {
    std::vector<BranchEntry> branches;
    // Without a snapshot, branches are still listed, just with no upstream or counts.
    ConfigPtr config = config_snapshot(repo);
    for_each_branch(repo, GIT_BRANCH_ALL, [&](git_reference* ref, git_branch_t type) {
        const char* raw_name = nullptr;
        if (git_branch_name(&raw_name, ref) < 0)
            return;
        std::string_view name = view_of(raw_name);
        if (!is_valid_utf8(name))
            return;
        // A remote's HEAD (origin/HEAD) names the remote's default branch;
        // it is no branch of its own, as git branch -r shows it.
        if (type == GIT_BRANCH_REMOTE && git_reference_type(ref) == GIT_REFERENCE_SYMBOLIC)
            return;
        BranchEntry entry;
        entry.name = std::string(name);
        entry.is_remote = type == GIT_BRANCH_REMOTE;
        // Only a local branch can be current; a remote branch with the same short name is not.
        entry.is_current = !entry.is_remote && entry.name == current;
        const git_oid* target = git_reference_target(ref);
        if (target)
            entry.tip = short_id(*target);

        if (!entry.is_remote && config) {
            if (auto up_name = upstream_name(config.get(), entry.name)) {
                git_reference* raw_up = nullptr;
                int up_rc = git_reference_lookup(&raw_up, repo, up_name->c_str());
                ReferencePtr upstream(raw_up);
                if (up_rc == 0) {
                    const char* short_name = nullptr;
                    entry.upstream =
                        lossy_utf8(view_of(git_branch_name(&short_name, upstream.get()) == 0
                                               ? short_name
                                               : git_reference_shorthand(upstream.get())));
                    const git_oid* up_target = git_reference_target(upstream.get());
                    size_t ahead = 0, behind = 0;
                    // Counts need direct targets on both sides; otherwise ahead and behind stay 0.
                    if (target && up_target &&
                        git_graph_ahead_behind(&ahead, &behind, repo, target, up_target) == 0) {
                        entry.ahead = clamp32(ahead);
                        entry.behind = clamp32(behind);
                    }
                }
            }
        }
        branches.push_back(std::move(entry));
    });
    return branches;
}

std::vector<TagEntry> read_tags(git_repository* repo) {
    // One pass over the references: looking each tag up by name again costs
    // as much as reading its object.
    std::vector<TagEntry> tags;
    git_reference_iterator* raw_iter = nullptr;
    if (git_reference_iterator_glob_new(&raw_iter, repo, "refs/tags/*") < 0)
        return tags;
    ReferenceIteratorPtr iter(raw_iter);
    for (;;) {
        git_reference* raw_ref = nullptr;
        const int rc = git_reference_next(&raw_ref, iter.get());
        ReferencePtr ref(raw_ref);
        if (rc == GIT_ITEROVER)
            break;
        if (rc < 0)
            continue;
        std::string_view name = view_of(git_reference_name(ref.get()));
        // The glob guarantees the prefix, so stripping its length leaves the tag name.
        name.remove_prefix(std::string_view("refs/tags/").size());
        if (!is_valid_utf8(name))
            continue;
        TagEntry entry;
        entry.name = std::string(name);
        git_reference* raw_resolved = nullptr;
        // Resolves a symbolic tag ref to a direct one; if that fails, the entry is still listed,
        // with no target or message.
        ReferencePtr resolved(git_reference_resolve(&raw_resolved, ref.get()) == 0 ? raw_resolved
                                                                                   : nullptr);
        git_object* raw = nullptr;
        if (resolved && git_object_lookup(&raw, repo, git_reference_target(resolved.get()),
                                          GIT_OBJECT_ANY) == 0) {
            ObjectPtr object(raw);
            // The id of the object the ref names: for an annotated tag that is the tag object, not
            // the commit it points to.
            entry.target = short_id(*git_object_id(object.get()));
            if (git_object_type(object.get()) == GIT_OBJECT_TAG) {
                const char* message =
                    git_tag_message(reinterpret_cast<const git_tag*>(object.get()));
                std::string_view text = view_of(message);
                // Only annotated tags carry a message; it is kept, trimmed, only when it is valid
                // UTF-8.
                if (message && is_valid_utf8(text))
                    entry.message = std::string(trim(text));
            }
        }
        tags.push_back(std::move(entry));
    }
    return tags;
}

std::vector<RemoteEntry> read_remotes(git_repository* repo) {
    std::vector<RemoteEntry> remotes;
    ConfigPtr config = config_snapshot(repo);
    if (!config)
        return remotes;
    for (const std::string& name : remote_names(config.get())) {
        if (!is_valid_utf8(name))
            continue;
        // Remotes without a usable URL are left out; a push-only remote appears with an empty URL.
        if (auto url = remote_url(config.get(), name))
            remotes.push_back(RemoteEntry{name, masked_url(lossy_utf8(*url))});
    }
    return remotes;
}

} // namespace git_client
