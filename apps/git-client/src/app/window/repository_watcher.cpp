/*
 * watch() opens a nonblocking inotify descriptor, watches the Git directory and the tree's top at
 * once, and starts a walker thread that adds the references and the rest of the tree.
 * take_changes, called from the window, drains the queued events, says whether any matter and puts
 * newly made folders under watch. dirs_ maps watch descriptors to folders and is guarded by
 * mutex_, because the walker and the reader both fill it. stop() joins the walker before the
 * descriptor closes.
 */
#include "app/window/repository_watcher.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <system_error>

namespace git_client {

namespace {

// IN_ONLYDIR makes a watch on anything but a directory fail, so add() records nothing for it.
constexpr std::uint32_t kTreeEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_ONLYDIR;

// Lock files come and go around every change Git makes; the change itself
// shows up as the rename that follows.
bool is_lock_file(std::string_view name) {
    // A name of exactly ".lock" is not counted as a lock file.
    return name.size() > 5 && name.ends_with(".lock");
}

} // namespace

RepositoryWatcher::~RepositoryWatcher() {
    stop();
}

void RepositoryWatcher::stop() {
    // The walker is joined before the descriptor is reset, so it never adds watches to a closed
    // descriptor.
    if (walker_.joinable()) {
        walker_.request_stop();
        walker_.join();
    }
    fd_.reset();
    std::lock_guard lock(mutex_);
    dirs_.clear();
}

void RepositoryWatcher::add(const std::filesystem::path& dir) {
    std::lock_guard lock(mutex_);
    // Once the limit is reached, further folders are skipped without notice.
    if (dirs_.size() >= kMaxDirectories)
        return;
    int wd = inotify_add_watch(fd_.get(), dir.c_str(), kTreeEvents);
    // A watch that fails leaves no entry, so it does not count against the limit.
    if (wd >= 0)
        dirs_[wd] = dir;
}

void RepositoryWatcher::add_tree(const std::filesystem::path& root, const std::stop_token& stop) {
    add(root);
    std::error_code ec;
    auto it = std::filesystem::recursive_directory_iterator(
        root, std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (stop.stop_requested())
            return;
        {
            std::lock_guard lock(mutex_);
            if (dirs_.size() >= kMaxDirectories)
                return;
        }
        std::error_code type_ec;
        // Linked folders are skipped, so the walk stays inside the tree and cannot loop.
        if (!it->is_directory(type_ec) || it->is_symlink(type_ec))
            continue;
        // Nested ".git" folders are not walked into; the repository's own one is covered by
        // add(git_dir_) and its refs walk.
        if (it->path().filename() == ".git") {
            it.disable_recursion_pending();
            continue;
        }
        add(it->path());
    }
}

void RepositoryWatcher::watch(const std::filesystem::path& workdir) {
    stop();
    fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_.valid())
        return;
    workdir_ = workdir;
    git_dir_ = workdir / ".git";
    // The Git directory itself (HEAD, index, packed-refs) and the tree's top
    // at once; the references and the tree's other directories on the
    // walker, in the first moments after the start.
    add(git_dir_);
    add(workdir_);
    // The thread uses `this`; the destructor's stop() joins it before the members go.
    walker_ = std::jthread([this](std::stop_token stop) {
        add_tree(git_dir_ / "refs", stop);
        add_tree(workdir_, stop);
    });
}

bool RepositoryWatcher::take_changes() {
    if (!fd_.valid())
        return false;
    bool changed = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        // The descriptor is nonblocking, so once the queue is empty read returns -1 and the loop
        // ends.
        ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (char* p = buffer; p < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(p);
            // Each record is the header plus `len` bytes of padded name.
            p += sizeof(inotify_event) + event->len;
            // An overflow means events were lost, so a change is reported whatever they were.
            if (event->mask & IN_Q_OVERFLOW) {
                changed = true;
                continue;
            }
            std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
            if (is_lock_file(name))
                continue;
            changed = true;
            std::optional<std::filesystem::path> created;
            {
                std::lock_guard lock(mutex_);
                auto dir = dirs_.find(event->wd);
                // A folder created or moved in is walked at once, on this thread, so files made
                // inside it are seen too.
                if (dir != dirs_.end() && (event->mask & IN_ISDIR) &&
                    (event->mask & (IN_CREATE | IN_MOVED_TO)) && name != ".git")
                    created = dir->second / std::string(name);
                // IN_IGNORED comes when a watch ends, for example when its folder is deleted, and
                // erasing it frees a place under the limit.
                if (event->mask & IN_IGNORED)
                    dirs_.erase(event->wd);
            }
            if (created)
                add_tree(*created);
        }
    }
    return changed;
}

} // namespace git_client
