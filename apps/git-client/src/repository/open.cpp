/*
 * Finds and opens the repository at or above a path for one operation. open_for_operation
 * discovers the git directory and opens it. When opening fails, it turns the error into a message
 * that explains the dubious-ownership refusal if the repository's owner differs from the effective
 * user. The other functions build on it to report the work tree and the git folders.
 */
#include "repository/open.h"
#include "repository/detail/open.h"

#include "repository/detail/filter_process.h"

#include <sys/stat.h>
#include <unistd.h>

namespace git_client {

namespace {

// Git refuses a repository another user owns until it is trusted; say how.
// (libgit2 1.5 reports that refusal as a missing safe.directory value, so
// the owner is looked at here.)
Error open_failure(int rc, const std::string& failure, const std::string& where) {
    struct stat st;
    // Foreign means the path exists and its owner is not the effective user; a failed stat counts
    // as not foreign.
    const bool foreign = ::stat(where.c_str(), &st) == 0 && st.st_uid != ::geteuid();
    if (rc != GIT_EOWNER && !foreign)
        return git_failure(rc, failure);
    // Clears libgit2's pending error so the ownership explanation replaces it.
    git_error_clear();
    return Error(failure, {"it belongs to another user, so Git does not trust it (dubious "
                           "ownership); to trust it, run git config --global --add "
                           "safe.directory " +
                           where});
}

} // namespace

Result<RepositoryPtr> open_for_operation(const std::string& path) {
    ensure_libgit2();
    const std::string failure = "no git repository at or above " + path;
    Buf found;
    if (int rc = git_repository_discover(&found.value, path.c_str(), 0, nullptr); rc < 0)
        return std::unexpected(git_failure(rc, failure));
    git_repository* raw = nullptr;
    int rc = git_repository_open(&raw, found.value.ptr);
    RepositoryPtr repo(raw);
    if (rc < 0) {
        std::string where = found.value.ptr;
        // Names the work tree, not its .git folder, in the trust hint: "/w/proj/.git/" loses six
        // characters and becomes "/w/proj".
        if (where.ends_with("/.git/"))
            where.resize(where.size() - 6);
        return std::unexpected(open_failure(rc, failure, where));
    }
    keep_filter_processes(repo.get());
    return repo;
}

bool repository_at_or_above(const std::string& path) {
    ensure_libgit2();
    Buf found;
    return git_repository_discover(&found.value, path.c_str(), 0, nullptr) == 0;
}

std::optional<std::string> workdir_path(git_repository* repo) {
    const char* workdir = git_repository_workdir(repo);
    if (!workdir)
        return std::nullopt;
    std::string out = workdir;
    // Drops trailing slashes but keeps a lone "/", so "/w/proj/" gives "/w/proj".
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::vector<std::string> git_directories_of(const std::string& path) {
    auto repo = open_for_operation(path);
    if (!repo)
        return {};
    std::vector<std::string> dirs{git_repository_path(repo->get())};
    // A linked work tree has a common directory apart from its own git directory; when the two are
    // the same it is listed once.
    if (std::string common = git_repository_commondir(repo->get()); common != dirs.front())
        dirs.push_back(std::move(common));
    return dirs;
}

std::optional<std::string> workdir_of(const std::string& path) {
    auto repo = open_for_operation(path);
    if (!repo)
        return std::nullopt;
    return workdir_path(repo->get());
}

} // namespace git_client
