/*
 * Branch operations on a repository that each public function opens for itself through
 * open_for_operation: checking names, creating, checking out, deleting and renaming local
 * branches, and counting the commits only one branch reaches. libgit2 objects are handed to owning
 * pointer types as soon as a call returns, and failures come back as Status or Result values
 * carrying a context. checkout_branch resolves a name in a fixed order: a local branch, then a
 * remote-tracking branch to create and track, then any revision, which detaches HEAD. It updates
 * the work tree before it creates any branch or moves HEAD.
 */
#include "repository/branches.h"

#include "repository/detail/head.h"
#include "repository/detail/index_lock.h"
#include "repository/detail/open.h"
#include "repository/open.h"
#include "repository/text.h"

namespace git_client {

namespace {

// The raw pointer is owned before rc is checked, so whatever libgit2 returned is freed on both
// paths. A tag peels to its commit; a tree or a blob fails.
Result<ObjectPtr> peel_to_commit(git_object* object) {
    git_object* raw = nullptr;
    int rc = git_object_peel(&raw, object, GIT_OBJECT_COMMIT);
    ObjectPtr commit(raw);
    if (rc < 0)
        return std::unexpected(git_plain(rc));
    return commit;
}

// Names an object kind for checkout_branch's error when a name resolves to something that is not a
// commit.
const char* type_name(git_object_t type) {
    switch (type) {
    case GIT_OBJECT_TREE:
        return "a tree";
    case GIT_OBJECT_BLOB:
        return "a file";
    case GIT_OBJECT_TAG:
        return "a tag";
    default:
        return "an object";
    }
}

// A local branch that a checkout creates to track a remote-tracking branch,
// as git checkout does: "origin/topic" when there is no local "topic", or
// "topic" when no revision has that name and exactly one remote-tracking
// branch does.
struct Tracking {
    std::string local;    // "topic"
    std::string upstream; // "origin/topic"
    // Owning handle on the remote-tracking reference, kept so checkout_branch can peel it to its
    // commit without a second lookup.
    ReferencePtr remote_ref;
};

// The local name of remote-tracking branch `ref` ("origin/a/b" → "a/b").
std::optional<std::string> local_name_of(git_repository* repo, git_reference* ref) {
    // Fails when libgit2 cannot name the remote of the reference. With remote "origin",
    // "refs/remotes/origin/a/b" gives "a/b", while "refs/remotes/origin/" alone gives nullopt
    // because nothing follows the prefix.
    Buf remote;
    if (git_branch_remote_name(&remote.value, repo, git_reference_name(ref)) < 0)
        return std::nullopt;
    const std::string_view full = view_of(git_reference_name(ref));
    const std::string prefix = "refs/remotes/" + std::string(remote.value.ptr, remote.value.size) + "/";
    if (!full.starts_with(prefix) || full.size() == prefix.size())
        return std::nullopt;
    return std::string(full.substr(prefix.size()));
}

// Any lookup result other than 0 counts as "absent", not only not-found.
bool local_exists(git_repository* repo, const std::string& name) {
    git_reference* raw = nullptr;
    const bool found = git_branch_lookup(&raw, repo, name.c_str(), GIT_BRANCH_LOCAL) == 0;
    git_reference_free(raw);
    return found;
}

std::optional<Tracking> tracking_for(git_repository* repo, const std::string& name) {
    git_reference* raw = nullptr;
    // First case: the name is itself a remote-tracking branch. "origin/topic" tracks as local
    // "topic", but only when no local "topic" exists yet.
    if (git_branch_lookup(&raw, repo, name.c_str(), GIT_BRANCH_REMOTE) == 0) {
        ReferencePtr ref(raw);
        auto local = local_name_of(repo, ref.get());
        if (!local || local_exists(repo, *local))
            return std::nullopt;
        return Tracking{*local, name, std::move(ref)};
    }
    // A name git would take for a revision is not a guess.
    git_object* object = nullptr;
    if (git_revparse_single(&object, repo, name.c_str()) == 0) {
        git_object_free(object);
        return std::nullopt;
    }
    git_branch_iterator* raw_iterator = nullptr;
    if (git_branch_iterator_new(&raw_iterator, repo, GIT_BRANCH_REMOTE) < 0)
        return std::nullopt;
    BranchIteratorPtr iterator(raw_iterator);
    std::optional<Tracking> found;
    git_branch_t type;
    // Second case: scan every remote-tracking branch whose local part equals the name. The
    // upstream is taken from the shorthand, for example "origin/topic".
    while (git_branch_next(&raw, &type, iterator.get()) == 0) {
        ReferencePtr ref(raw);
        if (local_name_of(repo, ref.get()) != name)
            continue;
        if (found)
            return std::nullopt; // more than one remote has it
        found = Tracking{name, std::string(view_of(git_reference_shorthand(ref.get()))),
                         std::move(ref)};
    }
    return found;
}

} // namespace

// Chooses singular or plural: 1 gives "1 commit", 0 and 2 give "0 commits" and "2 commits".
std::string commit_count_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " commit" : " commits");
}

