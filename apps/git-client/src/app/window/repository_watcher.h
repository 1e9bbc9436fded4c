#pragma once
// Notices changes that other programs make to a repository on disk: the
// working tree (every directory, up to a limit) and the Git directory's
// HEAD, index and references. Linux inotify; nothing is read but the events.
// The tree's directories are put under watch by a thread of their own, so a
// large tree does not hold up the window's start.

#include "posix/fd.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace git_client {

class RepositoryWatcher {
public:
    RepositoryWatcher() = default;
    ~RepositoryWatcher();
    RepositoryWatcher(const RepositoryWatcher&) = delete;
    RepositoryWatcher& operator=(const RepositoryWatcher&) = delete;

    // Starts watching the repository whose working tree is `workdir` (any
    // previous watch ends). Failures leave the watcher inactive.
    void watch(const std::filesystem::path& workdir);
    void stop();

    // Readable when events are waiting (for the window's wake-up); -1 when
    // inactive.
    int fd() const { return fd_.get(); }

    // Drains the waiting events without blocking; true when any of them
    // concerns the repository's contents.
    bool take_changes();

    // How many directories are watched at most: a huge tree is watched in
    // part rather than exhausting the user's inotify watches.
    static constexpr std::size_t kMaxDirectories = 4096;

private:
    void add_tree(const std::filesystem::path& dir, const std::stop_token& stop = {});
    void add(const std::filesystem::path& dir);

    vesk_posix::Fd fd_;
    std::filesystem::path workdir_;
    std::filesystem::path git_dir_;
    std::mutex mutex_; // over dirs_, which the walker fills while events are read
    std::unordered_map<int, std::filesystem::path> dirs_; // watch descriptor -> directory
    std::jthread walker_;
};

} // namespace git_client
