/*
 * Commits and amends on top of HEAD by taking libgit2 through the same steps git takes.
 * create_commit and amend_commit check the message and the operation in progress, then build a
 * hook environment from the author. prepare_commit runs pre-commit, rereads the index, passes the
 * message through COMMIT_EDITMSG and the message hooks, and writes the index and its tree.
 * write_commit builds the commit buffer, adds a signature when commit_signature returns one, and
 * moves HEAD's reference only if it still holds the value the caller read. upstream_holding_head,
 * head_message and commit_allowed are read-only checks for the window.
 */
#include "repository/commit.h"

#include "repository/detail/head.h"
#include "repository/detail/hooks.h"
#include "repository/detail/open.h"
#include "repository/detail/signing.h"
#include "repository/detail/text.h"
#include "repository/detail/merge_state.h"
#include "repository/open.h"
#include "repository/snapshot.h"
#include "repository/text.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace git_client {

// Messages reach libgit2 through c_str(), so an embedded NUL would cut them short. An empty
// message passes here; the callers' blank checks refuse it.
Status check_message_text(std::string_view message) {
    if (message.find('\0') != std::string_view::npos)
        return fail("a message cannot contain a NUL character");
    return {};
}

namespace {

// Refuses what git would not commit: the index of a rebase, cherry-pick or
// revert in progress (their own commands finish them), and unmerged paths.
Status check_commit_state(git_repository* repo, Sequence kind) {
    // operation stays null for None, Merge and Bisect. A merge is ended by this very commit.
    const char* operation = nullptr;
    switch (kind) {
    case Sequence::Rebase:
        operation = "a rebase";
        break;
    case Sequence::CherryPick:
        operation = "a cherry-pick";
        break;
    case Sequence::Revert:
        operation = "a revert";
        break;
    case Sequence::ApplyPatches:
        operation = "applying patches (git am)";
        break;
    case Sequence::None:
    case Sequence::Merge:
    case Sequence::Bisect:
        break;
    }
    if (operation)
        return fail(std::string("cannot commit while ") + operation +
                    " is in progress: continue or abort it with git");
    // GC_TRY hands back the failure if the conflicted paths cannot be read.
    std::vector<std::string> conflicts = GC_TRY(conflicted_paths(repo));
    if (!conflicts.empty())
        return fail("cannot commit: unresolved conflicts in " + listed_paths(conflicts) +
                    " (stage each file once it is resolved)");
    return {};
}

// HEAD's commit (none on an unborn branch), then every commit a merge in
// progress brings in.
Result<std::vector<CommitPtr>> commit_parents(git_repository* repo, bool merging) {
    // HEAD's commit goes first so that it is the first parent. create_commit uses parents.front()
    // as the value the branch must still hold.
    std::vector<CommitPtr> parents;
    // An unborn branch gives no commit here. Without a merge the list then stays empty and a root
    // commit is written.
    if (std::optional<CommitPtr> head = GC_TRY(head_commit(repo)))
        parents.push_back(std::move(*head));
    if (!merging)
        return parents;
    for (const git_oid& id : GC_TRY(merge_heads(repo))) {
        git_commit* raw = nullptr;
        if (int rc = git_commit_lookup(&raw, repo, &id); rc < 0)
            return std::unexpected(git_failure(rc, "read MERGE_HEAD"));
        parents.emplace_back(raw);
    }
    return parents;
}

// What git puts in the environment of a commit's hooks.
HookEnvironment commit_hook_environment(git_repository* repo, git_index* index,
                                        const git_signature* author) {
    const git_time& when = author->when;
    // The offset is in minutes. For example, -330 gives minutes 330, which is 5 hours and 30
    // minutes, so zone becomes "-0530".
    const int minutes = when.offset < 0 ? -when.offset : when.offset;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d%02d", when.offset < 0 ? '-' : '+', minutes / 60,
                  minutes % 60);
    // GIT_EDITOR ":" makes any editor a hook starts a shell no-op. GIT_AUTHOR_DATE has the form
    // "@<seconds> -0530".
    return {
        {"GIT_INDEX_FILE", hook_path_argument(repo, std::string(view_of(git_index_path(index))))},
        {"GIT_EDITOR", ":"},
        {"GIT_PREFIX", ""},
        {"GIT_AUTHOR_NAME", author->name},
        {"GIT_AUTHOR_EMAIL", author->email},
        {"GIT_AUTHOR_DATE", "@" + std::to_string(when.time) + " " + zone},
    };
}