Status check_branch_name(const std::string& name) {
    // c_str() would cut the name at an embedded NUL and validate only the part before it, so such
    // a name is refused first.
    if (name.find('\0') != std::string::npos)
        return fail("a branch name cannot contain a NUL character");
    // libgit2 is set up before its validity check is called. Success returns an empty Status.
    ensure_libgit2();
    int valid = 0;
    if (git_branch_name_is_valid(&valid, name.c_str()) == 0 && valid)
        return {};
    return fail("'" + lossy_utf8(name) + "' is not a valid branch name");
}

Status create_branch(const std::string& repo_path, const std::string& name,
                     const std::optional<std::string>& start, bool checkout) {
    // A name of only whitespace gets its own error before libgit2 validation runs.
    if (trim(name).empty())
        return fail("empty branch name");
    GC_TRY(check_branch_name(name));
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    ObjectPtr commit;
    if (start) {
        git_object* raw = nullptr;
        // The start point can be any revision expression. A tag is peeled to its commit, while a
        // tree or a blob fails in peel_to_commit.
        int rc = git_revparse_single(&raw, repo.get(), start->c_str());
        ObjectPtr object(raw);
        if (rc < 0)
            return std::unexpected(git_failure(rc, "bad start point " + *start));
        commit = GC_TRY(peel_to_commit(object.get()));
    } else {
        auto head = head_commit(repo.get());
        if (!head)
            return std::unexpected(std::move(head).error().context("no HEAD to branch from"));
        // HEAD was read without error but holds no commit (an unborn branch), so there is nothing
        // to branch from.
        if (!*head)
            return fail("no HEAD to branch from");
        // Ownership of the HEAD commit moves into the generic object handle, so both branches of
        // the if leave a commit in `commit`.
        commit.reset(reinterpret_cast<git_object*>(head->value().release()));
    }
    git_reference* raw_branch = nullptr;
    // Force is 0, so an existing branch with this name makes the call fail instead of being moved.
    int rc = git_branch_create(&raw_branch, repo.get(), name.c_str(),
                               reinterpret_cast<const git_commit*>(commit.get()), 0);
    ReferencePtr branch(raw_branch);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "create branch " + name));
    if (checkout) {
        // Release our handle first: the checkout opens its own.
        branch.reset();
        commit.reset();
        repo.reset();
        return checkout_branch(repo_path, name);
    }
    return {};
}

