#include "repository/commit.h"

#include "repository/detail/head.h"
#include "repository/detail/open.h"
#include "repository/detail/text.h"
#include "repository/open.h"
#include "repository/snapshot.h"
#include "repository/text.h"

namespace git_client {

Status check_message_text(std::string_view message) {
    if (message.find('\0') != std::string_view::npos)
        return fail("a message cannot contain a NUL character");
    return {};
}

Result<std::string> create_commit(const std::string& repo_path, const std::string& message) {
    if (trim(message).empty())
        return fail("empty commit message");
    GC_TRY(check_message_text(message));
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    SignaturePtr signature = GC_TRY(
        default_signature(repo.get(), "no committer identity — set user.name and user.email"));
    IndexPtr index = GC_TRY(repository_index(repo.get()));
    // Writing the index back takes its lock: a commit is refused while
    // another program holds it, as with git itself.
    if (int rc = git_index_write(index.get()); rc < 0)
        return std::unexpected(git_plain(rc));
    git_oid tree_id;
    if (int rc = git_index_write_tree(&tree_id, index.get()); rc < 0)
        return std::unexpected(git_failure(rc, "write index tree"));
    git_tree* raw_tree = nullptr;
    int rc = git_tree_lookup(&raw_tree, repo.get(), &tree_id);
    TreePtr tree(raw_tree);
    if (rc < 0)
        return std::unexpected(git_plain(rc));

    std::optional<CommitPtr> parent = GC_TRY(head_commit(repo.get()));
    const git_commit* parents[] = {parent ? parent->get() : nullptr};
    git_oid id;
    rc = git_commit_create(&id, repo.get(), "HEAD", signature.get(), signature.get(), nullptr,
                           message.c_str(), tree.get(), parent ? 1 : 0, parents);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "create commit"));
    return short_id(id);
}

bool commit_allowed(const RepositorySnapshot& snapshot, std::string_view message) {
    return !snapshot.staged.empty() && !trim(message).empty();
}

} // namespace git_client
