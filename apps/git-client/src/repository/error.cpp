/*
 * Assembles the text of Error values and turns libgit2's last error into one. context moves the
 * current message to the front of the causes under a new outer text and keeps the
 * changed-since-shown flag. chain joins everything for display. git_error_text appends readable
 * class and code names to libgit2's message, and git_failure and git_plain wrap that text as an
 * Error.
 */
#include "repository/error.h"

#include <git2.h>

#include <string_view>

namespace git_client {

// Example: message "push failed" with causes {"fetch", "timeout"} gives "push failed: fetch:
// timeout".
std::string Error::chain() const {
    std::string out = message_;
    for (const auto& cause : causes_) {
        out += ": ";
        out += cause;
    }
    return out;
}

// An lvalue is copied and then wrapped by the rvalue overload, leaving the original unchanged.
Error Error::context(std::string outer) const& {
    return Error(*this).context(std::move(outer));
}

// The old message becomes the first cause, ahead of the earlier causes. The flag is carried over,
// so is_changed_since_shown still holds however many times an error is wrapped.
Error Error::context(std::string outer) && {
    std::vector<std::string> causes;
    causes.reserve(causes_.size() + 1);
    causes.push_back(std::move(message_));
    for (auto& cause : causes_)
        causes.push_back(std::move(cause));
    Error wrapped(std::move(outer), std::move(causes));
    wrapped.changed_since_shown_ = changed_since_shown_;
    return wrapped;
}

namespace {

// Indexes the table by libgit2's class number. A negative or out-of-range number gives "Unknown"
// instead of reading past the table.
std::string_view class_name(int klass) {
    static constexpr std::string_view kNames[] = {
        "None",      "NoMemory", "Os",        "Invalid",  "Reference", "Zlib",     "Repository",
        "Config",    "Regex",    "Odb",       "Index",    "Object",    "Net",      "Tag",
        "Tree",      "Indexer",  "Ssl",       "Submodule", "Thread",   "Stash",    "Checkout",
        "FetchHead", "Merge",    "Ssh",       "Filter",   "Revert",    "Callback", "CherryPick",
        "Describe",  "Rebase",   "Filesystem", "Patch",   "Worktree",  "Sha1",     "Http",
        "Internal"};
    if (klass >= 0 && static_cast<size_t>(klass) < std::size(kNames))
        return kNames[klass];
    return "Unknown";
}

// Any code not listed here, including ones from newer libgit2 releases, gives "Unknown".
std::string_view code_name(int code) {
    switch (code) {
    case GIT_OK: return "Ok";
    case GIT_ERROR: return "GenericError";
    case GIT_ENOTFOUND: return "NotFound";
    case GIT_EEXISTS: return "Exists";
    case GIT_EAMBIGUOUS: return "Ambiguous";
    case GIT_EBUFS: return "BufSize";
    case GIT_EUSER: return "User";
    case GIT_EBAREREPO: return "BareRepo";
    case GIT_EUNBORNBRANCH: return "UnbornBranch";
    case GIT_EUNMERGED: return "Unmerged";
    case GIT_ENONFASTFORWARD: return "NotFastForward";
    case GIT_EINVALIDSPEC: return "InvalidSpec";
    case GIT_ECONFLICT: return "Conflict";
    case GIT_ELOCKED: return "Locked";
    case GIT_EMODIFIED: return "Modified";
    case GIT_EAUTH: return "Auth";
    case GIT_ECERTIFICATE: return "Certificate";
    case GIT_EAPPLIED: return "Applied";
    case GIT_EPEEL: return "Peel";
    case GIT_EEOF: return "Eof";
    case GIT_EINVALID: return "Invalid";
    case GIT_EUNCOMMITTED: return "Uncommitted";
    case GIT_EDIRECTORY: return "Directory";
    case GIT_EMERGECONFLICT: return "MergeConflict";
    case GIT_PASSTHROUGH: return "PassThrough";
    case GIT_ITEROVER: return "IterOver";
    case GIT_RETRY: return "Retry";
    case GIT_EMISMATCH: return "HashsumMismatch";
    case GIT_EINDEXDIRTY: return "IndexDirty";
    case GIT_EAPPLYFAIL: return "ApplyFail";
    case GIT_EOWNER: return "Owner";
    default: return "Unknown";
    }
}

} // namespace

// Reads the calling thread's last libgit2 error. Example: message "ref not found", class 4 and
// code GIT_ENOTFOUND (-3) give "ref not found; class=Reference (4); code=NotFound (-3)".
std::string git_error_text(int code) {
    const git_error* last = git_error_last();
    int klass = last ? last->klass : GIT_ERROR_NONE;
    std::string text = last && last->message ? last->message : "an unknown error occurred";
    if (klass != GIT_ERROR_NONE) {
        text += "; class=";
        text += class_name(klass);
        text += " (" + std::to_string(klass) + ")";
    }
    // GIT_ERROR is the generic failure code, so naming it would add nothing.
    if (code != GIT_ERROR) {
        text += "; code=";
        text += code_name(code);
        text += " (" + std::to_string(code) + ")";
    }
    return text;
}

// The libgit2 text becomes the only cause, under the caller's context.
Error git_failure(int code, std::string context) {
    return Error(std::move(context), {git_error_text(code)});
}

Error git_plain(int code) { return Error(git_error_text(code)); }

} // namespace git_client