Status checkout_branch(const std::string& repo_path, const std::string& name) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    ObjectPtr object;
    ReferencePtr ref;
    // A branch name means the branch, even where a tag or another reference
    // has the same name.
    if (name.find('\0') == std::string::npos) {
        git_reference* raw_branch = nullptr;
        if (git_branch_lookup(&raw_branch, repo.get(), name.c_str(), GIT_BRANCH_LOCAL) == 0) {
            ref.reset(raw_branch);
            git_object* raw_target = nullptr;
            if (int rc = git_reference_peel(&raw_target, ref.get(), GIT_OBJECT_COMMIT); rc < 0)
                return std::unexpected(git_failure(rc, "no such branch " + name));
            object.reset(raw_target);
        }
    }
    std::optional<Tracking> tracking;
    // A remote-tracking guess is only tried when no local branch matched.
    if (!ref && name.find('\0') == std::string::npos)
        tracking = tracking_for(repo.get(), name);
    if (tracking) {
        git_object* raw_target = nullptr;
        if (int rc = git_reference_peel(&raw_target, tracking->remote_ref.get(), GIT_OBJECT_COMMIT);
            rc < 0)
            return std::unexpected(git_failure(rc, "no such branch " + name));
        object.reset(raw_target);
    } else if (!ref) {
        git_object* raw_object = nullptr;
        git_reference* raw_ref = nullptr;
        // revparse_ext can also return a reference. When it does, HEAD is later set to that
        // reference rather than detached at the commit.
        int rc = name.find('\0') == std::string::npos
                     ? git_revparse_ext(&raw_object, &raw_ref, repo.get(), name.c_str())
                     : GIT_ENOTFOUND;
        object.reset(raw_object);
        ref.reset(raw_ref);
        if (rc < 0)
            return std::unexpected(git_failure(rc, "no such branch " + name));
    }
    // Only a commit can be checked out; a tree or a file would replace the
    // work tree with something that is not a commit.
    git_object* raw_commit = nullptr;
    if (git_object_peel(&raw_commit, object.get(), GIT_OBJECT_COMMIT) < 0)
        return fail("cannot check out " + name + ": it names " +
                    type_name(git_object_type(object.get())) + ", not a commit");
    ObjectPtr commit(raw_commit);

    // Index lock check first, so a locked index reports under the same "checkout tree for" context
    // as a failed checkout.
    if (auto unlocked = ensure_index_unlocked(repo.get()); !unlocked)
        return std::unexpected(std::move(unlocked).error().context("checkout tree for " + name));
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    // The SAFE strategy does not overwrite local modifications; the checkout fails instead.
    options.checkout_strategy = GIT_CHECKOUT_SAFE;
    if (int rc = git_checkout_tree(repo.get(), commit.get(), &options); rc < 0)
        return std::unexpected(git_failure(rc, "checkout tree for " + name));

    // The tracking branch is created only after the work tree was updated, so a refused checkout
    // leaves no new branch behind.
    if (tracking) {
        git_reference* raw_branch = nullptr;
        int rc = git_branch_create(&raw_branch, repo.get(), tracking->local.c_str(),
                                   reinterpret_cast<const git_commit*>(commit.get()), 0);
        ReferencePtr created(raw_branch);
        if (rc < 0)
            return std::unexpected(git_failure(rc, "create branch " + tracking->local));
        if (rc = git_branch_set_upstream(created.get(), tracking->upstream.c_str()); rc < 0)
            return std::unexpected(git_failure(rc, "track " + tracking->upstream));
        ref = std::move(created);
    }
    int rc;
    if (ref) {
        std::string_view full = view_of(git_reference_name(ref.get()));
        // The ref name is checked for valid UTF-8 before HEAD is pointed at it.
        if (!is_valid_utf8(full))
            return fail("branch ref name is not valid UTF-8");
        // With a reference, HEAD points at it. Without one, HEAD is detached at the commit's id.
        rc = git_repository_set_head(repo.get(), git_reference_name(ref.get()));
    } else {
        rc = git_repository_set_head_detached(repo.get(), git_object_id(commit.get()));
    }
    if (rc < 0)
        return std::unexpected(git_plain(rc));
    return {};
}

