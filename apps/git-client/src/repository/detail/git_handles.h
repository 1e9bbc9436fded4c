#pragma once
// Owning handles for libgit2 objects; every handle is released by its deleter.

#include <git2.h>

#include <cstring>

#include <memory>

namespace git_client {

template <class T, void (*Free)(T*)> struct GitDeleter {
    void operator()(T* p) const noexcept {
        if (p)
            Free(p);
    }
};
template <class T, void (*Free)(T*)> using GitPtr = std::unique_ptr<T, GitDeleter<T, Free>>;

// Frees a repository handle after ending the filter processes it kept.
void free_repository(git_repository* repo);

using RepositoryPtr = GitPtr<git_repository, free_repository>;
using IndexPtr = GitPtr<git_index, git_index_free>;
using OdbPtr = GitPtr<git_odb, git_odb_free>;
using ConfigPtr = GitPtr<git_config, git_config_free>;
using ConfigIteratorPtr = GitPtr<git_config_iterator, git_config_iterator_free>;
using ReferencePtr = GitPtr<git_reference, git_reference_free>;
using ReferenceIteratorPtr = GitPtr<git_reference_iterator, git_reference_iterator_free>;
using BranchIteratorPtr = GitPtr<git_branch_iterator, git_branch_iterator_free>;
using ObjectPtr = GitPtr<git_object, git_object_free>;
using CommitPtr = GitPtr<git_commit, git_commit_free>;
using TreePtr = GitPtr<git_tree, git_tree_free>;
using BlobPtr = GitPtr<git_blob, git_blob_free>;
using FilterListPtr = GitPtr<git_filter_list, git_filter_list_free>;
using DiffPtr = GitPtr<git_diff, git_diff_free>;
using PatchPtr = GitPtr<git_patch, git_patch_free>;
using RevwalkPtr = GitPtr<git_revwalk, git_revwalk_free>;
using StatusListPtr = GitPtr<git_status_list, git_status_list_free>;
using SignaturePtr = GitPtr<git_signature, git_signature_free>;
using RemotePtr = GitPtr<git_remote, git_remote_free>;
using AnnotatedCommitPtr = GitPtr<git_annotated_commit, git_annotated_commit_free>;
using TagPtr = GitPtr<git_tag, git_tag_free>;
using RefspecPtr = GitPtr<git_refspec, git_refspec_free>;
using IndexConflictIteratorPtr =
    GitPtr<git_index_conflict_iterator, git_index_conflict_iterator_free>;

// A git_strarray filled by libgit2 and disposed on scope exit.
struct StrArray {
    git_strarray value{};
    StrArray() = default;
    StrArray(const StrArray&) = delete;
    StrArray& operator=(const StrArray&) = delete;
    ~StrArray() { git_strarray_dispose(&value); }
};

// A git_buf filled by libgit2 and disposed on scope exit.
// Object ids as keys of unordered containers.
struct OidHash {
    size_t operator()(const git_oid& id) const {
        size_t h;
        std::memcpy(&h, id.id, sizeof h);
        return h;
    }
};
struct OidEqual {
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};

struct Buf {
    git_buf value = GIT_BUF_INIT;
    Buf() = default;
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    ~Buf() { git_buf_dispose(&value); }
};

// Initialises libgit2 once for the process, with the application's filter
// driver registered; safe to call from any thread.
void ensure_libgit2();

} // namespace git_client
