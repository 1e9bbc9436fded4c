/*
 * Works out which operation git is in the middle of (merge, rebase, cherry-pick, revert, bisect or
 * applying patches) from the repository state and the files in the git directory, and turns it
 * into a label such as "Merging topic". Subjects come from MERGE_HEAD through reference names,
 * from the rebase head-name files, or from CHERRY_PICK_HEAD or REVERT_HEAD. A missing or
 * unreadable file only leaves the subject empty. The same code lists and reports index conflicts,
 * reads the merge heads and deletes a merge's state files when it ends.
 */
#include "repository/detail/merge_state.h"

#include "repository/detail/git_handles.h"
#include "repository/detail/head.h"
#include "repository/detail/text.h"
#include "repository/text.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace git_client {

namespace {

std::string git_dir_file(git_repository* repo, const char* name) {
    // git_repository_path ends in a slash, so the file name is appended directly.
    return std::string(git_repository_path(repo)) + name;
}

std::optional<std::string> read_git_dir_file(git_repository* repo, const char* name) {
    std::ifstream in(git_dir_file(repo, name), std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The name people know a commit by: a local branch pointing at it, else a
// remote-tracking branch, else a tag, else its short id.
std::string name_of_commit(git_repository* repo, const git_oid& id) {
    static constexpr std::string_view kPrefixes[] = {"refs/heads/", "refs/remotes/", "refs/tags/"};
    std::optional<std::string> best;
    // best_rank starts past the last prefix, so any matching ref beats having none. Each accepted
    // ref lowers best_rank, and the prefix scan stops there, so only a strictly better kind can
    // replace the current name. With a tag and a local branch on the same commit, the branch (rank
    // 0) wins in either iteration order; between two refs of equal rank, the first one iterated is
    // kept.
    size_t best_rank = std::size(kPrefixes);
    git_reference_iterator* raw = nullptr;
    if (git_reference_iterator_new(&raw, repo) == 0) {
        ReferenceIteratorPtr iterator(raw);
        git_reference* ref_raw = nullptr;
        while (git_reference_next(&ref_raw, iterator.get()) == 0) {
            ReferencePtr ref(ref_raw);
            const std::string_view name = view_of(git_reference_name(ref.get()));
            size_t rank = 0;
            while (rank < best_rank && !name.starts_with(kPrefixes[rank]))
                ++rank;
            // Refs of no listed kind, no better than the current best, or not valid UTF-8 are
            // skipped.
            if (rank >= best_rank || !is_valid_utf8(name))
                continue;
            git_object* peeled_raw = nullptr;
            // Peeling makes an annotated tag compare by the commit it points to; refs that do not
            // peel to a commit are skipped.
            if (git_reference_peel(&peeled_raw, ref.get(), GIT_OBJECT_COMMIT) < 0)
                continue;
            ObjectPtr peeled(peeled_raw);
            if (!git_oid_equal(git_object_id(peeled.get()), &id))
                continue;
            if (name.ends_with("/HEAD") && rank == 1)
                continue; // origin/HEAD names no branch of its own
            best = std::string(name.substr(kPrefixes[rank].size()));
            best_rank = rank;
        }
    }
    // If the iterator cannot be created or no ref matches, the short id is used.
    return best ? *best : short_id(id);
}

// The short id written in a file such as CHERRY_PICK_HEAD.
std::string commit_in_file(git_repository* repo, const char* name) {
    auto text = read_git_dir_file(repo, name);
    git_oid id;
    // The file must start with a full hex id; a missing, shorter or unparsable file gives an empty
    // subject.
    if (!text || text->size() < GIT_OID_HEXSZ || git_oid_fromstrn(&id, text->data(), GIT_OID_HEXSZ))
        return {};
    return short_id(id);
}

// The branch a rebase works on, from its "head-name" file.
std::string rebased_branch(git_repository* repo) {
    // rebase-merge is checked before rebase-apply, and the first head-name file found decides. For
    // example, "refs/heads/topic" becomes "topic", a value without that prefix is kept as trimmed,
    // and a name that is not valid UTF-8 gives an empty subject.
    for (const char* file : {"rebase-merge/head-name", "rebase-apply/head-name"}) {
        auto text = read_git_dir_file(repo, file);
        if (!text)
            continue;
        std::string_view name = trim(*text);
        if (name.starts_with("refs/heads/"))
            name.remove_prefix(std::string_view("refs/heads/").size());
        return is_valid_utf8(name) ? std::string(name) : std::string();
    }
    return {};
}

std::string merge_subject(git_repository* repo) {
    auto heads = merge_heads(repo);
    if (!heads)
        return {};
    std::string subject;
    for (const git_oid& id : *heads)
        subject += (subject.empty() ? "" : ", ") + name_of_commit(repo, id);
    return subject;
}

// MERGE_MSG cleaned as git does when it commits without an editor: white
// space tidied, comment lines kept.
std::string merge_message(git_repository* repo) {
    auto text = read_git_dir_file(repo, "MERGE_MSG");
    if (!text)
        return {};
    Buf cleaned;
    // strip_comments is 0, so "#" lines stay. If prettifying fails, the message is empty rather
    // than an error.
    if (git_message_prettify(&cleaned.value, text->c_str(), 0, '#') < 0)
        return {};
    return std::string(cleaned.value.ptr, cleaned.value.size);
}

} // namespace

OperationState read_operation_state(git_repository* repo) {
    OperationState state;
    // Only the merge state fills merge_message. A state not listed below leaves the state as
    // default-constructed.
    switch (git_repository_state(repo)) {
    case GIT_REPOSITORY_STATE_MERGE:
        state.kind = Sequence::Merge;
        state.subject = merge_subject(repo);
        state.merge_message = merge_message(repo);
        break;
    case GIT_REPOSITORY_STATE_REBASE:
    case GIT_REPOSITORY_STATE_REBASE_INTERACTIVE:
    case GIT_REPOSITORY_STATE_REBASE_MERGE:
    // APPLY_MAILBOX_OR_REBASE is reported as a rebase, while plain APPLY_MAILBOX is reported as
    // applying patches.
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX_OR_REBASE:
        state.kind = Sequence::Rebase;
        state.subject = rebased_branch(repo);
        break;
    case GIT_REPOSITORY_STATE_CHERRYPICK:
    case GIT_REPOSITORY_STATE_CHERRYPICK_SEQUENCE:
        state.kind = Sequence::CherryPick;
        state.subject = commit_in_file(repo, "CHERRY_PICK_HEAD");
        break;
    case GIT_REPOSITORY_STATE_REVERT:
    case GIT_REPOSITORY_STATE_REVERT_SEQUENCE:
        state.kind = Sequence::Revert;
        state.subject = commit_in_file(repo, "REVERT_HEAD");
        break;
    case GIT_REPOSITORY_STATE_BISECT:
        state.kind = Sequence::Bisect;
        break;
    case GIT_REPOSITORY_STATE_APPLY_MAILBOX:
        state.kind = Sequence::ApplyPatches;
        break;
    default:
        break;
    }
    return state;
}

std::string operation_text(const OperationState& state) {
    auto with_subject = [&](std::string verb) {
        // Bisect and apply-patches labels never take a subject, even if one was set.
        return state.subject.empty() ? verb : verb + " " + state.subject;
    };
    switch (state.kind) {
    case Sequence::None:
        return {};
    case Sequence::Merge:
        return with_subject("Merging");
    case Sequence::Rebase:
        return with_subject("Rebasing");
    case Sequence::CherryPick:
        return with_subject("Cherry-picking");
    case Sequence::Revert:
        return with_subject("Reverting");
    case Sequence::Bisect:
        return "Bisecting";
    case Sequence::ApplyPatches:
        return "Applying patches";
    }
    // This is reached only for a kind value outside the listed enumerators.
    return {};
}

Result<std::vector<std::string>> conflicted_paths(git_repository* repo) {
    IndexPtr index = GC_TRY(repository_index(repo));
    std::vector<std::string> paths;
    if (!git_index_has_conflicts(index.get()))
        return paths;
    git_index_conflict_iterator* raw_iterator = nullptr;
    if (int rc = git_index_conflict_iterator_new(&raw_iterator, index.get()); rc < 0)
        return std::unexpected(git_failure(rc, "read the index's conflicts"));
    IndexConflictIteratorPtr iterator(raw_iterator);
    const git_index_entry* ancestor = nullptr;
    const git_index_entry* ours = nullptr;
    const git_index_entry* theirs = nullptr;
    while (git_index_conflict_next(&ancestor, &ours, &theirs, iterator.get()) == 0) {
        // A conflict can lack any of its stages, so the path comes from whichever entry exists:
        // ours first, then theirs, then the ancestor.
        const git_index_entry* any = ours ? ours : theirs ? theirs : ancestor;
        paths.emplace_back(any->path);
    }
    return paths;
}

Status refuse_unmerged(git_repository* repo, const std::string& path) {
    IndexPtr index = GC_TRY(repository_index(repo));
    const git_index_entry *ancestor = nullptr, *ours = nullptr, *theirs = nullptr;
    // A successful lookup means the path still has conflict stages, and that blocks the caller's
    // operation on it.
    if (git_index_conflict_get(&ancestor, &ours, &theirs, index.get(), path.c_str()) == 0)
        return fail(display_path(path) +
                    " has a merge conflict: resolve it in the file, then stage the whole file");
    return {};
}

std::string listed_paths(const std::vector<std::string>& paths) {
    std::string listed;
    for (const std::string& path : paths)
        listed += (listed.empty() ? "" : ", ") + display_path(path);
    return listed;
}

Result<std::vector<git_oid>> merge_heads(git_repository* repo) {
    std::vector<git_oid> heads;
    int rc = git_repository_mergehead_foreach(
        repo,
        [](const git_oid* id, void* payload) {
            static_cast<std::vector<git_oid>*>(payload)->push_back(*id);
            return 0;
        },
        &heads);
    // A failing MERGE_HEAD read is returned as an error, not as an empty list.
    if (rc < 0)
        return std::unexpected(git_failure(rc, "read MERGE_HEAD"));
    return heads;
}

Status finish_merge(git_repository* repo) {
    // Exactly the merge's own files: a bisect or sequencer state around the
    // merge stays.
    for (const char* name : {"MERGE_HEAD", "MERGE_RR", "MERGE_MSG", "MERGE_MODE", "AUTO_MERGE"}) {
        const std::string path = git_dir_file(repo, name);
        // A missing file is fine, because not every merge writes all five. Any other failure stops
        // the loop, possibly after earlier files are already gone.
        if (std::remove(path.c_str()) != 0 && errno != ENOENT)
            return fail("end the merge: cannot remove " + path);
    }
    return {};
}

} // namespace git_client
