/*
 * Builds the history list. It labels commits with the references that point at them, and gathers
 * the tips: HEAD, or the local branches when HEAD gives no commit, plus every branch. It then
 * picks a window of at most `limit` commits and turns each into a HistoryEntry carrying its
 * labels. window_commits chooses the walk: over objects when parent overrides exist, else through
 * the commit-graph, else libgit2's revwalk. When the graph cannot be opened or proves wrong, it is
 * set aside on the repository handle before falling back.
 */
#include "repository/history.h"

#include "repository/detail/config_value.h"
#include "repository/detail/git_handles.h"
#include "repository/detail/graph_walk.h"
#include "repository/detail/history.h"
#include "repository/detail/parent_overrides.h"
#include "repository/detail/refs.h"
#include "repository/detail/text.h"
#include "repository/refs.h"
#include "repository/text.h"

#include <limits>
#include <optional>
#include <unordered_map>

namespace git_client {

namespace {

// How a commit is signed: its "gpgsig" header ("gpgsig-sha256" in a SHA-256
// repository), read as libgit2 reads header fields.
SignatureKind signature_of(const git_commit* commit) {
    // Tries the SHA-1 name first; the first field found returns at once, its text classified by
    // signature_kind.
    for (const char* field : {"gpgsig", "gpgsig-sha256"}) {
        Buf signature;
        if (git_commit_header_field(&signature.value, const_cast<git_commit*>(commit), field) == 0)
            return signature_kind(view_of(signature.value.ptr));
    }
    // A missing field is reported by libgit2 as an error; it is cleared so a later, unrelated call
    // does not report it.
    git_error_clear();
    return SignatureKind::None;
}

} // namespace

// Maps a commit's hex id to every label on it. Failures only drop labels, so this never fails.
LabelMap read_labels(git_repository* repo) {
    LabelMap labels;
    {
        git_reference* raw = nullptr;
        int rc = git_repository_head(&raw, repo);
        ReferencePtr head(raw);
        // git_repository_head resolves a symbolic HEAD to its branch, so the target is a commit
        // id. An unborn branch or any other failure just leaves HEAD unlabelled.
        if (rc == 0)
            if (const git_oid* target = git_reference_target(head.get()))
                labels[hex_id(*target)].push_back(RefLabel{"HEAD", RefLabelKind::Head});
    }
    git_reference_iterator* raw_iter = nullptr;
    int rc = git_reference_iterator_new(&raw_iter, repo);
    ReferenceIteratorPtr iter(raw_iter);
    // Without an iterator, only the HEAD label, if any, is returned.
    if (rc < 0)
        return labels;
    for (;;) {
        git_reference* raw_ref = nullptr;
        rc = git_reference_next(&raw_ref, iter.get());
        ReferencePtr ref(raw_ref);
        if (rc == GIT_ITEROVER)
            break;
        // A reference that cannot be read is skipped; only GIT_ITEROVER ends the loop.
        if (rc < 0)
            continue;
        const git_oid* target = git_reference_target(ref.get());
        // Symbolic references have no direct target; the reference they name gets its own label
        // from its own entry.
        if (!target)
            continue;
        std::string_view shorthand = view_of(git_reference_shorthand(ref.get()));
        // Skips an empty name and one that would repeat the HEAD label added above.
        if (shorthand.empty() || shorthand == "HEAD")
            continue;
        std::string_view name = view_of(git_reference_name(ref.get()));
        // Kind goes by full name: "refs/tags/v1" is a Tag, "refs/remotes/origin/main" a
        // RemoteBranch, and anything else a LocalBranch.
        RefLabelKind kind = name.starts_with("refs/tags/")      ? RefLabelKind::Tag
                            : name.starts_with("refs/remotes/") ? RefLabelKind::RemoteBranch
                                                                : RefLabelKind::LocalBranch;
        // Several references on one commit accumulate in iteration order.
        labels[hex_id(*target)].push_back(RefLabel{lossy_utf8(shorthand), kind});
    }
    return labels;
}

namespace {

// Where the walk starts: HEAD (or every local branch when HEAD does not
// name a commit) and every branch, local and remote-tracking.
struct Tips {
    std::optional<git_oid> head;
    std::vector<git_oid> local;
    std::vector<git_oid> branches;
};

// A local branch lands in both lists: `local` is only the fallback for a HEAD without a commit,
// while `branches` is always walked.
Tips read_tips(git_repository* repo) {
    Tips tips;
    git_oid head;
    // Resolves a symbolic HEAD; an unborn branch fails here and leaves head empty.
    if (git_reference_name_to_id(&head, repo, "HEAD") == 0)
        tips.head = head;
    for_each_branch(repo, GIT_BRANCH_ALL, [&](git_reference* ref, git_branch_t kind) {
        const git_oid* target = git_reference_target(ref);
        if (!target)
            return;
        if (kind == GIT_BRANCH_LOCAL)
            tips.local.push_back(*target);
        tips.branches.push_back(*target);
    });
    return tips;
}

// libgit2's walk, which sorts the whole reachable history before it yields
// the first commit. A commit that cannot be read still takes its place in
// the window.
std::vector<CommitPtr> revwalk_window(git_repository* repo, const Tips& tips, size_t limit) {
    std::vector<CommitPtr> commits;
    git_revwalk* raw_walk = nullptr;
    int rc = git_revwalk_new(&raw_walk, repo);
    RevwalkPtr walk(raw_walk);
    if (rc < 0)
        return commits;
    // No commit comes before its children; otherwise newest first.
    git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_TIME);
    // Local branches replace HEAD only when HEAD is missing or cannot be pushed. Push failures are
    // ignored so one bad tip does not empty the history.
    if (!tips.head || git_revwalk_push(walk.get(), &*tips.head) < 0)
        for (const git_oid& id : tips.local)
            git_revwalk_push(walk.get(), &id);
    for (const git_oid& id : tips.branches)
        git_revwalk_push(walk.get(), &id);
    // A failing step is skipped yet counted: with limit 3 and one error, the window holds at most
    // 2 commits.
    for (size_t taken = 0; taken < limit; ++taken) {
        git_oid id;
        rc = git_revwalk_next(&id, walk.get());
        if (rc == GIT_ITEROVER)
            break;
        if (rc < 0)
            continue;
        git_commit* raw_commit = nullptr;
        if (git_commit_lookup(&raw_commit, repo, &id) == 0)
            commits.emplace_back(raw_commit);
    }
    return commits;
}

// The commit a tip names, peeling tags; nothing when it names none.
std::optional<git_oid> peel_tip(git_repository* repo, const CommitGraph* graph, const git_oid& id) {
    // A damaged graph fails again when the walk looks the tip up.
    if (graph)
        if (auto found = graph->find(id); found && *found)
            return id;
    // A tip found in the graph is already a commit and is returned without reading its object. A
    // graph error or miss falls through to the object store.
    git_object* raw = nullptr;
    if (git_object_lookup(&raw, repo, &id, GIT_OBJECT_ANY) < 0)
        return std::nullopt;
    ObjectPtr object(raw);
    git_object* raw_peeled = nullptr;
    // Follows annotated tags down to their commit; a tag of a tree or blob drops the tip.
    if (git_object_peel(&raw_peeled, object.get(), GIT_OBJECT_COMMIT) < 0)
        return std::nullopt;
    ObjectPtr peeled(raw_peeled);
    return *git_object_id(peeled.get());
}

// Only an explicit false disables the graph; no config, no key or an unparseable value keeps it
// on.
bool graph_disabled(git_repository* repo) {
    ConfigPtr config = config_snapshot(repo);
    if (!config)
        return false;
    int enabled = 1;
    return git_config_get_bool(&enabled, config.get(), "core.commitGraph") == 0 && !enabled;
}

// The commits the walk starts from, tags peeled.
std::vector<git_oid> walk_starts(git_repository* repo, const CommitGraph* graph,
                                 const Tips& tips) {
    std::vector<git_oid> starts;
    if (tips.head)
        if (auto head = peel_tip(repo, graph, *tips.head))
            starts.push_back(*head);
    // Starts may repeat: HEAD on main gives main's id twice, and Walk::run skips an id already
    // marked as a tip.
    if (starts.empty())
        for (const git_oid& id : tips.local)
            if (auto local = peel_tip(repo, graph, id))
                starts.push_back(*local);
    for (const git_oid& id : tips.branches)
        if (auto branch = peel_tip(repo, graph, id))
            starts.push_back(*branch);
    return starts;
}

// The window walked through the commit-graph; nothing when the graph does
// not match the repository.
std::optional<std::vector<CommitPtr>> walk_with_graph(git_repository* repo,
                                                      const CommitGraph& graph, const Tips& tips,
                                                      size_t limit) {
    // Any walk error, a mismatch included, discards the partial window so the caller can fall
    // back.
    auto window = graph_window(repo, graph, walk_starts(repo, &graph, tips), limit);
    if (!window)
        return std::nullopt;
    return std::move(window->commits);
}

// libgit2 reads the commit-graph without checking it; once the graph is
// known not to match, this handle reads commits from their objects only.
void set_graph_aside(git_repository* repo) {
    git_odb* raw = nullptr;
    if (git_repository_odb(&raw, repo) < 0)
        return;
    OdbPtr odb(raw);
    // With the graph detached from this handle's object database, later lookups read commit
    // objects only.
    git_odb_set_commit_graph(odb.get(), nullptr);
}

std::vector<CommitPtr> window_commits(git_repository* repo, const Tips& tips,
                                      const ParentOverrides& overrides, size_t limit) {
    // Where parents are not the objects' own, git sets the graph aside and
    // so does this walk; libgit2's own walk would look for the parents a
    // shallow clone never fetched.
    if (!overrides.empty()) {
        // The starts are peeled without the graph; if the object walk fails, revwalk takes over.
        auto window =
            object_window(repo, overrides, walk_starts(repo, nullptr, tips), limit);
        return window ? std::move(window->commits) : revwalk_window(repo, tips, limit);
    }
    if (graph_disabled(repo))
        return revwalk_window(repo, tips, limit);
    // The path from git_repository_commondir ends in a slash, hence the plain concatenation.
    auto graph = CommitGraph::open(std::string(git_repository_commondir(repo)) + "objects");
    // Opened without error but no graph to use, so there is nothing to set aside.
    if (graph && !*graph)
        return revwalk_window(repo, tips, limit);
    if (graph)
        if (auto commits = walk_with_graph(repo, **graph, tips, limit))
            return std::move(*commits);
    // Reached when opening failed or the walk found the graph wrong; libgit2's walk would
    // otherwise still trust it.
    set_graph_aside(repo);
    return revwalk_window(repo, tips, limit);
}

} // namespace