// The message after the prepare-commit-msg and commit-msg hooks, which may
// rewrite it in COMMIT_EDITMSG. `source` tells them where it came from. A
// prepared merge message is tidied again as git tidies it.
Result<std::string> message_through_hooks(git_repository* repo, const std::string& message,
                                          const std::string& source,
                                          const HookEnvironment& environment) {
    // git_repository_path ends in a slash, so the file lands inside the repository directory.
    const std::string file = std::string(git_repository_path(repo)) + "COMMIT_EDITMSG";
    {
        // The inner scope closes the stream before the hooks run, so they read the whole message.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!(out << message) || !out.flush())
            return fail("cannot write " + file);
    }
    const std::string argument = hook_path_argument(repo, file);
    // source is "message" or "merge". A failing hook stops the commit through GC_TRY.
    GC_TRY(run_hook(repo, "prepare-commit-msg", {argument, source}, environment));
    GC_TRY(run_hook(repo, "commit-msg", {argument}, environment));
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return fail("cannot read " + file);
    std::string edited((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Hooks' edits are kept byte for byte. A prepared merge message the hooks left alone is
    // returned as-is, since it was tidied already.
    if (source != "merge" || edited == message)
        return edited;
    Buf cleaned;
    // With comment stripping off (0), only whitespace and blank lines are tidied. Lines starting
    // with '#' stay.
    if (int rc = git_message_prettify(&cleaned.value, edited.c_str(), 0, '#'); rc < 0)
        return std::unexpected(git_plain(rc));
    return std::string(cleaned.value.ptr, cleaned.value.size);
}

// The hooks' part of a commit and what it commits: pre-commit runs (it may
// stage more), the message passes prepare-commit-msg and commit-msg, and
// the index is written back (taking its lock: a commit is refused while
// another program holds it, as with git itself) and as a tree.
struct Prepared {
    std::string message;
    TreePtr tree;
};

Result<Prepared> prepare_commit(git_repository* repo, git_index* index, const std::string& text,
                                const std::string& source, const HookEnvironment& environment) {
    // pre-commit runs before the index is reread because it may stage files. Reading first would
    // commit the stale index.
    GC_TRY(run_hook(repo, "pre-commit", {}, environment));
    // Forcing the read (1) reloads the file from disk even if the in-memory index looks current.
    if (int rc = git_index_read(index, 1); rc < 0)
        return std::unexpected(git_plain(rc));
    Prepared prepared;
    prepared.message = GC_TRY(message_through_hooks(repo, text, source, environment));
    GC_TRY(check_message_text(prepared.message));
    // Hooks can empty the message, so it is checked again after them and before anything is
    // written.
    if (trim(prepared.message).empty())
        return fail("empty commit message");
    if (int rc = git_index_write(index); rc < 0)
        return std::unexpected(git_plain(rc));
    git_oid tree_id;
    if (int rc = git_index_write_tree(&tree_id, index); rc < 0)
        return std::unexpected(git_failure(rc, "write index tree"));
    git_tree* raw_tree = nullptr;
    int rc = git_tree_lookup(&raw_tree, repo, &tree_id);
    // The tree pointer is wrapped before rc is checked, so it is freed on every return.
    prepared.tree.reset(raw_tree);
    if (rc < 0)
        return std::unexpected(git_plain(rc));
    return prepared;
}

// The reference HEAD moves: the branch it names (which may not exist yet),
// or HEAD itself when detached.
Result<std::string> head_target(git_repository* repo) {
    git_reference* raw = nullptr;
    if (int rc = git_reference_lookup(&raw, repo, "HEAD"); rc < 0)
        return std::unexpected(git_plain(rc));
    ReferencePtr head(raw);
    // A symbolic HEAD gives the branch name, such as "refs/heads/main". That branch may not exist
    // yet on an unborn branch.
    if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC)
        return std::string(view_of(git_reference_symbolic_target(head.get())));
    return std::string("HEAD");
}

// Writes the commit (signed when the configuration asks for it) and moves
// HEAD to it, only from `expected` (nothing: the branch must not exist yet).
// The reflog says what git's says: "commit: <first line>", with "(initial)",
// "(merge)" or "(amend)" after "commit" for those.
Result<git_oid> write_commit(git_repository* repo, const git_signature* author,
                             const git_signature* committer, const Prepared& prepared,
                             const std::vector<CommitPtr>& parent_commits,
                             const git_oid* expected, std::string_view kind) {
    // The parents keep the caller's order, so index 0 is the first parent.
    std::vector<const git_commit*> parents;
    for (const CommitPtr& parent : parent_commits)
        parents.push_back(parent.get());
    Buf content;
    if (int rc = git_commit_create_buffer(&content.value, repo, author, committer, nullptr,
                                          prepared.message.c_str(), prepared.tree.get(),
                                          parents.size(), parents.data());
        rc < 0)
        return std::unexpected(git_failure(rc, "create commit"));
    const std::string_view bytes(content.value.ptr, content.value.size);
    const std::optional<std::string> signature =
        GC_TRY(commit_signature(repo, bytes, committer));
    git_oid id;
    // A null signature field gives libgit2's default signature header.
    if (int rc = git_commit_create_with_signature(&id, repo, std::string(bytes).c_str(),
                                                  signature ? signature->c_str() : nullptr,
                                                  nullptr);
        rc < 0)
        return std::unexpected(git_failure(rc, "create commit"));
    // find returns npos for a one-line message, so substr keeps the whole text. For example, "Fix
    // build\n\nMore" gives "Fix build", and a merge then logs "commit (merge): Fix build".
    const std::string first_line =
        prepared.message.substr(0, prepared.message.find('\n'));
    const std::string reflog =
        (kind.empty() ? std::string("commit") : "commit (" + std::string(kind) + ")") + ": " +
        first_line;
    const std::string target = GC_TRY(head_target(repo));
    git_reference* raw = nullptr;
    // With expected, the forced update succeeds only while the reference still equals expected, so
    // a concurrent move makes it fail. Without expected, force 0 fails if the reference exists, so
    // an initial commit only ever creates the branch.
    const int rc = expected ? git_reference_create_matching(&raw, repo, target.c_str(), &id, 1,
                                                             expected, reflog.c_str())
                            : git_reference_create(&raw, repo, target.c_str(), &id, 0,
                                                   reflog.c_str());
    ReferencePtr moved(raw);
    if (rc < 0)
        return std::unexpected(git_failure(rc, "update " + target));
    return id;
}

} // namespace

