#include "repository/detail/head.h"

namespace git_client {

CommitPtr head_commit(git_repository* repo) {
    git_reference* raw_head = nullptr;
    int rc = git_repository_head(&raw_head, repo);
    ReferencePtr head(raw_head);
    if (rc < 0)
        return nullptr;
    git_object* raw = nullptr;
    rc = git_reference_peel(&raw, head.get(), GIT_OBJECT_COMMIT);
    ObjectPtr peeled(raw);
    if (rc < 0)
        return nullptr;
    return CommitPtr(reinterpret_cast<git_commit*>(peeled.release()));
}

TreePtr head_tree(git_repository* repo) {
    CommitPtr commit = head_commit(repo);
    if (!commit)
        return nullptr;
    git_tree* raw = nullptr;
    int rc = git_commit_tree(&raw, commit.get());
    TreePtr tree(raw);
    if (rc < 0)
        return nullptr;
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