// Summary, body and committer are made valid UTF-8 lossily. An author name that is not valid UTF-8
// becomes "?", and such an email becomes empty.
HistoryEntry history_entry(const git_commit* commit, const git_oid& id,
                           const ParentOverrides& overrides) {
    HistoryEntry entry;
    entry.id = hex_id(id);
    entry.summary = lossy_utf8(view_of(git_commit_summary(const_cast<git_commit*>(commit))));
    entry.body = message_body(lossy_utf8(view_of(git_commit_message(commit))));
    if (const git_signature* author = git_commit_author(commit)) {
        std::string_view name = view_of(author->name);
        std::string_view email = view_of(author->email);
        entry.author_name = is_valid_utf8(name) ? std::string(name) : "?";
        entry.author_email = is_valid_utf8(email) ? std::string(email) : std::string();
        entry.author_time = author->when.time;
        entry.author_offset = author->when.offset;
    } else {
        entry.author_name = "?";
    }
    if (const git_signature* committer = git_commit_committer(commit)) {
        entry.committer_name = lossy_utf8(view_of(committer->name));
        entry.committer_email = lossy_utf8(view_of(committer->email));
    }
    entry.signature = signature_of(commit);
    entry.time = git_commit_time(commit);
    entry.commit_offset = git_commit_time_offset(commit);
    // Parents come through the overrides rather than straight from the object's own list.
    for (const git_oid& parent : overrides.parents_of(commit))
        entry.parents.push_back(hex_id(parent));
    return entry;
}