Result<std::string> create_commit(const std::string& repo_path, const std::string& message) {
    GC_TRY(check_message_text(message));
    const bool blank = trim(message).empty();
    auto opened = open_for_operation(repo_path);
    // When opening fails and the message is blank, the empty message is reported. A blank message
    // could only pass during a merge, which needs the opened repository.
    if (!opened && blank)
        return fail("empty commit message");
    RepositoryPtr repo = GC_TRY(std::move(opened));
    const OperationState state = read_operation_state(repo.get());
    const bool merging = state.kind == Sequence::Merge;
    // A merge is committed with the message git prepared for it unless
    // another one is given.
    const bool prepared = blank && merging;
    const std::string& text = prepared ? state.merge_message : message;
    // A merge with no prepared message and no given one is refused here.
    if (trim(text).empty())
        return fail("empty commit message");
    // Message errors are reported before state errors such as conflicts.
    GC_TRY(check_commit_state(repo.get(), state.kind));
    SignaturePtr signature = GC_TRY(
        default_signature(repo.get(), "no committer identity — set user.name and user.email"));
    IndexPtr index = GC_TRY(repository_index(repo.get()));

    const HookEnvironment environment =
        commit_hook_environment(repo.get(), index.get(), signature.get());
    const Prepared written = GC_TRY(
        prepare_commit(repo.get(), index.get(), text, prepared ? "merge" : "message", environment));

    // Parents are read after the hooks, so HEAD's value here is the one after pre-commit.
    std::vector<CommitPtr> parents = GC_TRY(commit_parents(repo.get(), merging));
    const git_oid id = GC_TRY(write_commit(
        repo.get(), signature.get(), signature.get(), written, parents,
        parents.empty() ? nullptr : git_commit_id(parents.front().get()),
        parents.empty() ? "initial" : merging ? "merge" : ""));
    // finish_merge runs only after the commit is written. If it fails, the error is returned
    // although the commit exists.
    if (merging)
        GC_TRY(finish_merge(repo.get()));
    // Its outcome changes nothing: the commit exists.
    (void)run_hook(repo.get(), "post-commit", {}, environment);
    return short_id(id);
}

