#include "repository/detail/index_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace git_client {

Result<IndexLock> IndexLock::acquire(git_repository* repo) {
    std::string path = std::string(git_repository_path(repo)) + "index.lock";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return fail("cannot lock the index: '" + path + "': " + std::strerror(errno));
    ::close(fd);
    return IndexLock(std::move(path));
}

Status ensure_index_unlocked(git_repository* repo) {
    std::string path = std::string(git_repository_path(repo)) + "index.lock";
    if (::access(path.c_str(), F_OK) == 0)
        return fail("cannot lock the index: '" + path + "': File exists");
    return {};
}

IndexLock::~IndexLock() {
    if (!path_.empty())
        ::unlink(path_.c_str());
}

} // namespace git_client
