#include "repository/detail/git_handles.h"

#include "repository/detail/filter_driver.h"
#include "repository/detail/filter_process.h"

namespace git_client {

void ensure_libgit2() {
    // Never shut down: threads that outlive main (a detached remote worker)
    // may still hold handles.
    static const int once = git_libgit2_init() + register_filter_driver();
    (void)once;
}

void free_repository(git_repository* repo) {
    end_filter_processes(repo);
    git_repository_free(repo);
}

} // namespace git_client