Result<std::string> amend_commit(const std::string& repo_path, const std::string& message) {
    GC_TRY(check_message_text(message));
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    std::optional<CommitPtr> head = GC_TRY(head_commit(repo.get()));
    // An unborn branch has nothing to amend.
    if (!head)
        return fail("there is no commit to amend: the branch has no commits yet");
    const OperationState state = read_operation_state(repo.get());
    // A merge gets its own message here, so check_commit_state only sees the other operations.
    if (state.kind == Sequence::Merge)
        return fail("cannot amend while a merge is in progress: commit the merge first");
    GC_TRY(check_commit_state(repo.get(), state.kind));
    if (trim(message).empty())
        return fail("empty commit message");
    SignaturePtr committer = GC_TRY(
        default_signature(repo.get(), "no committer identity — set user.name and user.email"));
    // The author is read from the amended commit, so its name, address and date carry over. head
    // outlives every use of this pointer.
    const git_signature* author = git_commit_author(head->get());
    IndexPtr index = GC_TRY(repository_index(repo.get()));

    const HookEnvironment environment = commit_hook_environment(repo.get(), index.get(), author);
    const Prepared written =
        GC_TRY(prepare_commit(repo.get(), index.get(), message, "message", environment));
    // The author and the parents stay; HEAD moves only if it still names the
    // amended commit.
    std::vector<CommitPtr> parents;
    // Parents come straight from the amended commit, in order, so a merge stays a merge.
    for (unsigned i = 0; i < git_commit_parentcount(head->get()); ++i) {
        git_commit* raw = nullptr;
        if (int rc = git_commit_parent(&raw, head->get(), i); rc < 0)
            return std::unexpected(git_failure(rc, "read the amended commit's parents"));
        parents.emplace_back(raw);
    }
    const git_oid id = GC_TRY(write_commit(repo.get(), author, committer.get(), written, parents,
                                           git_commit_id(head->get()), "amend"));
    // post-rewrite reads "<old> <new>\n" lines. git_oid_tostr_s reuses one buffer, so each id is
    // appended before the next call.
    std::string rewritten = git_oid_tostr_s(git_commit_id(head->get()));
    rewritten += " ";
    rewritten += git_oid_tostr_s(&id);
    rewritten += "\n";
    (void)run_hook(repo.get(), "post-commit", {}, environment);
    (void)run_hook(repo.get(), "post-rewrite", {"amend"}, environment, rewritten);
    return short_id(id);
}

Result<std::optional<std::string>> upstream_holding_head(const std::string& repo_path) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    git_reference* raw = nullptr;
    // An unborn HEAD, a non-branch or a missing upstream all give nothing rather than an error.
    // Only opening the repository can fail.
    if (git_repository_head(&raw, repo.get()) < 0)
        return std::optional<std::string>();
    ReferencePtr head(raw);
    if (!git_reference_is_branch(head.get()))
        return std::optional<std::string>();
    git_reference* raw_upstream = nullptr;
    if (git_branch_upstream(&raw_upstream, head.get()) < 0)
        return std::optional<std::string>();
    ReferencePtr upstream(raw_upstream);
    git_oid head_id, upstream_id;
    if (git_reference_name_to_id(&head_id, repo.get(), "HEAD") < 0 ||
        git_reference_name_to_id(&upstream_id, repo.get(), git_reference_name(upstream.get())) < 0)
        return std::optional<std::string>();
    // A commit is not its own descendant, so equality is tested first. descendant_of returns 1
    // only when upstream descends from HEAD; 0 and errors give nothing.
    if (!git_oid_equal(&head_id, &upstream_id) &&
        git_graph_descendant_of(repo.get(), &upstream_id, &head_id) != 1)
        return std::optional<std::string>();
    // The shorthand is the short name, such as "origin/main".
    return std::optional<std::string>(std::string(view_of(git_reference_shorthand(upstream.get()))));
}

Result<std::string> head_message(const std::string& repo_path) {
    RepositoryPtr repo = GC_TRY(open_for_operation(repo_path));
    std::optional<CommitPtr> head = GC_TRY(head_commit(repo.get()));
    if (!head)
        return fail("there is no commit to amend: the branch has no commits yet");
    // The raw message is used so the text offered for amending matches the stored one.
    return std::string(view_of(git_commit_message_raw(head->get())));
}

bool commit_allowed(const RepositorySnapshot& snapshot, std::string_view message) {
    // A merge is committed even when its result equals HEAD's tree, and
    // has a message prepared for it.
    if (snapshot.operation.kind == Sequence::Merge)
        return !trim(message).empty() || !trim(snapshot.operation.merge_message).empty();
    // Outside a merge, a message with nothing staged is refused, and so is a blank message with
    // staged files.
    return !snapshot.staged.empty() && !trim(message).empty();
}

} // namespace git_client
