#include "repository/branches.h"

#include "repository/detail/head.h"
#include "repository/detail/index_lock.h"
#include "repository/detail/open.h"
#include "repository/open.h"
#include "repository/text.h"

namespace git_client {

namespace {

Result<ObjectPtr> peel_to_commit(git_object* object) {
    git_object* raw = nullptr;
    int rc = git_object_peel(&raw, object, GIT_OBJECT_COMMIT);
    ObjectPtr commit(raw);
    if (rc < 0)
        return std::unexpected(git_plain(rc));
    return commit;
}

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

} // namespace

std::string commit_count_text(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " commit" : " commits");
}

Status check_branch_name(const std::string& name) {
    if (name.find('\0') != std::string::npos)
        return fail("a branch name cannot contain a NUL character");
    ensure_libgit2();
    int valid = 0;
    if (git_branch_name_is_valid(&valid, name.c_str()) == 0 && valid)
        return {};
    return fail("'" + lossy_utf8(name) + "' is not a valid branch name");
}

Status create_branch(const std::string& repo_path, const std::string& name,
                     const std::optional<std::string>& start, bool checkout) {
    if (trim(name).empty())
        return fail("empty branch name");
    GC_TRY(check_branch_name(name));
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    ObjectPtr commit;
    if (start) {
        git_object* raw = nullptr;
        int rc = git_revparse_single(&raw, repo.get(), start->c_str());
        ObjectPtr object(raw);
        if (rc < 0)
            return std::unexpected(git_failure(rc, "bad start point " + *start));
        commit = GC_TRY(peel_to_commit(object.get()));
    } else {
        auto head = head_commit(repo.get());
        if (!head)
            return std::unexpected(std::move(head).error().context("no HEAD to branch from"));
        if (!*head)
            return fail("no HEAD to branch from");
        commit.reset(reinterpret_cast<git_object*>(head->value().release()));
    }
    git_reference* raw_branch = nullptr;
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
    if (!ref) {
        git_object* raw_object = nullptr;
        git_reference* raw_ref = nullptr;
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

    if (auto unlocked = ensure_index_unlocked(repo.get()); !unlocked)
        return std::unexpected(std::move(unlocked).error().context("checkout tree for " + name));
    git_checkout_options options = GIT_CHECKOUT_OPTIONS_INIT;
    options.checkout_strategy = GIT_CHECKOUT_SAFE;
    if (int rc = git_checkout_tree(repo.get(), commit.get(), &options); rc < 0)
        return std::unexpected(git_failure(rc, "checkout tree for " + name));

    int rc;
    if (ref) {
        std::string_view full = view_of(git_reference_name(ref.get()));
        if (!is_valid_utf8(full))
            return fail("branch ref name is not valid UTF-8");
        rc = git_repository_set_head(repo.get(), git_reference_name(ref.get()));
    } else {
        rc = git_repository_set_head_detached(repo.get(), git_object_id(commit.get()));
    }
    if (rc < 0)
        return std::unexpected(git_plain(rc));
    return {};
}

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
        if (ref_name == view_of(git_reference_name(branch.get())))
            continue;
        if (!ref_name.starts_with("refs/heads/") && !ref_name.starts_with("refs/remotes/") &&
            !ref_name.starts_with("refs/tags/"))
            continue;
        git_object* raw_target = nullptr;
        if (git_reference_peel(&raw_target, ref.get(), GIT_OBJECT_COMMIT) < 0)
            continue;
        ObjectPtr target(raw_target);
        git_revwalk_hide(walk.get(), git_object_id(target.get()));
    }
    if (git_repository_head_detached(repo.get()) == 1) {
        git_oid head;
        if (git_reference_name_to_id(&head, repo.get(), "HEAD") == 0)
            git_revwalk_hide(walk.get(), &head);
    }
    std::size_t count = 0;
    git_oid id;
    while ((rc = git_revwalk_next(&id, walk.get())) == 0)
        ++count;
    if (rc != GIT_ITEROVER)
        return std::unexpected(git_failure(rc, failure));
    return count;
}

Status delete_branch(const std::string& repo_path, const std::string& name) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    {
        git_reference* raw = nullptr;
        int rc = git_repository_head(&raw, repo.get());
        ReferencePtr head(raw);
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
