#include "repository/detail/git_handles.h"

#include "repository/detail/filter_driver.h"
#include "repository/detail/filter_process.h"

namespace git_client {

namespace {

// The most objects a fetched pack may say it holds. libgit2 sets aside room
// for as many as the pack's header declares before any arrives, so a server
// declaring four billion made it ask for 16 GiB at once; real packs hold far
// fewer (the largest public repositories have some tens of millions).
constexpr std::size_t kMostPackObjects = 100'000'000;

int configure_libgit2() {
    return git_libgit2_opts(GIT_OPT_SET_PACK_MAX_OBJECTS, kMostPackObjects);
}

} // namespace

void ensure_libgit2() {
    // Never shut down: threads that outlive main (a detached remote worker)
    // may still hold handles.
    static const int once = git_libgit2_init() + configure_libgit2() + register_filter_driver();
    (void)once;
}

void free_repository(git_repository* repo) {
    end_filter_processes(repo);
    git_repository_free(repo);
}

} // namespace git_client
