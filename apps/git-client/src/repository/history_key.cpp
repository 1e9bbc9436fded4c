/*
 * Builds a plain-text key from HEAD as stored and as resolved, then every reference with its
 * target, then the raw contents of the "shallow" and "info/grafts" files. Any change to a
 * reference's name or target, to where HEAD points, or to those two files changes the text, so
 * comparing two keys tells whether any of these changed. A failure while listing references gives
 * an empty key rather than a partial one.
 */
#include "repository/detail/history_key.h"

#include "repository/detail/git_handles.h"
#include "repository/detail/text.h"
#include "repository/text.h"

#include <fstream>
#include <sstream>

namespace git_client {

namespace {

// "name target" for a direct reference, "name -> name" for a symbolic one.
void append_reference(std::string& key, git_reference* ref) {
    key += view_of(git_reference_name(ref));
    if (const git_oid* target = git_reference_target(ref)) {
        key += ' ';
        key += hex_id(*target);
    } else {
        key += " -> ";
        key += view_of(git_reference_symbolic_target(ref));
    }
    key += '\n';
}

} // namespace

std::string history_key(git_repository* repo) {
    std::string key;
    {
        git_reference* raw = nullptr;
        // HEAD is read without resolving it, so a checked-out branch shows as "HEAD ->
        // refs/heads/..." and a detached HEAD shows as its id.
        ReferencePtr head(git_reference_lookup(&raw, repo, "HEAD") == 0 ? raw : nullptr);
        if (head)
            append_reference(key, head.get());
        git_oid resolved;
        // This fails on an unborn branch, and the line is then left out.
        if (git_reference_name_to_id(&resolved, repo, "HEAD") == 0)
            key += "HEAD is " + hex_id(resolved) + "\n";
    }
    git_reference_iterator* raw_iter = nullptr;
    if (git_reference_iterator_new(&raw_iter, repo) < 0)
        return {};
    ReferenceIteratorPtr iter(raw_iter);
    for (;;) {
        git_reference* raw_ref = nullptr;
        const int rc = git_reference_next(&raw_ref, iter.get());
        // The reference is owned before rc is checked, so it is released on every exit from the
        // loop.
        ReferencePtr ref(raw_ref);
        if (rc == GIT_ITEROVER)
            break;
        if (rc < 0)
            return {};
        append_reference(key, ref.get());
    }
    // The files that give commits other parents than their own.
    for (const char* name : {"shallow", "info/grafts"}) {
        std::ifstream file(std::string(git_repository_commondir(repo)) + name, std::ios::binary);
        // A missing file is skipped; its name then does not appear in the key.
        if (!file)
            continue;
        std::ostringstream text;
        text << file.rdbuf();
        key += std::string(name) + "\n" + text.str();
    }
    return key;
}

} // namespace git_client
