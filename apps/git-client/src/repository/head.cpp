/*
 * Reads the commit and tree HEAD leads to, the default signature and the repository index through
 * libgit2, handing each back in an owning pointer. An unborn HEAD yields an empty optional rather
 * than an error, and head_tree builds on head_commit.
 */
#include "repository/detail/head.h"

namespace git_client {

Result<std::optional<CommitPtr>> head_commit(git_repository* repo) {
    git_reference* raw_head = nullptr;
    int rc = git_repository_head(&raw_head, repo);
    // Wrapped before rc is checked so the reference is released on every return path, the unborn
    // case included.
    ReferencePtr head(raw_head);
    if (rc == GIT_EUNBORNBRANCH)
        return std::nullopt;
    if (rc < 0)
        return std::unexpected(git_failure(rc, "cannot read HEAD"));
    git_object* raw = nullptr;
    rc = git_reference_peel(&raw, head.get(), GIT_OBJECT_COMMIT);
    ObjectPtr peeled(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "HEAD does not lead to a commit"));
    // The peel asked for GIT_OBJECT_COMMIT, so ownership moves from the generic handle to a commit
    // handle without a second lookup.
    return CommitPtr(reinterpret_cast<git_commit*>(peeled.release()));
}

Result<std::optional<TreePtr>> head_tree(git_repository* repo) {
    std::optional<CommitPtr> commit = GC_TRY(head_commit(repo));
    if (!commit)
        return std::nullopt;
    git_tree* raw = nullptr;
    int rc = git_commit_tree(&raw, commit->get());
    TreePtr tree(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "cannot read the tree of HEAD"));
    return tree;
}

Result<SignaturePtr> default_signature(git_repository* repo, const std::string& failure) {
    git_signature* raw = nullptr;
    int rc = git_signature_default(&raw, repo);
    SignaturePtr signature(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, failure));
    return signature;
}

Result<IndexPtr> repository_index(git_repository* repo) {
    git_index* raw = nullptr;
    int rc = git_repository_index(&raw, repo);
    IndexPtr index(raw);
    if (rc < 0)
        return std::unexpected(git_plain(rc));
    return index;
}

} // namespace git_client
