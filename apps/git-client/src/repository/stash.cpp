/*
 * Lists, saves, applies, pops and drops the stashes of a repository. Each public operation opens
 * the repository at `repo_path` itself, while `read_stashes` works on one already open and derives
 * each entry's branch from its message with `stash_branch`. Apply and pop share `apply_in`, which
 * checks the index lock, applies the stash and turns any conflicts the merge leaves into a
 * failure. Pop drops the stash only after that apply succeeds, so a conflicted pop keeps it.
 */
#include "repository/stash.h"

#include "repository/commit.h"
#include "repository/detail/head.h"
#include "repository/detail/index_lock.h"
#include "repository/detail/open.h"
#include "repository/detail/stash.h"
#include "repository/detail/text.h"
#include "repository/detail/merge_state.h"
#include "repository/open.h"
#include "repository/text.h"

namespace git_client {

// Takes the text between "WIP on " and the first colon: "WIP on main: 1a2b fix" gives "main". With
// no colon the whole rest is returned, and a message without the prefix gives an empty string.
std::string stash_branch(std::string_view message) {
    constexpr std::string_view kPrefix = "WIP on ";
    if (!message.starts_with(kPrefix))
        return {};
    std::string_view rest = message.substr(kPrefix.size());
    return std::string(rest.substr(0, rest.find(':')));
}

std::vector<StashEntry> read_stashes(git_repository* repo) {
    std::vector<StashEntry> stashes;
    // The callback turns each message into lossy UTF-8 and keeps the index libgit2 reports.
    // Returning 0 lets the walk go on to the next entry.
    git_stash_foreach(
        repo,
        [](size_t index, const char* message, const git_oid*, void* payload) {
            auto* out = static_cast<std::vector<StashEntry>*>(payload);
            std::string text = lossy_utf8(view_of(message));
            std::string branch = stash_branch(text);
            out->push_back(StashEntry{std::move(text), std::move(branch), index});
            return 0;
        },
        &stashes);
    return stashes;
}

Result<std::string> save_stash(const std::string& repo_path, const std::string& message,
                               IncludeUntracked untracked) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    SignaturePtr signature =
        GC_TRY(default_signature(repo.get(), "no identity — set user.name and user.email"));
    GC_TRY(check_message_text(message));
    // A blank or whitespace-only message is stored as "WIP". `check_message_text` has already seen
    // the message as given.
    const std::string text = trim(message).empty() ? std::string("WIP") : message;
    // The index lock is checked before saving, so a held lock fails with the "git stash push"
    // context rather than a libgit2 error.
    if (auto unlocked = ensure_index_unlocked(repo.get()); !unlocked)
        return std::unexpected(std::move(unlocked).error().context("git stash push"));
    git_oid id;
    if (int rc = git_stash_save(&id, repo.get(), signature.get(), text.c_str(),
                                untracked == IncludeUntracked::Yes ? GIT_STASH_INCLUDE_UNTRACKED
                                                                   : GIT_STASH_DEFAULT);
        rc < 0)
        return std::unexpected(git_failure(rc, "git stash push"));
    // The caller gets the first seven hex digits of the new stash commit's id.
    return short_id(id);
}

namespace {

// Applies stash `index` of the open repository; `verb` names the command in
// failures ("apply", "pop").
Status apply_in(git_repository* repo, size_t index, const std::string& verb) {
    // For example, verb "pop" and index 2 give "git stash pop stash@{2}" as the prefix of every
    // failure.
    const std::string failure = "git stash " + verb + " stash@{" + std::to_string(index) + "}";
    if (auto unlocked = ensure_index_unlocked(repo); !unlocked)
        return std::unexpected(std::move(unlocked).error().context(failure));
    if (int rc = git_stash_apply(repo, index, nullptr); rc < 0)
        return std::unexpected(git_failure(rc, failure));
    // The merge may leave conflicts in the work tree and the index for the
    // user to resolve; that is not a successful apply.
    std::vector<std::string> conflicted = GC_TRY(conflicted_paths(repo));
    // A clean apply leaves no conflicted paths and succeeds.
    if (conflicted.empty())
        return {};
    return fail(failure + " left conflicts in " + listed_paths(conflicted) +
                (verb == "pop" ? "; the stash is kept" : ""));
}

Status drop_in(git_repository* repo, size_t index) {
    if (int rc = git_stash_drop(repo, index); rc < 0)
        return std::unexpected(git_failure(rc, "git stash drop stash@{" + std::to_string(index) + "}"));
    return {};
}

} // namespace

Status apply_stash(const std::string& repo_path, size_t index) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    return apply_in(repo.get(), index, "apply");
}

Status pop_stash(const std::string& repo_path, size_t index) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    // Any failure of the apply, conflicts included, returns here, so `drop_in` runs only after a
    // clean apply.
    GC_TRY(apply_in(repo.get(), index, "pop"));
    return drop_in(repo.get(), index);
}

Status drop_stash(const std::string& repo_path, size_t index) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    return drop_in(repo.get(), index);
}

} // namespace git_client