// Reads the starts from objects only, without the commit-graph.
std::vector<git_oid> history_starts(git_repository* repo) {
    return walk_starts(repo, nullptr, read_tips(repo));
}

// Decided by the signature's opening line; an empty signature counts as unsigned.
SignatureKind signature_kind(std::string_view signature) {
    if (signature.empty())
        return SignatureKind::None;
    if (signature.starts_with("-----BEGIN SSH SIGNATURE-----"))
        return SignatureKind::Ssh;
    if (signature.starts_with("-----BEGIN SIGNED MESSAGE-----"))
        return SignatureKind::X509;
    return SignatureKind::OpenPgp; // "-----BEGIN PGP SIGNATURE-----", and anything else signed
}

// Everything after the first newline, trimmed: "Fix\n\nDetails\n" gives "Details", and a one-line
// message has no body.
std::string message_body(std::string_view message) {
    size_t nl = message.find('\n');
    if (nl == std::string_view::npos)
        return {};
    return std::string(trim(message.substr(nl + 1)));
}

// Labels are read before the walk and matched by the entry's hex id; commits without labels keep
// none.
std::vector<HistoryEntry> read_history(git_repository* repo, size_t limit) {
    LabelMap labels = read_labels(repo);
    const ParentOverrides overrides = ParentOverrides::read(repo);
    const std::vector<CommitPtr> commits = window_commits(repo, read_tips(repo), overrides, limit);
    std::vector<HistoryEntry> history;
    history.reserve(commits.size());
    for (const CommitPtr& commit : commits) {
        HistoryEntry entry = history_entry(commit.get(), *git_commit_id(commit.get()), overrides);
        if (auto it = labels.find(entry.id); it != labels.end())
            entry.labels = it->second;
        history.push_back(std::move(entry));
    }
    return history;
}

} // namespace git_client