// Walks from the branch tip and hides every commit that another keeper reaches; what the walk
// still yields is counted. A branch three commits ahead of a main that nothing else passes gives
// 3.
Result<std::size_t> commits_only_on_branch(const std::string& repo_path, const std::string& name) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    const std::string failure = "count the commits only on " + name;
    git_reference* raw = nullptr;
    int rc = git_branch_lookup(&raw, repo.get(), name.c_str(), GIT_BRANCH_LOCAL);
    ReferencePtr branch(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "no such local branch " + name));
    git_revwalk* raw_walk = nullptr;
    if (rc = git_revwalk_new(&raw_walk, repo.get()); rc < 0)
        return std::unexpected(git_failure(rc, failure));
    RevwalkPtr walk(raw_walk);
    if (rc = git_revwalk_push_ref(walk.get(), git_reference_name(branch.get())); rc < 0)
        return std::unexpected(git_failure(rc, failure));
    // Everything else that keeps commits: other branches, remote-tracking
    // branches, tags (peeled) and a detached HEAD.
    git_reference_iterator* raw_iterator = nullptr;
    if (rc = git_reference_iterator_new(&raw_iterator, repo.get()); rc < 0)
        return std::unexpected(git_failure(rc, failure));
    ReferenceIteratorPtr refs(raw_iterator);
    git_reference* raw_ref = nullptr;
    while (git_reference_next(&raw_ref, refs.get()) == 0) {
        ReferencePtr ref(raw_ref);
        std::string_view ref_name = view_of(git_reference_name(ref.get()));
        // Skipped so the branch does not hide its own commits and always give 0.
        if (ref_name == view_of(git_reference_name(branch.get())))
            continue;
        // Other namespaces are ignored, so for example refs/stash does not keep commits from being
        // counted.
        if (!ref_name.starts_with("refs/heads/") && !ref_name.starts_with("refs/remotes/") &&
            !ref_name.starts_with("refs/tags/"))
            continue;
        git_object* raw_target = nullptr;
        // A reference that does not peel to a commit, such as a tag of a tree, hides nothing.
        if (git_reference_peel(&raw_target, ref.get(), GIT_OBJECT_COMMIT) < 0)
            continue;
        ObjectPtr target(raw_target);
        git_revwalk_hide(walk.get(), git_object_id(target.get()));
    }
    // Only a detached HEAD is hidden. An attached HEAD is a branch already covered above, or the
    // counted branch itself, which must not hide its own commits.
    if (git_repository_head_detached(repo.get()) == 1) {
        git_oid head;
        if (git_reference_name_to_id(&head, repo.get(), "HEAD") == 0)
            git_revwalk_hide(walk.get(), &head);
    }
    std::size_t count = 0;
    git_oid id;
    while ((rc = git_revwalk_next(&id, walk.get())) == 0)
        ++count;
    // GIT_ITEROVER is the normal end of the walk; any other code is a failure.
    if (rc != GIT_ITEROVER)
        return std::unexpected(git_failure(rc, failure));
    return count;
}

Status delete_branch(const std::string& repo_path, const std::string& name) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    {
        git_reference* raw = nullptr;
        // When HEAD cannot be read, for example on an unborn branch, this check is skipped and
        // deletion goes on.
        int rc = git_repository_head(&raw, repo.get());
        ReferencePtr head(raw);
        // Compares HEAD's short name with `name`, so the checked-out branch is refused before any
        // lookup.
        if (rc == 0 && view_of(git_reference_shorthand(head.get())) == name)
            return fail("cannot delete the checked-out branch " + name);
    }
    git_reference* raw = nullptr;
    int rc = git_branch_lookup(&raw, repo.get(), name.c_str(), GIT_BRANCH_LOCAL);
    ReferencePtr branch(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "no such local branch " + name));
    if (rc = git_branch_delete(branch.get()); rc < 0)
        return std::unexpected(git_failure(rc, "delete branch " + name));
    return {};
}

} // namespace git_client

namespace git_client {

Status rename_branch(const std::string& repo_path, const std::string& name,
                     const std::string& new_name) {
    // Only the new name is validated; the old one only has to exist as a local branch.
    GC_TRY(check_branch_name(new_name));
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    git_reference* raw = nullptr;
    int rc = git_branch_lookup(&raw, repo.get(), name.c_str(), GIT_BRANCH_LOCAL);
    ReferencePtr branch(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "no such local branch " + name));
    // An existing target is refused with its own message. The move below also uses force 0, so it
    // would not replace the branch either.
    if (local_exists(repo.get(), new_name))
        return fail("a branch named " + new_name + " already exists");
    git_reference* raw_moved = nullptr;
    rc = git_branch_move(&raw_moved, branch.get(), new_name.c_str(), 0);
    ReferencePtr moved(raw_moved);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "rename branch " + name + " to " + new_name));
    return {};
}

} // namespace git_client
